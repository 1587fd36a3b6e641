// System services, time and timers: shell commands and their status,
// copies and removals of awkwardly named files, moves, directory rotation,
// environment, processes, user and host identity.
#include "Dava/system.h"
#include "Dava/time.h"
#include "Dava/timer.h"

#include "os_tmpdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

using ostest::TempDir;
using testing::HasSubstr;
using testing::Not;

namespace {

// Names in dir other than "." and ".."; a directory that cannot be opened gives an empty set, so a
// missing directory compares like an empty one.
std::set<std::string> listing(const std::string &dir)
{
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d) return names;
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.insert(e->d_name);
    closedir(d);
    return names;
}

// Written by record_failure; -100 is no signal number, so an unchanged value shows the failure
// function was not called. Both are shared by all tests here and reset before each use.
int failure_code = -100;
int failure_calls = 0;
// The failure function handed to Ysystem; it keeps the code it was given and counts the calls.
void record_failure(int code)
{
    failure_code = code;
    ++failure_calls;
}

// File names that a shell would otherwise expand, split or execute.
const std::vector<std::string> kHostileNames = {
    "with blank",     "it's",       "two ''quotes'", "$(touch PWNED1)", "`touch PWNED2`",
    "semi;touch PWNED3", "*",        "new\nline",     "dq\"uote",        "back\\slash $HOME",
};

}  // namespace

// ---------------------------------------------------------------- Ysystem

TEST(Ysystem, NormalExitStatusesReadAsSuccessExcept77)
{
    // Any normal exit reads as success (0) except status 77, which comes back as 77; in every case
    // nothing is printed and the failure function is not called.
    struct {
        const char *cmd;
        int expected;
    } cases[] = {{"exit 0", 0}, {"exit 3", 0}, {"exit 1", 0}, {"exit 77", 77}, {"true", 0}};
    for (const auto &c : cases) {
        failure_calls = 0;
        // Stderr is captured so that the absence of any message can be checked.
        testing::internal::CaptureStderr();
        // Arguments are a label for messages, the abort flag (0 here, so Ysystem returns), the
        // shell command and the failure function.
        int r = Ysystem("lbl", 0, c.cmd, record_failure);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, c.expected) << c.cmd;
        EXPECT_EQ(err, "") << c.cmd;
        EXPECT_EQ(failure_calls, 0) << c.cmd;
    }
}

// "$$" is the shell's own pid, so the command kills the shell that runs it; Ysystem then returns
// the signal number 9, calls the failure function once with 9 and prints a message naming the
// label.
TEST(Ysystem, ChildKilledBySignalIsReportedAndPassedToFailureFunction)
{
    failure_calls = 0;
    failure_code = -100;
    testing::internal::CaptureStderr();
    int r = Ysystem("killer", 0, "kill -9 $$", record_failure);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, 9);
    EXPECT_EQ(failure_calls, 1);
    EXPECT_EQ(failure_code, 9);
    EXPECT_THAT(err, HasSubstr("Program killer is terminated by signal 9 \n"));
}

// A null failure function is accepted; the signal number, SIGTERM here, is still returned and
// reported.
TEST(Ysystem, NoFailureFunctionNeeded)
{
    testing::internal::CaptureStderr();
    int r = Ysystem("term", 0, "kill -TERM $$", nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, SIGTERM);
    EXPECT_THAT(err, HasSubstr("Program term is terminated by signal 15 \n"));
}

// With the abort flag set, a death by signal runs the failure function and then ends the process
// with status 1; the _exit(42) would give the wrong code if Ysystem returned. The pattern requires
// the signal message before the failure function's line.
TEST(YsystemDeathTest, AbortFlagEndsProgramAfterFailureFunction)
{
    EXPECT_EXIT(
        {
            Ysystem("killer", 1, "kill -9 $$", [](int code) { fprintf(stderr, "failure function got %d\n", code); });
            _exit(42);  // not reached
        },
        testing::ExitedWithCode(1), "terminated by signal 9 .*failure function got 9");
}

