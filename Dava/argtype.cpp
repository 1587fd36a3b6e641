// Argument value converters: strings, characters, integers of three widths,
// single and double precision numbers, four flavours of Boolean and string
// lists, each storing into the record's variable or appending to its argvec.
#include "Dava/argtype.h"

#include <ctype.h>
#include <errno.h>
#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "Dava/arglist.h"
#include "Dava/message.h"
#include "Dava/okmalloc.h"

namespace {

// Boolean words for whole values, tried in order; a text matches when,
// lower-cased, it begins the word and is at least min characters long.
struct BoolWord {
    // Full spelling of the word; the lower-cased text may be any prefix of it, so "y" matches yes
    // and "TRUE" matches true.
    const char *word;
    // Shortest prefix accepted: "o" has too few characters for both on (2) and off (3), and "of"
    // is too short for off, so both are rejected.
    size_t min;
    int value;
};
// The first match wins; with these minimums, "n" can only match no and "f" only false.
constexpr BoolWord kBoolWords[] = {
    {"1", 1, 1},    {"0", 1, 0},     {"+", 1, 1},  {"-", 1, 0},   {"yes", 1, 1},
    {"no", 1, 0},   {"true", 1, 1},  {"false", 1, 0}, {"on", 2, 1}, {"off", 3, 0},
};

// The text came as a whole value (a word of its own, or after "=" or ":").
bool whole_value(const Yxparse *r) { return (r->flags & (YARG_SEPARATE | YARG_BY_NAME)) != 0; }

// Wraps the name buffer so a helper can return it by value; callers use argname(r).text inside one
// call's arguments, where the temporary lives until the call returns.
struct ArgName {
    char text[YARG_NAME_SIZE];
};
// Extracts the argument name from the record's desc text, for error messages.
ArgName argname(const Yxparse *r) {
    ArgName n;
    Ystr_get_argname(r->desc, n.text);
    return n;
}

// A heap copy of a value text; unlike the library's clone, an empty text
// gives an empty string, so a stored value is never lost to a null.
char *copy_text(const char *text) {
    size_t n = strlen(text);
    // The length is capped so that n + 1 still fits the int size that Ymalloc_malloc takes; a
    // longer text is cut to that many characters.
    if (n > static_cast<size_t>(0x7ffffffe)) n = 0x7ffffffe;
    char *copy = static_cast<char *>(Ymalloc_malloc(static_cast<int>(n) + 1));
    memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

// The argvec type that collects values of type T.
template <typename T> struct VecOf;
template <> struct VecOf<char *> { using type = YargvecStr; };
template <> struct VecOf<char> { using type = YargvecChar; };
template <> struct VecOf<int> { using type = YargvecInt; };
template <> struct VecOf<short> { using type = YargvecShort; };
template <> struct VecOf<float> { using type = YargvecFloat; };
template <> struct VecOf<double> { using type = YargvecDouble; };

// Make room for one more value: the arrays grow by YARGVEC_STEP entries when
// the count is a multiple of it; terminated argvecs (spare 1) keep one more
// item. Refuses, with a report, when the 16-bit count is full.
template <typename T>
bool argvec_room(typename VecOf<T>::type *v, const char *routine, const char *name, int spare) {
    // count is an unsigned short, so 65535 is the last count it can hold; refusing here keeps
    // count++ from wrapping to 0.
    if (v->count >= YARGVEC_MAX) {
        Ymessage_print2(YMSG_ERROR, routine, "too many values for %s\n", name);
        return false;
    }
    // Growth happens at counts 0, 5, 10, and so on, which relies on the argvec starting zeroed,
    // with count 0.
    if (v->count % YARGVEC_STEP == 0) {
        int n = v->count + YARGVEC_STEP;
        // items gets spare extra slots so that the terminator can be written at items[count] after
        // the increment; flags needs none. With spare 1, count 0 gives 6 item slots and count 5
        // gives 11.
        v->items = static_cast<T *>(Ymalloc_realloc(v->items, (n + spare) * static_cast<int>(sizeof(T))));
        v->flags = static_cast<unsigned int *>(Ymalloc_realloc(v->flags, n * static_cast<int>(sizeof(unsigned int))));
    }
    return true;
}

template <typename T>
bool argvec_append(Yxparse *r, T value, const char *routine, const char *name) {
    // For vector records the target is the argvec itself; a null target makes the append fail, so
    // the converter returns 0.
    auto *v = static_cast<typename VecOf<T>::type *>(r->target);
    if (v == nullptr || !argvec_room<T>(v, routine, name, 0)) return false;
    // Stores the record's flags as they were when this value arrived.
    v->flags[v->count] = r->flags;
    v->items[v->count] = value;
    v->count++;
    return true;
}

// Read a whole text as an integer: optional white space and sign, decimal,
// octal after 0, hexadecimal after 0x. Empty gives 0.
bool parse_integer(const char *text, long *out) {
    *out = 0;
    // A null or empty text succeeds with 0, so an option given without a value stores zero.
    if (text == nullptr || text[0] == '\0') return true;
    char *end = nullptr;
    errno = 0;
    // Base 0 lets strtol choose the base: "0x1F" gives 31, "017" gives 15 and "17" gives 17.
    long v = strtol(text, &end, 0);
    // The whole text must be consumed: "12abc" stops at 'a' and is rejected, and a text with no
    // digits leaves end at the start.
    if (end == text || *end != '\0') return false;
    *out = v;
    return true;
}

bool parse_decimal(const char *text, double *out) {
    *out = 0.0;
    if (text == nullptr || text[0] == '\0') return true;
    char *end = nullptr;
    // strtod also accepts forms such as "1e3" and "inf"; any trailing characters cause a failure,
    // as in parse_integer.
    double v = strtod(text, &end);
    if (end == text || *end != '\0') return false;
    *out = v;
    return true;
}

// Narrowing to float saturates to infinity instead of leaving the range.
float to_float(double d) {
    // Converting an out-of-range double to float is undefined, so the value saturates first: 1e40
    // gives HUGE_VALF.
    if (d > FLT_MAX) return HUGE_VALF;
    if (d < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(d);
}

// Only prints the report; the Boolean converters carry on after it and treat the target as a plain
// int.
int report_vector(Yxparse *r, const char *routine) {
    if (r->flags & YARG_VECTOR)
        Ymessage_print2(YMSG_ERROR, routine, "Error in '%s' arg-entry! Boolean argvecs are not supported!",
                        argname(r).text);
    return 0;
}

// A null target turns every Boolean store into a no-op, while the converter still reports success.
int *bool_target(Yxparse *r) { return static_cast<int *>(r->target); }

void set_bool(Yxparse *r, int v) {
    if (int *t = bool_target(r)) *t = v;
}

// Shared body of the integer converters.
template <typename T>
int convert_integer(Yxparse *r, char *text) {
    long v = 0;
    if (!parse_integer(text, &v)) {
        Ymessage_print2(YMSG_ERROR, "name", "invalid integer argument '%s' for %s", text, argname(r).text);
        return 0;
    }
    // A plain cast narrows the long, so for short the value 70000 stores 4464 (70000 − 65536).
    T value = static_cast<T>(v);
    if (r->flags & YARG_VECTOR) {
        if (!argvec_append<T>(r, value, "name", argname(r).text)) return 0;
    } else if (r->target != nullptr) {
        *static_cast<T *>(r->target) = value;
    }
    return 1;
}

template <typename T>
int convert_decimal(Yxparse *r, char *text) {
    double v = 0;
    if (!parse_decimal(text, &v)) {
        Ymessage_print2(YMSG_ERROR, "name", "invalid decimal argument '%s' for %s", text, argname(r).text);
        return 0;
    }
    T value;
    // if constexpr chooses the saturating narrowing for float; a double takes v unchanged.
    if constexpr (sizeof(T) == sizeof(float))
        value = to_float(v);
    else
        value = v;
    if (r->flags & YARG_VECTOR) {
        if (!argvec_append<T>(r, value, "name", argname(r).text)) return 0;
    } else if (r->target != nullptr) {
        *static_cast<T *>(r->target) = value;
    }
    return 1;
}

} // namespace

extern "C" {

// These three control kinds never convert a value and each returns 0; check_args skips arg_Dummy
// records, and Yarg_is_switch counts all three as switches.
int arg_Usage(Yxparse *, char *, int) { return 0; }
int arg_End(Yxparse *, char *, int) { return 0; }
int arg_Dummy(Yxparse *, char *, int) { return 0; }

int arg_Bool(Yxparse *r, char *text, int) {
    report_vector(r, "arg_Bool");
    // With no text the switch stands alone and sets the target to 1.
    if (text == nullptr || text[0] == '\0') {
        set_bool(r, 1);
        return 1;
    }
    // A whole value must match a Boolean word; anything else, such as "maybe", is reported and
    // rejected with 0.
    if (whole_value(r)) {
        size_t n = strlen(text);
        for (const BoolWord &w : kBoolWords) {
            // Skips words the text cannot be a prefix of: "yess" (4 characters) is longer than
            // "yes" (3).
            if (n < w.min || n > strlen(w.word)) continue;
            bool same = true;
            for (size_t i = 0; i < n && same; i++)
                same = tolower(static_cast<unsigned char>(text[i])) == static_cast<unsigned char>(w.word[i]);
            if (same) {
                set_bool(r, w.value);
                return 1;
            }
        }
        Ymessage_print2(YMSG_ERROR, "arg_Bool", "invalid Boolean argument '%s' for %s", text, argname(r).text);
        return 0;
    }
    // Rest of a letter group: only its first character may belong here.
    switch (text[0]) {
    case '+':
    case '1':
        set_bool(r, 1);
        return -1;
    case '-':
    case '0':
        set_bool(r, 0);
        return -1;
    case '^':
    case '~':
        if (int *t = bool_target(r)) *t = (*t == 0) ? 1 : 0;
        return -1;
    default:
        // Any other first character: plain arg_Bool sets 1 and returns 1, while the SBool, UBool
        // and TBool wrappers (whose records hold their own func) get 0 and apply their own action.
        if (r->conv.func == arg_Bool) {
            set_bool(r, 1);
            return 1;
        }
        return 0;
    }
}

// A word or sign that arg_Bool recognises settles the value; otherwise, including when there is no
// text, the target goes up by 1, so three such calls from 0 give 3.
int arg_SBool(Yxparse *r, char *text, int copy) {
    report_vector(r, "arg_SBool");
    if (text != nullptr && text[0] != '\0') {
        int res = arg_Bool(r, text, copy);
        if (res != 0) return res;
    }
    if (int *t = bool_target(r)) *t += 1;
    return 1;
}

// Without a recognised value the target is cleared to 0.
int arg_UBool(Yxparse *r, char *text, int copy) {
    report_vector(r, "arg_UBool");
    if (text != nullptr && text[0] != '\0') {
        int res = arg_Bool(r, text, copy);
        if (res != 0) return res;
    }
    set_bool(r, 0);
    return 1;
}

// Without a recognised value the target toggles: 0 becomes 1 and any non-zero value becomes 0.
int arg_TBool(Yxparse *r, char *text, int copy) {
    report_vector(r, "arg_TBool");
    if (text != nullptr && text[0] != '\0') {
        int res = arg_Bool(r, text, copy);
        if (res != 0) return res;
    }
    if (int *t = bool_target(r)) *t = (*t == 0) ? 1 : 0;
    return 1;
}

int arg_Char(Yxparse *r, char *text, int) {
    size_t n = text == nullptr ? 0 : strlen(text);
    bool ok = false;
    char value = 0;
    // Needs exactly two characters; a lone "^" falls through to the single-character case and
    // stores '^'.
    if (n == 2 && text[0] == '^') {
        // Control-character notation: ^A is 1, ^? is 127.
        value = static_cast<char>(text[1] ^ 0x40);
        ok = true;
    } else if (n >= 2 && text[0] == '\\') {
        unsigned v = 0;
        ok = true;
        for (size_t i = 1; i < n && ok; i++) {
            if (text[i] < '0' || text[i] > '7')
                ok = false;
            else
                v = ((v << 3) | static_cast<unsigned>(text[i] - '0')) & 0xffu;
        }
        value = static_cast<char>(v);
    } else if (n == 1 || (n > 1 && !whole_value(r))) {
        value = text[0];
        ok = true;
    }
    if (!ok) {
        Ymessage_print2(YMSG_ERROR, "arg_Char", "invalid character argument '%s' for %s", text == nullptr ? "" : text,
                        argname(r).text);
        return 0;
    }
    if (r->flags & YARG_VECTOR) {
        auto *v = static_cast<YargvecChar *>(r->target);
        if (v == nullptr || !argvec_room<char>(v, "arg_Char", argname(r).text, 1)) return 0;
        v->flags[v->count] = r->flags;
        v->items[v->count] = value;
        v->count++;
        // Keeps items zero-terminated, so it can be read as a C string of the characters given.
        v->items[v->count] = '\0';
    } else if (r->target != nullptr) {
        *static_cast<char *>(r->target) = value;
    }
    // Returns -1 for every accepted character, whether it came as a whole value or from a letter
    // group.
    return -1;
}

int arg_Str(Yxparse *r, char *text, int copy) {
    char *value = text;
    // With copy set, a heap copy marked YARG_OWNED is stored so the free routines release it;
    // otherwise the text pointer itself is stored and must outlive the variable. A null text
    // stores null.
    if (copy && text != nullptr) value = copy_text(text);
    unsigned owned = (copy && text != nullptr) ? YARG_OWNED : 0;
    if (r->flags & YARG_VECTOR) {
        auto *v = static_cast<YargvecStr *>(r->target);
        // On failure the new copy is freed before returning 0.
        if (v == nullptr || !argvec_room<char *>(v, "arg_Str", argname(r).text, 1)) {
            if (owned) Ymalloc_free(value);
            return 0;
        }
        v->flags[v->count] = r->flags | owned;
        v->items[v->count] = value;
        v->count++;
        // Keeps items a null-terminated array, like argv.
        v->items[v->count] = nullptr;
    } else if (r->target != nullptr) {
        *static_cast<char **>(r->target) = value;
    } else if (owned) {
        // A record with no target discards the value, freeing its copy.
        Ymalloc_free(value);
    }
    return 1;
}

int arg_Int(Yxparse *r, char *text, int) { return convert_integer<int>(r, text); }
int arg_Short(Yxparse *r, char *text, int) { return convert_integer<short>(r, text); }
// arg_Long stores through an int target, the same width as arg_Int.
int arg_Long(Yxparse *r, char *text, int) { return convert_integer<int>(r, text); }
int arg_Float(Yxparse *r, char *text, int) { return convert_decimal<float>(r, text); }
int arg_Double(Yxparse *r, char *text, int) { return convert_decimal<double>(r, text); }

int arg_listStr(Yxparse *r, char *text, int copy) {
    // A null target accepts the value and drops it without copying.
    if (r->target == nullptr) return 1;
    char *value = text;
    unsigned owned = 0;
    if (copy && text != nullptr) {
        value = copy_text(text);
        owned = YARG_OWNED;
    }
    auto **head = static_cast<YargList **>(r->target);
    auto *node = static_cast<YargList *>(Ymalloc_malloc(static_cast<int>(sizeof(YargList))));
    node->next = nullptr;
    node->text = value;
    node->flags = r->flags | owned;
    node->tail = nullptr;
    // The first node points tail at itself; later nodes are linked after head->tail in constant
    // time. Only the head's tail is updated: after "a", "b", "c" the head a has tail c, and b and
    // c keep null.
    if (*head == nullptr) {
        node->tail = node;
        *head = node;
    } else {
        (*head)->tail->next = node;
        (*head)->tail = node;
    }
    return 1;
}

// Frees only the strings whose stored flags carry YARG_OWNED, i.e. copies made by arg_Str; stored
// pointers to borrowed texts are left alone.
void Yargvec_free_str(YargvecStr *v) {
    if (v == nullptr) return;
    for (unsigned i = 0; i < v->count; i++)
        if (v->flags != nullptr && (v->flags[i] & YARG_OWNED)) Ymalloc_free(v->items[i]);
    Yargvec_free(v);
}

void Yargvec_free(void *argvec) {
    // Every argvec has the same layout: items, count, flags.
    auto *v = static_cast<YargvecInt *>(argvec);
    if (v == nullptr) return;
    if (v->items != nullptr) Ymalloc_free(v->items);
    if (v->flags != nullptr) Ymalloc_free(v->flags);
    v->items = nullptr;
    v->flags = nullptr;
    // After zeroing, a second call finds null arrays and a zero count and frees nothing.
    v->count = 0;
}

Yarg_func Yarg_converter(int kind) {
    // Index 0 is null so that each kind maps straight to its slot: kind 4 gives arg_Bool and kind
    // 15 gives arg_listStr.
    static constexpr Yarg_func kConverters[YARG_KIND_COUNT + 1] = {
        nullptr,   arg_Usage, arg_End,   arg_Dummy, arg_Bool, arg_SBool,  arg_UBool,  arg_TBool,
        arg_Char,  arg_Str,   arg_Int,   arg_Short, arg_Long, arg_Float, arg_Double, arg_listStr,
    };
    if (kind < 1 || kind > YARG_KIND_COUNT) return nullptr;
    return kConverters[kind];
}

// The four Boolean kinds and the three control kinds; a Boolean can still take an optional text,
// as arg_Bool shows.
int Yarg_is_switch(Yarg_func f) {
    return f == arg_Bool || f == arg_SBool || f == arg_UBool || f == arg_TBool || f == arg_End || f == arg_Usage ||
           f == arg_Dummy;
}

} // extern "C"
