// Debug switches: reading dbg, answering per routine, writing dbg and dbg.bak.
#include "Dava/ydebug.h"

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Dava/message.h"

namespace {

// Reads the whole file as raw bytes; a missing file yields an empty string, which the tests
// compare against.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Truncates first, so each call replaces the whole dbg file rather than appending to it.
void write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Used by nftw in TearDown; with FTW_DEPTH the files are removed before their directory, so
// remove() can delete the emptied directory last.
int remove_entry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

// A plain global because capture is a free function; it is null between tests so any stray message
// is dropped.
std::vector<std::string> *captured;

int capture(const char *text, int, void *)
{
    if (captured != nullptr && text != nullptr)
        captured->push_back(text);
    return 0;
}

// Runs each test in a fresh directory of its own, with debugging off and
// every message collected.
class DebugTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
        // literal.
        char templ[] = "/tmp/test_ydebug.XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        // Every test uses the relative names dbg and dbg.bak, so they land in this private
        // directory.
        ASSERT_EQ(chdir(templ), 0);
        Ydebug_init(0);
        captured = &messages_;
        Ymessage_func(capture, YMSG_FUNC_LOG, nullptr, 0);
    }
    void TearDown() override
    {
        // The handler is removed before the pointer is cleared, so capture never appends through a
        // dangling vector.
        Ymessage_func_delete(capture);
        captured = nullptr;
        Ydebug_init(0);
        EXPECT_EQ(chdir(old_cwd_), 0);
        // FTW_PHYS keeps nftw from following symbolic links out of the test directory.
        nftw(dir_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }

    char old_cwd_[4096];
    std::string dir_;
    std::vector<std::string> messages_;
};

TEST_F(DebugTest, OffAnswersZeroAndCollectsNothing)
{
    EXPECT_EQ(YdebugAssert(), 0);
    EXPECT_EQ(Ydebug("asked_while_off"), 0);
    YdebugWrite();
    EXPECT_FALSE(exists("dbg")) << "nothing is written while debugging is off";

    // Switched on without a dbg file: an empty table; the name asked while
    // off was not collected.
    EXPECT_EQ(Ydebug_init(3), 3);
    // Ydebug_init returns the level it was given, and YdebugAssert reports that level.
    EXPECT_EQ(YdebugAssert(), 3);
    YdebugWrite();
    EXPECT_EQ(read_file("dbg"), "");
    EXPECT_FALSE(exists("dbg.bak")) << "no previous file to keep";
    EXPECT_TRUE(messages_.empty());
}

TEST_F(DebugTest, ReadsFileReportsBadLinesAndWritesCompleteListBack)
{
    const std::string original = "parse 1\n"
                                 "scan 0\n"
                                 "\n"
                                 "  tabbed\t-3  \n"
                                 "three words here\n"
                                 "word abc\n"
                                 "lonely\n";
    write_file("dbg", original);
    EXPECT_EQ(Ydebug_init(1), 1);

    const std::vector<std::string> expected_errors = {
        "ERROR[YsetDebug]:Syntax error on line:3\n",
        "ERROR[YsetDebug]:Syntax error on line:5\n",
        "ERROR[YsetDebug]:Syntax error on line:7\n",
    };
    EXPECT_EQ(messages_, expected_errors);

    struct Case {
        const char *name;
        int answer;
    };
    // The answer is 1 for any non-zero value, so -3 gives 1; names are case-sensitive, and names
    // not in the file give 0.
    const Case cases[] = {
        {"parse", 1}, {"scan", 0}, {"tabbed", 1}, {"word", 0}, {"unknown", 0}, {"unknown", 0},
        {"Parse", 0}, {"three", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Ydebug(c.name), c.answer) << c.name;

    testing::internal::CaptureStderr();
    // A null name is reported straight to stderr, not through the message handlers.
    EXPECT_EQ(Ydebug(nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No debug routine name specified here\n");

    YdebugWrite();
    EXPECT_EQ(read_file("dbg.bak"), original);
    // Every name asked is written once, sorted in byte order ("Parse" before "parse"), with the
    // value as read, so tabbed keeps -3.
    EXPECT_EQ(read_file("dbg"), "Parse 0\n"
                                "parse 1\n"
                                "scan 0\n"
                                "tabbed -3\n"
                                "three 0\n"
                                "unknown 0\n"
                                "word 0\n");

    // The written file reads back cleanly and gives the same answers.
    messages_.clear();
    Ydebug_init(1);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(Ydebug("parse"), 1);
    EXPECT_EQ(Ydebug("tabbed"), 1);
    EXPECT_EQ(Ydebug("unknown"), 0);
}

TEST_F(DebugTest, SwitchingOffKeepsNothingVisibleAndReinitRereadsTheFile)
{
    write_file("dbg", "alpha 1\n");
    Ydebug_init(1);
    EXPECT_EQ(Ydebug("alpha"), 1);

    EXPECT_EQ(Ydebug_init(0), 0);
    EXPECT_EQ(YdebugAssert(), 0);
    // After switching off, the old table is not consulted.
    EXPECT_EQ(Ydebug("alpha"), 0);

    // A new non-zero call makes a new table from the current file.
    write_file("dbg", "alpha 0\nbeta 7\n");
    Ydebug_init(1);
    EXPECT_EQ(Ydebug("alpha"), 0);
    EXPECT_EQ(Ydebug("beta"), 1);
    YdebugWrite();
    EXPECT_EQ(read_file("dbg"), "alpha 0\nbeta 7\n");
    // The backup is the file as it was before writing, which here already equals the new output.
    EXPECT_EQ(read_file("dbg.bak"), "alpha 0\nbeta 7\n");
}

TEST_F(DebugTest, LongLinesAndManyWordsAreSafe)
{
    // A 1022-character line of one-letter words, then an over-long line that
    // is read in pieces; every piece is a line of its own.
    std::string many;
    // Each step adds two characters, so the loop stops after 511 pairs, at exactly 1022
    // characters.
    while (many.size() + 2 <= 1022)
        many += "x ";
    const std::string longword(3000, 'w');
    write_file("dbg", many + "\n" + longword + " 1\nok 1\n");
    Ydebug_init(1);
    EXPECT_FALSE(messages_.empty());
    EXPECT_EQ(Ydebug("ok"), 1);
}

TEST_F(DebugTest, UnwritableDebugFileEndsProgram)
{
    // A directory named dbg makes opening dbg for writing fail.
    ASSERT_EQ(mkdir("dbg", 0755), 0);
    // The block runs in a child process; the test expects exit code 1 and the open failure message
    // on stderr.
    EXPECT_EXIT(
        {
            Ymessage_func(Ymessage_stdout_msg, YMSG_FUNC_STANDARD, nullptr, 0);
            Ydebug_init(1);
            Ydebug("anything");
            YdebugWrite();
            exit(0);
        },
        ::testing::ExitedWithCode(1), "could not open file .*/dbg for writing");
}

} // namespace
