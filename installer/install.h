// Declarations shared by the installer's own files: the build facts, the
// release names, the switch variables and the installer's small, testable
// functions (archive trailer, platform names, prompt reader, package names).
#pragma once

#include <stdio.h>

// Release strings compiled into the installer. The version names are these
// strings without their leading "v".
#define INSTALL_FULL_RELEASE "v2.0.0dor41e.2"
#define INSTALL_MAJOR_RELEASE "v2.0.0"

// Program identity given to the program frame.
#define INSTALL_PROGRAM_NAME "Install"
#define INSTALL_TITLE "\nCorvane Install Program\n"

// First and last platform code of the trailer.
#define INSTALL_OS_FIRST 14571
#define INSTALL_OS_LAST 14584

// Size of the archive trailer at the end of a self-extracting file.
#define INSTALL_TRAILER_SIZE 16

// Blocks in which a payload is copied.
#define INSTALL_COPY_BLOCK 512

// Size of the buffers that hold the current directory.
#define INSTALL_CWD_SIZE 8192

// Name of the marker file of an installation started in this directory.
#define INSTALL_MARKER "install.did"

extern "C" {

// Build facts (installer/date.cpp).
const char *Ydate_compiled(void);
int build_install_size(void);
int build_gzip_size(void);

// Switch variables, counted into by the option parser.
extern int install_expert;
extern int install_major;
extern int install_name;
extern int install_safe;
extern int install_debug;
extern int install_memdebug;
extern int install_quiet;
extern int install_verbose;
extern int install_tell;

// Platform name of the running machine, computed once into a 32-byte buffer.
char *Yuname(void);
// The naming rule behind Yuname: "<sysname>-<machine>", or the bare system
// name for 32-bit x86 machine names (i?86...). Writes into buf (size bytes,
// cut to fit) and returns buf.
char *uname_platform(const char *sysname, const char *machine, char *buf, int size);
// Platform code of Yuname() (0 and a report when unknown), and back.
int os_2_index(void);
const char *index_2_os(unsigned int code);
// Code of a platform name in the forward table, or 0 (no report).
int os_name_code(const char *name);

// Version name in use (major with the major switch, else full).
const char *version_name(void);
// 1 when the full and major release strings are different releases.
int releases_differ(void);

// Archive trailer.
void tell_word(int value);
void archive_info(int fd, int *archive_size, int *platform, int *install_size, int *gzip_size);
void read_gzip(int fd, const char *cwd, const char *path, int gzip_size);

// Prompt reader: writes the question, reads one line; null and *eof = 1 at
// end of input. The answer is trimmed and valid until the next question.
char *ask_user(const char *question, int *eof);

// Additional platform packages.
int package_is_tgz(const char *path);
char *package_os_name(const char *path, char *buf);
void collect_binary(const char *dir, const char *entry, void *tree);

// Appends word to the command text cmd (capacity size) as one single-quoted
// shell word, an embedded ' written as '\''. Returns 0, or -1 (cmd unchanged)
// when it does not fit.
int shell_quote_append(char *cmd, int size, const char *word);

}  // extern "C"
