// Process execution: the command splitter, piped starts in every
// redirection, free-running and detached children, process replacement and
// the converted wait status.
#include "Dava/exec.h"

#include "os_tmpdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <sstream>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using ostest::TempDir;
using testing::HasSubstr;

namespace {

// Copies the null-terminated vector into strings and frees it, so each case can compare plain
// vectors and nothing stays allocated.
std::vector<std::string> split(const std::string &command)
{
    char **v = Yexec_build_arg_vector(command.c_str());
    std::vector<std::string> out;
    for (char **a = v; *a; ++a) out.push_back(*a);
    Yexec_free_arg_vector(v);
    return out;
}

int count_of(const std::string &text, const std::string &needle)
{
    int n = 0;
    // The search restarts at p + 1, so overlapping matches are counted too; the tests use this
    // count to require that a message appears an exact number of times.
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

std::string read_all(FILE *f)
{
    std::string s;
    char buf[1024];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

// Waits for a child, returning the converted status (or -1000 on error).
int reap(int pid)
{
    int s = -1000;
    // Any pid other than the one asked for becomes -1000, so a failed wait cannot pass as exit
    // status 0.
    if (Ywaitpid(pid, &s, 0) != pid) return -1000;
    return s;
}

// Polls a child until its state changes, for at most five seconds.
int poll_until_changed(int pid, int *status)
{
    for (int i = 0; i < 500; ++i) {
        // A last argument of 1 makes the call poll and return 0 while the child is unchanged. The
        // loop returns the first nonzero result, either the pid or -1, after 500 tries of 10 ms
        // each.
        int r = Ywaitpid(pid, status, 1);
        if (r != 0) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

}  // namespace

// -------------------------------------------------------------- splitting

TEST(Yexec_build_arg_vector, SplitsByTheRules)
{
    // Traced from the rows: a tab or newline inside a word is dropped without a message. After a
    // space it separates words and is reported once. Inside single quotes both are dropped
    // silently. A single quote only opens quoting at the start of a word and closes the word where
    // it ends. Double quotes and backslashes are ordinary characters, and an unclosed quote runs
    // to the end of the command.
    struct {
        std::string command;
        std::vector<std::string> args;
        int newline_msgs, tab_msgs;
    } cases[] = {
        {"ls -l  'My Documents'", {"ls", "-l", "My Documents"}, 0, 0},
        {"  cat  file ", {"cat", "file"}, 0, 0},
        {"echo 'a b' c", {"echo", "a b", "c"}, 0, 0},
        {"echo 'a b", {"echo", "a b"}, 0, 0},
        {"don't", {"don't"}, 0, 0},
        {"a\tb c", {"ab", "c"}, 0, 0},
        {"a \tb", {"a", "b"}, 0, 1},
        {"a \nb", {"a", "b"}, 1, 0},
        {"a\nb c", {"ab", "c"}, 0, 0},
        {"'x\ty\nz w'", {"xyz w"}, 0, 0},
        {"say \"two words\" back\\slash", {"say", "\"two", "words\"", "back\\slash"}, 0, 0},
        {"a '' b", {"a"}, 0, 0},  // an empty argument ends the vector
        {"", {}, 0, 0},
        {"   \t ", {}, 0, 0},
        {"'q'after next", {"q", "after", "next"}, 0, 0},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        std::vector<std::string> got = split(c.command);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, c.args) << "command: " << c.command;
        EXPECT_EQ(count_of(err, "newlines should not occur in commands.\n"), c.newline_msgs) << c.command;
        EXPECT_EQ(count_of(err, "tabs should not occur in commands.\n"), c.tab_msgs) << c.command;
    }
    // A null command still gives a vector, with no entries, so it can be freed the same way as any
    // other.
    char **v = Yexec_build_arg_vector(nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[0], nullptr);
    Yexec_free_arg_vector(v);
}

TEST(Yexec_build_arg_vector, OverlongArgumentIsCutNotOverrun)
{
    // The 3000-character word comes back as 1023 characters with a message containing "cut". The
    // remainder is dropped rather than becoming an extra argument, which is why exactly three
    // entries remain and the third is "y".
    std::string arg(3000, 'a');
    testing::internal::CaptureStderr();
    std::vector<std::string> got = split("x " + arg + " y");
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], std::string(1023, 'a'));
    EXPECT_EQ(got[2], "y");
    EXPECT_THAT(err, HasSubstr("cut"));
}

// ----------------------------------------------------------- piped start

TEST(Yexec_pipe, RedirectionTable)
{
    // The shell writes one line to each stream. The flags choose which of them go into the
    // returned pipe. With both flags set, the lines arrive in the order the shell wrote them, and
    // with no flags the stream reads empty.
    const std::string cmd = "sh -c 'echo out; echo err >&2'";
    struct {
        int flags;
        std::string expected;
    } cases[] = {
        {YEXEC_STDOUT, "out\n"},
        {YEXEC_STDERR, "err\n"},
        {YEXEC_STDOUT | YEXEC_STDERR, "out\nerr\n"},
        {0, ""},
    };
    for (const auto &c : cases) {
        int pid = -1;
        // Capturing starts before the child is started, so the child inherits the captured
        // descriptors; whatever is not piped must then show up in the caller's own output.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        FILE *f = Yexec_pipe(cmd.c_str(), c.flags, &pid);
        std::string got = f ? read_all(f) : "<null>";
        if (f) fclose(f);
        // The pipe is read to its end and closed before the wait, so the child cannot block on a
        // full pipe while it is being waited for.
        int status = reap(pid);
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, c.expected) << "flags " << c.flags;
        EXPECT_EQ(status, 0) << "flags " << c.flags;
        // What is not piped goes to the caller's own streams.
        EXPECT_EQ(out, (c.flags & YEXEC_STDOUT) ? "" : "out\n") << "flags " << c.flags;
        EXPECT_EQ(err, (c.flags & YEXEC_STDERR) ? "" : "err\n") << "flags " << c.flags;
    }
}

