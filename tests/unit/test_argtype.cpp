// Argument value converters: integers, decimals, characters, the four Boolean
// flavours, strings with and without copies, argvecs and string lists.
#include "Dava/argtype.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>

#include "Dava/arglist.h"
#include "Dava/message.h"
#include "Dava/okmalloc.h"

namespace {

// Builds a bare record for letter 'x' with the converter for the given kind; every other field is
// zero.
Yxparse record(int kind, unsigned flags, void *target, const char *desc) {
    Yxparse r{};
    r.letter = 'x';
    r.flags = flags;
    r.conv.func = Yarg_converter(kind);
    r.target = target;
    r.desc = desc;
    return r;
}

// Runs a converter with standard error captured.
struct Outcome {
    int result;
    std::string err;
};
// Calls the record's converter directly through its function pointer and captures what it writes
// to standard error. The third argument is the copy flag.
Outcome convert(Yxparse &r, const char *text, int copy = 0) {
    testing::internal::CaptureStderr();
    int res = r.conv.func(&r, const_cast<char *>(text), copy);
    return {res, testing::internal::GetCapturedStderr()};
}

// Accepted forms are hex, octal with a leading 0, leading spaces and a sign. An empty text is
// accepted as 0. Trailing text, a trailing space, the non-octal "08", a bare sign or "0x" and a
// decimal point are all rejected. The error names the part of the description after '=' ("n").
TEST(IntegerConverters, TableOfTexts) {
    struct {
        const char *text;
        bool ok;
        long value;
    } cases[] = {
        {"0x10", true, 16}, {"0X1f", true, 31}, {"010", true, 8},     {"  -42", true, -42}, {"+7", true, 7},
        {"", true, 0},      {"0", true, 0},     {"12abc", false, 0}, {"abc", false, 0},    {"0x", false, 0},
        {"12 ", false, 0},  {"08", false, 0},   {"-", false, 0},     {"1.5", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        int value = 99;
        Yxparse r = record(YARG_KIND_INT, YARG_SEPARATE, &value, "count=n {how many}");
        Outcome run = convert(r, c.text);
        if (c.ok) {
            EXPECT_EQ(run.result, 1);
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.result, 0);
            EXPECT_EQ(value, 99); // a rejected text leaves the target alone
            EXPECT_EQ(run.err, std::string("ERROR[name]:invalid integer argument '") + c.text + "' for n");
        }
    }
}

// 65537 keeps its low 16 bits and becomes 1; 0x8000 is 32768, which in 16 signed bits is -32768.
// The long kind writes an int here, and the minimum is spelt -2147483647 - 1 because 2147483648
// does not fit an int.
TEST(IntegerConverters, ShortIsCutTo16BitsAndLongIs32Bits) {
    short s = 0;
    Yxparse rs = record(YARG_KIND_SHORT, 0, &s, "s");
    EXPECT_EQ(convert(rs, "65537").result, 1);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(convert(rs, "0x8000").result, 1);
    EXPECT_EQ(s, -32768);
    int l = 0;
    Yxparse rl = record(YARG_KIND_LONG, 0, &l, "l");
    EXPECT_EQ(convert(rl, "-2147483648").result, 1);
    EXPECT_EQ(l, -2147483647 - 1);
}

// Each text goes through the double and the float converter. The float is compared with the
// expected double cast to float, and the error names "factor" from "scale=factor".
TEST(DecimalConverters, TableOfTexts) {
    struct {
        const char *text;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", true, 1.5}, {"-2e3", true, -2000}, {"", true, 0}, {".25", true, 0.25},
        {"1.5x", false, 0}, {"x", false, 0},       {"1 ", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        double d = 7;
        float f = 7;
        Yxparse rd = record(YARG_KIND_DOUBLE, 0, &d, "scale=factor");
        Yxparse rf = record(YARG_KIND_FLOAT, 0, &f, "scale=factor");
        Outcome a = convert(rd, c.text), b = convert(rf, c.text);
        EXPECT_EQ(a.result, c.ok ? 1 : 0);
        EXPECT_EQ(b.result, c.ok ? 1 : 0);
        EXPECT_EQ(d, c.ok ? c.value : 7);
        EXPECT_EQ(f, static_cast<float>(c.ok ? c.value : 7));
        if (!c.ok) {
            EXPECT_EQ(a.err, std::string("ERROR[name]:invalid decimal argument '") + c.text + "' for factor");
        }
    }
    // A value beyond single precision becomes infinity, not undefined behaviour.
    float f = 0;
    Yxparse rf = record(YARG_KIND_FLOAT, 0, &f, "f");
    EXPECT_EQ(convert(rf, "1e300").result, 1);
    EXPECT_TRUE(isinf(f) && f > 0);
    EXPECT_EQ(convert(rf, "-1e300").result, 1);
    EXPECT_TRUE(isinf(f) && f < 0);
}

// ^A is 1, ^? is 127 and \101 is octal for 'A'. With flags 0 the text is the rest of a letter
// group: only its first byte is taken, so "^Axyz" gives '^'. With YARG_SEPARATE or YARG_BY_NAME a
// second character is rejected, and \8 is not octal.
TEST(CharConverter, TableOfTexts) {
    struct {
        const char *text;
        unsigned flags;
        bool ok;
        char value;
    } cases[] = {
        {"^A", YARG_SEPARATE, true, 1},    {"^?", YARG_SEPARATE, true, 127}, {"\\101", YARG_SEPARATE, true, 'A'},
        {"\\0", YARG_SEPARATE, true, 0},    {"x", YARG_SEPARATE, true, 'x'},  {"xy", 0, true, 'x'},
        {"^Axyz", 0, true, '^'},           {"xy", YARG_SEPARATE, false, 0},   {"xy", YARG_BY_NAME, false, 0},
        {"\\8", YARG_SEPARATE, false, 0},   {"\\1a", 0, false, 0},              {"", 0, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        char ch = '#';
        Yxparse r = record(YARG_KIND_CHAR, c.flags, &ch, "c");
        Outcome run = convert(r, c.text);
        if (c.ok) {
            EXPECT_EQ(run.result, -1); // one character used, also for the two-character forms
            EXPECT_EQ(ch, c.value);
        } else {
            EXPECT_EQ(run.result, 0);
            EXPECT_EQ(ch, '#');
            EXPECT_EQ(run.err, std::string("ERROR[arg_Char]:invalid character argument '") + c.text + "' for c");
        }
    }
}

// Whole words are matched without regard to case. "o", "of", "yess" and "10" are rejected, and
// only 0 and 1 are accepted as numbers.
TEST(BoolConverter, WholeWords) {
    struct {
        const char *text;
        int value; // -1: rejected
    } cases[] = {
        {"1", 1},    {"0", 0},   {"+", 1},    {"-", 0},     {"y", 1},    {"yes", 1},  {"YES", 1}, {"n", 0},
        {"no", 0},   {"t", 1},   {"TRUE", 1}, {"f", 0},     {"false", 0}, {"on", 1},  {"off", 0}, {"o", -1},
        {"of", -1},  {"yess", -1}, {"maybe", -1}, {"10", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        int v = 5;
        Yxparse r = record(YARG_KIND_BOOL, YARG_BY_NAME, &v, "verbose {talk}");
        Outcome run = convert(r, c.text);
        if (c.value >= 0) {
            EXPECT_EQ(run.result, 1);
            EXPECT_EQ(v, c.value);
        } else {
            EXPECT_EQ(run.result, 0);
            EXPECT_EQ(v, 5);
            EXPECT_EQ(run.err, std::string("ERROR[arg_Bool]:invalid Boolean argument '") + c.text + "' for verbose");
        }
    }
}

// A result of -1 means one character of the group was used and 1 means none was. BOOL sets on '+',
// '1' or '^', clears on '-', '0' or '~', and sets without using anything otherwise, also for null.
// SBOOL adds one (2 to 3) and resets on '-' or '^'. UBOOL clears unless given '+'. TBOOL flips any
// nonzero value to 0 and 0 to 1.
TEST(BoolConverter, RestOfLetterGroup) {
    struct {
        int kind;
        int start;
        const char *text;
        int result;
        int value;
    } cases[] = {
        {YARG_KIND_BOOL, 0, "+", -1, 1},    {YARG_KIND_BOOL, 5, "1q", -1, 1},  {YARG_KIND_BOOL, 5, "-", -1, 0},
        {YARG_KIND_BOOL, 5, "0", -1, 0},    {YARG_KIND_BOOL, 0, "^", -1, 1},   {YARG_KIND_BOOL, 3, "~", -1, 0},
        {YARG_KIND_BOOL, 0, "q", 1, 1},     {YARG_KIND_BOOL, 0, "", 1, 1},     {YARG_KIND_BOOL, 0, nullptr, 1, 1},
        {YARG_KIND_SBOOL, 2, "", 1, 3},     {YARG_KIND_SBOOL, 2, "q", 1, 3},   {YARG_KIND_SBOOL, 2, "-", -1, 0},
        {YARG_KIND_SBOOL, 2, "^", -1, 0},   {YARG_KIND_UBOOL, 2, "", 1, 0},    {YARG_KIND_UBOOL, 0, "+", -1, 1},
        {YARG_KIND_UBOOL, 7, "q", 1, 0},    {YARG_KIND_TBOOL, 0, "", 1, 1},    {YARG_KIND_TBOOL, 4, "", 1, 0},
        {YARG_KIND_TBOOL, 0, "q", 1, 1},    {YARG_KIND_TBOOL, 1, "1", -1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + ":" + (c.text ? c.text : "(null)"));
        int v = c.start;
        Yxparse r = record(c.kind, 0, &v, "v");
        Outcome run = convert(r, c.text);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(run.err, "");
    }
}

// A counting Boolean given a bad separate word reports it yet still counts (1 to 2) and returns 1.
// A Boolean record flagged as a vector reports the table error but still toggles 0 to 1.
TEST(BoolConverter, FlavoursActOnRejectedWholeWordAndReportVectors) {
    int v = 1;
    Yxparse s = record(YARG_KIND_SBOOL, YARG_SEPARATE, &v, "verbose");
    Outcome run = convert(s, "maybe");
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(v, 2); // reported, yet still counted
    EXPECT_EQ(run.err, "ERROR[arg_Bool]:invalid Boolean argument 'maybe' for verbose");
    EXPECT_EQ(convert(s, "1").result, 1);
    EXPECT_EQ(v, 1); // a whole word sets, it does not count

    int t = 0;
    Yxparse vec = record(YARG_KIND_TBOOL, YARG_VECTOR, &t, "toggle");
    run = convert(vec, "");
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(t, 1);
    EXPECT_EQ(run.err, "ERROR[arg_TBool]:Error in 'toggle' arg-entry! Boolean argvecs are not supported!");
}

// Copy flag 0 stores the caller's pointer; flag 1 stores a new allocation that the caller frees
// with Ymalloc_free.
TEST(StringConverter, CopiesOnlyWhenAsked) {
    char text[] = "hello";
    char *target = nullptr;
    Yxparse r = record(YARG_KIND_STR, YARG_SEPARATE, &target, "name");
    EXPECT_EQ(convert(r, text, 0).result, 1);
    EXPECT_EQ(target, text);
    EXPECT_EQ(convert(r, text, 1).result, 1);
    EXPECT_NE(target, text);
    EXPECT_STREQ(target, "hello");
    Ymalloc_free(target);
    // An empty value copied stays an empty string.
    EXPECT_EQ(convert(r, "", 1).result, 1);
    ASSERT_NE(target, nullptr);
    EXPECT_STREQ(target, "");
    Ymalloc_free(target);
}

// Only the item converted with the copy flag (index 1) gets YARG_OWNED in its flags, and items
// stays null-terminated after every append. Seven appends go past the first allocation, and
// freeing resets count and items.
TEST(Argvecs, StringArgvecGrowsInStepsAndStaysTerminated) {
    YargvecStr v{};
    Yxparse r = record(YARG_KIND_STR, YARG_VECTOR | YARG_SEPARATE, &v, "word");
    const char *words[] = {"a", "b", "c", "d", "e", "f", "g"};
    for (int i = 0; i < 3; i++) ASSERT_EQ(convert(r, words[i], i == 1).result, 1);
    EXPECT_EQ(v.count, 3);
    EXPECT_STREQ(v.items[0], "a");
    EXPECT_STREQ(v.items[1], "b");
    EXPECT_NE(v.items[1], words[1]);
    EXPECT_EQ(v.items[0], words[0]);
    EXPECT_EQ(v.items[3], nullptr);
    EXPECT_EQ(v.flags[0], static_cast<unsigned>(YARG_VECTOR | YARG_SEPARATE));
    EXPECT_EQ(v.flags[1], static_cast<unsigned>(YARG_VECTOR | YARG_SEPARATE | YARG_OWNED));
    for (int i = 3; i < 7; i++) ASSERT_EQ(convert(r, words[i], 1).result, 1);
    EXPECT_EQ(v.count, 7);
    for (int i = 0; i < 7; i++) EXPECT_STREQ(v.items[i], words[i]);
    EXPECT_EQ(v.items[7], nullptr);
    Yargvec_free_str(&v);
    EXPECT_EQ(v.count, 0);
    EXPECT_EQ(v.items, nullptr);
}

TEST(Argvecs, TypedArgvecsKeepValuesAndFlags) {
    YargvecChar c{};
    Yxparse rc = record(YARG_KIND_CHAR, YARG_VECTOR | YARG_SEPARATE, &c, "c");
    // Character items return -1 like single letters and form a NUL-terminated string: 'a', ^B as
    // 2, then \103 as 'C'.
    for (const char *t : {"a", "^B", "\\103", "d", "e", "f"}) ASSERT_EQ(convert(rc, t).result, -1);
    EXPECT_EQ(c.count, 6);
    EXPECT_EQ(std::string(c.items), std::string("a\002Cdef"));
    EXPECT_EQ(c.items[6], '\0');
    Yargvec_free(&c);

    YargvecInt iv{};
    Yxparse ri = record(YARG_KIND_INT, YARG_VECTOR, &iv, "n");
    for (const char *t : {"1", "0x10", "010", "-3", "5", "6"}) ASSERT_EQ(convert(ri, t, 1).result, 1);
    // A rejected text appends nothing, so the count stays at 6.
    EXPECT_EQ(convert(ri, "bad").result, 0);
    ASSERT_EQ(iv.count, 6);
    const int want[] = {1, 16, 8, -3, 5, 6};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(iv.items[i], want[i]);
        EXPECT_EQ(iv.flags[i], static_cast<unsigned>(YARG_VECTOR)); // never owned
    }
    Yargvec_free(&iv);

    YargvecDouble dv{};
    Yxparse rd = record(YARG_KIND_DOUBLE, YARG_VECTOR, &dv, "x");
    ASSERT_EQ(convert(rd, "2.5").result, 1);
    EXPECT_EQ(dv.count, 1);
    EXPECT_EQ(dv.items[0], 2.5);
    Yargvec_free(&dv);
}

// At YARGVEC_MAX the converter refuses without allocating. This message ends in a newline, unlike
// the others.
TEST(Argvecs, FullCountIsRefusedInsteadOfWrappingAround) {
    YargvecInt iv{};
    iv.count = YARGVEC_MAX;
    Yxparse ri = record(YARG_KIND_INT, YARG_VECTOR, &iv, "n");
    Outcome run = convert(ri, "1");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(iv.count, YARGVEC_MAX);
    EXPECT_EQ(iv.items, nullptr);
    EXPECT_EQ(run.err, "ERROR[name]:too many values for n\n");
}

// Nodes are appended in order, and the first node's tail points at the last one. Copied texts
// carry YARG_OWNED, and listFree releases those copies and the nodes, accepting null.
TEST(StringList, NodesInOrderWithTailOnFirst) {
    YargList *list = nullptr;
    Yxparse r = record(YARG_KIND_LISTSTR, YARG_MULTI | YARG_SEPARATE, &list, "files=file");
    char third[] = "three";
    EXPECT_EQ(convert(r, "one", 1).result, 1);
    EXPECT_EQ(convert(r, "two", 1).result, 1);
    EXPECT_EQ(convert(r, third, 0).result, 1);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->text, "one");
    EXPECT_STREQ(list->next->text, "two");
    EXPECT_EQ(list->next->next->text, third);
    EXPECT_EQ(list->next->next->next, nullptr);
    EXPECT_EQ(list->tail, list->next->next);
    EXPECT_TRUE(list->flags & YARG_OWNED);
    EXPECT_FALSE(list->next->next->flags & YARG_OWNED);
    EXPECT_TRUE(list->flags & YARG_MULTI);
    listFree(list); // frees the two copies and the nodes, not the caller's text
    EXPECT_STREQ(third, "three");
    listFree(nullptr);
}

// The end, dummy and usage converters always return 0. Kinds 0 and 16 map to no converter.
TEST(SwitchConverters, NeverAccept) {
    Yxparse r = record(YARG_KIND_END, 0, nullptr, "end");
    EXPECT_EQ(arg_End(&r, const_cast<char *>("x"), 0), 0);
    EXPECT_EQ(arg_Dummy(&r, nullptr, 0), 0);
    EXPECT_EQ(arg_Usage(&r, nullptr, 0), 0);
    EXPECT_EQ(Yarg_converter(0), nullptr);
    EXPECT_EQ(Yarg_converter(16), nullptr);
    EXPECT_EQ(Yarg_converter(YARG_KIND_LISTSTR), arg_listStr);
}

} // namespace