// The abort flag leaves normal exits alone: "exit 3" reads as 0, so the child exits 42, and 43
// would mean a non-zero result.
TEST(YsystemDeathTest, AbortFlagLeavesNormalExitAlone)
{
    EXPECT_EXIT(
        {
            int r = Ysystem("lbl", 1, "exit 3", nullptr);
            _exit(r == 0 ? 42 : 43);
        },
        testing::ExitedWithCode(42), "");
}

// ----------------------------------------------------- copies and removals

TEST(YcopyFile, CopiesExactlyTheNamedFileWhateverItsName)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    // The working directory moves into the temporary directory so that any command a name spells
    // would leave its marker file where the final loop looks.
    ostest::CwdGuard cwd(tmp.path());
    ASSERT_TRUE(cwd.ok());
    int i = 0;
    for (const auto &name : kHostileNames) {
        // Each name gets its own subdirectory, so the listing check sees only that name's files.
        std::string sub = tmp / ("c" + std::to_string(i++));
        ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
        std::string from = sub + "/" + name;
        std::string to = sub + "/copy of " + name;
        ostest::write_file(from, "content of " + name);
        // A sibling file shows up a copy that reaches more files than the one named, as a "*" name
        // would if expanded.
        ostest::write_file(sub + "/other", "other");
        EXPECT_EQ(YcopyFile(from.c_str(), to.c_str()), 0) << name;
        EXPECT_EQ(ostest::read_file(to), "content of " + name) << name;
        // Exactly three entries: source, copy and sibling, with nothing made or lost besides.
        EXPECT_EQ(listing(sub), (std::set<std::string>{name, "copy of " + name, "other"})) << name;
    }
    // Nothing that the names spell may have run in the working directory.
    for (const char *p : {"PWNED1", "PWNED2", "PWNED3"}) EXPECT_FALSE(ostest::exists(tmp / p)) << p;
}

TEST(YcopyFile, MissingSourceFailsQuietlyThroughStatus)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    testing::internal::CaptureStderr();
    // cp itself reports and exits non-zero; a normal exit reads as 0.
    int r = YcopyFile((tmp / "missing").c_str(), (tmp / "dst").c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, 0);
    // The destination must not have been created.
    EXPECT_FALSE(ostest::exists(tmp / "dst"));
}

// A source name YSYSTEM_CMD_SIZE characters long is refused with -1 and a message containing "too
// long".
TEST(YcopyFile, OverlongNamesAreRefused)
{
    std::string longname(YSYSTEM_CMD_SIZE, 'x');
    testing::internal::CaptureStderr();
    int r = YcopyFile(longname.c_str(), "/dev/null");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, -1);
    EXPECT_THAT(err, HasSubstr("too long"));
}

TEST(Yrm_files, RemovesExactlyTheNamedEntryWhateverItsName)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    ostest::CwdGuard cwd(tmp.path());
    ASSERT_TRUE(cwd.ok());
    int i = 0;
    for (const auto &name : kHostileNames) {
        std::string sub = tmp / ("r" + std::to_string(i++));
        ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
        ostest::write_file(sub + "/" + name, "x");
        // The second kept name holds a blank, so a removal that split the name at blanks would hit
        // it.
        ostest::write_file(sub + "/keep", "k");
        ostest::write_file(sub + "/keep too", "k");
        EXPECT_EQ(Yrm_files((sub + "/" + name).c_str()), 0) << name;
        EXPECT_EQ(listing(sub), (std::set<std::string>{"keep", "keep too"})) << name;
    }
    for (const char *p : {"PWNED1", "PWNED2", "PWNED3"}) EXPECT_FALSE(ostest::exists(tmp / p)) << p;
}

// A whole tree goes in one call, and a name beginning with a dash is taken as a file, not as an
// option.
TEST(Yrm_files, RemovesWholeTreeAndNameStartingWithDash)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    ostest::CwdGuard cwd(tmp.path());
    ASSERT_TRUE(cwd.ok());
    ASSERT_EQ(mkdir("tree", 0700), 0);
    ASSERT_EQ(mkdir("tree/sub", 0700), 0);
    ostest::write_file("tree/sub/f", "x");
    ostest::write_file("-i", "x");
    ostest::write_file("keep", "k");
    EXPECT_EQ(Yrm_files("tree"), 0);
    EXPECT_EQ(Yrm_files("-i"), 0);  // a file name, not an option
    EXPECT_EQ(listing(tmp.path()), std::set<std::string>{"keep"});
    // A missing entry is not an error: the result is still 0.
    EXPECT_EQ(Yrm_files("does-not-exist"), 0);
}