TEST(Yexec_pipe, InputStreamFeedsChild)
{
    char **argv = Yexec_build_arg_vector("tr a-z A-Z");
    int pid = -1;
    FILE *in = nullptr;
    // With YEXEC_STDIN, the last argument receives a stream that is written to the child's
    // standard input.
    FILE *out = _Yexec_pipe(argv, YEXEC_STDOUT | YEXEC_STDIN, &pid, &in);
    Yexec_free_arg_vector(argv);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    fputs("hello pipes\n", in);
    fclose(in);  // end of input
    EXPECT_EQ(read_all(out), "HELLO PIPES\n");
    fclose(out);
    EXPECT_EQ(reap(pid), 0);
}

TEST(Yexec_pipe, InputPipeWithoutStdinFlagLeavesStdinAlone)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    // The child reads its standard input, which is this file, not the pipe.
    ostest::write_file(tmp / "input", "from the file\n");
    // Descriptor 0 is switched to the file only while the child starts, then restored. Without the
    // STDIN flag the child keeps that file as its input, yet an input stream is still returned and
    // must be closed.
    int saved = dup(0);
    int fd = open((tmp / "input").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    dup2(fd, 0);
    close(fd);
    char **argv = Yexec_build_arg_vector("cat");
    int pid = -1;
    FILE *in = nullptr;
    FILE *out = _Yexec_pipe(argv, YEXEC_STDOUT, &pid, &in);
    Yexec_free_arg_vector(argv);
    dup2(saved, 0);
    close(saved);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    fclose(in);
    EXPECT_EQ(read_all(out), "from the file\n");
    fclose(out);
    EXPECT_EQ(reap(pid), 0);
}

TEST(Yexec_pipe, ProgramThatCannotStartReportsInChild)
{
    int pid = -1;
    // The failure to start is handled in the child: the stream still opens, the program name and
    // the ENOENT text arrive through the pipe, and the child exits with status 1.
    FILE *f = Yexec_pipe("no-such-program-dava-os arg", YEXEC_STDOUT | YEXEC_STDERR, &pid);
    ASSERT_NE(f, nullptr);
    std::string got = read_all(f);
    fclose(f);
    EXPECT_THAT(got, HasSubstr("no-such-program-dava-os"));
    EXPECT_THAT(got, HasSubstr(strerror(ENOENT)));
    EXPECT_EQ(reap(pid), 1);
}

