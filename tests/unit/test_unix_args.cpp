// Command-line parsing: the parser over the installer's switch table and over
// a table with value records, the usage text and its KXARGCNTL control, the
// parse entry with PARSECNTL, user defaults and the required-argument check
// (answered at a pseudo-terminal, refused without one), and hostile words.
#include "Dava/unix_args.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Dava/arglist.h"
#include "Dava/argtype.h"
#include "Dava/message.h"
#include "Dava/okmalloc.h"
#include "Dava/program.h"

namespace {

// The description as one paragraph; the usage text wraps it to the width, with an eight-blank
// indent at 80 columns as kInstallUsage shows.
const char kLongDesc[] =
    "This program is used to install the Corvane suite of programs.  The suite is installed in the current "
    "directory under a subdirectory known as the Corvane root directory.  By default, the subdirectory name "
    "includes the version name as well as the beta suffix.  For example, if the version is beta 206, the "
    "subdirectory created would be corvane.1.4.0b206.  However, if the user selects the -m switch the program "
    "will be installed under the subdirectory corvane.1.4.0.  The corvane system supports multiple operating "
    "systems.  The user may add addition operating system under the Corvane root subdirectory through the -e "
    "switch on the command line.  If the user experiences any difficulty installing the programs, the user "
    "should rerun the installation with the addition of the -s switch which enables safe mode installation.";

// The full usage expected at 80 columns: letter and name pairs, the summary broken after -D|-Debug
// with the continuation aligned under the first bracket, the wrapped description, then one line
// per visible record. Records flagged 0x10 (both help letters, memdebug and tell) do not appear.
const char kInstallUsage[] =
    "Usage: install [-e|-expert] [-m|-major] [-n|-name] [-s|-safe] [-D|-Debug]\n"
    "               [-q|-quiet] [-v|-verbose]\n"
    "Description:\n"
    "        This program is used to install the Corvane suite of programs.  The\n"
    "        suite is installed in the current directory under a subdirectory known\n"
    "        as the Corvane root directory.  By default, the subdirectory name\n"
    "        includes the version name as well as the beta suffix.  For example, if\n"
    "        the version is beta 206, the subdirectory created would be\n"
    "        corvane.1.4.0b206.  However, if the user selects the -m switch the\n"
    "        program will be installed under the subdirectory corvane.1.4.0.  The\n"
    "        corvane system supports multiple operating systems.  The user may add\n"
    "        addition operating system under the Corvane root subdirectory through\n"
    "        the -e switch on the command line.  If the user experiences any\n"
    "        difficulty installing the programs, the user should rerun the\n"
    "        installation with the addition of the -s switch which enables safe mode\n"
    "        installation.\n"
    "\n"
    "Options/Arguments:\n"
    "        -e|-expert   expert mode on                             (off)\n"
    "        -m|-major    major release (shortened) version name     (off)\n"
    "        -n|-name     return the version name of the release     (off)\n"
    "        -s|-safe     safe mode on                               (off)\n"
    "        -D|-Debug    debug mode on                              (off)\n"
    "        -q|-quiet    quiet mode on                              (off)\n"
    "        -v|-verbose  verbose mode on                            (off)\n";

// Targets of the switch records; each use adds one, so a repeated switch counts up. The test
// compares whole Switches with memcmp, which holds because every field is an int.
struct Switches {
    int expert = 0, major = 0, name = 0, safe = 0, debug = 0, memdebug = 0, quiet = 0, verbose = 0, tell = 0;
};

// A fresh copy of the installer's switch table over s.
std::vector<Yxparse> installer_table(Switches &s) {
    // Each call builds a new table bound to s, since parsing writes into record flags and a reused
    // table would carry them into the next case. The header comes first and YXPARSE_END last; the
    // two 'D' records differ by name, and only "debug" shows in the usage.
    return {
        YXPARSE_HEADER("install - install Corvane.", kLongDesc),
        YXPARSE_OPTION('h', 0x10, 1, nullptr, "help (Print usage and exit)"),
        YXPARSE_OPTION('H', 0x10, 1, nullptr, "Help (Print usage and exit)"),
        YXPARSE_OPTION('e', 0, 5, &s.expert, "expert {expert mode on                             (off)}"),
        YXPARSE_OPTION('m', 0, 5, &s.major, "major {major release (shortened) version name     (off)}"),
        YXPARSE_OPTION('n', 0, 5, &s.name, "name {return the version name of the release     (off)}"),
        YXPARSE_OPTION('s', 0, 5, &s.safe, "safe {safe mode on                               (off)}"),
        YXPARSE_OPTION('D', 0, 5, &s.debug, "debug {debug mode on                              (off)}"),
        YXPARSE_OPTION('D', 0x10, 5, &s.memdebug, "memdebug {debug memory                               (off)}"),
        YXPARSE_OPTION('q', 0, 5, &s.quiet, "quiet {quiet mode on                              (off)}"),
        YXPARSE_OPTION('v', 0, 5, &s.verbose, "verbose {verbose mode on                            (off)}"),
        YXPARSE_OPTION('t', 0x10, 5, &s.tell, "tell {tell size <tar file>"),
        YXPARSE_END,
    };
}

// Values of the table with value records.
struct Values {
    char ch;
    char *str;
    int num;
    int opt;
    // A list built by the parser, released with listFree after each parse.
    YargList *list;
    // Vector of words, released with Yargvec_free_str.
    YargvecStr vec;
    char *file;
};

// Same scheme with value records: char, string, integer, optional integer, a multi-word list, a
// repeatable vector, and a positional file record marked by the blank letter. Their indexes 1 to 7
// are used by the tests below.
std::vector<Yxparse> value_table(Values &v) {
    return {
        YXPARSE_HEADER("tool", "A tool."),
        YXPARSE_OPTION('c', 0, YARG_KIND_CHAR, &v.ch, "char=c {a character}"),
        YXPARSE_OPTION('s', 0, YARG_KIND_STR, &v.str, "str=text {a string}"),
        YXPARSE_OPTION('i', 0, YARG_KIND_INT, &v.num, "int=n {an integer}"),
        YXPARSE_OPTION('o', YARG_OPTIONAL_VALUE, YARG_KIND_INT, &v.opt, "opt=n {optional value}"),
        YXPARSE_OPTION('l', YARG_MULTI, YARG_KIND_LISTSTR, &v.list, "list=item {items}"),
        YXPARSE_OPTION('V', YARG_VECTOR, YARG_KIND_STR, &v.vec, "vec=word {words}"),
        YXPARSE_OPTION(' ', 0, YARG_KIND_STR, &v.file, "file {input file}"),
        YXPARSE_END,
    };
}

// Writable copies of words, null-terminated, as a program's argv would be.
struct Words {
    // Owns the characters; ptrs point into these strings, so store must not grow or move once ptrs
    // is built.
    std::vector<std::string> store;
    std::vector<char *> ptrs;
    explicit Words(const std::vector<std::string> &w) : store(w) {
        // s.data() gives a writable char * into the stored string.
        for (std::string &s : store) ptrs.push_back(s.data());
        // The null end marker an argv carries.
        ptrs.push_back(nullptr);
    }
    char **argv() { return ptrs.data(); }
};

// Result of a parse with everything written to stdout and stderr during it.
struct Outcome {
    int result;
    std::string out;
    std::string err;
};

// Flushes stdout before capturing so earlier buffered output does not leak into the result, and
// flushes both streams after f so all it wrote is in the capture.
template <typename F>
Outcome captured(F &&f) {
    fflush(stdout);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int r = f();
    fflush(stdout);
    fflush(stderr);
    std::string out = testing::internal::GetCapturedStdout();
    return {r, out, testing::internal::GetCapturedStderr()};
}

// Parsed words stay alive until the end of the test: the converters keep
// pointers into them.
std::vector<std::unique_ptr<Words>> g_words;

// Calls the parser directly: every word is parsed and none is taken as the program name, so
// {"foo"} is already one argument too many.
Outcome run_parse(Yxparse *table, const std::vector<std::string> &words) {
    g_words.push_back(std::make_unique<Words>(words));
    char **argv = g_words.back()->argv();
    return captured([&] { return Yunix_parse(argv, table); });
}

// Goes through the entry, whose first word is the program name; it also reads the user-default
// variable and echoes a failed command line with the usage.
Outcome run_parseargs(Yxparse *table, const std::vector<std::string> &words) {
    g_words.push_back(std::make_unique<Words>(words));
    char **argv = g_words.back()->argv();
    return captured([&] { return Yparseargs(argv, table); });
}

// Clears the control variables, the usage-requested flag, the program name and the kept words
// before and after each test, so no setting leaks from one test into the next.
class Cmdline : public testing::Test {
  protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    static void clean() {
        for (const char *v : {"KXARGCNTL", "PARSECNTL", "INSTALL_ARGS", "COLUMNS", "LINES", "TOOL_ARGS", "2GO_ARGS"})
            unsetenv(v);
        // Help words set this flag; a stale value would change the next usage text.
        Yxparse_set_usage_requested(0);
        Yprogram_setName("install");
        g_words.clear();
    }
};

// Message expected for each unknown option or letter; unlike the other messages it ends with a
// newline.
std::string unknown(const std::string &opt) { return "ERROR[Yunix_parse]:option " + opt + " unknown\n"; }

TEST_F(Cmdline, InstallerSwitchTable) {
    // One command line, its expected result, switch counts and error text.
    struct Case {
        std::vector<std::string> words;
        int result;
        Switches want;
        std::string err; // "*" when only the start is compared with the usage text
    };
    // Letters group ("-vq") and repeat to count ("-vv" is 2); names match by prefix ("-verb"), and
    // "-me" is a prefix of memdebug, so it is not read as -m -e. Suffix "-" or "0" sets 0, "+" or
    // "1" sets 1, "^" turns 0 into 1 and 2 into 0. After a name, "=" or ":" brings a Boolean word;
    // after a letter, "=" is just another unknown letter. A bad Boolean is reported yet leaves
    // result 0 and the count at 1. Help returns 8 and ignores later words.
    const Case cases[] = {
        {{"-v", "-q"}, 0, {.quiet = 1, .verbose = 1}, ""},
        {{"-vq"}, 0, {.quiet = 1, .verbose = 1}, ""},
        {{"-vv"}, 0, {.verbose = 2}, ""},
        {{"-verbose"}, 0, {.verbose = 1}, ""},
        {{"-verb"}, 0, {.verbose = 1}, ""},
        {{"-me"}, 0, {.memdebug = 1}, ""},
        {{"-m"}, 0, {.major = 1}, ""},
        {{"-m", "-name"}, 0, {.major = 1, .name = 1}, ""},
        {{"-D", "-debug", "-memdebug"}, 0, {.debug = 2, .memdebug = 1}, ""},
        {{"-vvv", "-v-"}, 0, {.verbose = 0}, ""},
        {{"-vvv", "-v0"}, 0, {.verbose = 0}, ""},
        {{"-vvv", "-v+"}, 0, {.verbose = 1}, ""},
        {{"-vvv", "-v1"}, 0, {.verbose = 1}, ""},
        {{"-v^"}, 0, {.verbose = 1}, ""},
        {{"-vv", "-v^"}, 0, {.verbose = 0}, ""},
        {{"-v=1"}, 1, {.verbose = 1}, unknown("-=") + unknown("-1")},
        {{"-vvv", "-verbose=1"}, 0, {.verbose = 1}, ""},
        {{"-vvv", "-verbose=no"}, 0, {.verbose = 0}, ""},
        {{"-verbose:0", "-q"}, 0, {.quiet = 1, .verbose = 0}, ""},
        {{"-vvv", "-verbose=y"}, 0, {.verbose = 1}, ""},
        {{"-vvv", "-verbose=TRUE"}, 0, {.verbose = 1}, ""},
        {{"-vvv", "-verbose=on"}, 0, {.verbose = 1}, ""},
        {{"-verbose=maybe"}, 0, {.verbose = 1}, "ERROR[arg_Bool]:invalid Boolean argument 'maybe' for verbose"},
        {{"-verbose=o"}, 0, {.verbose = 1}, "ERROR[arg_Bool]:invalid Boolean argument 'o' for verbose"},
        {{"-d"}, 1, {}, unknown("-d")},
        {{"-x"}, 1, {}, unknown("-x")},
        {{"-xyz"}, 1, {}, unknown("-x") + unknown("-y") + unknown("-z")},
        {{"-xv"}, 1, {.verbose = 1}, unknown("-x")},
        {{"foo"}, 1, {}, "ERROR[Yunix_parse]:too many arguments"},
        {{"-", "-v"}, 1, {.verbose = 1}, "ERROR[Yunix_parse]:too many arguments"},
        {{"--", "-v"}, 1, {}, "ERROR[Yunix_parse]:too many arguments"},
        {{"-h", "-v"}, 8, {}, "*"},
        {{"-H"}, 8, {}, "*"},
        {{"-?"}, 8, {}, "*"},
        {{"-help"}, 8, {}, "*"},
        {{"-v", "-help", "-x"}, 8, {.verbose = 1}, "*"},
        {{"-=v"}, 1, {.verbose = 1}, unknown("-=")},
    };
    // Trace text: the words joined by blanks, shown with any failure.
    for (const Case &c : cases) {
        std::string trace;
        for (const std::string &w : c.words) trace += w + " ";
        SCOPED_TRACE(trace);
        // A zeroed Switches and a table bound to it, fresh for each case.
        Switches s{};
        std::vector<Yxparse> t = installer_table(s);
        Yxparse_set_usage_requested(0);
        Outcome o = run_parse(t.data(), c.words);
        EXPECT_EQ(o.result, c.result);
        // Whole-struct comparison: the designated fields in the case set the expected counts and
        // the rest are zero; tell is compared though not printed.
        EXPECT_EQ(memcmp(&s, &c.want, sizeof s), 0)
            << "expert " << s.expert << " major " << s.major << " name " << s.name << " debug " << s.debug
            << " memdebug " << s.memdebug << " quiet " << s.quiet << " verbose " << s.verbose;
        if (c.err == "*")
            EXPECT_EQ(o.err, kInstallUsage);
        else
            EXPECT_EQ(o.err, c.err);
    }
}

// YPARSE_NOCASE on the header lets "-d" reach D and "-V" reach v.
TEST_F(Cmdline, CaseFreeLettersAndNoLetters) {
    Switches s{};
    std::vector<Yxparse> t = installer_table(s);
    // Yxparse_init_args gives the header YPARSE_INIT_FLAGS, to which NOCASE is then added.
    Yxparse_init_args(t.data());
    t[0].flags |= YPARSE_NOCASE;
    Outcome o = run_parse(t.data(), {"-d", "-V"});
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(s.debug, 1);
    EXPECT_EQ(s.verbose, 1);

    // Assigning replaces every header flag with YPARSE_NO_LETTERS alone. Here "-v" is left as a
    // stray word and only "-verbose" counts, on top of the 1 from the first parse.
    t[0].flags = YPARSE_NO_LETTERS;
    o = run_parse(t.data(), {"-v", "-verbose"});
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.err, "ERROR[Yunix_parse]:too many arguments");
    EXPECT_EQ(s.verbose, 2);