// ------------------------------------------------------------------ moves

TEST(YmoveFile, RenamesAndReportsFailureWithSystemText)
{
    // Success returns 0 and the source is gone; failure returns -1 and prints "Problem moving
    // file:" with both names and the system's error text, ENOENT's here.
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    ostest::write_file(tmp / "a", "A");
    EXPECT_EQ(YmoveFile((tmp / "a").c_str(), (tmp / "b").c_str()), 0);
    EXPECT_EQ(ostest::read_file(tmp / "b"), "A");
    EXPECT_FALSE(ostest::exists(tmp / "a"));

    testing::internal::CaptureStderr();
    EXPECT_EQ(YmoveFile((tmp / "a").c_str(), (tmp / "c").c_str()), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("Problem moving file:" + (tmp / "a") + " -> " + (tmp / "c")));
    EXPECT_THAT(err, HasSubstr(strerror(ENOENT)));

    testing::internal::CaptureStderr();
    // A null source also gives -1, with a message that leaves out the "->" part.
    EXPECT_EQ(YmoveFile(nullptr, (tmp / "c").c_str()), -1);
    err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("Problem moving file"));
    EXPECT_THAT(err, Not(HasSubstr("->")));
}

TEST(YmoveFile, AcrossFileSystemsFailsWithCrossDeviceText)
{
    struct stat shm, tmpst;
    // Runs only when /dev/shm and /tmp lie on different devices; on one device the rename would
    // succeed and the test would show nothing.
    if (stat("/dev/shm", &shm) != 0 || stat("/tmp", &tmpst) != 0 || shm.st_dev == tmpst.st_dev)
        GTEST_SKIP() << "/dev/shm is not a file system of its own here";
    TempDir tmp;
    TempDir other("/dev/shm");
    ASSERT_TRUE(tmp.ok());
    ASSERT_TRUE(other.ok());
    ostest::write_file(tmp / "f", "F");
    testing::internal::CaptureStderr();
    // A rename across devices fails with EXDEV's text, and the -1 leaves the file where it was.
    EXPECT_EQ(YmoveFile((tmp / "f").c_str(), (other / "f").c_str()), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr(strerror(EXDEV)));
    EXPECT_TRUE(ostest::exists(tmp / "f"));  // no copying fallback
    EXPECT_FALSE(ostest::exists(other / "f"));
}

// -------------------------------------------------------------- Ymkdir_backup

TEST(Ymkdir_backup, RotatesToFirstFreeNumberWithDefaultSeparator)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    // With QVVERSIONCHAR unset the separator is ':', as the d:1 and d:2 names show.
    ostest::EnvGuard env("QVVERSIONCHAR", nullptr);
    std::string d = tmp / "d";
    ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
    ostest::write_file(d + "/old", "o");
    // d:1 is taken, so the contents of d move to the first free number, d:2; d is then made anew
    // and empty and d:1 stays empty.
    ASSERT_EQ(mkdir((d + ":1").c_str(), 0700), 0);
    EXPECT_EQ(Ymkdir_backup(d.c_str(), 1), 0);
    EXPECT_EQ(listing(d + ":2"), std::set<std::string>{"old"});
    EXPECT_TRUE(listing(d).empty());
    EXPECT_TRUE(listing(d + ":1").empty());
}

TEST(Ymkdir_backup, SeparatorFromEnvironment)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    // The environment value "." replaces ':', giving d.1, and no other entry appears beside d.
    ostest::EnvGuard env("QVVERSIONCHAR", ".");
    std::string d = tmp / "d";
    ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
    ostest::write_file(d + "/old", "o");
    EXPECT_EQ(Ymkdir_backup(d.c_str(), 1), 0);
    EXPECT_EQ(listing(d + ".1"), std::set<std::string>{"old"});
    EXPECT_TRUE(listing(d).empty());
    EXPECT_EQ(listing(tmp.path()), (std::set<std::string>{"d", "d.1"}));
}