TEST(Yexec_pipe, OverlongCommandIsRefused)
{
    // Both entry points refuse an 1100-character command, and each prints one "refused" message.
    // The pid stays at its preset -1, so refusal does not write it.
    std::string cmd = "echo " + std::string(1100, 'x');
    int pid = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Yexec_pipe(cmd.c_str(), YEXEC_STDOUT, &pid), nullptr);
    EXPECT_EQ(Yexec(cmd.c_str(), 0), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "refused"), 2);
    EXPECT_EQ(pid, -1);
}

TEST(Yexec_pipe, CallerPipeEndsDoNotLeakIntoLaterChildren)
{
    // The first child waits for end of input; a second child started while
    // the first input stream is open must not hold that stream's pipe.
    char **argv = Yexec_build_arg_vector("cat");
    int pid1 = -1, pid2 = -1;
    FILE *in = nullptr;
    FILE *out1 = _Yexec_pipe(argv, YEXEC_STDOUT | YEXEC_STDIN, &pid1, &in);
    Yexec_free_arg_vector(argv);
    ASSERT_NE(out1, nullptr);
    // The second child starts while the first child's input stream is still open. If it inherited
    // that write end, cat would see no end of input until sleep ended, and the two-second bound
    // catches that.
    FILE *out2 = Yexec_pipe("sleep 3", YEXEC_STDOUT, &pid2);
    ASSERT_NE(out2, nullptr);
    fputs("x\n", in);
    fclose(in);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read_all(out1), "x\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    fclose(out1);
    EXPECT_EQ(reap(pid1), 0);
    kill(pid2, SIGKILL);
    fclose(out2);
    // A child killed by a signal reports the signal number as its converted status.
    EXPECT_EQ(reap(pid2), SIGKILL);
}

// ------------------------------------------------------ free-running start

TEST(Yexec, FreeRunningChildAndWait)
{
    // The converted status of a normal exit is the plain exit code.
    int pid = Yexec("sh -c 'exit 5'", 0);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(reap(pid), 5);

    pid = Yexec("sh -c 'exit 4'", 0);
    ASSERT_GT(pid, 0);
    int s = -1;
    EXPECT_EQ(Ywait(&s), pid);
    EXPECT_EQ(s, 4);
    // Ywait collects whichever child ends; with no children left it returns -1, so this check
    // depends on the test leaving no other child unreaped.
    EXPECT_EQ(Ywait(&s), -1);  // no children left

    testing::internal::CaptureStderr();
    // A missing program still gives a positive pid; the failure appears as exit status 1 and a
    // message on standard error.
    pid = Yexec("no-such-program-dava-os", 0);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(reap(pid), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("no-such-program-dava-os"));
}