    // Without letters a name that matches nothing is reported whole.
    o = run_parse(t.data(), {"-vx=3"});
    EXPECT_EQ(o.err, "ERROR[Yunix_parse]:option -vx=3 unknown\n");
}

TEST_F(Cmdline, ValueRecords) {
    struct Case {
        std::vector<std::string> words;
        int result;
        std::string err;
    };
    // Value records need their word: "-i" alone names the value "n" from "int=n", the long form
    // says it needs an argument, and "-s" is not taken as the value of "-i". An attached value
    // must convert whole ("12abc" fails), a char value must be one character, and after the
    // positional file each remaining word is one message of too many.
    const Case cases[] = {
        {{"-i"}, 1, "ERROR[Yunix_parse]:n required for -i flag"},
        {{"-int"}, 1, "ERROR[Yunix_parse]:option -int requires an argument"},
        {{"-i", "-s", "x"}, 1, "ERROR[Yunix_parse]:n required for -i flag"},
        {{"-i12abc"}, 1, "ERROR[name]:invalid integer argument '12abc' for n"},
        {{"-c", "xy"}, 1, "ERROR[arg_Char]:invalid character argument 'xy' for c"},
        {{"-c^A"}, 1, unknown("-A")},
        {{"a", "b"}, 1, "ERROR[Yunix_parse]:too many arguments"},
        {{"a", "-i", "3"}, 1, "ERROR[Yunix_parse]:too many argumentsERROR[Yunix_parse]:too many arguments"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words[0]);
        Values v{};
        v.num = 77;
        std::vector<Yxparse> t = value_table(v);
        Outcome o = run_parse(t.data(), c.words);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.err, c.err);
        // Each case may have built a list or vector; both are released before the next.
        listFree(v.list);
        Yargvec_free_str(&v.vec);
    }

    Values v{};
    std::vector<Yxparse> t = value_table(v);
    // "-i42" carries its value attached; in "-cxs" c takes the single character x and s then takes
    // the next word; "-o" without a value is marked given; "-l" gathers a, b and c up to the next
    // option; "-int=010" replaces 42 and reads as octal, 8; "last" fills the positional file.
    Outcome o = run_parse(t.data(), {"-i42", "-cxs", "word", "-o", "-l", "a", "b", "c", "-int=010", "last"});
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(v.num, 8);
    EXPECT_EQ(v.ch, 'x');
    EXPECT_STREQ(v.str, "word");
    EXPECT_EQ(v.opt, 0);
    Yxparse *opt = &t[4];
    // Given but without a value: the optional record's value stays 0 and it lacks YARG_HAS_VALUE.
    EXPECT_EQ(opt->flags & (YARG_GIVEN | YARG_HAS_VALUE), static_cast<unsigned>(YARG_GIVEN));
    ASSERT_NE(v.list, nullptr);
    EXPECT_STREQ(v.list->text, "a");
    EXPECT_STREQ(v.list->next->text, "b");
    EXPECT_STREQ(v.list->tail->text, "c");
    EXPECT_STREQ(v.file, "last");
    // The positional record is flagged as positional and as taken from a word of its own.
    EXPECT_TRUE(t[7].flags & YARG_POSITIONAL);
    EXPECT_TRUE(t[7].flags & YARG_SEPARATE);
    listFree(v.list);

    // "--" ends a list and the options; a value word may be a lone dash.
    Values w{};
    std::vector<Yxparse> t2 = value_table(w);
    o = run_parse(t2.data(), {"-list", "x", "--", "-s"});
    EXPECT_EQ(o.result, 0);
    EXPECT_STREQ(w.list->text, "x");
    EXPECT_EQ(w.list->next, nullptr);
    // After "--" even "-s" is a plain word, here the file.
    EXPECT_STREQ(w.file, "-s");
    listFree(w.list);

    Values x{};
    std::vector<Yxparse> t3 = value_table(x);
    // The vector collects words from each "-V" and from "-vec:b"; "-" is accepted as the value of
    // -s, and "0x10" reads as hexadecimal, 16.
    o = run_parse(t3.data(), {"-V", "a", "-vec:b", "-V", "c", "-s", "-", "-i", "0x10"});
    EXPECT_EQ(o.result, 0);
    ASSERT_EQ(x.vec.count, 3);
    EXPECT_STREQ(x.vec.items[0], "a");
    EXPECT_STREQ(x.vec.items[1], "b");
    EXPECT_STREQ(x.vec.items[2], "c");
    // Items end with a null entry after the last word.
    EXPECT_EQ(x.vec.items[3], nullptr);
    // The item given by name carries YARG_BY_NAME in its own flag slot.
    EXPECT_TRUE(x.vec.flags[1] & YARG_BY_NAME);
    EXPECT_STREQ(x.str, "-");
    EXPECT_EQ(x.num, 16);
    Yargvec_free_str(&x.vec);

    // A failing conversion puts the record's flags back.
    Values y{};
    std::vector<Yxparse> t4 = value_table(y);
    o = run_parse(t4.data(), {"-i", "zz"});
    EXPECT_EQ(o.result, 1);
    // "zz" is no integer: the parse fails and the int record is left without YARG_GIVEN or
    // YARG_SEPARATE.
    EXPECT_FALSE(t4[3].flags & (YARG_GIVEN | YARG_SEPARATE));
}

