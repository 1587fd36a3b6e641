// Option tables: the five-field option record, the record and table flags,
// table initialisation and the parse-state reset, the readers of a record's
// description text (keyword name, argument name, description), name matching,
// paragraph layout for the usage text and the control-word language of the
// PARSECNTL and KXARGCNTL environment variables.
#pragma once

#include <stdint.h>
#include <stdio.h>

// Record flags (second field of an option record).
#define YARG_REQUIRED       0x1    // author: the record must be given
#define YARG_POSITIONAL     0x2    // initialisation: blank letter, positional argument
#define YARG_NO_VALUE       0x4    // initialisation: switch kinds take no value word
#define YARG_OPTIONAL_VALUE 0x8    // author: a missing value is no error
#define YARG_HIDDEN         0x10   // author: left out of the usage text
#define YARG_MULTI          0x20   // author: collects several values (list converter)
#define YARG_VECTOR         0x40   // author: target is an argvec the typed converters append to
#define YARG_GIVEN          0x80   // parser: the record was matched
#define YARG_HAS_VALUE      0x100  // parser: a value was converted and stored
#define YARG_SEPARATE       0x200  // parser: the value came as a word of its own
#define YARG_BY_NAME        0x400  // parser: matched by name, not by letter
#define YARG_HAS_TEXT       0x800  // initialisation: the description has a description text
#define YARG_OWNED          0x1000 // converters: a stored string is the converter's own copy
#define YARG_DUP_LETTER     0x2000 // usage text: letter repeats an earlier visible record's

// Table flags (flags field of the header record).
#define YPARSE_PROMPT        0x1   // ask for missing required arguments
#define YPARSE_IGNORE_ERRORS 0x2   // a parse error is not reported (result 0)
#define YPARSE_NO_NAMES      0x4   // words are never matched as whole names
#define YPARSE_NO_LETTERS    0x8   // words are never split into single letters
#define YPARSE_END_AT_ARG    0x10  // the first positional argument ends the options
#define YPARSE_NOCASE        0x20  // option letters match without regard to case
#define YPARSE_NO_PROGNAME   0x40  // the argument vector has no program name in front
#define YPARSE_NO_CHECK      0x80  // required records are not checked
#define YPARSE_DEFAULTS_DONE 0x100 // Yparseargs skips the reset and the user defaults
#define YPARSE_NO_DEFAULTS   0x200 // Yparseargs does not read the user defaults
#define YPARSE_COPY_VALUES   0x400 // converters store copies of value strings
#define YPARSE_CNTL_MASK     0x3f  // the bits PARSECNTL sets anew
#define YPARSE_INIT_FLAGS    0x10  // table flags after initialisation

// Control state, kept in the upper 16 bits of the control record's letter.
#define YXPARSE_NO_HEADER     0x1 // the static table had no header record
#define YXPARSE_OPTIONS_ENDED 0x2 // "--" or the first positional argument ended the options
#define YXPARSE_DEFAULTS_READ 0x4 // the user defaults of this parse were read
#define YXPARSE_NO_PARSECNTL  0x8 // PARSECNTL is not applied

// Converter kinds, as written in the third field of a static table.
#define YARG_KIND_USAGE   1  // arg_Usage: matching prints the usage text
#define YARG_KIND_END     2  // arg_End: matching makes the parse fail
#define YARG_KIND_DUMMY   3  // arg_Dummy: never matched
#define YARG_KIND_BOOL    4  // arg_Bool
#define YARG_KIND_SBOOL   5  // arg_SBool: counting switch
#define YARG_KIND_UBOOL   6  // arg_UBool: clearing switch
#define YARG_KIND_TBOOL   7  // arg_TBool: toggling switch
#define YARG_KIND_CHAR    8  // arg_Char
#define YARG_KIND_STR     9  // arg_Str
#define YARG_KIND_INT     10 // arg_Int
#define YARG_KIND_SHORT   11 // arg_Short
#define YARG_KIND_LONG    12 // arg_Long
#define YARG_KIND_FLOAT   13 // arg_Float
#define YARG_KIND_DOUBLE  14 // arg_Double
#define YARG_KIND_LISTSTR 15 // arg_listStr
#define YARG_KIND_COUNT   15

