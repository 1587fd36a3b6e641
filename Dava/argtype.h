// Argument value converters: one per record kind, each checking a value text
// and storing it into the variable (or argvec) that the record points to.
#pragma once

#include "Dava/xparse.h"

// Growth step of argvec arrays.
#define YARGVEC_STEP 5
// Largest number of values an argvec holds (its count is 16 bits wide).
#define YARGVEC_MAX 65535

extern "C" {

// Argvecs: targets of YARG_VECTOR records, provided zeroed by the program.
// items holds the values in the order given; flags the record's flags at the
// time each was stored (YARG_OWNED added for a copied string). The string
// argvec keeps a null pointer and the character argvec a zero byte after the
// last item.
typedef struct YargvecStr {
    char **items;
    unsigned short count;
    unsigned int *flags;
} YargvecStr;

typedef struct YargvecChar {
    char *items;
    unsigned short count;
    unsigned int *flags;
} YargvecChar;

typedef struct YargvecInt {
    int *items;
    unsigned short count;
    unsigned int *flags;
} YargvecInt;

typedef struct YargvecShort {
    short *items;
    unsigned short count;
    unsigned int *flags;
} YargvecShort;

typedef struct YargvecFloat {
    float *items;
    unsigned short count;
    unsigned int *flags;
} YargvecFloat;

typedef struct YargvecDouble {
    double *items;
    unsigned short count;
    unsigned int *flags;
} YargvecDouble;

// Release the arrays of an argvec (and the strings marked YARG_OWNED in a
// string argvec) and zero it.
void Yargvec_free_str(YargvecStr *v);
void Yargvec_free(void *argvec); // any non-string argvec

int arg_Usage(Yxparse *record, char *text, int copy);
int arg_End(Yxparse *record, char *text, int copy);
int arg_Dummy(Yxparse *record, char *text, int copy);
int arg_Bool(Yxparse *record, char *text, int copy);
int arg_SBool(Yxparse *record, char *text, int copy);
int arg_UBool(Yxparse *record, char *text, int copy);
int arg_TBool(Yxparse *record, char *text, int copy);
int arg_Char(Yxparse *record, char *text, int copy);
int arg_Str(Yxparse *record, char *text, int copy);
int arg_Int(Yxparse *record, char *text, int copy);
int arg_Short(Yxparse *record, char *text, int copy);
int arg_Long(Yxparse *record, char *text, int copy);
int arg_Float(Yxparse *record, char *text, int copy);
int arg_Double(Yxparse *record, char *text, int copy);
int arg_listStr(Yxparse *record, char *text, int copy);

// Converter of a kind (1 to YARG_KIND_COUNT), null for any other kind; and
// whether a converter is one of the switch kinds that take no value word.
Yarg_func Yarg_converter(int kind);
int Yarg_is_switch(Yarg_func func);

} // extern "C"