TEST_F(Cmdline, UsageTextOfInstallerAt80Columns) {
    // Standard error is not a terminal here: 80 columns whatever COLUMNS says.
    setenv("COLUMNS", "40", 1);
    Switches s{};
    std::vector<Yxparse> t = installer_table(s);
    // Through the entry, help returns 8 and writes the usage to stderr alone.
    Outcome o = run_parseargs(t.data(), {"/some/dir/install", "-h"});
    EXPECT_EQ(o.result, 8);
    EXPECT_EQ(o.err, kInstallUsage);
    EXPECT_EQ(o.out, "");
    EXPECT_STREQ(Yprogram_getName(), "install");
    // Hidden records and the two records that share D.
    EXPECT_TRUE(t[8].flags & YARG_DUP_LETTER);
    EXPECT_FALSE(t[7].flags & YARG_DUP_LETTER);
}

// KXARGCNTL shapes the usage text, per the cases: unset gives the full text; "n" gives nothing
// even on help; "" or "t" give a letters-only summary, with the options list added when help was
// asked for, while "!t" adds it regardless; "l" shows names only; "v,o,l" gives letter and name
// pairs with the options list but no description.
TEST_F(Cmdline, UsageControlVariable) {
    struct Case {
        const char *value; // null: unset
        bool help;
        std::string usage;
    };
    const std::string letters = "Usage: install [-e] [-m] [-n] [-s] [-D] [-q] [-v]\n";
    const std::string details = "Options/Arguments:\n"
                                "        -e  expert mode on                             (off)\n"
                                "        -m  major release (shortened) version name     (off)\n"
                                "        -n  return the version name of the release     (off)\n"
                                "        -s  safe mode on                               (off)\n"
                                "        -D  debug mode on                              (off)\n"
                                "        -q  quiet mode on                              (off)\n"
                                "        -v  verbose mode on                            (off)\n";
    const Case cases[] = {
        {nullptr, false, kInstallUsage},
        {"n", false, ""},
        {"n", true, ""},
        {"", false, letters},
        {"", true, letters + details},
        {"t", false, letters},
        {"!t", false, letters + details},
        {"l", false, "Usage: install [-expert] [-major] [-name] [-safe] [-Debug] [-quiet] [-verbose]\n"},
        {"v,o,l", false,
         "Usage: install [-e|-expert] [-m|-major] [-n|-name] [-s|-safe] [-D|-Debug]\n"
         "               [-q|-quiet] [-v|-verbose]\n"
         "Options/Arguments:\n"
         "        -e|-expert   expert mode on                             (off)\n"
         "        -m|-major    major release (shortened) version name     (off)\n"
         "        -n|-name     return the version name of the release     (off)\n"
         "        -s|-safe     safe mode on                               (off)\n"
         "        -D|-Debug    debug mode on                              (off)\n"
         "        -q|-quiet    quiet mode on                              (off)\n"
         "        -v|-verbose  verbose mode on                            (off)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv("KXARGCNTL", c.value, 1);
        else
            unsetenv("KXARGCNTL");
        // Yxparse_usage is called directly here, so the flag a help word would set is set by hand.
        Yxparse_set_usage_requested(c.help ? 1 : 0);
        Switches s{};
        std::vector<Yxparse> t = installer_table(s);
        Outcome o = captured([&] {
            Yxparse_usage(t.data());
            return 0;
        });
        EXPECT_EQ(o.err, c.usage);
    }
}

TEST_F(Cmdline, FailedCommandLineIsEchoedWithUsage) {
    Switches s{};
    std::vector<Yxparse> t = installer_table(s);
    int errors = Ymessage_get_errorcount();
    Outcome o = run_parseargs(t.data(), {"install", "-x"});
    EXPECT_EQ(o.result, 1);
    // On failure the entry prints the error, the words as typed each followed by a blank, and then
    // the usage text.
    EXPECT_EQ(o.err, unknown("-x") + "\nOn the command line the user typed:\ninstall -x \n\n" + kInstallUsage);
    EXPECT_EQ(Ymessage_get_errorcount(), errors + 1); // the echo carries no routine name

    // KXARGCNTL=n silences the usage text, not the echo.
    setenv("KXARGCNTL", "n", 1);
    o = run_parseargs(t.data(), {"install", "-x"});
    EXPECT_EQ(o.err, unknown("-x") + "\nOn the command line the user typed:\ninstall -x \n\n");
}

TEST_F(Cmdline, ParseControlVariable) {
    Switches s{};
    std::vector<Yxparse> t = installer_table(s);

    setenv("PARSECNTL", "c", 1);
    // "c" makes letters case-free for this parse only: "-d" reaches D, and the header flags are
    // back to YPARSE_INIT_FLAGS afterwards.
    Outcome o = run_parseargs(t.data(), {"install", "-d"});
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(s.debug, 1);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(t[0].flags, static_cast<unsigned>(YPARSE_INIT_FLAGS)); // put back after the parse

    setenv("PARSECNTL", "i", 1);
    // "i" reports the unknown "-x" but still returns 0 and goes on to count "-v".
    o = run_parseargs(t.data(), {"install", "-x", "-v"});
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.err, unknown("-x"));
    EXPECT_EQ(s.verbose, 1);

    setenv("PARSECNTL", "", 1);
    // An empty value gives the strict behaviour: the unknown letter fails the parse and the echo
    // follows.
    o = run_parseargs(t.data(), {"install", "-d"});
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.err.rfind(unknown("-d") + "\nOn the command line", 0), 0u);

    // Any value sets the six low bits anew: c drops END_AT_ARG, so options
    // after a positional word still count.
    unsetenv("PARSECNTL");
    Values v{};
    std::vector<Yxparse> vt = value_table(v);
    o = run_parseargs(vt.data(), {"tool", "f", "-i", "5"});
    EXPECT_EQ(o.result, 1); // -i and 5 are further positional words
    setenv("PARSECNTL", "c", 1);
    o = run_parseargs(vt.data(), {"tool", "f", "-i", "5"});
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(v.num, 5);
}

