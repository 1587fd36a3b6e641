// Program log: records, name and path limits, siting directory, intro text.
#include "Dava/log.h"

#include <ctype.h>
#include <dirent.h>
#include <ftw.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Dava/message.h"
#include "Dava/program.h"
#include "Dava/system.h"

namespace {

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string, which
// the tests compare against.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Splits at each '\n' and drops the newlines. A final newline adds no empty element, but a doubled
// one does: "a\n\n" gives {"a", ""}, so a log ending in a blank line shows up as a last empty
// string.
std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    size_t nl;
    while ((nl = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// The callback for nftw removes each entry it is given. With FTW_DEPTH, a directory's contents
// come before the directory, so remove() finds each directory already empty.
int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

// Each test runs in a fresh directory of its own and leaves nothing behind;
// the log is switched off and its message writers removed between tests.
class LogTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Saves the starting directory so TearDown can return to it before the temporary tree is
        // deleted.
        ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
        char templ[] = "/tmp/test_log.XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        ASSERT_EQ(chdir(templ), 0);
        char real[4096];
        // Reads the directory back through getcwd so dir_ holds the resolved path that the log
        // builds its own paths from, even if /tmp is a symbolic link.
        ASSERT_NE(getcwd(real, sizeof real), nullptr);
        dir_ = real;
        // Ends any log left open by an earlier test, so every test starts with no log.
        Ylog_end();
    }
    void TearDown() override
    {
        // Detaches the log and its message writer before the directory holding the log file is
        // removed.
        Ylog_end();
        Ymessage_func_delete_type(YMSG_FUNC_LOG);
        EXPECT_EQ(chdir(old_cwd_), 0);
        // FTW_PHYS keeps the walk from following symbolic links out of the test tree; 16 is the
        // limit of descriptors nftw may hold open.
        nftw(dir_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }

    // Makes the directory (and its parents) below the test directory.
    std::string make_dirs(const std::string &rel)
    {
        // mkdir errors, such as an existing directory, are ignored, so cases can share prefixes;
        // "b/kibbe/run2" makes dir_/b, dir_/b/kibbe and dir_/b/kibbe/run2 and returns the last.
        std::string path = dir_;
        std::stringstream ss(rel);
        std::string part;
        while (std::getline(ss, part, '/')) {
            path += "/" + part;
            mkdir(path.c_str(), 0755);
        }
        return path;
    }

    // Gives the names in the test directory, without "." and ".."; it is empty if the directory
    // cannot be opened.
    std::vector<std::string> dir_entries() const
    {
        std::vector<std::string> names;
        if (DIR *d = opendir(dir_.c_str())) {
            while (struct dirent *e = readdir(d))
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                    names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }

    char old_cwd_[4096];
    std::string dir_;
};

// Is line "time %10ld <ctime text>:<text>"? The ctime text is checked
// character by character: A upper case, a lower case, 9 digit, _ digit or blank.
bool is_timed(const std::string &line, const std::string &text)
{
    // "time " is followed by the ten-wide %10ld field, one blank and the 24-character ctime text
    // plus ':'. That makes 5 + 10 + 1 + 24 + 1 = 41 characters before the caller's text.
    const std::string shape = "time __________ Aaa Aaa _9 99:99:99 9999:";
    if (line.size() != shape.size() + text.size() || line.compare(shape.size(), std::string::npos, text) != 0)
        return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        bool ok;
        switch (shape[i]) {
        case 'A': ok = isupper(c); break;
        case 'a': ok = islower(c); break;
        case '9': ok = isdigit(c); break;
        case '_': ok = isdigit(c) || c == ' '; break;
        default: ok = c == static_cast<unsigned char>(shape[i]); break;
        }
        if (!ok)
            return false;
    }
    // '_' also lets blanks through, but a right-aligned number always ends in a digit at index 14,
    // so a field of all blanks is rejected here.
    return isdigit(static_cast<unsigned char>(line[14])); // the seconds end in column 15
}

// The seconds of a timed line.
long timed_seconds(const std::string &line) { return strtol(line.c_str() + 5, nullptr, 10); }

TEST_F(LogTest, NothingIsWrittenBeforeStartOrAfterEnd)
{
    // Before Ylog_start there is no path, and the calls below must neither write nor create
    // anything in the test directory.
    EXPECT_STREQ(Ylog_pathname(), "");
    Ylog_msg("untimed\n", 0);
    Ylog_msg("timed", 1);
    Ylog_exit("prog", 1, 1);
    EXPECT_TRUE(dir_entries().empty());

    char *argv[] = {const_cast<char *>("prog"), nullptr};
    Ylog_start("prog", "start", 0, 1, argv);
    const std::string path = dir_ + "/prog.log";
    ASSERT_EQ(Ylog_pathname(), path);
    // Start writes a header even without YLOG_SEPARATOR, so there is content to compare after the
    // log is ended.
    const std::string before = read_file(path);
    ASSERT_FALSE(before.empty());

    Ylog_end();
    EXPECT_STREQ(Ylog_pathname(), "");
    Ylog_msg("after end\n", 0);
    Ylog_exit("prog", 0, 0);
    Ymessage_print(YMSG_PLAIN, nullptr, "message after end\n");
    // After Ylog_end, records, exit records and messages all leave the file as it was.
    EXPECT_EQ(read_file(path), before);
}

TEST_F(LogTest, StartMessagesAndExitRecordsAppendInOrder)
{
    char *argv[] = {const_cast<char *>("prog"), const_cast<char *>("-x"), const_cast<char *>("a b"),
                    nullptr};
    // t0 and t1 bracket the whole run, so the seconds in the timed intro line must fall between
    // them.
    const long t0 = time(nullptr);
    Ylog_start("prog", "hello", YLOG_SEPARATOR, 3, argv);
    const std::string path = dir_ + "/prog.log";
    EXPECT_EQ(Ylog_pathname(), path);

    Ymessage_print(YMSG_PLAIN, nullptr, "plain text\n");
    Ymessage_print2(YMSG_ERROR, "rtn", "bad %d\n", 7);
    Ylog_msg("verbatim, no newline", 0);
    Ylog_msg("\n", 0);
    Ylog_msg("timed", 1);
    Ylog_exit("prog", 2, 1);
    const long t1 = time(nullptr);

    const std::string host = Yhostname();
    const std::string where = dir_ + " HOST " + host + " PID " + std::to_string(getpid());
    const std::vector<std::string> lines = split_lines(read_file(path));
    ASSERT_EQ(lines.size(), 11u) << read_file(path);
    EXPECT_EQ(lines[0], std::string(52, '#'));
    EXPECT_TRUE(is_timed(lines[1], "hello")) << lines[1];
    EXPECT_GE(timed_seconds(lines[1]), t0);
    EXPECT_LE(timed_seconds(lines[1]), t1);
    // Each argument is written followed by one blank and without quoting, so "a b" cannot be told
    // from two arguments.
    EXPECT_EQ(lines[2], "@ prog -x a b ");
    EXPECT_EQ(lines[3], "@ " + where + " PVERSION v2.0.0dor41e.2");
    EXPECT_EQ(lines[4], "plain text");
    EXPECT_EQ(lines[5], "ERROR[rtn]:bad 7");
    EXPECT_EQ(lines[6], "verbatim, no newline");
    EXPECT_TRUE(is_timed(lines[7], "timed")) << lines[7];
    EXPECT_TRUE(is_timed(lines[8], "prog exits 2 errors 1 warnings")) << lines[8];
    EXPECT_EQ(lines[9], "@ " + where);
    EXPECT_EQ(lines[10], "");
    EXPECT_TRUE(read_file(path).ends_with(where + "\n\n"));
}

TEST_F(LogTest, StartWithoutSeparatorAndAppendsToExistingFile)
{
    {
        // The block closes the stream so the text is on disk before the log opens the same file.
        std::ofstream old(dir_ + "/p.log");
        old << "earlier run\n";
    }
    // With no intro text, no arguments and no separator flag, the header is a timed line with
    // empty text, a bare "@ " and a location line that is left unchecked. The existing line stays
    // first.
    Ylog_start("p", nullptr, 0, 0, nullptr);
    const std::vector<std::string> lines = split_lines(read_file(dir_ + "/p.log"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "earlier run");
    EXPECT_TRUE(is_timed(lines[1], "")) << lines[1];
    EXPECT_EQ(lines[2], "@ ");
}

TEST_F(LogTest, LongProgramNameIsCutTo29Characters)
{
    const std::string name(40, 'n');
    // A 40-character name keeps its first 29 characters before ".log" is added.
    Ylog_start(name.c_str(), "x", 0, 0, nullptr);
    const std::string expected = dir_ + "/" + std::string(29, 'n') + ".log";
    EXPECT_EQ(Ylog_pathname(), expected);
    EXPECT_EQ(access(expected.c_str(), F_OK), 0);
}

TEST_F(LogTest, NewPathnameRedirectsLaterRecords)
{
    Ylog_start("prog", "x", 0, 0, nullptr);
    // The path is returned as given, relative, and later records go to it.
    EXPECT_STREQ(Ylog_new_pathname("other.log"), "other.log");
    Ylog_msg("moved\n", 0);
    EXPECT_EQ(read_file(dir_ + "/other.log"), "moved\n");

    // Without a path and outside any siting directory: relative "<name>.log".
    EXPECT_STREQ(Ylog_new_pathname(nullptr), "prog.log");
    Ylog_msg("back\n", 0);
    EXPECT_TRUE(read_file(dir_ + "/prog.log").ends_with("back\n"));

    const std::string longpath(2000, 'p');
    // A 2000-character path is cut to YLOG_PATH_MAX characters, both in the returned string and in
    // the stored path.
    EXPECT_EQ(strlen(Ylog_new_pathname(longpath.c_str())), static_cast<size_t>(YLOG_PATH_MAX));
    EXPECT_EQ(std::string(Ylog_pathname()), longpath.substr(0, YLOG_PATH_MAX));
}

TEST_F(LogTest, UnopenableLogEndsProgramWithoutLoggingItsOwnReport)
{
    // The block runs in a child process. Reaching exit(0) would fail the expected code 1, so
    // opening the bad path must end the program first, with its report on standard error.
    EXPECT_EXIT(
        {
            Ylog_start("prog", "x", 0, 0, nullptr);
            // Errors also reach standard error, so the report can be seen.
            Ymessage_func(Ymessage_stdout_msg, YMSG_FUNC_STANDARD, nullptr, 0);
            Ylog_new_pathname("no/such/dir/x.log");
            Ylog_msg("lost\n", 0);
            exit(0);
        },
        ::testing::ExitedWithCode(1), "could not open file no/such/dir/x.log for writing");
}

TEST_F(LogTest, ProgramExitWritesSummaryAndExitRecordLast)
{
    // The child inherits this process's counters; the errors are reset there,
    // the warnings (which cannot be reset) are counted from here.
    const int warnings = Ymessage_get_warncount() + 1;
    // An empty pattern matches any standard error; only the exit code 0 is checked.
    EXPECT_EXIT(
        {
            Yprogram_init("logprog", "1.0", "today", 1);
            Ylog_start("logprog", "begin", 0, 0, nullptr);
            Ymessage_error_reset();
            Ymessage_print(YMSG_WARNING, "w", "careful\n");
            Yprogram_exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    // The child wrote into the shared test directory, so the parent can read its log after the
    // child exits.
    const std::string text = read_file(dir_ + "/logprog.log");
    const std::string summary =
        "\nlogprog terminated normally with no errors and " + std::to_string(warnings) + " warning[s]\n\n";
    const size_t warn_at = text.find("WARNING[w]:careful\n");
    const size_t summary_at = text.find(summary);
    ASSERT_NE(warn_at, std::string::npos) << text;
    ASSERT_NE(summary_at, std::string::npos) << text;
    EXPECT_LT(warn_at, summary_at);

    // After the summary come only the exit record, the location line and the blank line, so the
    // exit record is the last record written.
    const std::vector<std::string> lines = split_lines(text.substr(summary_at + summary.size()));
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_TRUE(is_timed(lines[0], "logprog exits 0 errors " + std::to_string(warnings) + " warnings"))
        << lines[0];
    EXPECT_TRUE(lines[1].starts_with("@ " + dir_ + " HOST ")) << lines[1];
    EXPECT_EQ(lines[2], "");
}

TEST_F(LogTest, LogInHomeUsesDotCorvaneWithoutCreatingIt)
{
    // The home directory is taken from the password entry for the effective user.
    struct passwd *pw = getpwuid(geteuid());
    if (pw == nullptr || pw->pw_dir == nullptr)
        GTEST_SKIP() << "no password entry for this user";
    const std::string home_dir = std::string(pw->pw_dir) + "/.corvane";
    struct stat st;
    // The test is skipped rather than risk writing into a directory the user already has.
    if (stat(home_dir.c_str(), &st) == 0)
        GTEST_SKIP() << home_dir << " exists; the test would write into it";

    // Start must fail to open prog.log under the missing home directory and exit with code 1,
    // naming the file.
    EXPECT_EXIT(
        {
            Ymessage_func(Ymessage_stdout_msg, YMSG_FUNC_STANDARD, nullptr, 0);
            Ylog_start("prog", "x", YLOG_IN_HOME, 0, nullptr);
            exit(0);
        },
        ::testing::ExitedWithCode(1), "could not open file .*/\\.corvane/prog\\.log");
    EXPECT_NE(stat(home_dir.c_str(), &st), 0) << "the directory must not be created";
}

TEST_F(LogTest, SitingDirectoryFollowsWorkingDirectoryAndCutOptions)
{
    struct Case {
        const char *cwd;      // below the test directory
        const char *expected; // below the test directory; "" the test directory; nullptr: none
    };
    // Each case creates and enters its working directory, asks for the siting directory in a
    // caller buffer, and goes back to the test directory.
    auto check = [this](const Case &c) {
        const std::string cwd = make_dirs(c.cwd);
        ASSERT_EQ(chdir(cwd.c_str()), 0);
        char buffer[8192];
        const char *got = Ylog_adjust_full_path(buffer);
        if (c.expected == nullptr) {
            EXPECT_EQ(got, nullptr) << c.cwd << " gave " << got;
        } else {
            ASSERT_NE(got, nullptr) << c.cwd;
            // On success the result points into the caller's buffer, not into separate storage.
            EXPECT_EQ(got, buffer);
            const std::string want = *c.expected ? dir_ + "/" + c.expected : dir_;
            EXPECT_EQ(std::string(got), want) << c.cwd;
        }
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    };

    // No siting option yet: only vantreel and the suite tree keep the log.
    const Case before[] = {
        {"a/mordo", nullptr},
        {"b/kibbe/run2", nullptr},
        {"c/vantreel", "c/vantreel"},
        {"d/corvaned", "d/corvaned"},
        {"d/xcorvanedy", "d/xcorvanedy"},
        {"c/vantreel/sub", nullptr},
    };
    // Here vantreel counts only as the last component, while corvaned also matches inside a longer
    // component such as xcorvanedy.
    for (const Case &c : before)
        check(c);

    // The siting options are set through the intro and only accumulate.
    char intro[512] = "";
    Ylog_intro("p", intro, YLOG_CUT_MORDO);
    // Ylog_intro appends to the buffer, so it is emptied before the second call.
    intro[0] = '\0';
    Ylog_intro("p", intro, YLOG_CUT_KIBBE);

    const Case after[] = {
        {"a/mordo", "a"},
        {"a/mordoX", nullptr},
        {"a/mordo/deeper/still", "a"},
        {"b/kibbe/run2", "b"},
        {"b/kibbeish/run2", nullptr},
        {"c/vantreel", "c/vantreel"},
        {"e/mordo/vantreel", "e/mordo/vantreel"},
        {"f/corvaned/mordo", "f/corvaned"},
        {"g/mordo/corvaned/x", nullptr},       // only the part from "corvaned" on is scanned
        {"h/wistmoral/kibbe/y", "h/wistmoral"}, // wistmoral's option is not set: passed over
        {"i/kibbe/j/mordo", "i"},               // the first matching component wins
    };
    // Once set, mordo and kibbe cut the path back to their parent directory at any depth, but only
    // when they are a whole component: mordoX and kibbeish are not matched.
    for (const Case &c : after)
        check(c);

    // The log follows: a new path and a started log sit in the cut directory.
    ASSERT_EQ(chdir(make_dirs("b/kibbe/run2").c_str()), 0);
    // Started from b/kibbe/run2, the log sits in the cut directory b rather than in the working
    // directory.
    Ylog_start("prog", "x", 0, 0, nullptr);
    EXPECT_EQ(Ylog_pathname(), dir_ + "/b/prog.log");
    EXPECT_EQ(access((dir_ + "/b/prog.log").c_str(), F_OK), 0);
    // Without a path, the new name is now the absolute path in the cut directory, not the relative
    // "prog.log" returned outside any siting directory.
    EXPECT_EQ(Ylog_new_pathname(nullptr), dir_ + "/b/prog.log");
    ASSERT_EQ(chdir(dir_.c_str()), 0);
}

TEST(LogIntro, BannerIsOneFixedLineNamingTheMaker)
{
    const std::string banner = YLOG_BANNER;
    // The banner's only newline is its last character.
    EXPECT_EQ(banner.find('\n'), banner.size() - 1);
    EXPECT_NE(banner.find("Corvane"), std::string::npos);
}

TEST(LogIntro, ShortAndLongForms)
{
    const char *line = "Install version:2.0.0\nCorvane compilation:today";
    const std::string banner = YLOG_BANNER;
    struct Case {
        const char *program_line;
        const char *before;
        int flags;
        std::string expected;
    };
    // Traced from the expected strings: SHORT keeps the first line of the program line, then a
    // blank, then the banner. LONG adds "\n", the whole program line, "\n", then the banner, and
    // wins when both flags are set. A single-line program line falls back to the long layout.
    // Flags 0 adds only the banner. A null program line gives just the two newlines.
    const Case cases[] = {
        {line, "", YLOG_INTRO_SHORT, "Install version:2.0.0 " + banner + "\n"},
        {line, "\nCorvane Install Program\n", YLOG_INTRO_LONG,
         "\nCorvane Install Program\n\n" + std::string(line) + "\n" + banner + "\n"},
        {line, "T", YLOG_INTRO_LONG | YLOG_INTRO_SHORT, "T\n" + std::string(line) + "\n" + banner + "\n"},
        {"one line only", "", YLOG_INTRO_SHORT, "\none line only\n" + banner + "\n"},
        {line, "T", 0, "T" + banner + "\n"},
        {nullptr, "", YLOG_INTRO_LONG, "\n\n" + banner + "\n"},
    };
    for (const Case &c : cases) {
        char text[1024];
        // Copies the starting text into a writable buffer, since Ylog_intro appends in place.
        snprintf(text, sizeof text, "%s", c.before);
        testing::internal::CaptureStdout();
        char *result = Ylog_intro(c.program_line, text, c.flags);
        const std::string printed = testing::internal::GetCapturedStdout();
        // The function returns the buffer it was given.
        EXPECT_EQ(result, text);
        EXPECT_EQ(std::string(text), c.expected) << "flags " << c.flags;
        EXPECT_EQ(printed, "") << "printed without YLOG_INTRO_PRINT";
    }
}

TEST(LogIntro, PrintFlagPrintsTheWholeBuffer)
{
    const char *line = "Install version:2.0.0\nCorvane compilation:today";
    char text[1024] = "\nTitle\n";
    testing::internal::CaptureStdout();
    Ylog_intro(line, text, YLOG_INTRO_PRINT | YLOG_INTRO_LONG);
    // Flushes so buffered stdio output reaches the capture before it is read.
    fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    // Printing shows the whole buffer, including the title that was there before the call.
    EXPECT_EQ(printed, std::string(text));
    EXPECT_TRUE(printed.starts_with("\nTitle\n\nInstall version:2.0.0\n"));

    // Empties the buffer so only the short form is built and printed.
    text[0] = '\0';
    testing::internal::CaptureStdout();
    Ylog_intro(line, text, YLOG_INTRO_PRINT | YLOG_INTRO_SHORT);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Install version:2.0.0 " + std::string(YLOG_BANNER) + "\n");
}

} // namespace
