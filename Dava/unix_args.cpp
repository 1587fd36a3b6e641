// Command-line parsing engine and usage text. Yunix_parse classifies each
// word as a name, a letter group or a positional word, finds the record in the
// program table or the built-in table behind it, and hands the value to the
// record's converter. Yunix_usage writes the synopsis, the long description
// and the option details, fitted to the width of standard error.
#include "Dava/unix_args.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "Dava/argtype.h"
#include "Dava/message.h"
#include "Dava/program.h"
#include "Dava/system.h"
#include "Dava/winsize.h"

namespace {

// Set by a usage record; makes every later usage text show the details.
int usage_requested = 0;

// Item texts of the usage text are at most this long.
constexpr int kItemSize = 80;
// Indentation of the description and detail paragraphs.
constexpr int kParaIndent = 8;

// Every table walk below stops at the first record whose low letter byte is 0, so this masking
// decides where a table ends.
inline int letter_of(const Yxparse *r) { return r->letter & 0xff; }
// A multi or vector record keeps taking values: matching it again keeps its earlier values, and it
// becomes the pending record that takes later positional words.
inline bool is_collecting(const Yxparse *r) { return (r->flags & (YARG_MULTI | YARG_VECTOR)) != 0; }
// Records whose kind had no converter were given arg_Dummy, so the lookups below skip them.
inline bool is_dummy(const Yxparse *r) { return r->conv.func == arg_Dummy; }
inline bool is_usage(const Yxparse *r) { return r->conv.func == arg_Usage; }

// Characters of an attached text that a converter result -n used, never more
// than the text holds.
inline size_t used_chars(int res, size_t available) {
    // A converter result of -3 with 5 characters left gives 3; with only 2 left it gives 2, so the
    // group index never passes its end.
    size_t n = static_cast<size_t>(-static_cast<long>(res));
    return n < available ? n : available;
}

// One parse over the chain that starts at the program table.
struct Parser {
    // Head of the chain; the built-in table is reached through Yxparse_next_table.
    Yxparse *table;
    // Link pair shared by the chain; its pending field names the collecting record that takes the
    // next positional words.
    Yxparse_link *link;
    // Header flags of the program table, which choose names, letters, case folding and copying.
    unsigned tflags;
    // Passed to every converter as its third argument; 1 when the header asks for
    // YPARSE_COPY_VALUES.
    int copy;
    // Only ever moves to an error or usage result; later successes do not clear an earlier error.
    int result = YPARSE_OK;

    // The state sits in the control record; once options have ended, every word is positional.
    bool options_open() const { return (Yxparse_state(table) & YXPARSE_OPTIONS_ENDED) == 0; }
    bool names_allowed() const { return (tflags & YPARSE_NO_NAMES) == 0; }
    bool letters_allowed() const { return (tflags & YPARSE_NO_LETTERS) == 0; }

    void end_options() {
        Yxparse_set_state(table, Yxparse_state(table) | YXPARSE_OPTIONS_ENDED);
    }

    // At least two characters after the dash, so "-v" is only a letter group while "-vx" may be
    // either a name or a group.
    bool name_form(const char *w) const {
        return names_allowed() && options_open() && w[0] == '-' && w[1] != '\0' && w[2] != '\0';
    }
    bool letter_form(const char *w) const {
        return letters_allowed() && options_open() && w[0] == '-' && w[1] != '\0';
    }

    // A next word that would itself be parsed as an option is no value.
    bool refused_as_value(const char *w) const {
        // With letters allowed, "-5" is refused; with only names allowed, "-5" may be a value but
        // "-55" may not; a lone "-" is always accepted.
        if (!options_open() || w[0] != '-' || w[1] == '\0') return false;
        return letters_allowed() || (names_allowed() && w[2] != '\0');
    }

