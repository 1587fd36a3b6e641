// Program frame: identity and banner, the closing summary and exit status of
// Yprogram_exit, the exit function, the fatal-signal report, user interrupts,
// the core-dump question and Ysignal.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "Dava/cleanup.h"
#include "Dava/message.h"
#include "Dava/program.h"

namespace {

// Death-test children write their standard output into standard error, which
// is what the death-test assertions see.
void merge_stdout() { dup2(2, 1); }

// Runs in a death-test child. It names the program and clears the error count the child inherited.
// It then emits the requested error and warning lines under tag "t" and leaves through
// Yprogram_exit, so its summary and exit code can be matched.
void exit_after(int errors, int warnings, int status, const char *name) {
    merge_stdout();
    Yprogram_setName(name);
    // Without this reset, errors counted earlier in the parent process would show up in the
    // child's summary.
    Ymessage_error_reset();
    for (int i = 0; i < errors; i++) Ymessage_print(YMSG_ERROR, "t", "e\n");
    for (int i = 0; i < warnings; i++) Ymessage_print(YMSG_WARNING, "t", "w\n");
    Yprogram_exit(status);
}

// The warning counter cannot be reset, so nothing in this process counts
// warnings outside of death-test children.
TEST(ProgramExitDeathTest, SummaryLineAndStatus) {
    // Matches any number of the message lines that exit_after prints before the summary, so each
    // case's pattern only has to pin down the summary itself.
    const std::string errs = "(ERROR\\[t\\]:e\n)*(WARNING\\[t\\]:w\n)*";
    // Each case gives the messages to emit, the status passed in, the expected exit code and the
    // regex tail of the summary. Two errors with status 0 exit with 1. A nonzero status with no
    // errors counts as one error and becomes the exit code. YEXIT_KEEP_STATUS keeps the low status
    // bits as the code even with errors. An empty name adds a warning of its own and is reported
    // as "abnormally".
    struct {
        int errors, warnings, status;
        const char *name;
        int code;
        std::string summary;
    } cases[] = {
        {2, 1, 0, "prog", 1, "\nprog terminated abnormally with 2 error\\[s\\] and 1 warning\\[s\\]\n\n$"},
        {0, 0, 3, "prog", 3, "\nprog terminated abnormally with 1 error\\[s\\] and 0 warning\\[s\\]\n\n$"},
        {2, 0, YEXIT_KEEP_STATUS, "prog", 0, "\nprog terminated abnormally with 2 error\\[s\\] and 0 warning\\[s\\]\n\n$"},
        {0, 0, YEXIT_KEEP_STATUS | 4, "prog", 4, "\nprog terminated abnormally with 1 error\\[s\\]"},
        {0, 0, 0, "prog", 0, "\nprog terminated normally with no errors and 0 warning\\[s\\]\n\n$"},
        {0, 2, 0, "prog", 0, "\nprog terminated normally with no errors and 2 warning\\[s\\]\n\n$"},
        {0, 0, 0, "", 0,
         "WARNING\\[Yprogram_exit\\]:Unable to get program name\\.  Probably initProgram not used\\.\n"
         "Program terminated abnormally with 0 error\\[s\\] and 1 warning\\[s\\]\n\n$"},
        {1, 0, 0, "", 1, "WARNING\\[Yprogram_exit\\]:Unable[^\n]*\nProgram terminated abnormally with 1 error\\[s\\] and 1 warning\\[s\\]\n\n$"},
    };
    for (auto &c : cases) {
        // The "^" anchor allows nothing but the message lines before the summary.
        EXPECT_EXIT(exit_after(c.errors, c.warnings, c.status, c.name), testing::ExitedWithCode(c.code),
                    "^" + errs + c.summary)
            << c.errors << " errors, status " << c.status;
    }
}

// Registered as an exit function that calls Yprogram_exit again. The expectation shows it receives
// the computed code (1 for one error) before any summary is printed. The nested call then ends the
// process with 5 and prints no summary.
void report_then_exit_again(int code) {
    fprintf(stderr, "exit function got %d\n", code);
    Yprogram_exit(5);
}

// Returns normally, so the summary follows its line, as the second expectation below checks.
void report_code(int code) { fprintf(stderr, "exit function got %d\n", code); }

TEST(ProgramExitDeathTest, ExitFunction) {
    // Registered before each EXPECT_EXIT so that the child running exit_after has it.
    Yprogram_exitFunction(report_then_exit_again);
    EXPECT_EXIT(exit_after(1, 0, 0, "prog"), testing::ExitedWithCode(5), "^ERROR\\[t\\]:e\nexit function got 1\n$");
    Yprogram_exitFunction(report_code);
    EXPECT_EXIT(exit_after(0, 0, 0, "prog"), testing::ExitedWithCode(0),
                "^exit function got 0\n\nprog terminated normally");
    // A null function clears the registration; the output then starts straight with the summary.
    Yprogram_exitFunction(nullptr);
    EXPECT_EXIT(exit_after(0, 0, 0, "prog"), testing::ExitedWithCode(0), "^\nprog terminated normally");
}

// The installer's arrangement: the terminal function as a verbose-only type.
void exit_at_level(int level, int errors) {
    // With output going through this function, the message mode alone decides whether the summary
    // appears.
    Ymessage_func(Ymessage_stdout_msg, YMSG_FUNC_VERBOSE, nullptr, YMSG_OPT_MEMORY | YMSG_OPT_FLUSH);
    Ymessage_mode(level);
    exit_after(errors, 0, 0, "prog");
}

TEST(ProgramExitDeathTest, SummaryLevel) {
    // QUIET, and NORMAL with YMSG_MODE_STDOUT, print nothing at all. Plain NORMAL prints the
    // summary. SILENT still prints the error and the summary once an error was counted.
    EXPECT_EXIT(exit_at_level(YMSG_MODE_QUIET, 0), testing::ExitedWithCode(0), "^$");
    EXPECT_EXIT(exit_at_level(YMSG_MODE_NORMAL | YMSG_MODE_STDOUT, 0), testing::ExitedWithCode(0), "^$");
    EXPECT_EXIT(exit_at_level(YMSG_MODE_NORMAL, 0), testing::ExitedWithCode(0), "^\nprog terminated normally");
    EXPECT_EXIT(exit_at_level(YMSG_MODE_SILENT, 1), testing::ExitedWithCode(1),
                "^ERROR\\[t\\]:e\n\nprog terminated abnormally");
}

// The exit function asks for status 9 from inside Yprogram_exit(0). The empty output and code 9
// show that the inner call exits at once, with no summary from either call.
TEST(ProgramExitDeathTest, SecondCallExitsAtOnce) {
    EXPECT_EXIT(
        {
            merge_stdout();
            Yprogram_exitFunction([](int) { Yprogram_exit(9); });
            Yprogram_exit(0);
        },
        testing::ExitedWithCode(9), "^$");
}

// Header of the report printed on a fatal signal. The signal's strsignal text follows the last
// tag, then whatever the cleanup function prints.
const char kCrashReport[] =
    "^\nERROR\\[Ycleanup\\]:System has detected an error in program:prog!\n"
    "The program's process id=[0-9]+\\.\n"
    "Please contact user support\\.\n\n"
    "ERROR\\[cleanup handler\\]:";

// Cleanup function handed to Ycleanup_init; its line shows whether cleanup ran and where in the
// output.
void announce_cleanup() { fputs("cleanup function ran\n", stderr); }

// Child body for the signal tests: installs the handlers with the given core mode and raises sig.
// Reaching "survived" with code 3 would mean the handler returned, which no expectation accepts.
void crash(int sig, int core_mode) {
    merge_stdout();
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none); // never leave a core file behind
    Yprogram_setName("prog");
    Ycleanup_init("./prog", announce_cleanup, core_mode);
    raise(sig);
    fputs("survived\n", stderr);
    exit(3);
}

