// Parse entry: Yparseargs sets the program name, applies PARSECNTL, resets the
// parse state, reads the user defaults, runs the parser, checks the required
// arguments (prompting for them when the table allows) and, after a failure,
// echoes the command line and prints the usage text. Also the string lists of
// list options.
#include "Dava/arglist.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "Dava/argtype.h"
#include "Dava/message.h"
#include "Dava/okmalloc.h"
#include "Dava/program.h"
#include "Dava/string.h"
#include "Dava/system.h"
#include "Dava/unix_args.h"

namespace {

// Size of the user-defaults variable name: the program's leading word (at
// most YPROGRAM_NAME_SIZE - 1 characters) and "_ARGS".
constexpr int kVarNameSize = 91;

// Program name of the current parse: the base name of the first word.
char progname_buffer[1024];

inline int letter_of(const Yxparse *r) { return r->letter & 0xff; }
inline bool is_collecting(const Yxparse *r) { return (r->flags & (YARG_MULTI | YARG_VECTOR)) != 0; }

void apply_parsecntl(Yxparse *table) {
    static const int kValues[] = {0x20, 0x10, 0x10, 0x2, 0x1, 0x4, 0x8, 0x8};
    const char *cntl = Ygetenv("PARSECNTL");
    if (cntl == nullptr || cntl[0] == '\0') return;
    int bits = Yxparse_control_word(cntl, "cdfipolk", kValues);
    table[0].flags = (table[0].flags & ~static_cast<unsigned>(YPARSE_CNTL_MASK)) |
                     (static_cast<unsigned>(bits) & YPARSE_CNTL_MASK);
}

// Number of blank-separated words in s.
int count_words(const char *s) {
    int n = 0;
    bool in_word = false;
    for (; *s != '\0'; s++) {
        bool blank = *s == ' ';
        if (!blank && !in_word) n++;
        in_word = !blank;
    }
    return n;
}

// Required-argument check; true when it passes.
bool check_args(Yxparse *table, int result) {
    unsigned tflags = table[0].flags;
    if (result == YPARSE_USAGE) return true;
    if (tflags & YPARSE_NO_CHECK) return result == YPARSE_OK;

    bool passing = result == YPARSE_OK;
    for (Yxparse *r = &table[1]; letter_of(r) != 0; r++) {
        if (r->conv.func == arg_Dummy) continue;
        if (!(r->flags & YARG_REQUIRED) || (r->flags & YARG_GIVEN)) continue;
        char arg[YARG_NAME_SIZE];
        Ystr_get_argname(r->desc, arg);
        if (r->flags & YARG_POSITIONAL)
            Ymessage_print2(YMSG_ERROR, "check_args", "%s required\n", arg);
        else
            Ymessage_print2(YMSG_ERROR, "check_args", "%s required for %c%c flag\n", arg, '-', letter_of(r));
        if (passing && (tflags & YPARSE_PROMPT) && prompt_user(r, arg)) continue;
        passing = false;
    }
    return passing;
}

void echo_command_line(char **argv) {
    fflush(stdout);
    fputc('\n', stderr);
    Ymessage_print(YMSG_ERROR, nullptr, "On the command line the user typed:\n");
    if (argv != nullptr)
        for (char **w = argv; *w != nullptr; w++) Ymessage_print2(YMSG_ERROR, nullptr, "%s ", *w);
    Ymessage_print(YMSG_ERROR, nullptr, "\n\n");
}

} // namespace