    // Matching a record: a record given before starts its value afresh.
    // Returns the flags to restore when the converter fails.
    static unsigned match(Yxparse *r) {
        // The returned flags are the ones after this clearing, so a failed converter leaves the
        // record as freshly matched.
        if (r->flags & YARG_GIVEN) {
            r->flags &= ~(YARG_SEPARATE | YARG_BY_NAME);
            if (!is_collecting(r)) r->flags &= ~YARG_HAS_VALUE;
        }
        return r->flags;
    }

    // Result 0 means failure, a positive result means the whole text was used, and -n means only n
    // characters of an attached text were used.
    int convert(Yxparse *r, char *text) { return r->conv.func(r, text, copy); }

    // The parse goes on after a failure; only the overall result records it.
    void fail(Yxparse *r, unsigned saved) {
        r->flags = saved;
        result = YPARSE_ERROR;
    }

    // The program table is searched before the built-in one, so a program record shadows a
    // built-in record with a matching name; Ystr_match returns 0 on a match.
    Yxparse *find_by_name(const char *name) const {
        for (Yxparse *t = table; t != nullptr; t = Yxparse_next_table(t))
            for (Yxparse *r = &t[1]; letter_of(r) != 0; r++) {
                if (is_dummy(r) || (r->flags & YARG_POSITIONAL)) continue;
                if (Ystr_match(name, r->desc) == 0) return r;
            }
        return nullptr;
    }

    // With YPARSE_NOCASE, 'x' also finds a record lettered 'X'; the first match in chain order
    // wins.
    Yxparse *find_by_letter(int c) const {
        bool nocase = (tflags & YPARSE_NOCASE) != 0;
        for (Yxparse *t = table; t != nullptr; t = Yxparse_next_table(t))
            for (Yxparse *r = &t[1]; letter_of(r) != 0; r++) {
                if (is_dummy(r) || (r->flags & YARG_POSITIONAL)) continue;
                int l = letter_of(r);
                if (l == c || (nocase && toupper(l) == toupper(c))) return r;
            }
        return nullptr;
    }

    // Positional records are filled in table order; a collecting one is returned again and again
    // once reached, taking every later word.
    Yxparse *find_positional() const {
        for (Yxparse *t = table; t != nullptr; t = Yxparse_next_table(t))
            for (Yxparse *r = &t[1]; letter_of(r) != 0; r++) {
                if (is_dummy(r) || !(r->flags & YARG_POSITIONAL)) continue;
                if (!(r->flags & YARG_GIVEN) || is_collecting(r)) return r;
            }
        return nullptr;
    }

    // Clearing pending stops following positional words from going to a collecting record matched
    // earlier.
    void unknown_letter(int c) {
        Ymessage_print2(YMSG_ERROR, "Yunix_parse", "option %c%c unknown\n", '-', c);
        result = YPARSE_ERROR;
        link->pending = nullptr;
    }

