// Program log: an append-only text file named after the program that receives a
// start record, every message of the program and an exit record. Each record is
// written by its own open-append-close cycle so the file is complete even when the
// program dies. Also builds the intro text printed at program start.
#pragma once

// Ylog_start flags.
#define YLOG_SEPARATOR 1 // start record begins with a line of 52 '#'
#define YLOG_IN_HOME 2   // log lives in ~/.corvane

// Ylog_intro flags; the three cut flags also choose where a log is sited.
#define YLOG_INTRO_PRINT 1
#define YLOG_INTRO_SHORT 2
#define YLOG_INTRO_LONG 4
#define YLOG_CUT_MORDO 8
#define YLOG_CUT_KIBBE 0x10
#define YLOG_CUT_WISTMORAL 0x20

// The maker's line that Ylog_intro appends after the program line.
#define YLOG_BANNER "Corvane design tools -- made and supported by Corvane Design Systems.\n"

// Limits of the log name and of the log path (characters, without terminator).
#define YLOG_NAME_MAX 29
#define YLOG_PATH_MAX 1022

extern "C" {

// Start the log: name gives the log name (first 29 characters), text is written
// into the start record, argc/argv are listed on its "@ " line.
void Ylog_start(const char *name, const char *text, int flags, int argc, char **argv);

// Append one record; with timed non-zero it is wrapped as a "time" line.
void Ylog_msg(const char *text, int timed);

// Append the exit record with the program name and message counters.
void Ylog_exit(const char *name, int errors, int warnings);

// Stop logging: later records are not written.
void Ylog_end(void);

// The log path (empty while logging is off).
char *Ylog_pathname(void);

// Redirect the log path; a null path rebuilds it from the siting directory.
char *Ylog_new_pathname(const char *path);

// Where a log belongs: the siting directory written into buffer (at least 8192
// bytes) and returned, or null when the working directory gives none.
char *Ylog_adjust_full_path(char *buffer);

// Complete an intro text in the caller's buffer (which must have room) from the
// program line; prints it with YLOG_INTRO_PRINT. Returns text.
char *Ylog_intro(const char *program_line, char *text, int flags);

} // extern "C"