// Longest keyword or argument name; name buffers hold YARG_NAME_SIZE bytes.
#define YARG_NAME_MAX  79
#define YARG_NAME_SIZE 80

extern "C" {

typedef struct Yxparse Yxparse;

// A converter checks a value text and stores it into the record's target.
// Result: 0 failure, positive success (whole text used), -n success with n
// characters of the text used. copy is 1 when the text will not outlive the
// parse, so a converter that keeps the string must keep its own copy.
typedef int (*Yarg_func)(Yxparse *record, char *text, int copy);

// Link pair of a table's control record: the next table searched after this
// one, and the collecting record that takes the following plain words.
typedef struct Yxparse_link {
    Yxparse *next;
    Yxparse *pending;
} Yxparse_link;

// Third field of a record. A static table holds a kind there; initialisation
// replaces it with the converter. The header keeps its name text there and the
// control record its link pair.
typedef union Yxparse_conv {
    intptr_t kind;
    Yarg_func func;
    const char *name;
    Yxparse_link *link;
} Yxparse_conv;

// Option record. A table is a header record (letter 0), option records and a
// terminator (letter 0). In the header, target is the control pointer (null
// in a static table) and desc the long description. The terminator becomes
// the control record: control state in the upper 16 bits of letter, the link
// pair in conv and the program name of this parse in desc.
struct Yxparse {
    int letter;         // option character in the lowest byte; ' ' positional
    unsigned int flags; // YARG_* (header: YPARSE_*)
    Yxparse_conv conv;  // kind, then converter
    void *target;       // the program's variable
    const char *desc;   // description: "keyword[=argname] {description text}"
};

// Static-table helpers. A table may also be written with plain braces:
// { 'v', 0, 5, &verbose, "verbose {verbose mode on (off)}" }.
#define YXPARSE_HEADER(nametext, longdesc) { 0, 0, { .name = (nametext) }, 0, (longdesc) }
#define YXPARSE_OPTION(ch, fl, kd, tg, ds) { (ch), (fl), { .kind = (kd) }, (tg), (ds) }
#define YXPARSE_END { 0, 0, { .kind = 0 }, 0, 0 }

// Initialise a table once: kinds become converters, derived flags are set, a
// table without header is moved up by one slot, the terminator becomes the
// control record and the table is chained to the built-in table. Null tables
// and tables already initialised are left alone.
void Yxparse_init_args(Yxparse *table);

// The built-in table (usage records ? and H) and the empty program table used
// when a caller passes none; both initialised on return.
Yxparse *Yxparse_builtin_table(void);
Yxparse *Yxparse_empty_table(void);

// The control record of an initialised table (null for null).
Yxparse *Yxparse_control(Yxparse *table);
// Control state (YXPARSE_*) of an initialised table, and its update.
unsigned Yxparse_state(Yxparse *table);
void Yxparse_set_state(Yxparse *table, unsigned state);
// The table searched after this one (null at the end of the chain).
Yxparse *Yxparse_next_table(Yxparse *table);
// Clear the parse state: options open again, defaults not read, no pending
// record, and the given/value/separate/by-name bits of every record of every
// table of the chain.
void Yxparse_reset(Yxparse *table);

// Description readers. Name buffers must hold YARG_NAME_SIZE bytes; longer
// names are cut to YARG_NAME_MAX characters.
int Ystr_get_argpfx(const char *desc);
char *Ystr_get_argname(const char *desc, char *buffer);
char *Ystr_get_kwdname(const char *desc, char *buffer);
const char *Ystr_get_argdesc(const char *desc, int *length);
// 0 when word (without the dash) names the record, non-zero otherwise.
int Ystr_match(const char *word, const char *desc);

// Write label and text as one paragraph of at most width columns: the first
// line starts with indent blanks and the label in label_width columns, the
// following lines with indent + label_width blanks. length 0 means the whole
// text.
void Ystr_indent_para(FILE *stream, int width, int indent, const char *label,
                      int label_width, const char *text, int length);

// Evaluate a control word against a letter list and a parallel list of bit
// values (one per letter); see the PARSECNTL and KXARGCNTL descriptions.
int Yxparse_control_word(const char *text, const char *letters, const int *values);

} // extern "C"