TEST(Ymkdir_backup, WithoutFlagExistingDirectoryIsLeftAlone)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    std::string d = tmp / "d";
    ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
    ostest::write_file(d + "/old", "o");
    // With flag 0 an existing directory keeps its contents and no backup is made; the call still
    // returns 0.
    EXPECT_EQ(Ymkdir_backup(d.c_str(), 0), 0);
    EXPECT_EQ(listing(tmp.path()), std::set<std::string>{"d"});
    EXPECT_EQ(listing(d), std::set<std::string>{"old"});
    // A new directory is simply made.
    EXPECT_EQ(Ymkdir_backup((tmp / "e").c_str(), 1), 0);
    EXPECT_TRUE(listing(tmp / "e").empty());
    // Ymkdir on the existing e returns -1, which shows e really was made.
    EXPECT_EQ(Ymkdir((tmp / "e").c_str()), -1);
}

// An 1100-character separator makes the backup name too long: -1, a "too long" message, and d
// stays with no backup beside it.
TEST(Ymkdir_backup, OverlongBackupNameIsRefused)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    std::string sep(1100, '+');
    ostest::EnvGuard env("QVVERSIONCHAR", sep.c_str());
    std::string d = tmp / "d";
    ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Ymkdir_backup(d.c_str(), 1), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("too long"));
    EXPECT_EQ(listing(tmp.path()), std::set<std::string>{"d"});
}

// ------------------------------------------------------ environment, process

TEST(Ysetenv, PutsCopyIntoEnvironmentAndRefusesOverlongEntries)
{
    ostest::EnvGuard guard("DAVA_OS_TEST_VAR", nullptr);
    std::string value = "one two";
    EXPECT_EQ(Ysetenv("DAVA_OS_TEST_VAR", value.c_str()), 0);
    value = "changed";  // the environment holds a copy
    ASSERT_NE(Ygetenv("DAVA_OS_TEST_VAR"), nullptr);
    EXPECT_STREQ(Ygetenv("DAVA_OS_TEST_VAR"), "one two");
    EXPECT_EQ(Ygetenv("DAVA_OS_TEST_UNSET_VAR"), nullptr);

    // Name, "=" and value together take exactly 1023 characters: the name with its "=" is 17, so
    // the value gets 1006. One more character is refused with -1 and a "too long" message, and the
    // earlier value stays.
    std::string fits(1023 - strlen("DAVA_OS_TEST_VAR="), 'v');
    EXPECT_EQ(Ysetenv("DAVA_OS_TEST_VAR", fits.c_str()), 0);
    EXPECT_EQ(std::string(Ygetenv("DAVA_OS_TEST_VAR")), fits);

    testing::internal::CaptureStderr();
    EXPECT_EQ(Ysetenv("DAVA_OS_TEST_VAR", (fits + "v").c_str()), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("too long"));
    EXPECT_EQ(std::string(Ygetenv("DAVA_OS_TEST_VAR")), fits);
}

TEST(Process, IdentityExistenceAndKill)
{
    EXPECT_EQ(Ygetpid(), static_cast<int>(getpid()));
    EXPECT_EQ(Ygetppid(), 0);
    EXPECT_EQ(YprocessExists(Ygetpid()), 1);

    // The child waits in pause() until a signal ends it, so it stays alive for the existence
    // check.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    EXPECT_EQ(YprocessExists(child), 1);
    // YprocessKill returns 1 once the signal is sent, and waitpid confirms the child died of
    // SIGKILL.
    EXPECT_EQ(YprocessKill(child), 1);
    int status = 0;
    // Reaping comes before the next existence check, since an unreaped child still holds its pid.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Reaped: no process has that pid any more.
    EXPECT_EQ(YprocessExists(child), 0);
    EXPECT_EQ(YprocessKill(child), 0);
    // Pids that address groups of processes are never signalled.
    EXPECT_EQ(YprocessExists(0), 0);
    EXPECT_EQ(YprocessKill(0), 0);
    EXPECT_EQ(YprocessKill(-1), 0);
}