// The variable is named after the program word without its directory, upper-cased, with "_ARGS":
// "./install" reads INSTALL_ARGS and "/bin/2go" reads 2GO_ARGS. Its words are parsed along with
// the command line, so two "-v" count 2.
TEST_F(Cmdline, UserDefaultsAddToTheCommandLine) {
    Switches s{};
    std::vector<Yxparse> t = installer_table(s);
    setenv("INSTALL_ARGS", "-v", 1);
    Outcome o = run_parseargs(t.data(), {"./install", "-v"});
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(s.verbose, 2);

    setenv("INSTALL_ARGS", "   ", 1);
    o = run_parseargs(t.data(), {"install", "-q"});
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(s.quiet, 1);
    // s and t are reused, so verbose keeps the 2 from the first parse; a blank-only value adds
    // nothing.
    EXPECT_EQ(s.verbose, 2);
    // The header flags are restored after the parse.
    EXPECT_EQ(t[0].flags, static_cast<unsigned>(YPARSE_INIT_FLAGS));

    setenv("INSTALL_ARGS", "", 1);
    o = run_parseargs(t.data(), {"install"});
    EXPECT_EQ(o.result, 0);

    // A string default is copied: the value outlives the variable's words.
    Values v{};
    std::vector<Yxparse> vt = value_table(v);
    // Default words come before the command line's: the list holds "a" from the variable and then
    // "b". Items from the variable are marked YARG_OWNED, those from argv are not, and the string
    // default is a copy.
    setenv("2GO_ARGS", "  -s  hello   -l a  ", 1);
    o = run_parseargs(vt.data(), {"/bin/2go", "-l", "b"});
    EXPECT_EQ(o.result, 0);
    EXPECT_STREQ(v.str, "hello");
    EXPECT_TRUE(vt[2].flags & YARG_GIVEN);
    ASSERT_NE(v.list, nullptr);
    EXPECT_STREQ(v.list->text, "a");
    EXPECT_TRUE(v.list->flags & YARG_OWNED);
    EXPECT_STREQ(v.list->next->text, "b");
    EXPECT_FALSE(v.list->next->flags & YARG_OWNED);
    // The copied string is the caller's to release.
    Ymalloc_free(v.str);
    listFree(v.list);
}

