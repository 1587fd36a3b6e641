// Process execution: command splitting without a shell, piped and
// free-running children, process replacement, detaching and waiting.
#pragma once

#include <stdio.h>

extern "C" {

// Flag word bits.
#define YEXEC_ABORT       1   // failures are fatal
#define YEXEC_STDOUT      2   // child's standard output into the output pipe
#define YEXEC_STDERR      4   // child's standard error into the output pipe
#define YEXEC_STDIN       8   // child's standard input from the input pipe
#define YEXEC_DETACH      16  // child detaches before starting the program
#define YEXEC_STD_ONLY    32  // detach closes only standard output and error
#define YEXEC_KEEP_STDERR 64  // detach keeps standard error and the terminal

// Longest command string and longest single argument.
#define YEXEC_MAXCMD 1023

char **Yexec_build_arg_vector(const char *command);
// Frees a vector made by Yexec_build_arg_vector (null is ignored).
void Yexec_free_arg_vector(char **argv);

int __Yexec_pipe(char **argv, int flags, int *pid, FILE **in);
FILE *_Yexec_pipe(char **argv, int flags, int *pid, FILE **in);
FILE *Yexec_pipe(const char *command, int flags, int *pid);

int _Yexec(char **argv, int flags);
int Yexec(const char *command, int flags);

int _Yexecp(char **argv, int flags);
int Yexecp(const char *command, int flags);

int Ywait(int *status);
int Ywaitpid(int pid, int *status, int nohang);

void Yexec_detach(int flags);
int QVnum_fds(void);

}  // extern "C"