TEST(Process, WorkingDirectory)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    // Holds the starting directory so it can be restored at the end.
    char old[8192];
    ASSERT_EQ(Ygetwd(old, sizeof old), old);
    ASSERT_EQ(Ychdir(tmp.path().c_str()), 0);
    char now[8192];
    EXPECT_EQ(Ygetwd(now, sizeof now), now);
    EXPECT_EQ(std::string(now), tmp.path());
    // Four bytes cannot hold the temporary path, so Ygetwd returns null instead of a cut-short
    // name.
    char tiny[4];
    EXPECT_EQ(Ygetwd(tiny, sizeof tiny), nullptr);
    EXPECT_EQ(Ychdir((tmp / "missing").c_str()), -1);
    // Restores the starting directory so the change does not outlast this test.
    ASSERT_EQ(Ychdir(old), 0);
}

// Ygetrlimit reports the soft and hard limits as long, matching getrlimit; Ysetrlimit sets them
// and returns 0.
TEST(Process, ResourceLimitsRoundTrip)
{
    long soft = -2, hard = -2;
    ASSERT_EQ(Ygetrlimit(RLIMIT_NOFILE, &soft, &hard), 0);
    struct rlimit rl;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
    EXPECT_EQ(soft, static_cast<long>(rl.rlim_cur));
    EXPECT_EQ(hard, static_cast<long>(rl.rlim_max));
    // Lowers the soft limit by one only when it is above 64, e.g. 1024 becomes 1023; at 64 or less
    // the same value is set again.
    long lower = soft > 64 ? soft - 1 : soft;
    EXPECT_EQ(Ysetrlimit(RLIMIT_NOFILE, lower, hard), 0);
    long s2 = 0, h2 = 0;
    Ygetrlimit(RLIMIT_NOFILE, &s2, &h2);
    EXPECT_EQ(s2, lower);
    // Puts the original soft limit back.
    EXPECT_EQ(Ysetrlimit(RLIMIT_NOFILE, soft, hard), 0);
    // An unknown resource number gives -1.
    EXPECT_EQ(Ygetrlimit(9999, &soft, &hard), -1);
}

// ---------------------------------------------------- user, host, machine

TEST(Identity, LoginGroupHome)
{
    // The expected values come straight from the password and group entries of the effective ids.
    struct passwd *pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    std::string login = pw->pw_name;
    std::string home = pw->pw_dir;
    EXPECT_EQ(std::string(Ygetlogin()), login);
    struct group *gr = getgrgid(getegid());
    ASSERT_NE(gr, nullptr);
    EXPECT_EQ(std::string(Ygetgroup()), std::string(gr->gr_name));
    ASSERT_NE(Ygethomedir(login.c_str()), nullptr);
    EXPECT_EQ(std::string(Ygethomedir(login.c_str())), home);
    // An unknown user and a null name both give null.
    EXPECT_EQ(Ygethomedir("no-such-user-dava-os"), nullptr);
    EXPECT_EQ(Ygethomedir(nullptr), nullptr);
}