// A syntax error in the default words ends the program with status 1 after naming the variable and
// its value and printing the start of the usage; "." in the pattern matches the brackets around
// the routine name.
TEST_F(Cmdline, SyntaxErrorInUserDefaultsEndsTheProgram) {
    Switches s{};
    std::vector<Yxparse> t = installer_table(s);
    setenv("INSTALL_ARGS", "-x", 1);
    Words w({"install"});
    EXPECT_EXIT(Yparseargs(w.argv(), t.data()), testing::ExitedWithCode(1),
                "option -x unknown\n"
                "ERROR.parse_user_defaults.:install: syntax-error in environment variable \"INSTALL_ARGS\".\n"
                "ERROR.parse_user_defaults.:\tINSTALL_ARGS = \"-x\"\n\n"
                "Usage: install ");
}

// With YPARSE_NO_PROGNAME argv[0] is parsed as an option, and the variable name comes from the
// first word of the header, "tool", so TOOL_ARGS applies. Two "-v" from it plus argv[0] give 3.
TEST_F(Cmdline, UserDefaultsNameUsesTheFirstWordOfTheProgramName) {
    Yxparse table[] = {
        YXPARSE_HEADER("tool kit - the tool", nullptr),
        YXPARSE_OPTION('v', 0, YARG_KIND_SBOOL, nullptr, "verbose"),
        YXPARSE_END,
    };
    int count = 0;
    // The target is set after the table is built, as the record was declared with none.
    table[1].target = &count;
    Yxparse_init_args(table);
    table[0].flags |= YPARSE_NO_PROGNAME;
    setenv("TOOL_ARGS", "-v -v", 1);
    Words w({"-v"});
    Outcome o = captured([&] { return Yparseargs(w.argv(), table); });
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(count, 3);
}