TEST(CleanupDeathTest, FatalSignalReport) {
    // Hang-up and terminate get the same report and exit code 1 as the fault signals.
    for (int sig : {SIGSEGV, SIGHUP, SIGTERM, SIGFPE, SIGBUS, SIGILL, SIGSYS}) {
        EXPECT_EXIT(crash(sig, YCLEANUP_CORE_NEVER), testing::ExitedWithCode(1),
                    std::string(kCrashReport) + strsignal(sig) + "\ncleanup function ran\n$")
            << strsignal(sig);
    }
    // Only the end of the output is checked: the cleanup still runs and the exit code is 1.
    EXPECT_EXIT(crash(SIGSEGV, 5), testing::ExitedWithCode(1), "cleanup function ran\n$") << "unknown mode acts as 0";
}

// Feeds answer to the core-dump question through standard input before crashing; exit code 4 marks
// a failed pipe setup.
void crash_with_answer(const char *answer) {
    int fds[2];
    if (pipe(fds) != 0) exit(4);
    if (write(fds[1], answer, strlen(answer)) < 0) exit(4);
    // Closing the write end lets a read after the answer see end of file. With it open in this
    // same process, the empty answer would leave the read blocked.
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
    crash(SIGSEGV, YCLEANUP_CORE_ASK);
}

