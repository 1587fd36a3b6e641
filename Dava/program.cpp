// Program lifecycle: the program's identity and timer, and Yprogram_exit, the
// single way out of the program, which turns the error and warning counts of
// the message output into the exit status and prints the closing summary.
#include "Dava/program.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Dava/log.h"
#include "Dava/message.h"
#include "Dava/string.h"
#include "Dava/timer.h"

namespace {

// How much of each Yprogram_init argument is kept.
const size_t kNameKept = 40;
// Each kept length plus its terminating zero fits its buffer: 41 bytes of 64 for the name and
// version, 201 of 224 for the stamp.
const size_t kVersionKept = 40;
const size_t kStampKept = 200;

char program_name[YPROGRAM_NAME_SIZE];
char program_version[YPROGRAM_VERSION_SIZE];
char program_stamp[YPROGRAM_STAMP_SIZE];
char program_banner[YPROGRAM_BANNER_SIZE];
int log_flag = 0;
Ytimer program_timer = {0, 0};
YprogramExitFunc exit_function = nullptr;
// Set by the first Yprogram_exit call, so that a nested call skips the second summary and exits at
// once.
int exiting = 0;

// Copies at most kept characters and always terminates, so dst needs kept + 1 bytes; a null src
// yields an empty string.
void copy_limited(char *dst, const char *src, size_t kept) {
    size_t n = src ? strnlen(src, kept) : 0;
    if (n) memcpy(dst, src, n);
    dst[n] = '\0';
}

} // namespace

extern "C" {

char *Yprogram_init(const char *name, const char *version, const char *stamp, int log) {
    Ytimer_start(&program_timer);
    copy_limited(program_name, name, kNameKept);
    copy_limited(program_version, version, kVersionKept);
    copy_limited(program_stamp, stamp, kStampKept);
    snprintf(program_banner, sizeof program_banner, "%s version:%s\nCorvane compilation:%s", program_name,
             program_version, program_stamp);
    log_flag = log;
    return program_banner;
}

void Yprogram_exit(int status) {
    // A call made while exiting, for example from the exit function, exits at once with the raw
    // status, summary and log skipped.
    if (exiting) exit(status);
    exiting = 1;

    // Worked cases: status 3 with no counted errors gives code 3 and errors 1, so the summary
    // reads abnormal; status YEXIT_KEEP_STATUS with 2 counted errors keeps code 0.
    int code = status & ~YEXIT_KEEP_STATUS;
    int warnings = Ymessage_get_warncount();
    int errors = Ymessage_get_errorcount();
    if (code != 0 && errors == 0) errors = 1;
    if (errors != 0 && code == 0 && !(status & YEXIT_KEEP_STATUS)) code = 1;

    int mode = Ymessage_get_mode();
    // With errors, or in normal or verbose mode, the output is switched to verbose; any other mode
    // is kept only on an error-free exit.
    if (errors != 0 || mode == YMSG_MODE_NORMAL || mode == YMSG_MODE_VERBOSE) Ymessage_mode(YMSG_MODE_VERBOSE);

    // The exit function sees the final code before the summary is printed.
    if (exit_function) exit_function(code);

    char summary[1024];
    const char *name = Yprogram_getName();
    // The name is null when neither Yprogram_init nor Yprogram_setName stored a non-empty one;
    // this warning is added to the printed count.
    if (!name) {
        Ymessage_print(YMSG_WARNING, "Yprogram_exit", "Unable to get program name.  Probably initProgram not used.\n");
        warnings++;
        snprintf(summary, sizeof summary, "Program terminated abnormally with %d error[s] and %d warning[s]\n\n",
                 errors, warnings);
    } else if (errors != 0) {
        snprintf(summary, sizeof summary, "\n%s terminated abnormally with %d error[s] and %d warning[s]\n\n",
                 name, errors, warnings);
    } else {
        snprintf(summary, sizeof summary, "\n%s terminated normally with no errors and %d warning[s]\n\n", name,
                 warnings);
    }
    Ymessage_print(YMSG_PLAIN, nullptr, summary);
    // The message output is closed before the log entry and the exit.
    Ymessage_close();

    if (log_flag) Ylog_exit(name, errors, warnings);
    exit(code);
}

int Yprogram_elapsed_time(void) {
    // A zero start time means Yprogram_init never ran, so 0 is returned.
    if (program_timer.sec == 0) return 0;
    return Ytimer_elapsed(&program_timer);
}

void Yprogram_exitFunction(YprogramExitFunc function) { exit_function = function; }

char *Yprogram_getName(void) { return program_name[0] ? program_name : nullptr; }

const char *Yprogram_setName(const char *name) {
    // Keeps up to 63 characters, more than the 40 that Yprogram_init keeps.
    copy_limited(program_name, name, sizeof program_name - 1);
    return name;
}

char *Yprogram_simplify_name(const char *path, char *buffer) {
    if (!buffer) return nullptr;
    if (!path) path = "";
    // memmove, not memcpy, because path may lie inside buffer.
    memmove(buffer, path, strlen(path) + 1);
    return Ystr_basename(buffer);
}

} // extern "C"