// The table of the prompting tests: one required positional record.
char *g_file;
YargList *g_files;

// The prompting tables are globals because the child functions run by run_at_terminal are plain
// function pointers that cannot capture.
Yxparse g_required[] = {
    YXPARSE_HEADER("prog - reads a file", nullptr),
    YXPARSE_OPTION(' ', YARG_REQUIRED, YARG_KIND_STR, &g_file, "file {the input file}"),
    YXPARSE_END,
};
Yxparse g_required_list[] = {
    YXPARSE_HEADER("prog - reads files", nullptr),
    YXPARSE_OPTION(' ', YARG_REQUIRED | YARG_MULTI, YARG_KIND_LISTSTR, &g_files, "file {input files}"),
    YXPARSE_END,
};

// Usage for a table with a single required positional record.
const char kRequiredUsage[] = "Usage: prog <file>\n"
                              "Options/Arguments:\n"
                              "        <file>  the input file\n";

// With stdin on /dev/null there is no terminal to ask, so the missing file is reported, the
// command line echoed and the usage printed; the header flags come back as they were before the
// parse.
TEST_F(Cmdline, RequiredArgumentRefusedWithoutTerminal) {
    Yxparse_init_args(g_required);
    g_required[0].flags |= YPARSE_PROMPT;
    // Keeps the real stdin to restore it right after the parse.
    int saved = dup(STDIN_FILENO);
    int null = open("/dev/null", O_RDONLY);
    ASSERT_GE(null, 0);
    dup2(null, STDIN_FILENO);
    close(null);
    Outcome o = run_parseargs(g_required, {"prog"});
    dup2(saved, STDIN_FILENO);
    close(saved);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.err, std::string("ERROR[check_args]:file required\n") +
                         "\nOn the command line the user typed:\nprog \n\n" + kRequiredUsage);
    EXPECT_EQ(g_required[0].flags, static_cast<unsigned>(YPARSE_INIT_FLAGS | YPARSE_PROMPT));

    // Given on the command line there is nothing to ask.
    o = run_parseargs(g_required, {"prog", "in.txt"});
    EXPECT_EQ(o.result, 0);
    EXPECT_STREQ(g_file, "in.txt");
    // Cleared so a later test does not see this value.
    g_file = nullptr;
}

