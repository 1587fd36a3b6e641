// Option tables: description readers, name matching, table initialisation,
// the control-word language and paragraph layout.
#include "Dava/xparse.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "Dava/argtype.h"
#include "Dava/message.h"
#include "Dava/program.h"

namespace {

// One row of expected readings: pfx is what Ystr_get_argpfx returns, the two names are what the
// name readers write, and argdesc is the description text, which Ystr_get_argdesc gives back as a
// pointer plus a length.
struct DescCase {
    const char *desc;
    int pfx;
    const char *argname;
    const char *kwdname;
    const char *argdesc; // null: no description text
};

TEST(DescriptionReaders, TableOfDescriptions) {
    // The rows trace the reading rules. Capitals in the word make the keyword, in lower case: Help
    // gives h, MemDebug gives md and memDebug gives d. In file=Name the keyword is file and the
    // argument name is name. The prefix runs to a blank, and stops at a brace only when the braced
    // text holds no blank, so count{how-many} gives 5, count{how many} gives 9 and a(b) c gives 4.
    const DescCase cases[] = {
        {"expert {expert mode on                             (off)}", 6, "expert", "expert",
         "expert mode on                             (off)"},
        {"help (Print usage and exit)", 4, "help", "help", "Print usage and exit"},
        {"Help (Print usage and exit)", 4, "help", "h", "Print usage and exit"},
        {"MemDebug", 8, "memdebug", "md", nullptr},
        {"memDebug", 8, "memdebug", "d", nullptr},
        {"file=Name {input file}", 9, "name", "file", "input file"},
        {"tell {tell size <tar file>", 4, "tell", "tell", "tell size <tar file"},
        {"count{how-many}", 5, "count", "count", "how-many"},
        {"count{how many}", 9, "count{how", "count{how", "many}"},
        {"plain   -- some text", 5, "plain", "plain", "some text"},
        {"a(b) c", 4, "a(b)", "a(b)", "c"},
        {"word {}", 4, "word", "word", nullptr},
        {"", 0, "", "", nullptr},
    };
    for (const DescCase &c : cases) {
        SCOPED_TRACE(c.desc);
        // One buffer serves both name readers and each call overwrites it, so each result is
        // checked before the next call.
        char buf[YARG_NAME_SIZE];
        EXPECT_EQ(Ystr_get_argpfx(c.desc), c.pfx);
        EXPECT_STREQ(Ystr_get_argname(c.desc, buf), c.argname);
        EXPECT_STREQ(Ystr_get_kwdname(c.desc, buf), c.kwdname);
        // len starts at -1 so that the rows without a description show the reader setting it to 0.
        int len = -1;
        const char *d = Ystr_get_argdesc(c.desc, &len);
        if (c.argdesc == nullptr) {
            EXPECT_EQ(d, nullptr);
            EXPECT_EQ(len, 0);
        } else {
            ASSERT_NE(d, nullptr);
            // Only the first len characters are compared, so the returned text need not be
            // terminated where the description ends.
            EXPECT_EQ(std::string(d, static_cast<size_t>(len)), c.argdesc);
        }
    }
}

TEST(DescriptionReaders, NullAndOverlongNames) {
    char buf[YARG_NAME_SIZE];
    // A null description gives neutral results: prefix 0, no keyword, an empty argument name, and
    // no description with length 0.
    EXPECT_EQ(Ystr_get_argpfx(nullptr), 0);
    EXPECT_EQ(Ystr_get_kwdname(nullptr, buf), nullptr);
    EXPECT_STREQ(Ystr_get_argname(nullptr, buf), "");
    int len = 7;
    EXPECT_EQ(Ystr_get_argdesc(nullptr, &len), nullptr);
    EXPECT_EQ(len, 0);

    // A leading word longer than any name is cut, never written past the buffer.
    std::string longword(300, 'x');
    // The keyword is read before the equals sign and the argument name after it, so both names
    // here are 300 characters long and both must be cut to YARG_NAME_MAX.
    longword += "=";
    longword += std::string(300, 'Y');
    EXPECT_EQ(strlen(Ystr_get_argname(longword.c_str(), buf)), static_cast<size_t>(YARG_NAME_MAX));
    EXPECT_EQ(strlen(Ystr_get_kwdname(longword.c_str(), buf)), static_cast<size_t>(YARG_NAME_MAX));
    // A word made only of capitals turns every capital into a keyword letter, so 500 of them must
    // be cut too.
    std::string caps(500, 'Q');
    EXPECT_EQ(strlen(Ystr_get_kwdname(caps.c_str(), buf)), static_cast<size_t>(YARG_NAME_MAX));
}

TEST(DescriptionReaders, MatchByBeginningOfEitherName) {
    struct {
        const char *word;
        const char *desc;
        bool matches;
    } cases[] = {
        {"verbose", "verbose {verbose mode on (off)}", true},
        {"verb", "verbose {verbose mode on (off)}", true},
        {"VERB", "verbose {verbose mode on (off)}", true},
        {"verbosey", "verbose {verbose mode on (off)}", false},
        {"v", "verbose {verbose mode on (off)}", false}, // one character never names a longer name
        {"me", "memdebug {debug memory (off)}", true},
        {"me", "major {major release}", false},
        {"in", "file=input {the input}", true},   // beginning of the argument name
        {"fi", "file=input {the input}", true},   // beginning of the keyword
        {"h", "Help (print usage)", true},        // keyword of Help is h
        {"help", "Help (print usage)", true},     // ... and its argument name help
        {"?", "? (print usage and exit)", true},
        {"", "verbose", false},                   // an empty name names nothing
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.word) + " / " + c.desc);
        // Ystr_match returns 0 for a match. The word may be a case-insensitive beginning of either
        // name, but not longer than it, and a single character does not name a longer name: v
        // fails for verbose, while h matches Help because its keyword is exactly h.
        EXPECT_EQ(Ystr_match(c.word, c.desc) == 0, c.matches);
    }
    EXPECT_NE(Ystr_match(nullptr, "x"), 0);
    EXPECT_NE(Ystr_match("x", nullptr), 0);
}