    // Returns false when a usage record stopped the parse.
    bool parse_name(char **&words, bool *handled);
    bool parse_letters(char **&words);
    void parse_positional(char *word);
};

// Advances words past every word it uses; handled false leaves words untouched so the caller can
// try the word as a letter group.
bool Parser::parse_name(char **&words, bool *handled) {
    char *text = words[0] + 1;
    // The name ends at the first "=" or ":"; what follows is the attached value.
    size_t name_len = strcspn(text, "=:");
    // "-out=file" gives name "out" and attached "file"; "-out=" gives an empty attached text, and
    // "-out" gives null.
    char *attached = text[name_len] != '\0' ? text + name_len + 1 : nullptr;

    Yxparse *r = nullptr;
    // A name longer than YARG_NAME_MAX never matches, so it is treated as unknown.
    if (name_len > 0 && name_len <= YARG_NAME_MAX) {
        char name[YARG_NAME_SIZE];
        memcpy(name, text, name_len);
        name[name_len] = '\0';
        r = find_by_name(name);
    }
    if (r == nullptr) {
        // An unknown name such as "-vx" is retried as the letter group v, x when letters are
        // allowed.
        if (letter_form(words[0])) {
            *handled = false;
            return true;
        }
        // The unknown word is reported and skipped, and parsing continues with the next word.
        Ymessage_print2(YMSG_ERROR, "Yunix_parse", "option %c%s unknown\n", '-', text);
        result = YPARSE_ERROR;
        link->pending = nullptr;
        *handled = true;
        words++;
        return true;
    }
    *handled = true;
    words++;

    unsigned saved = match(r);
    r->flags |= YARG_BY_NAME;
    // Only a collecting record stays pending; any other match ends a pending collection.
    link->pending = is_collecting(r) ? r : nullptr;

    // Parsing stops here and later words are left unparsed; the flag makes every later usage text
    // include the details.
    if (is_usage(r)) {
        usage_requested = 1;
        Yxparse_usage(table);
        result = YPARSE_USAGE;
        return false;
    }
    // A switch is handed its attached text, possibly null, and any nonzero result accepts it.
    if (r->flags & YARG_NO_VALUE) {
        if (convert(r, attached) != 0)
            r->flags |= YARG_GIVEN;
        else
            fail(r, saved);
        return true;
    }

    // An attached value wins; otherwise the next word is taken unless it would itself parse as an
    // option.
    char *value = attached;
    if (value == nullptr && words[0] != nullptr && !refused_as_value(words[0])) {
        value = words[0];
        r->flags |= YARG_SEPARATE;
        words++;
    }
    if (value == nullptr) {
        // An optional value may be absent: the record counts as given but gets no YARG_HAS_VALUE.
        if (r->flags & YARG_OPTIONAL_VALUE) {
            r->flags |= YARG_GIVEN;
        } else {
            char kwd[YARG_NAME_SIZE];
            Ymessage_print2(YMSG_ERROR, "Yunix_parse", "option %c%s requires an argument", '-',
                            Ystr_get_kwdname(r->desc, kwd) ? kwd : "");
            fail(r, saved);
        }
        return true;
    }
    if (convert(r, value) != 0)
        r->flags |= YARG_GIVEN | YARG_HAS_VALUE;
    else
        fail(r, saved);
    return true;
}

bool Parser::parse_letters(char **&words) {
    char *group = words[0] + 1;
    words++;
    // "--" ends the options: every later word is positional and any pending collection is dropped.
    if (strcmp(group, "-") == 0) {
        end_options();
        link->pending = nullptr;
        return true;
    }

    size_t len = strlen(group);
    size_t i = 0;
    // An unknown letter is reported and skipped, and the rest of the group is still read.
    while (i < len) {
        int c = static_cast<unsigned char>(group[i]);
        Yxparse *r = find_by_letter(c);
        if (r == nullptr) {
            unknown_letter(c);
            i++;
            continue;
        }
        unsigned saved = match(r);
        link->pending = is_collecting(r) ? r : nullptr;
        // The attached text is the rest of the group after this letter.
        char *attached = group + i + 1;
        size_t attached_len = len - i - 1;

        if (is_usage(r)) {
            usage_requested = 1;
            Yxparse_usage(table);
            result = YPARSE_USAGE;
            return false;
        }
        // Group "v3x": switch v gets "3x"; a result of -1 moves i from 0 to 2, so '3' is used and
        // 'x' is read next.
        if (r->flags & YARG_NO_VALUE) {
            int res = convert(r, attached);
            i++;
            if (res == 0) {
                fail(r, saved);
                continue;
            }
            r->flags |= YARG_GIVEN;
            if (res < 0) i += used_chars(res, attached_len);
            continue;
        }

        // Group "n5v": n gets "5v"; a result of -1 gives i = 0 + 1 + 1 = 2, so 'v' is read next,
        // while a positive result ends the group.
        if (attached_len > 0) {
            int res = convert(r, attached);
            if (res == 0) {
                fail(r, saved);
                return true;
            }
            r->flags |= YARG_GIVEN | YARG_HAS_VALUE;
            if (res > 0) return true;
            i += 1 + used_chars(res, attached_len);
            continue;
        }

        // The value is the next word, unless that is an option itself.
        if (words[0] != nullptr && !refused_as_value(words[0])) {
            char *value = words[0];
            words++;
            r->flags |= YARG_SEPARATE;
            if (convert(r, value) != 0)
                r->flags |= YARG_GIVEN | YARG_HAS_VALUE;
            else
                fail(r, saved);
            return true;
        }
        if (r->flags & YARG_OPTIONAL_VALUE) {
            r->flags |= YARG_GIVEN;
        } else {
            char arg[YARG_NAME_SIZE];
            // The message names the value with the argument name from the description.
            Ymessage_print2(YMSG_ERROR, "Yunix_parse", "%s required for %c%c flag", Ystr_get_argname(r->desc, arg),
                            '-', c);
            fail(r, saved);
        }
        return true;
    }
    return true;
}

// A pending collecting record takes the word ahead of any free positional record, and its earlier
// values and given flag are kept.
void Parser::parse_positional(char *word) {
    if (Yxparse *r = link->pending) {
        unsigned saved = r->flags;
        if (r->flags & YARG_GIVEN) r->flags &= ~(YARG_SEPARATE | YARG_BY_NAME);
        r->flags |= YARG_SEPARATE;
        if (convert(r, word) == 0) fail(r, saved);
        return;
    }
    // Without a pending record, the word goes to the next positional record not yet filled.
    Yxparse *r = find_positional();
    if (r == nullptr) {
        Ymessage_print(YMSG_ERROR, "Yunix_parse", "too many arguments");
        result = YPARSE_ERROR;
        return;
    }
    unsigned saved = match(r);
    if (is_collecting(r)) link->pending = r;
    // With YPARSE_END_AT_ARG, the first positional word ends the options, so a later "-x" is
    // positional.
    if (tflags & YPARSE_END_AT_ARG) end_options();
    r->flags |= YARG_SEPARATE;
    if (convert(r, word) != 0)
        r->flags |= YARG_GIVEN | YARG_HAS_VALUE;
    else
        fail(r, saved);
}

// Append to an item text, cutting it at kItemSize - 1 characters.
__attribute__((format(printf, 2, 3))) void item_append(char *out, const char *format, ...) {
    // When 79 characters are already used, vsnprintf gets room for the terminator only, so the
    // item never exceeds 79 characters.
    size_t used = strnlen(out, kItemSize - 1);
    va_list ap;
    va_start(ap, format);
    vsnprintf(out + used, kItemSize - used, format, ap);
    va_end(ap);
}

// Item text of one record for the synopsis and the details.
void item_text(const Yxparse *r, int mode, char *out) {
    char name[YARG_NAME_SIZE];
    out[0] = '\0';
    if (r->flags & YARG_POSITIONAL) {
        item_append(out, "<%s>", Ystr_get_argname(r->desc, name));
        return;
    }
    int letter = letter_of(r);
    if (!(mode & YUSAGE_NAMES)) {
        item_append(out, "%c%c", '-', letter);
    } else {
        if (Ystr_get_kwdname(r->desc, name) == nullptr) name[0] = '\0';
        // With letter 'M' and keyword name "md", the name shows as "Md", so the letter's case
        // stays visible.
        if (isupper(letter) && name[0] != '\0' && toupper(static_cast<unsigned char>(name[0])) == letter)
            name[0] = static_cast<char>(letter);
        if (mode & YUSAGE_LETTERS) {
            char prefix[8];
            // A letter already shown by an earlier record is padded with three spaces, the width
            // of "-x|", so the names stay aligned.
            if (r->flags & YARG_DUP_LETTER)
                snprintf(prefix, sizeof prefix, "   ");
            else
                snprintf(prefix, sizeof prefix, "%c%c|", '-', letter);
            item_append(out, "%s%c%s", prefix, '-', name);
        } else {
            item_append(out, "%c%s", '-', name);
        }
    }
    // Switches and records that take no value show no placeholder.
    if (!Yarg_is_switch(r->conv.func) && !(r->flags & YARG_NO_VALUE)) {
        char arg[YARG_NAME_SIZE];
        Ystr_get_argname(r->desc, arg);
        if (r->flags & YARG_OPTIONAL_VALUE)
            item_append(out, " [<%s>]", arg);
        else
            item_append(out, " <%s>", arg);
    }
}

// Visit every visible record: options first, then positional records; each
// pass walks the program table and then the built-in table.
template <typename F>
void for_each_visible(Yxparse *table, F &&f) {
    // Pass 0 visits options and pass 1 positional records, so arguments follow options in the
    // synopsis and the details.
    for (int pass = 0; pass < 2; pass++)
        for (Yxparse *t = table; t != nullptr; t = Yxparse_next_table(t))
            for (Yxparse *r = &t[1]; letter_of(r) != 0; r++) {
                if (r->flags & YARG_HIDDEN) continue;
                bool positional = (r->flags & YARG_POSITIONAL) != 0;
                if (positional == (pass == 1)) f(r);
            }
}

} // namespace