// Runs child() in a process whose terminal is a new pseudo-terminal, types the
// answers (each after the text before it has appeared) and returns everything
// the child wrote.
std::string run_at_terminal(int (*child)(), const std::vector<std::pair<std::string, std::string>> &dialogue) {
    // forkpty gives the child a new pseudo-terminal as its controlling terminal and standard
    // streams, and returns the master side here.
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        int r = child();
        fflush(stdout);
        fflush(stderr);
        // _exit skips the test framework's exit handlers in the child; output is flushed by hand
        // first.
        _exit(r);
    }
    if (pid < 0) return "forkpty failed";
    std::string transcript;
    size_t step = 0;
    for (;;) {
        // The next answer is written only once its expected text has shown up in what the child
        // wrote so far.
        if (step < dialogue.size() && transcript.find(dialogue[step].first) != std::string::npos) {
            // Forget what was matched so the same prompt can be awaited again.
            std::string answer = dialogue[step].second;
            ssize_t n = write(master, answer.data(), answer.size());
            (void)n;
            // The answer goes into the transcript in angle brackets, beside the terminal's own
            // echo of it.
            transcript += "<" + answer + ">";
            step++;
            continue;
        }
        pollfd p{master, POLLIN, 0};
        // Ten seconds without output ends the exchange, as does any poll error.
        if (poll(&p, 1, 10000) <= 0) break;
        char buf[512];
        ssize_t n = read(master, buf, sizeof buf);
        // Read ends with an error or 0 once the child has closed its side.
        if (n <= 0) break;
        transcript.append(buf, static_cast<size_t>(n));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    // Appends the child's exit status, or -1 if it did not exit normally.
    transcript += "[exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "]";
    return transcript;
}

// Runs in the child: resets the table, parses with only the program word and prints the outcome;
// it returns 0 whatever happened, so the result is read from the printout.
int prompt_single() {
    g_file = nullptr;
    Yxparse_init_args(g_required);
    g_required[0].flags |= YPARSE_PROMPT;
    char *argv[] = {const_cast<char *>("prog"), nullptr};
    int r = Yparseargs(argv, g_required);
    printf("RESULT %d FILE %s\n", r, g_file ? g_file : "(none)");
    return 0;
}

// Same for the list table, printing every gathered file.
int prompt_list() {
    g_files = nullptr;
    Yxparse_init_args(g_required_list);
    g_required_list[0].flags |= YPARSE_PROMPT;
    char *argv[] = {const_cast<char *>("prog"), nullptr};
    int r = Yparseargs(argv, g_required_list);
    printf("RESULT %d FILES", r);
    for (YargList *n = g_files; n != nullptr; n = n->next) printf(" %s", n->text);
    printf("\n");
    return 0;
}

// At a terminal the error is followed by a prompt; the answer fills the file and no echo of the
// command line appears. The terminal turns each newline into "\r\n".
TEST_F(Cmdline, RequiredArgumentAnsweredAtTerminal) {
    std::string t = run_at_terminal(prompt_single, {{"Enter file: ", "data.txt\n"}});
    EXPECT_NE(t.find("ERROR[check_args]:file required\r\n\rEnter file: "), std::string::npos) << t;
    EXPECT_NE(t.find("RESULT 0 FILE data.txt"), std::string::npos) << t;
    EXPECT_EQ(t.find("On the command line"), std::string::npos) << t;
    EXPECT_NE(t.find("[exit 0]"), std::string::npos) << t;

    // An empty first answer is refused and the check fails.
    t = run_at_terminal(prompt_single, {{"Enter file: ", "\n"}});
    EXPECT_NE(t.find("ERROR[prompt_user]:error - no file given"), std::string::npos) << t;
    EXPECT_NE(t.find("On the command line the user typed:"), std::string::npos) << t;
    EXPECT_NE(t.find("RESULT 1 FILE (none)"), std::string::npos) << t;
}

