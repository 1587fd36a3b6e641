// System services: shell commands with a fixed reading of their status, file
// copy/move/remove, directories with rotation of an old one, environment,
// process and user identity, host and machine names, resource limits.
#pragma once

#include <sys/types.h>

extern "C" {

// Status with which a program of this library ends when its interrupt
// function asks for it; Ysystem passes it on.
#define YSYSTEM_INTERRUPTED 77
// Size of the buffer in which YcopyFile and Yrm_files build their commands.
#define YSYSTEM_CMD_SIZE 8192

// Shell commands and files.
int Ysystem(const char *label, int abort_flag, const char *command, void (*failure)(int));
int YcopyFile(const char *from, const char *to);
int YmoveFile(const char *from, const char *to);
int Yrm_files(const char *path);
int Ymkdir(const char *path);
int Ymkdir_backup(const char *path, int backup);

// Environment and process.
char *Ygetenv(const char *name);
int Ysetenv(const char *name, const char *value);
int Ygetpid(void);
int Ygetppid(void);
unsigned int Ysleep(unsigned int seconds);
int Ychdir(const char *path);
char *Ygetwd(char *buffer, int size);
int YprocessExists(int pid);
int YprocessKill(int pid);
int Ygetrlimit(int resource, long *soft, long *hard);
int Ysetrlimit(int resource, long soft, long hard);

// User, host and machine.
char *Ygetlogin(void);
char *Ygetgroup(void);
char *Ygethomedir(const char *user);
char *Yhostname(void);
char *Ygethostbyname(const char *name);
char *Ymachine_type(void);

}  // extern "C"
