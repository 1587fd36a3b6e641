// Fuzz target: the command-line parser over a table with every converter kind
// (plain, vector and list records, positional and collecting records, shared
// letters), entered through Yunix_parse or Yparseargs, followed by the usage
// text in the mode the input chooses.
//
// Input: byte 0 chooses table flags, byte 1 the entry and the usage mode; the
// rest is the words, separated by NUL bytes (any other byte may occur in a
// word, as in a real argument vector). Leaks are not checked: a string
// option given twice with copied values drops its first copy by design.
// fuzz-args: -max_len=24000 -detect_leaks=0
// fuzz-asan: detect_leaks=0
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "Dava/arglist.h"
#include "Dava/argtype.h"
#include "Dava/okmalloc.h"
#include "Dava/program.h"
#include "Dava/unix_args.h"

namespace {

struct Targets {
    int b, v, u, t, b2;
    char c;
    char *s;
    int i;
    short S;
    int L;
    float f;
    double F;
    int o;
    YargList *l;
    YargvecChar vc;
    YargvecStr vs;
    YargvecInt vi;
    YargvecShort vsh;
    YargvecInt vl;
    YargvecFloat vf;
    YargvecDouble vd;
    char *file;
    YargList *rest;
} g;

Yxparse table[] = {
    YXPARSE_HEADER("fuzz - the parser under test", "Parses whatever it is given.  A long description that "
                                                   "needs more than one line of the usage text to show."),
    YXPARSE_OPTION('h', YARG_HIDDEN, YARG_KIND_USAGE, nullptr, "help (print usage)"),
    YXPARSE_OPTION('E', 0, YARG_KIND_END, nullptr, "end {stop here}"),
    YXPARSE_OPTION('d', 0, YARG_KIND_DUMMY, nullptr, "dummy"),
    YXPARSE_OPTION('b', 0, YARG_KIND_BOOL, &g.b, "bool {a Boolean (off)}"),
    YXPARSE_OPTION('b', 0, YARG_KIND_BOOL, &g.b2, "BigBool {same letter}"),
    YXPARSE_OPTION('v', 0, YARG_KIND_SBOOL, &g.v, "verbose {counting (0)}"),
    YXPARSE_OPTION('u', YARG_HIDDEN, YARG_KIND_UBOOL, &g.u, "unset"),
    YXPARSE_OPTION('t', 0, YARG_KIND_TBOOL, &g.t, "toggle=flag {toggles}"),
    YXPARSE_OPTION('c', 0, YARG_KIND_CHAR, &g.c, "char=c {a character}"),
    YXPARSE_OPTION('s', 0, YARG_KIND_STR, &g.s, "str=text {a string}"),
    YXPARSE_OPTION('i', 0, YARG_KIND_INT, &g.i, "int=n {an integer}"),
    YXPARSE_OPTION('S', 0, YARG_KIND_SHORT, &g.S, "Short=n {a short}"),
    YXPARSE_OPTION('L', 0, YARG_KIND_LONG, &g.L, "LongValue {a long}"),
    YXPARSE_OPTION('f', 0, YARG_KIND_FLOAT, &g.f, "float=x {single}"),
    YXPARSE_OPTION('F', 0, YARG_KIND_DOUBLE, &g.F, "double=x {double}"),
    YXPARSE_OPTION('o', YARG_OPTIONAL_VALUE, YARG_KIND_INT, &g.o, "opt=n {optional value}"),
    YXPARSE_OPTION('l', YARG_MULTI, YARG_KIND_LISTSTR, &g.l, "list=item {a list}"),
    YXPARSE_OPTION('C', YARG_VECTOR, YARG_KIND_CHAR, &g.vc, "chars=c"),
    YXPARSE_OPTION('W', YARG_VECTOR, YARG_KIND_STR, &g.vs, "words=w {words}"),
    YXPARSE_OPTION('I', YARG_VECTOR, YARG_KIND_INT, &g.vi, "ints=n"),
    YXPARSE_OPTION('X', YARG_VECTOR, YARG_KIND_SHORT, &g.vsh, "shorts=n"),
    YXPARSE_OPTION('N', YARG_VECTOR, YARG_KIND_LONG, &g.vl, "longs=n"),
    YXPARSE_OPTION('G', YARG_VECTOR, YARG_KIND_FLOAT, &g.vf, "floats=x"),
    YXPARSE_OPTION('K', YARG_VECTOR, YARG_KIND_DOUBLE, &g.vd, "doubles=x"),
    YXPARSE_OPTION('B', YARG_VECTOR, YARG_KIND_SBOOL, &g.v, "badvec {a Boolean argvec}"),
    YXPARSE_OPTION(' ', YARG_REQUIRED, YARG_KIND_STR, &g.file, "file {input}"),
    YXPARSE_OPTION(' ', YARG_MULTI, YARG_KIND_LISTSTR, &g.rest, "more {more words}"),
    YXPARSE_END,
};

// Whether p points into one of the command-line words (not a copy).
bool in_words(const char *p, const std::vector<std::string> &words) {
    for (const std::string &w : words)
        if (p >= w.data() && p <= w.data() + w.size()) return true;
    return false;
}

void release(const std::vector<std::string> &words) {
    listFree(g.l);
    listFree(g.rest);
    Yargvec_free(&g.vc);
    Yargvec_free_str(&g.vs);
    Yargvec_free(&g.vi);
    Yargvec_free(&g.vsh);
    Yargvec_free(&g.vl);
    Yargvec_free(&g.vf);
    Yargvec_free(&g.vd);
    // Plain string targets hold the last value stored: a copy unless it
    // points into the words. (A copy overwritten within one parse is lost to
    // the program by design; leaks are not checked for this target.)
    for (char *p : {g.s, g.file})
        if (p != nullptr && !in_words(p, words)) Ymalloc_free(p);
    g = Targets{};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Ymalloc_init(0);
    Yprogram_setName("fuzz");
    unsetenv("KXARGCNTL");
    unsetenv("PARSECNTL");
    unsetenv("FUZZ_ARGS");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t flags_byte = data[0], entry_byte = data[1];

    // Words: NUL-separated; a trailing segment is a word too.
    std::vector<std::string> words;
    words.emplace_back("fuzz");
    std::string cur;
    for (size_t k = 2; k < size; k++) {
        if (data[k] == 0) {
            words.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(static_cast<char>(data[k]));
        }
    }
    if (!cur.empty()) words.push_back(cur);
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    Yxparse_init_args(table);
    Yxparse_reset(table);
    Yxparse_set_usage_requested(0);
    unsigned tflags = flags_byte & (YPARSE_IGNORE_ERRORS | YPARSE_NO_NAMES | YPARSE_NO_LETTERS |
                                    YPARSE_END_AT_ARG | YPARSE_NOCASE);
    if (flags_byte & 0x1) tflags |= YPARSE_COPY_VALUES;
    if (flags_byte & 0x80) tflags |= YPARSE_NO_CHECK;
    tflags |= YPARSE_NO_DEFAULTS;

    switch (entry_byte & 0x3) {
    case 0:
        table[0].flags = tflags;
        Yunix_parse(argv.data() + 1, table);
        break;
    case 1:
        table[0].flags = tflags;
        Yparseargs(argv.data(), table);
        break;
    case 2:
        // The last word becomes the user defaults; errors there are ignored
        // so that the run goes on instead of ending the process.
        if (words.size() > 1) {
            setenv("FUZZ_ARGS", words.back().c_str(), 1);
            words.pop_back();
            argv[words.size()] = nullptr;
        }
        table[0].flags = (tflags & ~static_cast<unsigned>(YPARSE_NO_DEFAULTS)) | YPARSE_IGNORE_ERRORS;
        Yparseargs(argv.data(), table);
        unsetenv("FUZZ_ARGS");
        break;
    default:
        table[0].flags = tflags | YPARSE_NO_PROGNAME;
        Yparseargs(argv.data() + 1, table);
        break;
    }
    if (entry_byte & 0x4) Yunix_usage(table, entry_byte >> 3);
    release(words);
    return 0;
}
