// Parse entry: Yparseargs with the parse-control variable PARSECNTL, the user
// defaults from <PROGRAM>_ARGS, the required-argument check with prompting and
// the echo of a failed command line; and the string lists that list options
// (arg_listStr) build.
#pragma once

#include "Dava/xparse.h"

// Prompt line buffer (a line is read with at most one character less).
#define YARG_PROMPT_LINE 256

extern "C" {

// Node of a string list. The target of an arg_listStr record is a YargList
// pointer that starts null; only the first node keeps the tail pointer.
typedef struct YargList {
    struct YargList *next;
    char *text;
    unsigned int flags; // record flags at the time, YARG_OWNED for a copy
    struct YargList *tail;
} YargList;

// Release a whole list from the given node: owned texts, then the nodes.
void listFree(YargList *first);

// Parse a command line (argv[0] is the program name unless the table has
// YPARSE_NO_PROGNAME) into the table's variables. A null table means the
// empty table. Result: 0 success; 1 parse error or missing required argument
// (command line echoed and usage printed); 8 a usage record was given (usage
// printed). Never ends the program itself, except for a syntax error in the
// user defaults.
int Yparseargs(char **argv, Yxparse *table);

// Read the user defaults <PROGRAM>_ARGS and parse them with the table.
void parse_user_defaults(Yxparse *table);

// Ask on the terminal for the value of a required record: 1 when a value (at
// least one for a collecting record) was converted, else 0.
int prompt_user(Yxparse *record, const char *argname);

} // extern "C"