TEST(Yexec, DetachedChildHasNullStreamsOwnGroupAndMask)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    // A descriptor without close-on-exec that the detached child must not inherit.
    int leak = open(tmp.path().c_str(), O_RDONLY);
    ASSERT_GE(leak, 0);
    int pid = Yexec("sleep 30", YEXEC_DETACH);
    close(leak);
    ASSERT_GT(pid, 0);
    std::string proc = "/proc/" + std::to_string(pid);
    // Wait until the child runs the program, so that /proc shows its state.
    for (int i = 0; i < 500 && ostest::read_file(proc + "/comm") != "sleep\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(ostest::read_file(proc + "/comm"), "sleep\n");

    std::vector<std::string> fds;
    if (DIR *d = opendir((proc + "/fd").c_str())) {
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] != '.') fds.push_back(e->d_name);
        closedir(d);
    }
    std::sort(fds.begin(), fds.end());
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
    for (const char *fd : {"0", "1", "2"}) {
        char target[256] = {0};
        ASSERT_GT(readlink((proc + "/fd/" + fd).c_str(), target, sizeof target - 1), 0);
        EXPECT_STREQ(target, "/dev/null") << "descriptor " << fd;
    }
    // Standard output is the read-only null device: writes to it fail.
    std::string fdinfo = ostest::read_file(proc + "/fdinfo/1");
    size_t at = fdinfo.find("flags:\t");
    ASSERT_NE(at, std::string::npos);
    // The flags field in fdinfo is written in octal, hence base 8 here.
    long flags = strtol(fdinfo.c_str() + at + 7, nullptr, 8);
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);

    EXPECT_THAT(ostest::read_file(proc + "/status"), HasSubstr("Umask:\t0027"));
    // Field 5 of the stat line is the process group: a group of its own.
    std::string stat = ostest::read_file(proc + "/stat");
    // The command name in the stat line is in parentheses and may contain spaces, so parsing
    // begins after the last ')' and skips it and the following space.
    std::string rest = stat.substr(stat.rfind(')') + 2);  // state ppid pgrp ...
    std::istringstream fields(rest);
    std::string state, ppid, pgrp;
    fields >> state >> ppid >> pgrp;
    EXPECT_EQ(pgrp, std::to_string(pid));
    // Even in its own process group, the detached child stays this process's child, so it can be
    // killed and reaped here.
    EXPECT_EQ(ppid, std::to_string(getpid()));  // still our child until collected

    kill(pid, SIGKILL);
    EXPECT_EQ(reap(pid), SIGKILL);
}

// -------------------------------------------------------- process replacement

TEST(Yexecp, MissingProgramReturnsAfterOneReport)
{
    testing::internal::CaptureStderr();
    // Without YEXEC_ABORT, a failed replacement returns to the caller after exactly one report.
    Yexecp("no-such-program-dava-os -x", 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "no-such-program-dava-os"), 1);
    EXPECT_THAT(err, HasSubstr(strerror(ENOENT)));
}

TEST(YexecpDeathTest, ReplacesTheProcess)
{
    // On success the process is replaced, so _exit(99) never runs; the exit code 7 and the text
    // "replaced" come from the shell. With YEXEC_ABORT, a failure ends the process with code 1
    // instead of returning.
    EXPECT_EXIT(
        {
            Yexecp("sh -c 'echo replaced >&2; exit 7'", 0);
            _exit(99);
        },
        testing::ExitedWithCode(7), "replaced");
    EXPECT_EXIT(Yexecp("no-such-program-dava-os", YEXEC_ABORT), testing::ExitedWithCode(1),
                "no-such-program-dava-os");
}

// ------------------------------------------------------------------ waiting

TEST(Ywaitpid, PollsRunningStoppedKilledAndExitedChildren)
{
    int pid = Yexec("sleep 30", 0);
    ASSERT_GT(pid, 0);
    int s = -1;
    // Polling a running child gives 0. Stopping it is reported once as SIGSTOP, and killing it as
    // SIGKILL.
    EXPECT_EQ(Ywaitpid(pid, &s, 1), 0);  // running

    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    EXPECT_EQ(poll_until_changed(pid, &s), pid);
    EXPECT_EQ(s, SIGSTOP);

    ASSERT_EQ(kill(pid, SIGKILL), 0);
    EXPECT_EQ(poll_until_changed(pid, &s), pid);
    EXPECT_EQ(s, SIGKILL);

    pid = Yexec("sh -c 'exit 3'", 0);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(poll_until_changed(pid, &s), pid);
    EXPECT_EQ(s, 3);

    pid = Yexec("true", 0);
    ASSERT_GT(pid, 0);
    // A null status location is accepted. Once the child is collected, a second poll of the same
    // pid gives -1.
    EXPECT_EQ(Ywaitpid(pid, nullptr, 0), pid);  // null status location
    EXPECT_EQ(Ywaitpid(pid, &s, 1), -1);      // already collected
}

TEST(QVnum_fds, CappedAndStable)
{
    int n = QVnum_fds();
    int table = getdtablesize();
    // The count is the descriptor table size capped at 1024, and repeated calls return the same
    // value.
    EXPECT_EQ(n, table > 1024 ? 1024 : table);
    EXPECT_EQ(QVnum_fds(), n);
}
