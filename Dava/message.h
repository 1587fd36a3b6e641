// Message output: kinds, flags, levels, error and warning counters, registered
// message functions, the pending message, the dynamic string used to compose
// message texts and laid-out printing of long messages.
#pragma once

#include <stdarg.h>

// Message word: bits 0-2 are the kind, the higher bits are flags.
#define YMSG_KIND_MASK 0x7
#define YMSG_PLAIN 0
#define YMSG_PLAIN_FLUSH 1
#define YMSG_ERROR 2
#define YMSG_WARNING 3
#define YMSG_DEBUG 4

#define YMSG_MEMORY 0x08          // memory manager message: own buffer, memory-safe functions only
#define YMSG_NOTICE 0x10          // plain message that notice functions receive at the normal level
#define YMSG_TAGGED 0x20          // without routine name: prefix "<WORD>:"
#define YMSG_NEWLINE 0x40         // prefix starts with a newline
#define YMSG_URGENT 0x80          // ERROR_ / URGENT prefix, not counted (with a routine name)
#define YMSG_NO_MARGIN 0x100      // laid-out printing: no left margin
#define YMSG_NO_INDENT 0x200      // laid-out printing: no hanging indent
#define YMSG_COMPOSE_ONLY 0x400   // compose and count, return the text, deliver nothing
#define YMSG_HEADER_LINE 0x800    // laid-out printing: prefix on a line of its own
#define YMSG_SKIP_VERBOSE 0x1000  // not to functions of type YMSG_FUNC_VERBOSE
#define YMSG_SKIP_NOTICE 0x2000   // not to functions of type YMSG_FUNC_NOTICE
#define YMSG_SKIP_STANDARD 0x4000 // not to functions of type YMSG_FUNC_STANDARD
#define YMSG_SKIP_LOG 0x8000      // not to functions of type YMSG_FUNC_LOG
#define YMSG_SKIP_EXTRA 0x10000   // not to functions of type YMSG_FUNC_EXTRA

// Mode word: one level and two options.
#define YMSG_MODE_NORMAL 1
#define YMSG_MODE_VERBOSE 2
#define YMSG_MODE_QUIET 4
#define YMSG_MODE_SILENT 8
#define YMSG_MODE_LEVEL_MASK 0xf
#define YMSG_MODE_HOSTNAME 0x10 // host name (and suffix) inside the routine brackets
#define YMSG_MODE_STDOUT 0x20   // without message functions everything goes to stdout, flushed

// Message function types.
#define YMSG_FUNC_VERBOSE 1
#define YMSG_FUNC_NOTICE 2
#define YMSG_FUNC_STANDARD 3
#define YMSG_FUNC_LOG 4
#define YMSG_FUNC_EXTRA 5

// Registration options.
#define YMSG_OPT_MEMORY 1 // also receives YMSG_MEMORY messages
#define YMSG_OPT_FLUSH 2  // client data is a FILE * flushed by Ymessage_flush
#define YMSG_OPT_CLOSE 4  // client data is a FILE * closed by Ymessage_close

// Ymessage_syserr flags.
#define YSYSERR_EXIT 1        // end the program with Yprogram_exit(1) after the report
#define YSYSERR_NO_SYSTEXT 2  // leave out the system's error text

// Size of the scratch buffers behind YlibmsgG and YmsgG.
#define YMSG_SCRATCH_SIZE 1023

// Inline storage of a dynamic string.
#define YDSTRING_STATIC_SIZE 200

extern "C" {

// Scratch buffers (1023 bytes each) for composing message texts: YlibmsgG for
// library code, YmsgG for the application.
extern char *YlibmsgG;
extern char *YmsgG;

// Dynamic string: text points to space until more room is needed, then to a
// heap block owned by the string. text[length] is always NUL.
typedef struct Ydstring {
    char *text;
    int length;
    int capacity;
    char space[YDSTRING_STATIC_SIZE];
} Ydstring;

// A message function receives the composed text (may be null), the message
// word and its client data. Its result is ignored.
typedef int (*YmsgFunc)(const char *text, int flags, void *client_data);

// One registration; its address is the handle returned by Ymessage_func.
typedef struct YmsgFuncEntry {
    struct YmsgFuncEntry *next;
    struct YmsgFuncEntry *prev;
    YmsgFunc func;
    void *client_data;
    int type;
    char close;
    char flush;
    short memory;
} YmsgFuncEntry;

// Messages.
char *Ymessage_print(int flags, const char *routine, const char *text);
char *Ymessage_print2(int flags, const char *routine, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void Ymessage_syserr(int flags, const char *routine, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void Ymessage_queued(int flags, const char *routine, const char *text);

// Laid-out printing: the text is broken into lines that fit the terminal width.
char *Ymessage_print3(int flags, const char *routine, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int Ymessage_margin(int n);  // left margin; n < 0 only reads it
int Ymessage_rmargin(int n); // right margin; n < 0 only reads it
int Ymessage_indent(int n);  // continuation indent; n < 0 only reads it

// Message functions.
YmsgFuncEntry *Ymessage_func(YmsgFunc function, int type, void *client_data, int options);
int Ymessage_func_delete(YmsgFunc function);
int Ymessage_func_objDelete(YmsgFuncEntry *entry);
int Ymessage_func_delete_type(int type);
int Ymessage_func_delete_clientData(void *client_data);
int Ymessage_stdout_msg(const char *text, int flags, void *client_data);
int Ymessage_file_msg(const char *text, int flags, void *client_data);   // client data: FILE *
int Ymessage_stream_msg(const char *text, int flags, void *client_data); // client data: fd as intptr_t

// Level, options and counters.
void Ymessage_mode(int f);
int Ymessage_get_mode(void);
char *Ymessage_hostnameSuffix(int n);
int Ymessage_get_errorcount(void);
int Ymessage_get_warncount(void);
void Ymessage_error_count(void);
void Ymessage_warn_count(void);
void Ymessage_error_reset(void);

// Streams.
int Ymessage_flush(void);
void Ymessage_close(void);

// Dynamic strings and the format length estimator.
Ydstring *Ymessage_dstring_init(Ydstring *ds);
char *Ymessage_dstring_setlength(Ydstring *ds, int n);
char *Ymessage_dstring_append(Ydstring *ds, const char *src, int n);
char *Ymessage_dstring_print(Ydstring *ds, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void Ymessage_dstring_free(Ydstring *ds);
int Ymessage_format_length(va_list args, const char *format);

} // extern "C"