// A blank answer or "no" exits with code 1 after the prompt. "  Yes please" and "y" without a
// newline both end in SIGABRT after the dump message, so leading blanks are passed over and either
// case of y counts. CORE_ALWAYS dumps without asking.
TEST(CleanupDeathTest, CoreDumpQuestion) {
    const char prompt[] = "cleanup function ran\nEnter y for core dump\\.  Default no dump\n";
    const char dump[] = "Generating core dump for user traceback\\.\\.\\.\nUse dbx to find where program core dumped\\.\\.\\.\n\n$";
    EXPECT_EXIT(crash_with_answer("no\n"), testing::ExitedWithCode(1), std::string(prompt) + "$");
    EXPECT_EXIT(crash_with_answer(""), testing::ExitedWithCode(1), std::string(prompt) + "$");
    EXPECT_EXIT(crash_with_answer("  Yes please\n"), testing::KilledBySignal(SIGABRT), std::string(prompt) + dump);
    // This pattern has no "^", so only the dump message at the end is checked.
    EXPECT_EXIT(crash_with_answer("y"), testing::KilledBySignal(SIGABRT), dump);
    EXPECT_EXIT(crash(SIGSEGV, YCLEANUP_CORE_ALWAYS), testing::KilledBySignal(SIGABRT),
                std::string("cleanup function ran\n") + dump);
}

// Set in the child before the signal is raised; interrupt_function hands it back as its answer.
int answer_to_interrupt = 0;
// Prints the value the handler passes in, which is 75 in every case below, and returns the preset
// answer.
int interrupt_function(int value) {
    fprintf(stderr, "asked %d\n", value);
    return answer_to_interrupt;
}

// Child body for interrupts: the function goes in through Ycleanup_graphics and sig is raised.
// Printing "continued" with code 4 means the handler returned and the program carried on.
void interrupt(int sig, int answer, YinterruptFunc function) {
    merge_stdout();
    answer_to_interrupt = answer;
    Yprogram_setName("prog");
    Ycleanup_init("./prog", announce_cleanup, YCLEANUP_CORE_NEVER);
    Ycleanup_graphics(function);
    raise(sig);
    fputs("continued\n", stderr);
    exit(4);
}

TEST(CleanupDeathTest, UserInterrupts) {
    const std::string stopped = "\nProgram prog has been terminated by the user\\.\n\n$";
    // Answer 76 resumes the program, and 77 stops it with exit code 77. Other answers (0, 78) and
    // a null function stop it with code 1, and SIGQUIT is handled like SIGINT. The anchored
    // patterns leave no room for the cleanup line, so a user stop does not run announce_cleanup.
    struct {
        int sig, answer;
        YinterruptFunc function;
        int code;
        std::string output;
    } cases[] = {
        {SIGINT, 76, interrupt_function, 4, "^asked 75\ncontinued\n$"},
        {SIGINT, 77, interrupt_function, 77, "^asked 75\n" + stopped},
        {SIGQUIT, 0, interrupt_function, 1, "^asked 75\n" + stopped},
        {SIGINT, 78, interrupt_function, 1, "^asked 75\n" + stopped},
        {SIGINT, 0, nullptr, 1, "^" + stopped},
    };
    for (auto &c : cases) {
        EXPECT_EXIT(interrupt(c.sig, c.answer, c.function), testing::ExitedWithCode(c.code), c.output)
            << "answer " << c.answer;
    }
    // Without Ycleanup_graphics an interrupt keeps its default action.
    EXPECT_EXIT(
        {
            Ycleanup_init("./prog", announce_cleanup, YCLEANUP_CORE_NEVER);
            raise(SIGINT);
        },
        testing::KilledBySignal(SIGINT), "^$");
}