extern "C" {

void listFree(YargList *first) {
    while (first != nullptr) {
        YargList *next = first->next;
        if (first->flags & YARG_OWNED) Ymalloc_free(first->text);
        Ymalloc_free(first);
        first = next;
    }
}

int Yparseargs(char **argv, Yxparse *table) {
    if (table == nullptr) table = Yxparse_empty_table();
    Yxparse_init_args(table);
    Yxparse *control = Yxparse_control(table);
    const unsigned saved_flags = table[0].flags;

    char **words = argv;
    if (!(table[0].flags & YPARSE_NO_PROGNAME) && argv != nullptr && argv[0] != nullptr) {
        snprintf(progname_buffer, sizeof progname_buffer, "%s", Ystr_basename(argv[0]));
        control->desc = progname_buffer;
        words = argv + 1;
    }

    const char *name = control->desc;
    if (name == nullptr || name[0] == '\0') name = table[0].conv.name;
    bool have_name = name != nullptr && name[0] != '\0';
    if (have_name) Yprogram_setName(name);

    if (!(Yxparse_state(table) & YXPARSE_NO_PARSECNTL)) apply_parsecntl(table);

    if (!(table[0].flags & YPARSE_DEFAULTS_DONE)) {
        Yxparse_reset(table);
        if (!(table[0].flags & YPARSE_NO_DEFAULTS) && have_name) parse_user_defaults(table);
    }

    int result = Yunix_parse(words, table);
    if (result == YPARSE_ERROR && (table[0].flags & YPARSE_IGNORE_ERRORS)) result = YPARSE_OK;

    if (!check_args(table, result)) {
        echo_command_line(argv);
        Yxparse_usage(table);
        result = YPARSE_ERROR;
    }
    table[0].flags = saved_flags;
    return result;
}

void parse_user_defaults(Yxparse *table) {
    if (table == nullptr) return;
    Yxparse_init_args(table);
    if (Yxparse_state(table) & YXPARSE_DEFAULTS_READ) return;

    const char *prog = Yprogram_getName();
    if (prog == nullptr) prog = "";
    int plen = Ystr_get_argpfx(prog);
    if (plen > YPROGRAM_NAME_SIZE - 1) plen = YPROGRAM_NAME_SIZE - 1;
    char var[kVarNameSize];
    for (int i = 0; i < plen; i++) var[i] = static_cast<char>(toupper(static_cast<unsigned char>(prog[i])));
    snprintf(var + plen, sizeof var - static_cast<size_t>(plen), "_ARGS");

    const char *value = Ygetenv(var);
    if (value == nullptr) return;

    const unsigned saved_flags = table[0].flags;
    table[0].flags |= YPARSE_NO_PROGNAME | YPARSE_NO_CHECK | YPARSE_COPY_VALUES;
    Yxparse_set_state(table, Yxparse_state(table) | YXPARSE_DEFAULTS_READ);

    // An empty value has no words; the clone of it would be null.
    char *copy = Ystrclone(value);
    int nwords = copy == nullptr ? 0 : count_words(copy);
    if (nwords == 0) {
        if (copy != nullptr) Ymalloc_free(copy);
        table[0].flags = saved_flags;
        return;
    }

    // A word vector of this call, sized for every word and the null entry.
    auto **words = static_cast<char **>(Ymalloc_malloc((nwords + 1) * static_cast<int>(sizeof(char *))));
    int count = 0;
    Ystrparser2(copy, " ", words, &count);
    int result = Yunix_parse(words, table);
    Ymalloc_free(words);
    Yxparse_control(table)->conv.link->pending = nullptr;

    if (result != YPARSE_OK && !(table[0].flags & YPARSE_IGNORE_ERRORS)) {
        Ymessage_print2(YMSG_ERROR, "parse_user_defaults", "%.*s: syntax-error in %s %c%s%c.\n", plen, prog,
                        "environment variable", '"', var, '"');
        Ymessage_print2(YMSG_ERROR, "parse_user_defaults", "\t%s = %c%s%c\n\n", var, '"', value, '"');
        Ymalloc_free(copy);
        Yxparse_usage(table);
        Yprogram_exit(1);
    }
    Ymalloc_free(copy);
    table[0].flags = saved_flags | YPARSE_DEFAULTS_DONE;
}

int prompt_user(Yxparse *record, const char *argname) {
    if (record == nullptr) return 0;
    if (argname == nullptr) argname = "";
    int saved_errno = errno;
    if (!isatty(STDIN_FILENO)) {
        errno = saved_errno;
        return 0;
    }
    fflush(stdout);
    if (is_collecting(record)) {
        fprintf(stderr, "Enter one %s per-line ", argname);
        fprintf(stderr, "(enter a blank line to stop).\n");
    }

    char line[YARG_PROMPT_LINE];
    bool first = true;
    for (;;) {
        fprintf(stderr, "\rEnter %s: ", argname);
        fflush(stderr);
        if (fgets(line, sizeof line, stdin) == nullptr) {
            line[0] = '\0';
        } else {
            size_t n = strlen(line);
            if (n > 0 && line[n - 1] == '\n') {
                line[n - 1] = '\0';
            } else if (n == sizeof line - 1) {
                // An overlong answer: the rest of the line is not a new answer.
                int c;
                while ((c = getchar()) != EOF && c != '\n') {
                }
            }
        }
        if (line[0] == '\0') {
            if (first) {
                Ymessage_print2(YMSG_ERROR, "prompt_user", "error - no %s given", argname);
                return 0;
            }
            break;
        }
        // An answer is a word of its own, never the rest of a letter group.
        unsigned saved = record->flags;
        record->flags |= YARG_SEPARATE;
        if (record->conv.func(record, line, 1) == 0) {
            record->flags = saved;
            return 0;
        }
        record->flags |= YARG_GIVEN | YARG_HAS_VALUE;
        first = false;
        if (!is_collecting(record)) break;
    }
    return 1;
}

} // extern "C"
