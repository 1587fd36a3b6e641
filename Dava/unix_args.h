// Command-line parsing engine and usage text: Yunix_parse matches letters,
// names and positional words against the table chain and calls the
// converters; Yxparse_usage and Yunix_usage write the usage text.
#pragma once

#include "Dava/xparse.h"

// Usage mode word.
#define YUSAGE_NONE        0x1  // nothing is printed
#define YUSAGE_DETAILS     0x2  // the "Options/Arguments:" section
#define YUSAGE_LETTERS     0x4  // options show their letter
#define YUSAGE_NAMES       0x8  // options show their keyword name
#define YUSAGE_DESCRIPTION 0x10 // the table's long description
#define YUSAGE_DEFAULT     0x1e // mode without KXARGCNTL

// Results of Yunix_parse and Yparseargs.
#define YPARSE_OK    0
#define YPARSE_ERROR 1
#define YPARSE_USAGE 8

extern "C" {

// Parse a null-terminated vector of words that holds no program name.
// Result: YPARSE_OK, YPARSE_ERROR (each error reported) or YPARSE_USAGE (a
// usage record was matched; usage printed, parsing stopped there).
int Yunix_parse(char **words, Yxparse *table);

// Print the usage text as KXARGCNTL asks (null table: the empty table).
void Yxparse_usage(Yxparse *table);
// Write the usage text for a usage mode word to standard error.
void Yunix_usage(Yxparse *table, int mode);
// The usage mode word for a table from KXARGCNTL and the help request.
int Yxparse_usage_mode(Yxparse *table);

// Set once a usage record was matched; never cleared by the library.
int Yxparse_usage_requested(void);
void Yxparse_set_usage_requested(int on);

} // extern "C"
