// String utilities: null and empty arguments, tokenising, trimming, quote
// removal, case-insensitive comparison and search, joining.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "Dava/okmalloc.h"
#include "Dava/string.h"

namespace {

// Owns a block returned by the library.
struct Owned {
    // The block taken from the library, released once by the destructor; Owned is never copied in
    // these tests, so each block has a single owner.
    char *p;
    explicit Owned(char *q) : p(q) {}
    // Releases through Ymalloc_free, the routine these tests pair with every block that Ystrclone,
    // Ystrndup and Ystrjoin return.
    ~Owned() { Ymalloc_free(p); }
};

// Folds a comparison result to -1, 0 or 1, because most cases below fix only the sign; for example
// sign(-7) is 0 - 1 = -1 and sign(12) is 1 - 0 = 1.
int sign(int v) { return (v > 0) - (v < 0); }

// Null and empty sources both give null rather than an empty copy, while a one-character source
// gives a new block holding the same text.
TEST(StringClone, EmptyAndNullGiveNull) {
    EXPECT_EQ(Ystrclone(nullptr), nullptr);
    EXPECT_EQ(Ystrclone(""), nullptr);
    const char *src = "a";
    Owned copy(Ystrclone(src));
    ASSERT_NE(copy.p, nullptr);
    // The copy must be a separate block, not the source pointer handed back.
    EXPECT_NE(copy.p, src);
    EXPECT_STREQ(copy.p, "a");
}

// Each case is source, limit and expected text: the copy stops at n characters or at the source's
// end, whichever comes first, so "abcdef" with 3 gives "abc" and "ab" with 5 gives "ab". Unlike
// Ystrclone, a null source or a limit of 0 still yields an allocated empty string, which the
// ASSERT_NE checks.
TEST(StringNdup, CopiesAtMostNAndTerminates) {
    struct { const char *s; int n; const char *want; } cases[] = {
        {"abcdef", 3, "abc"}, {"ab", 5, "ab"}, {"abc", 0, ""}, {nullptr, 2, ""},
    };
    for (auto &c : cases) {
        Owned d(Ystrndup(c.s, c.n));
        ASSERT_NE(d.p, nullptr);
        EXPECT_STREQ(d.p, c.want) << c.n;
    }
}

// As with strtok, the first call names the buffer and later calls pass null to go on from where
// the last one stopped; the leading ",,", the inner ",," and the ", " run are each skipped as one
// break, giving exactly "a", "b" and "c".
TEST(StringTok, RunsOfSeparatorsMakeNoEmptyTokens) {
    char text[] = ",,a,,b c,";
    EXPECT_STREQ(Ystrtok(text, ", "), "a");
    EXPECT_STREQ(Ystrtok(nullptr, ", "), "b");
    EXPECT_STREQ(Ystrtok(nullptr, ", "), "c");
    EXPECT_EQ(Ystrtok(nullptr, ", "), nullptr);
    EXPECT_EQ(Ystrtok(nullptr, ", "), nullptr); // stays at the end
}

// With a null vector argument the tokens come back in a vector the library supplies; with a
// caller's array that array is filled and returned. Either way count is set and the slot after the
// last token holds null.
TEST(StringParser2, SplitsIntoVectorAndCounts) {
    char text[] = "  one two  ";
    int count = -1;
    // Blanks at both ends make no empty tokens, so "  one two  " counts 2.
    char **v = Ystrparser2(text, " ", nullptr, &count);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(v[0], "one");
    EXPECT_STREQ(v[1], "two");
    EXPECT_EQ(v[2], nullptr);

    // Empty input still returns a vector, with count 0 and null in its first slot.
    char empty[] = "";
    v = Ystrparser2(empty, " ", nullptr, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(v[0], nullptr);

    char path[] = "/bin:/usr/bin";
    // Four slots: two paths, the null end marker and one to spare.
    char *mine[4];
    EXPECT_EQ(Ystrparser2(path, ":", mine, &count), mine);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(mine[1], "/usr/bin");
    EXPECT_EQ(mine[2], nullptr);
}

TEST(StringParser2, SharedVectorNeverOverflows) {
    // 1500 one-letter tokens: the shared vector keeps 1022 and the null entry.
    std::string text;
    for (int i = 0; i < 1500; i++) text += "x ";
    // The text is copied into a writable char buffer and given its terminator by hand before
    // parsing.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    int count = 0;
    char **v = Ystrparser2(buf.data(), " ", nullptr, &count);
    // Counting stops one short of YSTR_TOKEN_VECTOR_SIZE so the final slot still holds the null
    // end marker, however many tokens the input has.
    EXPECT_EQ(count, YSTR_TOKEN_VECTOR_SIZE - 1);
    EXPECT_EQ(v[YSTR_TOKEN_VECTOR_SIZE - 1], nullptr);
}

// Ystr_remove_dquotes and Ystr_remove_squotes act only when the first character is the quote, and
// then drop it and the last character whatever that is: "\"abc" becomes "ab" and a lone "\""
// becomes "", while "abc" and "x'" come back unchanged. Ystr_remove_char does the same with the
// character it is given.
TEST(StringQuotes, RemovesLeadingQuoteAndLastCharacter) {
    // which: 0 double quotes, 1 single quotes, 2 the character '#'
    struct Case { const char *in; int which; const char *want; } cases[] = {
        {"\"abc\"", 0, "abc"}, {"\"abc", 0, "ab"}, {"abc", 0, "abc"}, {"\"", 0, ""},
        {"'x'", 1, "x"},       {"x'", 1, "x'"},    {"#tag#", 2, "tag"}, {"", 0, ""},
    };
    for (auto &c : cases) {
        // A 16-byte copy, since the functions edit their argument; every input fits.
        char buf[16];
        snprintf(buf, sizeof buf, "%s", c.in);
        char *r = c.which == 0 ? Ystr_remove_dquotes(buf)
                  : c.which == 1 ? Ystr_remove_squotes(buf)
                                 : Ystr_remove_char(buf, '#');
        EXPECT_STREQ(r, c.want) << c.in;
        // Results point either at the copy or one byte into it, past a dropped leading quote,
        // never at new storage.
        EXPECT_TRUE(r == buf || r == buf + 1) << "result stays in the caller's buffer";
    }
}

// Ystrlcpy and Ystrucpy write a lowered or raised copy of the source into buf and return that
// text; digits and blanks pass through unchanged, as in "MiXed 1", and a null source gives null.
TEST(StringCase, CopiesAndInPlaceConversion) {
    char buf[16];
    EXPECT_STREQ(Ystrlcpy(buf, "MiXed"), "mixed");
    EXPECT_STREQ(Ystrucpy(buf, "MiXed 1"), "MIXED 1");
    EXPECT_EQ(Ystrucpy(buf, nullptr), nullptr);
    EXPECT_EQ(Ystrlcpy(buf, nullptr), nullptr);
    // Ystrupr and Ystrlwr convert in place, so s is a writable array that the second call takes
    // over from the first.
    char s[] = "aB9";
    EXPECT_STREQ(Ystrupr(s), "AB9");
    EXPECT_STREQ(Ystrlwr(s), "ab9");
    EXPECT_EQ(Ystrupr(nullptr), nullptr);
}

// A negative n picks Ystricmp. Two nulls are equal and null sorts before any string; a proper
// prefix sorts first; case is ignored, so "Zeta" follows "alpha". Ystrnicmp with n = 3 stops
// before the differing "x"/"y", with n = 4 sees x < y, and with n = 0 compares nothing.
TEST(StringCompare, CaseInsensitiveOrdering) {
    struct { const char *a, *b; int n; int want; } cases[] = {
        // n < 0: Ystricmp; otherwise Ystrnicmp with n.
        {nullptr, nullptr, -1, 0}, {nullptr, "a", -1, -1}, {"a", nullptr, -1, 1},
        {"ABC", "abc", -1, 0},     {"abc", "abd", -1, -1},  {"ab", "abc", -1, -1},
        {"abc", "ab", -1, 1},      {"ABCx", "abcy", 3, 0},  {"ABCx", "abcy", 4, -1},
        {"x", "y", 0, 0},          {"ab", "abc", 5, -1},    {"Zeta", "alpha", -1, 1},
    };
    for (auto &c : cases) {
        int got = c.n < 0 ? Ystricmp(c.a, c.b) : Ystrnicmp(c.a, c.b, c.n);
        EXPECT_EQ(sign(got), c.want) << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null") << " n=" << c.n;
    }
    // Beyond the sign the exact values are fixed: -1 or 1 when one side is null, otherwise the
    // difference of the first unequal characters, 'c' - 'd' = -1.
    EXPECT_EQ(Ystricmp(nullptr, "a"), -1);
    EXPECT_EQ(Ystricmp("a", nullptr), 1);
    EXPECT_EQ(Ystricmp("abc", "abd"), 'c' - 'd');
}

// Ystrsub returns the first match, Ystrlsub the last and Ystrisub the first regardless of case,
// each as a pointer into the searched string.
TEST(StringSearch, FirstLastAndCaseInsensitive) {
    const char *s = "abcabc";
    EXPECT_EQ(Ystrsub(s, "bc"), s + 1);
    EXPECT_EQ(Ystrlsub(s, "bc"), s + 4);
    const char *aaa = "aaa";
    EXPECT_EQ(Ystrlsub(aaa, "aa"), aaa + 1); // overlapping matches count
    const char *x = "xAbcab";
    EXPECT_EQ(Ystrisub(x, "ab"), x + 1);
    // In "A_Ab_ab" the "A" at offset 0 is followed by "_", so the first case-free match is "Ab" at
    // offset 2, not the exact "ab" at 5.
    const char *y = "A_Ab_ab";
    EXPECT_EQ(Ystrisub(y, "ab"), y + 2);
    // Null and empty needles give null, unlike strstr, which returns the searched string for an
    // empty needle; a null or empty searched string gives null too.
    for (const char *sub : {(const char *)nullptr, ""}) {
        EXPECT_EQ(Ystrsub(s, sub), nullptr);
        EXPECT_EQ(Ystrlsub(s, sub), nullptr);
        EXPECT_EQ(Ystrisub(s, sub), nullptr);
        EXPECT_EQ(Ystrsub(sub, "a"), nullptr);
        EXPECT_EQ(Ystrisub(sub, "a"), nullptr);
    }
    // A needle longer than the searched string cannot match, so null comes back.
    EXPECT_EQ(Ystrisub("abc", "abcd"), nullptr);
}

// All three trim in place and return their argument. A null set trims whitespace, which per the
// cases covers blank, tab, newline, carriage return, vertical tab and form feed; an empty set
// trims nothing, and an all-blank string trims to empty.
TEST(StringTrim, TrimsBothEndsWithDefaultOrGivenSet) {
    struct { const char *in; const char *set; int which; const char *want; } cases[] = {
        // which: 0 both, 1 left, 2 right
        {" \t hello \n", nullptr, 0, "hello"}, {"   ", nullptr, 0, ""},
        {" \r\v\fx\f\v\r ", nullptr, 0, "x"},   {"  a b  ", nullptr, 1, "a b  "},
        {"  a b  ", nullptr, 2, "  a b"},       {"xxaxx", "x", 0, "a"},
        {"  a  ", "", 0, "  a  "},              {"", nullptr, 0, ""},
    };
    for (auto &c : cases) {
        // Copied into a 32-byte buffer because trimming writes into its argument.
        char buf[32];
        snprintf(buf, sizeof buf, "%s", c.in);
        char *r = c.which == 0 ? Ystrtrim(buf, c.set) : c.which == 1 ? Ystrltrim(buf, c.set) : Ystrrtrim(buf, c.set);
        EXPECT_EQ(r, buf);
        EXPECT_STREQ(buf, c.want) << '"' << c.in << '"';
    }
    EXPECT_EQ(Ystrtrim(nullptr, nullptr), nullptr);
}

// Ystrjoin takes a null-terminated array and returns a new string. Each non-empty item is followed
// by the separator unless it is the array's last entry: {"a","","c"} gives "a", ",", nothing, then
// "c", i.e. "a,c", while {"a",""} gives "a,". A null separator means one blank, an empty one none,
// and an empty array gives an allocated empty string.
TEST(StringJoin, SeparatorRules) {
    struct { std::vector<const char *> v; const char *sep; const char *want; } cases[] = {
        {{"a", "b", "c"}, ",", "a,b,c"}, {{"a", "", "c"}, ",", "a,c"}, {{"a", ""}, ",", "a,"},
        {{"", ""}, ",", ""},             {{}, ",", ""},                {{"a", "b"}, nullptr, "a b"},
        {{"a", "b"}, "", "ab"},          {{"", "b"}, "--", "b"},
    };
    for (auto &c : cases) {
        std::vector<const char *> v = c.v;
        // The null end marker Ystrjoin reads up to.
        v.push_back(nullptr);
        Owned j(Ystrjoin(v.data(), c.sep));
        ASSERT_NE(j.p, nullptr);
        EXPECT_STREQ(j.p, c.want);
    }
    // Only a null array yields null.
    EXPECT_EQ(Ystrjoin(nullptr, ","), nullptr);
}

// Ystr_isa_integer accepts "007" but not a sign, a trailing letter, an empty string or null.
// Ystr_isa_dquoted_string needs a quote at both ends, which a lone quote satisfies with its single
// character, while "\"x" fails.
TEST(StringTests, IntegerAndQuotedPredicates) {
    struct { const char *s; int integer, quoted; } cases[] = {
        {"007", 1, 0}, {"-7", 0, 0}, {"", 0, 0},   {nullptr, 0, 0},
        {"1a", 0, 0},  {"\"x\"", 0, 1}, {"\"", 0, 1}, {"\"x", 0, 0},
    };
    for (auto &c : cases) {
        EXPECT_EQ(Ystr_isa_integer(c.s), c.integer) << (c.s ? c.s : "null");
        EXPECT_EQ(Ystr_isa_dquoted_string(c.s), c.quoted) << (c.s ? c.s : "null");
    }
}

// These forms accept null and empty arguments: Ystrpbrk gives null for a null or empty string or
// set, Ystrspn gives 0 for a null set, and Ystrcspn gives 0 for an empty reject set where the C
// library's strcspn would give the full length 3.
TEST(StringStandardLike, NullAndEmptyArguments) {
    const char *abc = "abc";
    EXPECT_EQ(Ystrpbrk(abc, "cb"), abc + 1);
    EXPECT_EQ(Ystrpbrk(abc, ""), nullptr);
    EXPECT_EQ(Ystrpbrk(nullptr, "a"), nullptr);
    EXPECT_EQ(Ystrpbrk("", "a"), nullptr);
    EXPECT_EQ(Ystrpbrk(abc, nullptr), nullptr);
    EXPECT_EQ(Ystrspn("aab", "a"), 2);
    EXPECT_EQ(Ystrspn("", " "), 0);
    EXPECT_EQ(Ystrspn("a", nullptr), 0);
    EXPECT_EQ(Ystrcspn("aab", "b"), 2);
    EXPECT_EQ(Ystrcspn("aab", ""), 0);
    EXPECT_EQ(Ystrcspn(nullptr, "b"), 0);
    // Yremove_lblanks skips blank, tab and blank and returns a pointer to "x" at offset 3.
    const char *lead = " \t x y";
    EXPECT_EQ(Yremove_lblanks(lead), lead + 3);
    EXPECT_EQ(Yremove_lblanks(nullptr), nullptr);
    // Ystr_basename returns a pointer just past the last slash, here offset 15, the "t" of "tool";
    // with no slash it returns the whole string and with a trailing slash the empty remainder.
    const char *path = "/usr/local/bin/tool";
    EXPECT_EQ(Ystr_basename(path), path + 15);
    EXPECT_STREQ(Ystr_basename("tool"), "tool");
    EXPECT_STREQ(Ystr_basename("dir/"), "");
}

} // namespace
