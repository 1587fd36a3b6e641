// Option tables: initialisation, the built-in and empty tables, the parse
// state reset, the description readers and name matching, paragraph layout
// and the control-word language.
#include "Dava/xparse.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "Dava/argtype.h"
#include "Dava/message.h"
#include "Dava/program.h"

namespace {

// Size of the copy of the program name taken by a table without name text.
constexpr int kNameTextSize = 1024;

// Every program table shares this link pair; its next table is the built-in
// table. The built-in table has its own pair that ends the chain.
Yxparse_link program_link = {nullptr, nullptr};
Yxparse_link builtin_link = {nullptr, nullptr};

Yxparse builtin_table[] = {
    YXPARSE_HEADER(nullptr, nullptr),
    YXPARSE_OPTION('?', YARG_HIDDEN, YARG_KIND_USAGE, nullptr, "? (print usage and exit)"),
    YXPARSE_OPTION('H', YARG_HIDDEN, YARG_KIND_USAGE, nullptr, "Help (print usage and exit)"),
    YXPARSE_END,
};

Yxparse empty_table[] = {
    YXPARSE_HEADER(nullptr, nullptr),
    YXPARSE_END,
};

inline int letter_of(const Yxparse *r) { return r->letter & 0xff; }

inline bool is_space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }
inline bool is_upper(char c) { return isupper(static_cast<unsigned char>(c)) != 0; }
inline char to_lower(char c) { return static_cast<char>(tolower(static_cast<unsigned char>(c))); }

bool is_open_bracket(char c) { return c != '\0' && strchr("(<{[", c) != nullptr; }
bool is_close_bracket(char c) { return c != '\0' && strchr(")>}]", c) != nullptr; }

bool initialised(const Yxparse *table) { return letter_of(&table[0]) == 0 && table[0].target != nullptr; }

// Copy at most YARG_NAME_MAX characters of [s, s + n) lower-cased into buffer.
char *copy_lower(char *buffer, const char *s, int n) {
    if (n > YARG_NAME_MAX) n = YARG_NAME_MAX;
    for (int i = 0; i < n; i++) buffer[i] = to_lower(s[i]);
    buffer[n] = '\0';
    return buffer;
}

// Name text of headerless or nameless tables: the program name at the time
// of initialisation.
char program_name_text[kNameTextSize];

} // namespace