// Option targets shared by the table tests below; only their addresses are checked.
int flag_a, flag_b;
char *str_c;

TEST(TableInit, TableWithoutHeaderMovesUpAndGetsControlRecord) {
    // The table starts with an option instead of a header and has two end records. Init moves
    // every record up one slot to make room for a header, and the spare end record gives it that
    // slot.
    Yxparse table[] = {
        YXPARSE_OPTION('a', 0, YARG_KIND_BOOL, &flag_a, "alpha {first}"),
        YXPARSE_OPTION(' ', YARG_REQUIRED, YARG_KIND_STR, &str_c, "file"),
        YXPARSE_OPTION('b', 0, 99, &flag_b, "beta"),
        YXPARSE_END,
        YXPARSE_END,
    };
    // The kind 99 on b is unknown: init prints one error on standard error and raises the error
    // count by one, yet still sets b up as a no-value dummy.
    int errors = Ymessage_get_errorcount();
    testing::internal::CaptureStderr();
    Yxparse_init_args(table);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ERROR[Yxparse_init_args]:Unknown arg type.\n");
    EXPECT_EQ(Ymessage_get_errorcount(), errors + 1);

    // Header first, records moved up one slot, terminator is the control record.
    EXPECT_EQ(table[0].letter, 0);
    EXPECT_EQ(table[0].flags, static_cast<unsigned>(YPARSE_INIT_FLAGS));
    EXPECT_EQ(table[1].letter, 'a');
    EXPECT_EQ(table[2].letter, ' ');
    EXPECT_EQ(table[3].letter, 'b');
    // The header's target is the last slot, the control record, and Yxparse_control returns the
    // same address.
    EXPECT_EQ(table[0].target, &table[4]);
    EXPECT_EQ(Yxparse_control(table), &table[4]);
    // A table that came without a header is marked YXPARSE_NO_HEADER and is chained to the
    // built-in table, which ends the chain.
    EXPECT_EQ(Yxparse_state(table), static_cast<unsigned>(YXPARSE_NO_HEADER));
    EXPECT_EQ(Yxparse_next_table(table), Yxparse_builtin_table());
    EXPECT_EQ(Yxparse_next_table(Yxparse_builtin_table()), nullptr);

    // Init picks the converter from the kind. A bool takes no value, braced text in a description
    // sets YARG_HAS_TEXT, and a blank letter makes the entry positional.
    EXPECT_EQ(table[1].conv.func, arg_Bool);
    EXPECT_EQ(table[1].flags, static_cast<unsigned>(YARG_NO_VALUE | YARG_HAS_TEXT));
    EXPECT_EQ(table[2].conv.func, arg_Str);
    EXPECT_EQ(table[2].flags, static_cast<unsigned>(YARG_REQUIRED | YARG_POSITIONAL));
    EXPECT_EQ(table[3].conv.func, arg_Dummy);
    EXPECT_TRUE(table[3].flags & YARG_NO_VALUE);

    // A second initialisation changes nothing.
    Yxparse before[5];
    // sizeof table covers all five records, so the compare includes the header and the control
    // record.
    memcpy(before, table, sizeof table);
    Yxparse_init_args(table);
    EXPECT_EQ(memcmp(before, table, sizeof table), 0);
}