TEST(IdentityDeathTest, LoginUnknownWithoutPasswordEntryOrTerminal)
{
    // Only root can take on a user id that has no password entry.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to take a user id without a password entry";
    // Counts up from 54321 to the first uid with no password entry.
    uid_t uid = 54321;
    while (getpwuid(uid)) ++uid;
    // In the child, setsid drops the controlling terminal, stdin becomes /dev/null, then group and
    // user switch to the unlisted id (exit 3 if that fails); with neither a password entry nor a
    // terminal, Ygetlogin must answer "unknown".
    EXPECT_EXIT(
        {
            setsid();  // no controlling terminal
            int fd = open("/dev/null", O_RDONLY);
            dup2(fd, 0);
            if (setgid(uid) != 0 || setuid(uid) != 0) _exit(3);
            const char *name = Ygetlogin();
            fprintf(stderr, "login=%s\n", name);
            _exit(strcmp(name, "unknown") == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "login=unknown");
}

TEST(Identity, HostAndMachine)
{
    char host[256] = {0};
    // Passing one byte less than the buffer keeps the zeroed last byte as a terminator even if
    // gethostname truncates.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    char *h = Yhostname();
    EXPECT_STREQ(h, host);
    EXPECT_EQ(Yhostname(), h);  // one static buffer

    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    // Ymachine_type keeps at most the first 31 characters of uname's machine field.
    EXPECT_EQ(std::string(Ymachine_type()), std::string(u.machine).substr(0, 31));

    // Names under ".invalid" are reserved never to resolve, so this lookup must give null.
    EXPECT_EQ(Ygethostbyname("no-such-host.invalid"), nullptr);
    char *local = Ygethostbyname("localhost");
    ASSERT_NE(local, nullptr);
    // localhost resolves to some non-empty text.
    EXPECT_STRNE(local, "");
}

// ------------------------------------------------------------------ time

TEST(Time, HumanDate)
{
    // A time of 0 reads as "never" in both the short and the long form.
    EXPECT_STREQ(Ytime_human_date(0, 0), "never");
    EXPECT_STREQ(Ytime_human_date(0, 1), "never");

    // Noon local time, with tm_isdst -1 letting mktime settle daylight saving, keeps the date
    // clear of any zone shift.
    struct tm tm = {};
    tm.tm_year = 121;  // 2021
    tm.tm_mon = 2;     // March
    tm.tm_mday = 2;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    // Short form: day padded to two places, month abbreviation, four-digit year, so 2 March 2021
    // reads " 2-Mar-2021".
    EXPECT_STREQ(Ytime_human_date(t, 0), " 2-Mar-2021");
    std::string full = ctime(&t);
    // The long form is ctime's text without its trailing newline, i.e. its first 24 characters.
    EXPECT_EQ(std::string(Ytime_human_date(t, 1)), full.substr(0, 24));

    tm = {};
    tm.tm_year = 99;
    tm.tm_mon = 11;
    tm.tm_mday = 24;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    t = mktime(&tm);
    // Two-digit days fill the padding: 24 December 1999 reads "24-Dec-1999".
    EXPECT_STREQ(Ytime_human_date(t, 0), "24-Dec-1999");
}

TEST(Time, InfoAndCurrentTime)
{
    // 29 February 2004, a leap day, at 23:58:07 local time.
    struct tm tm = {};
    tm.tm_year = 104;
    tm.tm_mon = 1;
    tm.tm_mday = 29;
    tm.tm_hour = 23;
    tm.tm_min = 58;
    tm.tm_sec = 7;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    Ytime_rec rec;
    ASSERT_EQ(Ytime_info(t, &rec), 0);
    // Ytime_rec holds the full year and a month counted from 1, where struct tm holds years since
    // 1900 and months from 0.
    EXPECT_EQ(rec.year, 2004);
    EXPECT_EQ(rec.month, 2);
    EXPECT_EQ(rec.day, 29);
    EXPECT_EQ(rec.hour, 23);
    EXPECT_EQ(rec.min, 58);
    EXPECT_EQ(rec.sec, 7);
    // A null record gives 1 rather than 0.
    EXPECT_EQ(Ytime_info(t, nullptr), 1);

    time_t before = time(nullptr);
    time_t now = 0;
    // YcurTime stores the current time through its argument and returns the 24-character ctime
    // text without the newline; the stored time is checked against one taken just before, allowing
    // two seconds.
    std::string text = YcurTime(&now);
    EXPECT_GE(now, before);
    EXPECT_LE(now, before + 2);
    EXPECT_EQ(text.size(), 24u);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text, std::string(ctime(&now)).substr(0, 24));
    // A null argument is accepted and still yields the text.
    EXPECT_EQ(strlen(YcurTime(nullptr)), 24u);
}

TEST(Timer, ElapsedMilliseconds)
{
    // A timer of all zeros counts as never started and reports 0 elapsed milliseconds.
    Ytimer never = {0, 0};
    EXPECT_EQ(Ytimer_elapsed(&never), 0);
    Ytimer t;
    Ytimer_start(&t);
    // Ytimer_start records whole seconds in sec and the remainder as milliseconds 0 to 999.
    EXPECT_NE(t.sec, 0);
    EXPECT_GE(t.msec, 0);
    EXPECT_LT(t.msec, 1000);
    struct timespec ts = {0, 120 * 1000 * 1000};
    nanosleep(&ts, nullptr);
    int ms = Ytimer_elapsed(&t);
    // After sleeping 120 ms the floor of 110 leaves room for millisecond rounding, and 5000 bounds
    // a stalled machine.
    EXPECT_GE(ms, 110);
    EXPECT_LT(ms, 5000);
}