extern "C" {

int Yxparse_usage_requested(void) { return usage_requested; }
void Yxparse_set_usage_requested(int on) { usage_requested = on ? 1 : 0; }

int Yunix_parse(char **words, Yxparse *table) {
    // Null words or a null table parse nothing and give YPARSE_OK.
    if (table == nullptr || words == nullptr) return YPARSE_OK;
    Yxparse_init_args(table);
    // Initialising first ensures the control record and its link exist before the parser reads
    // them.
    Parser p{table, Yxparse_control(table)->conv.link, table[0].flags, (table[0].flags & YPARSE_COPY_VALUES) ? 1 : 0};

    while (words[0] != nullptr) {
        char *w = words[0];
        // A word is tried as a name first; when no name matches, it falls through to the
        // letter-group test.
        if (p.name_form(w)) {
            bool handled = false;
            if (!p.parse_name(words, &handled)) return p.result;
            if (handled) continue;
        }
        if (p.letter_form(w)) {
            if (!p.parse_letters(words)) return p.result;
            continue;
        }
        // A word that is no option, including a lone "-", is positional; only this branch advances
        // words itself.
        p.parse_positional(w);
        words++;
    }
    return p.result;
}

int Yxparse_usage_mode(Yxparse *table) {
    // Values pair with the letters by position: 'v' gives YUSAGE_DETAILS and 'd'
    // YUSAGE_DESCRIPTION; 'T' appears only in upper case, so a word starting with t or T is found
    // by the upper-case lookup, which inverts it and clears the details.
    static const int kValues[] = {1, 1, 1, 2, 2, 4, 8, 8, 16, 32};
    Yxparse_init_args(table);
    const char *cntl = Ygetenv("KXARGCNTL");
    // When KXARGCNTL is set, the mode is built only from its words, and YUSAGE_DEFAULT is not
    // used.
    int mode = cntl == nullptr ? YUSAGE_DEFAULT : Yxparse_control_word(cntl, "nqsTvolkdp", kValues);
    // When neither letters nor names were asked for, names are shown if the table forbids letters,
    // and letters otherwise.
    if (!(mode & (YUSAGE_LETTERS | YUSAGE_NAMES)))
        mode |= (table != nullptr && (table[0].flags & YPARSE_NO_LETTERS)) ? YUSAGE_NAMES : YUSAGE_LETTERS;
    if (usage_requested) mode |= YUSAGE_DETAILS;
    return mode;
}

void Yxparse_usage(Yxparse *table) {
    // A null table is replaced by the empty table, whose chain still holds the built-in records.
    if (table == nullptr) table = Yxparse_empty_table();
    Yxparse_init_args(table);
    Yxparse *control = Yxparse_control(table);
    // The control record's text is the header name, used to set the program name before the usage
    // line is written.
    const char *name = control->desc;
    if (name == nullptr || name[0] == '\0') name = table[0].conv.name;
    if (name != nullptr && name[0] != '\0') Yprogram_setName(name);
    int mode = Yxparse_usage_mode(table);
    // YUSAGE_NONE suppresses the whole text, whatever other bits are set.
    if (mode & YUSAGE_NONE) return;
    Yunix_usage(table, mode);
}

void Yunix_usage(Yxparse *table, int mode) {
    if (table == nullptr) return;
    Yxparse_init_args(table);
    if (usage_requested) mode |= YUSAGE_DETAILS;
    int lines = 0, width = 0;
    Ywindow_getSize(STDERR_FILENO, &lines, &width);
    // A non-positive width would prevent any wrapping, so 80 columns are assumed.
    if (width <= 0) width = 80;

    fflush(stdout);
    const char *prog = Yprogram_getName();
    if (prog == nullptr) prog = "";
    // Only the program name up to its first space or bracket is printed.
    int plen = Ystr_get_argpfx(prog);
    fprintf(stderr, "Usage: %.*s", plen, prog);
    // "Usage: " takes 7 columns; continuation lines are indented one column further than that.
    int column = plen + 7;
    int cont_indent = plen + 8;

    // Mark letters that repeat an earlier visible record of the same table.
    for (Yxparse *t = table; t != nullptr; t = Yxparse_next_table(t))
        for (Yxparse *r = &t[1]; letter_of(r) != 0; r++) {
            if (r->flags & YARG_HIDDEN) continue;
            for (Yxparse *s = r + 1; letter_of(s) != 0; s++)
                if (letter_of(s) == letter_of(r)) s->flags |= YARG_DUP_LETTER;
        }

    // widest covers only the item texts without brackets or dots, and sets the label column of the
    // details.
    int widest = 0;
    bool first = true;
    for_each_visible(table, [&](Yxparse *r) {
        char item[kItemSize];
        item_text(r, mode, item);
        int w = static_cast<int>(strlen(item));
        if (w > widest) widest = w;
        bool collecting = is_collecting(r);
        // Optional items add 2 columns for brackets and collecting items 3 for "...", and the wrap
        // test counts them.
        bool optional = !(r->flags & YARG_REQUIRED);
        if (collecting) w += 3;
        if (optional) w += 2;
        int limit = first ? width - 1 : width;
        // With width 80, column 75 and a 6-column item, 75 + 6 + 1 = 82 exceeds 80, so the item
        // starts a new indented line.
        if (column + w + 1 > limit) {
            fprintf(stderr, "\n%*s", cont_indent, "");
            column = cont_indent;
        } else {
            fputc(' ', stderr);
            column += 1;
        }
        column += w;
        first = false;
        fprintf(stderr, "%s%s%s%s", optional ? "[" : "", item, collecting ? "..." : "", optional ? "]" : "");
    });
    fputc('\n', stderr);

    // The long description is the header record's text.
    const char *longdesc = table[0].desc;
    if ((mode & YUSAGE_DESCRIPTION) && longdesc != nullptr && longdesc[0] != '\0') {
        fputs("Description:\n", stderr);
        Ystr_indent_para(stderr, width, kParaIndent, "", 0, longdesc, 0);
        fputc('\n', stderr);
    }

    if (mode & YUSAGE_DETAILS) {
        bool header = false;
        for_each_visible(table, [&](Yxparse *r) {
            if (!header) {
                fputs("Options/Arguments:\n", stderr);
                header = true;
            }
            char item[kItemSize];
            item_text(r, mode, item);
            int len = 0;
            // Only records flagged YARG_HAS_TEXT get a description; the others print the label
            // alone.
            const char *text = (r->flags & YARG_HAS_TEXT) ? Ystr_get_argdesc(r->desc, &len) : nullptr;
            if (text == nullptr || len == 0) {
                text = "";
                len = 0;
            }
            // Labels are padded to widest + 2 columns, so every description starts in the same
            // column.
            Ystr_indent_para(stderr, width, kParaIndent, item, widest + 2, text, len);
        });
    }
    fflush(stderr);
}

} // extern "C"