TEST(TableInit, HeaderKeepsItsNameAndFlagsAreReset) {
    static const char name[] = "tool - does things";
    Yxparse table[] = {
        {0, 0x3ff, {.name = name}, nullptr, "Long text."},
        YXPARSE_OPTION('x', 0, YARG_KIND_INT, &flag_a, "x=n"),
        YXPARSE_END,
    };
    // A header that is already given keeps its name, but its flags (0x3ff here) are replaced by
    // YPARSE_INIT_FLAGS, and its state stays 0.
    Yxparse_init_args(table);
    EXPECT_STREQ(table[0].conv.name, "tool - does things");
    EXPECT_EQ(table[0].flags, static_cast<unsigned>(YPARSE_INIT_FLAGS));
    EXPECT_EQ(Yxparse_state(table), 0u);
    // An int option takes a value, and x=n has no braced text, so neither flag is set.
    EXPECT_FALSE(table[1].flags & YARG_NO_VALUE);
    EXPECT_FALSE(table[1].flags & YARG_HAS_TEXT);

    // Without a name text the table takes the program name of that moment.
    Yprogram_setName("namer");
    Yxparse nameless[] = {YXPARSE_HEADER(nullptr, nullptr), YXPARSE_END};
    Yxparse_init_args(nameless);
    // The name is copied at init: renaming the program afterwards leaves both the header and the
    // control record with the earlier name.
    Yprogram_setName("other");
    EXPECT_STREQ(nameless[0].conv.name, "namer");
    EXPECT_STREQ(Yxparse_control(nameless)->desc, "namer");
}

