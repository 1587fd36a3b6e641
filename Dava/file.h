// File utilities: streams with uniform failure reports, transparent
// compressed opens through an external tool, existence and type tests,
// numbered backups, symbolic links, advisory lock files, directory listing.
#pragma once

#include <stdio.h>

extern "C" {

// Open flags of Yfile_open.
#define YFILE_ABORT  1  // a failure is reported and ends the program
#define YFILE_REPORT 2  // a failure is reported and null returned; no quiet fallback

// Compression types of Yfile_compress_type: 1 is compress (".Z"), any other gzip (".gz").
#define YFILE_GZIP     0
#define YFILE_COMPRESS 1

typedef void (*Yfile_enumerate_fn)(const char *dir, const char *entry, void *data);

FILE *Yfile_open(const char *name, const char *mode, int flags);
int Yfile_compress_type(int type);
void Yfile_echo(FILE *in, FILE *out);
int YfileExists(const char *name);
int YlinkExists(const char *name);
int Yfile_Z_exists(const char *name);
int YdirectoryExists(const char *name);
char *Yfile_backup(const char *name, char *out, int size);
int Yfile_is_slink(const char *name);
char *Yfile_slink(const char *name);
int Yfile_symlink(const char *target, const char *name);
int Yfile_size(const char *name);
FILE *Yfile_create_lock(const char *name, int shared);
int Yfile_test_lock(const char *name);
int Yfile_delete(const char *name);
int Yfile_max_open_files(void);
int Yfile_enumerate_dir(const char *dir, Yfile_enumerate_fn callback, void *data);
int Yfile_access(void);

// Opens the compressed file name (suffix included) through a pipe and a
// double-forked tool; mode starts with r or w; abort is 0 or 1.
FILE *Ztwopen(const char *name, const char *mode, int abort_flag);

}  // extern "C"