extern "C" {

Yxparse *Yxparse_builtin_table(void) {
    Yxparse_init_args(builtin_table);
    return builtin_table;
}

Yxparse *Yxparse_empty_table(void) {
    Yxparse_init_args(empty_table);
    return empty_table;
}

void Yxparse_init_args(Yxparse *table) {
    if (table == nullptr || initialised(table)) return;

    bool has_header = letter_of(&table[0]) == 0;
    Yxparse *first = has_header ? &table[1] : &table[0];

    // Kinds become converters; derived flags follow from letter, kind and text.
    int n = 0;
    for (Yxparse *r = first; letter_of(r) != 0; r++, n++) {
        intptr_t kind = r->conv.kind;
        Yarg_func func = (kind >= 1 && kind <= YARG_KIND_COUNT) ? Yarg_converter(static_cast<int>(kind)) : nullptr;
        if (func == nullptr) {
            Ymessage_print2(YMSG_ERROR, "Yxparse_init_args", "Unknown arg type.\n");
            func = arg_Dummy;
        }
        r->conv.func = func;
        if (letter_of(r) == ' ') r->flags |= YARG_POSITIONAL;
        if (Yarg_is_switch(func)) r->flags |= YARG_NO_VALUE;
        int len = 0;
        if (Ystr_get_argdesc(r->desc, &len) != nullptr) r->flags |= YARG_HAS_TEXT;
    }

    if (!has_header) {
        // Records, terminator, all-zero record: move the records up one slot;
        // the header is a copy of the all-zero record, which becomes the
        // terminator.
        Yxparse zero = table[n + 1];
        memmove(&table[1], &table[0], static_cast<size_t>(n) * sizeof(Yxparse));
        table[0] = zero;
        table[n + 1] = zero;
    }

    Yxparse *header = &table[0];
    Yxparse *control = &table[n + 1];
    header->flags = YPARSE_INIT_FLAGS;
    // A name text given in the table stays where the table's author put it
    // (tables and their texts are static data of the program); a table
    // without one takes the program name.
    if (header->conv.name == nullptr) {
        const char *prog = Yprogram_getName();
        if (prog != nullptr) {
            snprintf(program_name_text, sizeof program_name_text, "%s", prog);
            header->conv.name = program_name_text;
        }
    }

    control->letter = (has_header ? 0 : YXPARSE_NO_HEADER) << 16;
    control->flags = 0;
    control->desc = header->conv.name;
    header->target = control;

    if (table == builtin_table) {
        control->conv.link = &builtin_link;
    } else {
        Yxparse_init_args(builtin_table);
        program_link.next = builtin_table;
        control->conv.link = &program_link;
    }
    control->conv.link->pending = nullptr;
}

Yxparse *Yxparse_control(Yxparse *table) {
    if (table == nullptr) return nullptr;
    return static_cast<Yxparse *>(table[0].target);
}

unsigned Yxparse_state(Yxparse *table) {
    Yxparse *c = Yxparse_control(table);
    return c == nullptr ? 0u : (static_cast<unsigned>(c->letter) >> 16) & 0xffffu;
}

void Yxparse_set_state(Yxparse *table, unsigned state) {
    Yxparse *c = Yxparse_control(table);
    if (c != nullptr) c->letter = static_cast<int>((state & 0xffffu) << 16);
}

Yxparse *Yxparse_next_table(Yxparse *table) {
    Yxparse *c = Yxparse_control(table);
    return (c == nullptr || c->conv.link == nullptr) ? nullptr : c->conv.link->next;
}

void Yxparse_reset(Yxparse *table) {
    Yxparse_init_args(table);
    if (table == nullptr) return;
    Yxparse_set_state(table, Yxparse_state(table) & ~(YXPARSE_OPTIONS_ENDED | YXPARSE_DEFAULTS_READ | YXPARSE_NO_PARSECNTL));
    Yxparse_control(table)->conv.link->pending = nullptr;
    for (Yxparse *t = table; t != nullptr; t = Yxparse_next_table(t)) {
        for (Yxparse *r = &t[1]; letter_of(r) != 0; r++)
            r->flags &= ~(YARG_GIVEN | YARG_HAS_VALUE | YARG_SEPARATE | YARG_BY_NAME);
    }
}

int Ystr_get_argpfx(const char *desc) {
    if (desc == nullptr) return 0;
    for (const char *p = desc; *p != '\0'; p++)
        if (is_space(*p)) return static_cast<int>(p - desc);
    for (const char *p = desc; *p != '\0'; p++)
        if (is_open_bracket(*p)) return static_cast<int>(p - desc);
    return static_cast<int>(strlen(desc));
}

char *Ystr_get_argname(const char *desc, char *buffer) {
    if (buffer == nullptr) return nullptr;
    buffer[0] = '\0';
    if (desc == nullptr) return buffer;
    int n = Ystr_get_argpfx(desc);
    const char *eq = static_cast<const char *>(memchr(desc, '=', static_cast<size_t>(n)));
    if (eq != nullptr) return copy_lower(buffer, eq + 1, static_cast<int>(desc + n - (eq + 1)));
    return copy_lower(buffer, desc, n);
}

char *Ystr_get_kwdname(const char *desc, char *buffer) {
    if (desc == nullptr || buffer == nullptr) return nullptr;
    int n = Ystr_get_argpfx(desc);
    const char *eq = static_cast<const char *>(memchr(desc, '=', static_cast<size_t>(n)));
    if (eq != nullptr) return copy_lower(buffer, desc, static_cast<int>(eq - desc));

    // Without "=": a mixed-case word is abbreviated to its capitals, so that
    // MemDebug gives md; an all-lower-case word is kept whole.
    int out = 0;
    bool capitals = false;
    for (int i = 0; i < n; i++) {
        char c = desc[i];
        if (!capitals && is_upper(c)) {
            capitals = true;
            out = 0;
        }
        if (capitals && !is_upper(c)) continue;
        if (out < YARG_NAME_MAX) buffer[out++] = to_lower(c);
    }
    buffer[out] = '\0';
    return buffer;
}

const char *Ystr_get_argdesc(const char *desc, int *length) {
    if (length != nullptr) *length = 0;
    if (desc == nullptr) return nullptr;

    int pfx = Ystr_get_argpfx(desc);
    const char *start = nullptr;
    bool bracketed = false;
    if (is_space(desc[pfx])) {
        const char *p = desc + pfx;
        while (is_space(*p)) p++;
        if (is_open_bracket(*p)) {
            start = p + 1;
            bracketed = true;
        } else {
            while (*p != '\0' && !isalnum(static_cast<unsigned char>(*p))) p++;
            start = p;
        }
    } else {
        const char *p = desc;
        while (*p != '\0' && !is_open_bracket(*p)) p++;
        if (*p == '\0') return nullptr;
        start = p + 1;
        bracketed = true;
    }

    int len = static_cast<int>(strlen(start));
    if (bracketed && len > 0 && is_close_bracket(start[len - 1])) len--;
    if (len == 0) return nullptr;
    if (length != nullptr) *length = len;
    return start;
}

int Ystr_match(const char *word, const char *desc) {
    if (word == nullptr || desc == nullptr || word[0] == '\0') return 1;
    size_t wlen = strlen(word);
    if (wlen > YARG_NAME_MAX) return 1;

    char name[YARG_NAME_SIZE];
    const char *names[2] = {Ystr_get_kwdname(desc, name), nullptr};
    char arg[YARG_NAME_SIZE];
    names[1] = Ystr_get_argname(desc, arg);
    for (const char *nm : names) {
        size_t nlen = strlen(nm);
        if (wlen > nlen) continue;
        if (wlen == 1 && nlen > 1) continue;
        bool same = true;
        for (size_t i = 0; i < wlen && same; i++) same = to_lower(word[i]) == nm[i];
        if (same) return 0;
    }
    return 1;
}

void Ystr_indent_para(FILE *stream, int width, int indent, const char *label, int label_width,
                      const char *text, int length) {
    if (stream == nullptr) return;
    if (label == nullptr) label = "";
    if (text == nullptr) text = "";
    if (indent < 0) indent = 0;
    if (label_width < 0) label_width = 0;
    size_t total = length > 0 ? strnlen(text, static_cast<size_t>(length)) : strlen(text);

    fprintf(stream, "%*s%-*s", indent, "", label_width, label);

    // A line needs room for at least one character, or nothing would advance.
    long room_l = static_cast<long>(width) - indent - label_width;
    size_t room = room_l < 1 ? 1 : static_cast<size_t>(room_l);

    const char *rest = text;
    size_t left = total;
    if (left <= room) {
        fprintf(stream, "%.*s\n", static_cast<int>(left), rest);
        return;
    }
    bool first = true;
    while (left > room) {
        // Last white space at or before position room; the line ends before
        // the run of white space that holds it. Without one, break the word.
        size_t line = room;
        for (size_t i = room + 1; i-- > 0;) {
            if (is_space(rest[i])) {
                while (i > 0 && is_space(rest[i - 1])) i--;
                line = i;
                break;
            }
        }
        if (!first) fprintf(stream, "%*s%-*s", indent, "", label_width, "");
        fwrite(rest, 1, line, stream);
        fputc('\n', stream);
        first = false;
        rest += line;
        left -= line;
        while (left > 0 && is_space(*rest)) {
            rest++;
            left--;
        }
    }
    fprintf(stream, "%*s%-*s%.*s\n", indent, "", label_width, "", static_cast<int>(left), rest);
}

int Yxparse_control_word(const char *text, const char *letters, const int *values) {
    if (text == nullptr || text[0] == '\0' || text[0] == ';') return 0;
    if (letters == nullptr || values == nullptr) return 0;

    auto word_char = [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; };
    auto find = [letters](char c) -> int {
        if (c == '\0') return -1;
        const char *p = strchr(letters, c);
        return p == nullptr ? -1 : static_cast<int>(p - letters);
    };

    int bits = 0;
    const char *p = text;
    while (*p != '\0') {
        bool invert = false;
        while (*p == '!' || *p == '^' || *p == '~') {
            invert = !invert;
            p++;
        }
        if (!word_char(*p)) {
            // A prefix without a word, or a separator: skip one character.
            if (*p != '\0') p++;
            continue;
        }
        char first = *p;
        while (word_char(*p)) p++;

        int idx = find(static_cast<char>(tolower(static_cast<unsigned char>(first))));
        if (idx < 0) {
            idx = find(static_cast<char>(toupper(static_cast<unsigned char>(first))));
            if (idx < 0) continue;
            invert = !invert;
        }
        if (invert)
            bits &= ~values[idx];
        else
            bits |= values[idx];
    }
    return bits;
}

} // extern "C"