TEST(ControlWord, Evaluation) {
    // Each letter maps by position to the value at the same index. In cdfipolk, c is 0x20, i is
    // 0x2 and o is 0x4, so i o gives 0x6; d and f share 0x10, and l and k share 0x8.
    const int parse_values[] = {0x20, 0x10, 0x10, 0x2, 0x1, 0x4, 0x8, 0x8};
    // In nqsTvolkdp the capital T reverses the sense: a plain t clears its bit 2 and !t sets it,
    // so v t gives 0, while o,l,d gives 4 + 8 + 16 = 28.
    const int usage_values[] = {1, 1, 1, 2, 2, 4, 8, 8, 16, 32};
    struct {
        const char *text;
        bool usage_list;
        int bits;
    } cases[] = {
        {"", false, 0},
        {";c", false, 0},
        {"c", false, 0x20},
        {"c,i", false, 0x22},
        {"i o", false, 0x6},
        {"!o", false, 0},
        {"o !o", false, 0},
        {"!!o", false, 0x4},
        {"^~c", false, 0x20},
        {"Cx", false, 0x20},     // only the first character of a word counts
        {"cat;dog", false, 0x30},
        {"z", false, 0},         // letter in neither case
        {"!", false, 0},         // prefix without a word
        {"! o", false, 0x4},     // the prefix does not reach over a separator
        {"t", true, 0},          // T listed in upper case: plain t clears
        {"v t", true, 0},
        {"!t", true, 2},
        {"T", true, 0},
        {"n", true, 1},
        {"o,l,d", true, 28},
        {"\xff\x80 c", false, 0x20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Words are applied left to right, so o !o ends at 0; each ! flips the sense once, so !!o
        // sets the bit again.
        int bits = c.usage_list ? Yxparse_control_word(c.text, "nqsTvolkdp", usage_values)
                                : Yxparse_control_word(c.text, "cdfipolk", parse_values);
        EXPECT_EQ(bits, c.bits);
    }
    // A null text yields 0.
    EXPECT_EQ(Yxparse_control_word(nullptr, "c", parse_values), 0);
}

// Captures what Ystr_indent_para writes through an in-memory stream; buf and size are final only
// after fclose, so the string is built afterwards. With len 0 the whole text is written.
std::string para(int width, int indent, const char *label, int lw, const char *text, int len = 0) {
    char *buf = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buf, &size);
    Ystr_indent_para(f, width, indent, label, lw, text, len);
    fclose(f);
    std::string s(buf, size);
    free(buf);
    return s;
}

TEST(IndentPara, FitsOnOneLine) {
    // After the indent, the label is padded to lw columns: 8 blanks, then -x, then 3 blanks, so
    // the text starts at column 13.
    EXPECT_EQ(para(80, 8, "-x", 5, "short text"), "        -x   short text\n");
    // A label wider than lw is written in full and the text follows at once; len 3 keeps only abc.
    EXPECT_EQ(para(80, 2, "lbl", 0, "abcdef", 3), "  lblabc\n");
    EXPECT_EQ(para(80, 8, "-x", 5, ""), "        -x   \n");
}

// one two three is 13 columns and fits in the room of 14, but adding four would need 18. So the
// line breaks at the blank, and the next line is indented 6 columns, under the text.
TEST(IndentPara, WrapsAtWhiteSpaceWithinTheRoom) {
    // room = 20 - 2 - 4 = 14
    EXPECT_EQ(para(20, 2, "ab", 4, "one two three four five six"),
              "  ab  one two three\n"
              "      four five six\n");
    // The run of blanks at the break disappears; a blank exactly at the room
    // position ends a full line.
    EXPECT_EQ(para(10, 0, "", 0, "aaaaaaaaaa   bbb"), "aaaaaaaaaa\nbbb\n");
}

TEST(IndentPara, OverlongWordIsBrokenWithoutLosingCharacters) {
    std::string word(25, 'w');
    // With width 14, indent 2 and lw 2 the room is 10, and a 25-character word has no blank, so it
    // is cut into 10, 10 and 5, each line indented by 4.
    std::string out = para(14, 2, "", 2, word.c_str());
    EXPECT_EQ(out, "    " + std::string(10, 'w') + "\n    " + std::string(10, 'w') + "\n    " + std::string(5, 'w') + "\n");
}

TEST(IndentPara, NoRoomStillAdvancesAndKeepsEveryCharacter) {
    // Indent 6 plus lw 2 is more than width 4, which leaves no room. Only the order of the letters
    // is checked, with blanks and newlines stripped.
    std::string out = para(4, 6, "", 2, "abc de");
    std::string letters;
    for (char ch : out)
        if (ch != ' ' && ch != '\n') letters += ch;
    EXPECT_EQ(letters, "abcde");
    // Zero width with a null label and null text still ends the paragraph with one newline.
    EXPECT_EQ(para(0, 0, nullptr, 0, nullptr), "\n");
}

} // namespace