// Two distinct no-op handlers, so the previous handler that Ysignal returns can be told apart.
void handler_a(int) {}
void handler_b(int) {}

TEST(Signal, InstallsWithRestartExceptForAlarm) {
    struct sigaction now;
    // The prior handler is kept so the last step can put it back for later tests.
    YsignalHandler original = Ysignal(SIGUSR2, handler_a);
    EXPECT_EQ(Ysignal(SIGUSR2, handler_b), handler_a);
    sigaction(SIGUSR2, nullptr, &now);
    EXPECT_EQ(now.sa_handler, handler_b);
    // With SA_RESTART, system calls interrupted by this signal resume instead of failing with
    // EINTR.
    EXPECT_TRUE(now.sa_flags & SA_RESTART);
    // A null handler installs SIG_DFL and still returns the handler it replaced.
    EXPECT_EQ(Ysignal(SIGUSR2, nullptr), handler_b);
    sigaction(SIGUSR2, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    Ysignal(SIGUSR2, original);

    YsignalHandler alarm_before = Ysignal(SIGALRM, handler_a);
    sigaction(SIGALRM, nullptr, &now);
    // The alarm is installed without SA_RESTART, so a blocking call it interrupts returns with
    // EINTR rather than resuming.
    EXPECT_FALSE(now.sa_flags & SA_RESTART);
    Ysignal(SIGALRM, alarm_before);

    // SIGKILL cannot be caught, so installing fails and Ysignal reports SIG_ERR.
    EXPECT_EQ(Ysignal(SIGKILL, handler_a), SIG_ERR);
}

TEST(ProgramIdentity, InitBannerAndNames) {
    // Checked before Yprogram_init starts the timer.
    EXPECT_EQ(Yprogram_elapsed_time(), 0) << "timer not started before Yprogram_init";
    std::string long_name(50, 'n'), long_stamp(250, 's');
    // A name of 50 and a stamp of 250 characters probe the limits. The banner keeps 40 characters
    // of the name and 200 of the stamp, joined as name, " version:", the version, a newline, and
    // the compilation label followed by the stamp.
    const char *banner = Yprogram_init(long_name.c_str(), "2.0.0dor41e.2", long_stamp.c_str(), 0);
    EXPECT_EQ(std::string(banner),
              std::string(40, 'n') + " version:2.0.0dor41e.2\nCorvane compilation:" + std::string(200, 's'));
    EXPECT_EQ(std::string(Yprogram_getName()), std::string(40, 'n'));
    EXPECT_GE(Yprogram_elapsed_time(), 0);
    // A 20 ms sleep must show as at least 15, so the count is in milliseconds, with slack for a
    // coarse clock.
    usleep(20000);
    EXPECT_GE(Yprogram_elapsed_time(), 15);

    const char *renamed = "install";
    // Returns the very pointer it was given.
    EXPECT_EQ(Yprogram_setName(renamed), renamed);
    EXPECT_STREQ(Yprogram_getName(), "install");
    std::string very_long(100, 'v');
    // Later names are kept up to 63 characters, more than the 40 that Yprogram_init keeps.
    Yprogram_setName(very_long.c_str());
    EXPECT_EQ(std::string(Yprogram_getName()), std::string(63, 'v'));
    // An empty name leaves no name at all, the state the exit summary reports as "Unable to get
    // program name".
    Yprogram_setName("");
    EXPECT_EQ(Yprogram_getName(), nullptr);

    char buf[64];
    // buf gets a copy of the whole name, and the result points at its last component; a name
    // without "/" comes back as buf itself.
    EXPECT_STREQ(Yprogram_simplify_name("/opt/corvane/bin/install", buf), "install");
    EXPECT_STREQ(buf, "/opt/corvane/bin/install");
    EXPECT_EQ(Yprogram_simplify_name("install", buf), buf);
}

} // namespace