// A list is asked for one item per line; the blank line ends it, and a and b are gathered in
// order.
TEST_F(Cmdline, RequiredListAnsweredLineByLine) {
    std::string t =
        run_at_terminal(prompt_list, {{"(enter a blank line to stop).\r\n\rEnter file: ", "a.c\nb.c\n\n"}});
    EXPECT_NE(t.find("Enter one file per-line (enter a blank line to stop).\r\n"), std::string::npos) << t;
    EXPECT_NE(t.find("RESULT 0 FILES a.c b.c\r\n"), std::string::npos) << t;
}

// Runs in the child, whose stderr is the pseudo-terminal, so COLUMNS sets the width.
int usage_at_100_columns() {
    setenv("COLUMNS", "100", 1);
    Switches s{};
    std::vector<Yxparse> t = installer_table(s);
    Yxparse_usage(t.data());
    return 0;
}

// At 100 columns the summary fits on one line and the description wraps later than at 80.
TEST_F(Cmdline, UsageFollowsTheTerminalWidth) {
    std::string t = run_at_terminal(usage_at_100_columns, {});
    EXPECT_NE(t.find("Usage: install [-e|-expert] [-m|-major] [-n|-name] [-s|-safe] [-D|-Debug] [-q|-quiet] "
                     "[-v|-verbose]\r\nDescription:\r\n"
                     "        This program is used to install the Corvane suite of programs.  The suite is installed in\r\n"),
              std::string::npos)
        << t;
}

TEST_F(Cmdline, HostileWords) {
    Switches s{};
    std::vector<Yxparse> t = installer_table(s);

    // Thousands of words.
    std::vector<std::string> many(5000, "-v");
    Outcome o = run_parse(t.data(), many);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(s.verbose, 5000);

    // A 10,000-character letter group counts every letter.
    s = {};
    o = run_parse(t.data(), {"-" + std::string(10000, 'q')});
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(s.quiet, 10000);

    // A 10,000-character name is no name; each letter is reported.
    o = run_parse(t.data(), {"-" + std::string(10000, 'z')});
    EXPECT_EQ(o.result, 1);
    // Every letter of the group gets its own message: 10000 of them.
    EXPECT_EQ(o.err.size(), 10000 * unknown("-z").size());

    // Empty words, invalid bytes and a lone dash are positional words.
    o = run_parse(t.data(), {"", "\xff\xfe", "-\xff", "-\x80\x81=\xc3"});
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.err, "ERROR[Yunix_parse]:too many argumentsERROR[Yunix_parse]:too many arguments" +
                         unknown("-\xff") + unknown("-\x80") + unknown("-\x81") + unknown("-=") +
                         unknown("-\xc3"));

    // The same through the entry: the echo repeats every word.
    Values v{};
    std::vector<Yxparse> vt = value_table(v);
    // A 10000-character string value is taken whole, and the long digit word brings no message.
    std::vector<std::string> words = {"tool", "-s", std::string(10000, 'w'), "-i", std::string(10000, '9')};
    o = run_parseargs(vt.data(), words);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(strlen(v.str), 10000u);
    EXPECT_EQ(o.err, "");

    // The failing word comes back whole in the echo of the command line.
    words = {"tool", "-i", "1" + std::string(10000, 'x')};
    o = run_parseargs(vt.data(), words);
    EXPECT_EQ(o.result, 1);
    EXPECT_NE(o.err.find("tool -i 1" + std::string(10000, 'x') + " \n\n"), std::string::npos);

    // Thousands of user-default words are all parsed.
    std::string defaults;
    // 3000 default words, each counted.
    for (int i = 0; i < 3000; i++) defaults += "-v ";
    setenv("INSTALL_ARGS", defaults.c_str(), 1);
    s = {};
    o = run_parseargs(t.data(), {"install"});
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(s.verbose, 3000);
}

// A null argv or a null table is accepted and parses nothing, returning 0; with no table, "-?"
// still returns 8 and the usage shrinks to the program name.
TEST_F(Cmdline, NullArguments) {
    EXPECT_EQ(Yunix_parse(nullptr, nullptr), 0);
    char *none[] = {nullptr};
    EXPECT_EQ(Yunix_parse(none, nullptr), 0);
    Outcome o = captured([] { return Yparseargs(nullptr, nullptr); });
    EXPECT_EQ(o.result, 0);
    o = captured([] {
        char *argv[] = {const_cast<char *>("prog"), const_cast<char *>("-?"), nullptr};
        return Yparseargs(argv, nullptr);
    });
    EXPECT_EQ(o.result, 8);
    EXPECT_EQ(o.err, "Usage: prog\n");
}

} // namespace
