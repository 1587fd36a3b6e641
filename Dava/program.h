// Program lifecycle: identity (name, version, build stamp), the program timer,
// and Yprogram_exit, the single way out, which turns the message counters into
// the exit status and prints the closing summary.
#pragma once

// Exit status word: keep a zero status even after counted errors.
#define YEXIT_KEEP_STATUS 0x400

// Sizes of the identity buffers and how much of each argument is kept.
#define YPROGRAM_NAME_SIZE 64
#define YPROGRAM_VERSION_SIZE 64
#define YPROGRAM_STAMP_SIZE 224
#define YPROGRAM_BANNER_SIZE 1024

extern "C" {

typedef void (*YprogramExitFunc)(int status);

char *Yprogram_init(const char *name, const char *version, const char *stamp, int log);
[[noreturn]] void Yprogram_exit(int status);
int Yprogram_elapsed_time(void);
void Yprogram_exitFunction(YprogramExitFunc function);
char *Yprogram_getName(void);
const char *Yprogram_setName(const char *name);
// Copies path into buffer (which must hold it) and returns its base name there.
char *Yprogram_simplify_name(const char *path, char *buffer);

} // extern "C"
