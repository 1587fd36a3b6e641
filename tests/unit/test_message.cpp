// Message output: composition and counting per kind and flag, delivery to the
// standard streams and to message functions by level and type, the pending
// message, dynamic strings, the format length estimate and laid-out printing.
#include <gtest/gtest.h>

#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Dava/message.h"
#include "Dava/okmalloc.h"

namespace {

// Sends standard output and standard error (both, in order) into one anonymous
// in-memory file for the lifetime of the object.
class Capture {
  public:
    // Flushes both stdio streams before redirecting, so text buffered earlier is not written into
    // the capture file. It keeps duplicates of descriptors 1 and 2 for restoring, then points both
    // at the same in-memory file so their output lands in the order it is written.
    Capture() {
        fflush(stdout);
        fflush(stderr);
        fd_ = memfd_create("capture", 0);
        saved_out_ = dup(1);
        saved_err_ = dup(2);
        dup2(fd_, 1);
        dup2(fd_, 2);
    }
    // Restoring does nothing if text() has already restored, so the destructor is correct either
    // way before the in-memory file is closed.
    ~Capture() {
        restore();
        close(fd_);
    }
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;
    // Restores the streams first, which flushes pending stdio output into the file, and only then
    // reads it. Any output after this call goes to the real streams, not into the result.
    std::string text() {
        restore();
        std::string s;
        char buf[4096];
        ssize_t n;
        // pread reads from an explicit offset, so the file position left at the end by the writes
        // does not matter. The loop stops on end of file (0) or an error (-1).
        for (off_t at = 0; (n = pread(fd_, buf, sizeof buf, at)) > 0; at += n) s.append(buf, static_cast<size_t>(n));
        return s;
    }

  private:
    // A negative saved_out_ marks the streams as already restored, which makes repeated calls
    // harmless. Flushing before dup2 sends buffered stdio text into the capture instead of the
    // real terminal.
    void restore() {
        if (saved_out_ < 0) return;
        fflush(stdout);
        fflush(stderr);
        dup2(saved_out_, 1);
        dup2(saved_err_, 2);
        close(saved_out_);
        close(saved_err_);
        saved_out_ = saved_err_ = -1;
    }
    // fd_ is the in-memory file. The saved descriptors become -1 once restored.
    int fd_, saved_out_, saved_err_;
};

// One record per call to recorder, kept in delivery order.
struct Delivery {
    int tag; // client data of the receiving entry
    int flags;
    std::string text;
};
// Shared by recorder and every test. Cleared by reset() and by receivers().
std::vector<Delivery> deliveries;

// The client data comes back from a pointer to the small int made by tag(). A null text is stored
// as "(null)" so a test can tell it apart from an empty string.
int recorder(const char *text, int flags, void *client_data) {
    deliveries.push_back({static_cast<int>(reinterpret_cast<intptr_t>(client_data)), flags, text ? text : "(null)"});
    return 0;
}

// Packs an int into a pointer through intptr_t, and recorder reverses the cast. The value is never
// dereferenced.
void *tag(int n) { return reinterpret_cast<void *>(static_cast<intptr_t>(n)); }

// Every test starts without message functions, at the normal level without
// options, with no pending message and the error counter at 0.
class Message : public testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Deleting types -1 through 8 and 99 removes the functions that any test registers with those
    // types. A null text cancels a pending message, as checked later in
    // PendingMessageComesFirstOnce. Only the error counter is reset; the warning counter keeps
    // growing across tests, so tests compare warnings by difference.
    static void reset() {
        for (int type = -1; type <= 8; type++) Ymessage_func_delete_type(type);
        Ymessage_func_delete_type(99);
        Ymessage_mode(YMSG_MODE_NORMAL);
        Ymessage_queued(0, nullptr, nullptr);
        Ymessage_error_reset();
        deliveries.clear();
    }
    // Returns the tags in delivery order and clears the list, so each case sees only its own
    // deliveries.
    std::vector<int> receivers() {
        std::vector<int> r;
        for (auto &d : deliveries) r.push_back(d.tag);
        deliveries.clear();
        return r;
    }
};

// Each case composes with YMSG_COMPOSE_ONLY and checks the string and the counter changes. In this
// table a count happens only for an error or warning that has a routine name and lacks
// YMSG_URGENT. For example, YMSG_WARNING with "r" gives "WARNING[r]:t" and one warning, but with
// YMSG_URGENT it gives "URGENT[r]:t" and none. Flags value 7 composes like YMSG_PLAIN.
TEST_F(Message, CompositionAndCountingPerKindAndFlag) {
    struct {
        int flags;
        const char *routine;
        const char *text;
        const char *composed;
        int errors, warnings;
    } cases[] = {
        {YMSG_ERROR, "Yfile_open", "bogus readwrite string.\n", "ERROR[Yfile_open]:bogus readwrite string.\n", 1, 0},
        {YMSG_ERROR, nullptr, "plain text\n", "plain text\n", 0, 0},
        {YMSG_ERROR | YMSG_TAGGED, nullptr, "t\n", "ERROR:t\n", 0, 0},
        {YMSG_ERROR | YMSG_URGENT, "r", "t", "ERROR_[r]:t", 0, 0},
        {YMSG_ERROR | YMSG_URGENT, nullptr, "t", "t", 0, 0},
        {YMSG_WARNING, "r", "t", "WARNING[r]:t", 0, 1},
        {YMSG_WARNING | YMSG_URGENT, "r", "t", "URGENT[r]:t", 0, 0},
        {YMSG_WARNING | YMSG_TAGGED | YMSG_NEWLINE, nullptr, "t", "\nWARNING:t", 0, 0},
        {YMSG_PLAIN, "r", "t", "[r]:t", 0, 0},
        {YMSG_PLAIN | YMSG_NEWLINE, "r", "t", "\n[r]:t", 0, 0},
        {YMSG_PLAIN | YMSG_TAGGED, nullptr, "t", ":t", 0, 0},
        {YMSG_PLAIN_FLUSH | YMSG_URGENT, "r", "t", "[r]:t", 0, 0},
        {7, "r", "t", "[r]:t", 0, 0},
        {YMSG_ERROR | YMSG_NEWLINE, "r", nullptr, "\nERROR[r]:", 1, 0},
    };
    for (auto &c : cases) {
        // Baselines are needed because the warning counter is never reset between cases or tests.
        int e0 = Ymessage_get_errorcount(), w0 = Ymessage_get_warncount();
        Capture cap;
        const char *got = Ymessage_print(c.flags | YMSG_COMPOSE_ONLY, c.routine, c.text);
        EXPECT_EQ(cap.text(), "") << "compose-only delivers nothing";
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(std::string(got), c.composed);
        EXPECT_EQ(Ymessage_get_errorcount() - e0, c.errors) << c.composed;
        EXPECT_EQ(Ymessage_get_warncount() - w0, c.warnings) << c.composed;
    }
    // With no routine, no tag and no text, the result is null rather than an empty string. With a
    // routine, even a null text still composes the prefix, as the last table row shows.
    EXPECT_EQ(Ymessage_print(YMSG_PLAIN | YMSG_COMPOSE_ONLY, nullptr, nullptr), nullptr);
}

TEST_F(Message, StandardStreamsWithoutMessageFunctions) {
    {
        // Standard output is flushed before an error goes to standard error.
        Capture cap;
        // With no message functions registered, messages go to the standard streams. Capture
        // merges both streams, so the expected order shows that standard output was flushed before
        // the error was written.
        Ymessage_print(YMSG_PLAIN, nullptr, "before ");
        Ymessage_print(YMSG_ERROR, "Yfile_open", "bogus readwrite string.\n");
        // YMSG_DEBUG is dropped at the normal level. A routine with null text prints just "[r]:",
        // and both null prints nothing.
        Ymessage_print(YMSG_DEBUG, "r", "never\n");
        Ymessage_print(YMSG_PLAIN, "r", nullptr);
        Ymessage_print(YMSG_PLAIN, nullptr, nullptr);
        EXPECT_EQ(cap.text(), "before ERROR[Yfile_open]:bogus readwrite string.\n[r]:");
    }
    // Only the Yfile_open error counted. The debug and plain calls add nothing.
    EXPECT_EQ(Ymessage_get_errorcount(), 1);
    {
        // A percent sign in the text is written verbatim.
        Capture cap;
        // The text is written as data, not used as a format, so no arguments are read.
        Ymessage_print(YMSG_WARNING, nullptr, "100%s %d\n");
        EXPECT_EQ(cap.text(), "100%s %d\n");
    }
}

// A pipe is used instead of Capture so that no flush from the test itself can move the text. If
// the option did not flush, read would block, because descriptor 1 and fds[1] still keep the
// pipe's write end open.
TEST_F(Message, StdoutOptionSendsErrorsToStandardOutput) {
    fflush(stdout);
    int saved = dup(1);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    dup2(fds[1], 1);
    Ymessage_mode(YMSG_MODE_STDOUT);
    Ymessage_print(YMSG_ERROR, "r", "to stdout\n"); // no explicit flush: the option flushes
    char buf[64] = "";
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    // Standard output is restored before the pipe ends are closed.
    dup2(saved, 1);
    close(saved);
    close(fds[0]);
    close(fds[1]);
    // A failed read gives -1, which is turned into an empty string.
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "ERROR[r]:to stdout\n");
}

// Tags equal types, and the expected lists run newest first, so 7 leads. At the normal level a
// plain message reaches 5, 4 and 3, and YMSG_NOTICE adds 2. Errors reach all six even when silent.
// In verbose mode YMSG_SKIP_VERBOSE with YMSG_SKIP_LOG removes 4 and 1. Memory errors reach none,
// since no function here has YMSG_OPT_MEMORY.
TEST_F(Message, DeliveryByLevelAndFunctionType) {
    // One function of each type; the client data is the type.
    for (int type : {1, 2, 3, 4, 5, 7}) Ymessage_func(recorder, type, tag(type), 0);
    struct {
        int level;
        int flags;
        std::vector<int> want; // newest registration first
    } cases[] = {
        {YMSG_MODE_VERBOSE, YMSG_PLAIN, {7, 5, 4, 3, 2, 1}},
        {YMSG_MODE_NORMAL, YMSG_PLAIN, {5, 4, 3}},
        {YMSG_MODE_NORMAL, YMSG_PLAIN | YMSG_NOTICE, {5, 4, 3, 2}},
        {YMSG_MODE_NORMAL, YMSG_PLAIN_FLUSH, {5, 4, 3}},
        {YMSG_MODE_QUIET, YMSG_PLAIN | YMSG_NOTICE, {5, 4, 3}},
        {YMSG_MODE_SILENT, YMSG_PLAIN, {4}},
        {YMSG_MODE_SILENT, YMSG_WARNING, {}},
        {YMSG_MODE_QUIET, YMSG_WARNING, {7, 5, 4, 3, 2, 1}},
        {YMSG_MODE_SILENT, YMSG_ERROR, {7, 5, 4, 3, 2, 1}},
        {YMSG_MODE_NORMAL, YMSG_DEBUG, {}},
        {YMSG_MODE_VERBOSE, YMSG_PLAIN | YMSG_SKIP_VERBOSE | YMSG_SKIP_LOG, {7, 5, 3, 2}},
        {YMSG_MODE_VERBOSE, YMSG_ERROR | YMSG_SKIP_NOTICE | YMSG_SKIP_STANDARD | YMSG_SKIP_EXTRA, {7, 4, 1}},
        {YMSG_MODE_VERBOSE, YMSG_ERROR | YMSG_MEMORY, {}},
    };
    for (auto &c : cases) {
        Ymessage_mode(c.level);
        Ymessage_print(c.flags, "r", "m");
        EXPECT_EQ(receivers(), c.want) << "level " << c.level << " flags " << std::hex << c.flags;
    }
    // The function gets the composed text and the unchanged message word.
    Ymessage_mode(YMSG_MODE_VERBOSE);
    // At the verbose level all six functions receive the message, and deliveries[0] comes from the
    // newest one, type 7.
    Ymessage_print(YMSG_PLAIN | YMSG_TAGGED, nullptr, "x");
    ASSERT_EQ(deliveries.size(), 6u);
    EXPECT_EQ(deliveries[0].text, ":x");
    EXPECT_EQ(deliveries[0].flags, YMSG_PLAIN | YMSG_TAGGED);
}

TEST_F(Message, MemoryMessagesOnlyToMemoryFunctions) {
    Ymessage_func(recorder, YMSG_FUNC_LOG, tag(1), 0);
    {
        Capture cap;
        // The message goes neither to the log function, which lacks the memory option, nor to the
        // standard streams.
        Ymessage_print(YMSG_ERROR | YMSG_MEMORY, "malloc_error", "gone\n");
        EXPECT_EQ(cap.text(), "") << "written nowhere";
    }
    EXPECT_TRUE(receivers().empty());
    Ymessage_func(recorder, YMSG_FUNC_VERBOSE, tag(2), YMSG_OPT_MEMORY);
    // Only the function registered with YMSG_OPT_MEMORY receives the message. The earlier log
    // function stays registered and still gets nothing, so the size is 1.
    Ymessage_print(YMSG_ERROR | YMSG_MEMORY, "malloc_error", "gone\n");
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].tag, 2);
    EXPECT_EQ(deliveries[0].text, "ERROR[malloc_error]:gone\n");
}

TEST_F(Message, RegistrationOrderAndRemoval) {
    YmsgFuncEntry *a = Ymessage_func(recorder, 3, tag(1), 0);
    Ymessage_func(recorder, 4, tag(2), 0);
    Ymessage_func(recorder, 4, tag(3), 0);
    ASSERT_NE(a, nullptr);
    Ymessage_print(YMSG_ERROR, nullptr, "e");
    // Entries are called newest first: tag 3, then 2, then 1.
    EXPECT_EQ(receivers(), (std::vector<int>{3, 2, 1}));

    // The call returns 0 here even though two entries are removed, so its result is not a count of
    // removals.
    EXPECT_EQ(Ymessage_func_delete_type(4), 0); // both neighbours at the head go
    Ymessage_print(YMSG_ERROR, nullptr, "e");
    EXPECT_EQ(receivers(), (std::vector<int>{1}));

    // 1 means the entry was found and removed, and 0 on the second call shows it is gone. After
    // this, a must not be used.
    EXPECT_EQ(Ymessage_func_objDelete(a), 1);
    EXPECT_EQ(Ymessage_func_objDelete(a), 0);
    Ymessage_func(recorder, 3, tag(5), 0);
    Ymessage_func(recorder, 3, tag(6), 0);
    Ymessage_func(recorder, 3, tag(5), 0);
    // Both tag-5 entries go, including the one registered before tag 6, so removal is not limited
    // to the head.
    Ymessage_func_delete_clientData(tag(5));
    Ymessage_print(YMSG_ERROR, nullptr, "e");
    EXPECT_EQ(receivers(), (std::vector<int>{6}));
    // Removes the remaining tag-6 entry. The second call finds no entry with recorder.
    EXPECT_EQ(Ymessage_func_delete(recorder), 1);
    EXPECT_EQ(Ymessage_func_delete(recorder), 0);

    // Null arguments are refused with a counted error on standard error.
    Capture cap;
    EXPECT_EQ(Ymessage_func(nullptr, 1, nullptr, 0), nullptr);
    EXPECT_EQ(Ymessage_func_delete(nullptr), 0);
    EXPECT_EQ(Ymessage_func_objDelete(nullptr), 0);
    EXPECT_EQ(cap.text(), "ERROR[Ymessage_func]:Message function is NULL\n"
                          "ERROR[Ymessage_func_delete]:Message function is NULL\n"
                          "ERROR[Ymessage_func_objDelete]:Message object function is NULL\n");
    // The count is exactly 3 because SetUp reset it and the earlier prints had no routine, so they
    // were not counted.
    EXPECT_EQ(Ymessage_get_errorcount(), 3);
}

TEST_F(Message, PendingMessageComesFirstOnce) {
    Ymessage_func(recorder, YMSG_FUNC_STANDARD, tag(1), 0);
    static const char intro[] = "intro\n";
    // The pending message is delivered before the next message, even one that is itself dropped,
    // like the YMSG_DEBUG message below.
    Ymessage_queued(YMSG_PLAIN, "prog", intro);
    Ymessage_print(YMSG_DEBUG, "r", "dropped");
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].text, "[prog]:intro\n");
    Ymessage_print(YMSG_PLAIN, nullptr, "next");
    EXPECT_EQ(deliveries.size(), 2u) << "printed only once";

    deliveries.clear();
    Ymessage_queued(YMSG_PLAIN, nullptr, intro);
    // Compose-only still delivers the pending message, without a prefix since its routine is null,
    // while the composed error is only returned.
    const char *composed = Ymessage_print(YMSG_ERROR | YMSG_COMPOSE_ONLY, "r", "x");
    EXPECT_STREQ(composed, "ERROR[r]:x");
    ASSERT_EQ(deliveries.size(), 1u) << "compose-only still prints the pending message";
    EXPECT_EQ(deliveries[0].text, intro);

    deliveries.clear();
    Ymessage_queued(YMSG_PLAIN, nullptr, intro);
    Ymessage_queued(YMSG_PLAIN, nullptr, nullptr); // cancelled
    Ymessage_print(YMSG_PLAIN, nullptr, "only");
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].text, "only");
}

// When two level bits are given, the table expects one level to win (VERBOSE over NORMAL, QUIET
// over SILENT, NORMAL over SILENT). A word without a level bit keeps the level and replaces the
// options, so 0 turns HOSTNAME and STDOUT off while QUIET stays.
TEST_F(Message, ModeWordLevelsAndOptions) {
    struct { int f; int want; } cases[] = {
        {YMSG_MODE_VERBOSE | YMSG_MODE_NORMAL, YMSG_MODE_VERBOSE},
        {YMSG_MODE_QUIET | YMSG_MODE_HOSTNAME, YMSG_MODE_QUIET | YMSG_MODE_HOSTNAME},
        {YMSG_MODE_STDOUT, YMSG_MODE_QUIET | YMSG_MODE_STDOUT}, // level stays
        {0, YMSG_MODE_QUIET},                                     // options off
        {YMSG_MODE_SILENT | YMSG_MODE_QUIET, YMSG_MODE_QUIET},
        {YMSG_MODE_SILENT, YMSG_MODE_SILENT},
        {YMSG_MODE_NORMAL | YMSG_MODE_SILENT, YMSG_MODE_NORMAL},
    };
    for (auto &c : cases) {
        Ymessage_mode(c.f);
        EXPECT_EQ(Ymessage_get_mode(), c.want) << c.f;
    }
}

TEST_F(Message, HostNameAndSuffixInRoutinePrefix) {
    char host[256] = "";
    // The buffer starts all zeros and only size minus 1 bytes are offered, so the last byte stays
    // a terminator even if the name is truncated.
    gethostname(host, sizeof host - 1);
    EXPECT_STREQ(Ymessage_hostnameSuffix(3), "#3");
    // The suffix set above is hidden until YMSG_MODE_HOSTNAME is on.
    EXPECT_STREQ(Ymessage_print(YMSG_PLAIN | YMSG_COMPOSE_ONLY, "r", "t"), "[r]:t") << "suffix hidden while the option is off";
    Ymessage_mode(YMSG_MODE_HOSTNAME);
    EXPECT_EQ(std::string(Ymessage_print(YMSG_WARNING | YMSG_COMPOSE_ONLY, "r", "t")),
              std::string("WARNING[r@") + host + "#3]:t");
    // A new suffix replaces the old one rather than appending. A tagged message with no routine
    // gets no host part.
    EXPECT_STREQ(Ymessage_hostnameSuffix(12), "#12");
    EXPECT_EQ(std::string(Ymessage_print(YMSG_PLAIN | YMSG_COMPOSE_ONLY, "r", "t")), std::string("[r@") + host + "#12]:t");
    EXPECT_STREQ(Ymessage_print(YMSG_PLAIN | YMSG_TAGGED | YMSG_COMPOSE_ONLY, nullptr, "t"), ":t");
}

TEST_F(Message, CountersOnlyGrowExceptErrorReset) {
    int w = Ymessage_get_warncount();
    Ymessage_error_count();
    Ymessage_error_count();
    Ymessage_warn_count();
    // 2 is exact because SetUp reset the error counter. Warnings are checked against w because
    // that counter is never reset.
    EXPECT_EQ(Ymessage_get_errorcount(), 2);
    EXPECT_EQ(Ymessage_get_warncount(), w + 1);
    Ymessage_error_reset();
    EXPECT_EQ(Ymessage_get_errorcount(), 0);
    EXPECT_EQ(Ymessage_get_warncount(), w + 1);
}

// Every value prints longer than its estimate: %d is estimated at 10, while INT_MIN prints 11
// characters, and %o of 0xffffffff prints 11 digits. 1e300 with %f prints 301 integer digits, and
// the string is 3000 characters, so the message must grow past its first buffer.
TEST_F(Message, Print2FormatsWholeTextEvenWhenEstimateFallsShort) {
    Ymessage_func(recorder, YMSG_FUNC_STANDARD, tag(1), 0);
    std::string big(3000, 'q');
    char expect[4][4096];
    snprintf(expect[0], sizeof expect[0], "%d|%d|%o", INT_MIN, INT_MIN, 0xffffffffu);
    snprintf(expect[1], sizeof expect[1], "%f", 1e300);
    snprintf(expect[2], sizeof expect[2], "<%s>", big.c_str());
    // The same pointer is passed to snprintf and to Ymessage_print2, so the %p texts match.
    snprintf(expect[3], sizeof expect[3], "%lld %p", LLONG_MIN, static_cast<void *>(expect[0]));
    Ymessage_print2(YMSG_PLAIN, nullptr, "%d|%d|%o", INT_MIN, INT_MIN, 0xffffffffu);
    Ymessage_print2(YMSG_PLAIN, nullptr, "%f", 1e300);
    Ymessage_print2(YMSG_PLAIN, nullptr, "<%s>", big.c_str());
    Ymessage_print2(YMSG_PLAIN, nullptr, "%lld %p", LLONG_MIN, static_cast<void *>(expect[0]));
    ASSERT_EQ(deliveries.size(), 4u);
    for (int i = 0; i < 4; i++) EXPECT_EQ(deliveries[i].text, expect[i]);

    deliveries.clear();
    // A null format still delivers the prefix "ERROR[r]:".
    Ymessage_print2(YMSG_ERROR, "r", nullptr);
    Ymessage_print2(YMSG_WARNING, "r", "%s has %d items\n", "list", 3);
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0].text, "ERROR[r]:");
    EXPECT_EQ(deliveries[1].text, "WARNING[r]:list has 3 items\n");
}

TEST_F(Message, SyserrAppendsSystemTextAndClearsErrno) {
    Ymessage_func(recorder, YMSG_FUNC_LOG, tag(1), 0);
    errno = ENOENT;
    // With errno set, the message gets ":\n\t", then the system text and "\n\n", and errno is
    // cleared afterwards.
    Ymessage_syserr(0, "Yfile_open", "can not open %s", "x.dat");
    EXPECT_EQ(errno, 0);
    errno = ENOENT;
    Ymessage_syserr(YSYSERR_NO_SYSTEXT, "r", "no text");
    errno = 0;
    // With errno 0 and no routine, only "\n\n" is added. YlibmsgG then holds the formatted text
    // without prefix or ending.
    Ymessage_syserr(0, nullptr, "clean");
    ASSERT_EQ(deliveries.size(), 3u);
    EXPECT_EQ(deliveries[0].text, std::string("ERROR[Yfile_open]:can not open x.dat:\n\t") + strerror(ENOENT) + "\n\n");
    EXPECT_EQ(deliveries[1].text, "ERROR[r]:no text\n\n");
    EXPECT_EQ(deliveries[2].text, "clean\n\n");
    EXPECT_STREQ(YlibmsgG, "clean");
    // Only the two messages with a routine are counted.
    EXPECT_EQ(Ymessage_get_errorcount(), 2);

    // YlibmsgG may itself be an argument.
    snprintf(YlibmsgG, YMSG_SCRATCH_SIZE, "lib %d", 7);
    // YlibmsgG is both an argument and the place where the text is kept, and the result must still
    // be "[lib 7]".
    Ymessage_syserr(0, nullptr, "[%s]", YlibmsgG);
    EXPECT_EQ(deliveries[3].text, "[lib 7]\n\n");
}

TEST(MessageDeathTest, SyserrExitEndsProgramWithStatusOne) {
    // Inside the child, standard output is pointed at standard error so that the regex sees output
    // from both streams. The report ends with a line containing "terminated abnormally", and the
    // exit status is 1.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            errno = EACCES;
            Ymessage_syserr(YSYSERR_EXIT, "r", "fatal");
        },
        testing::ExitedWithCode(1), "^ERROR\\[r\\]:fatal:\n\t.*\n\n.*terminated abnormally");
}

TEST_F(Message, ReadyMadeFunctionsWriteVerbatim) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The pipe's write descriptor is passed as client data. The text is written verbatim, and a
    // null text writes nothing.
    Ymessage_stream_msg("fd %s text", YMSG_PLAIN, tag(fds[1]));
    Ymessage_stream_msg(nullptr, YMSG_PLAIN, tag(fds[1]));
    // Closing the write end first makes read return 0 instead of blocking if nothing was written.
    close(fds[1]);
    char buf[64] = "";
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "fd %s text");

    char *mem = nullptr;
    size_t size = 0;
    // mem and size are updated only at fflush or fclose. After fclose the buffer belongs to the
    // caller.
    FILE *f = open_memstream(&mem, &size);
    Ymessage_file_msg("file %d\n", YMSG_ERROR, f);
    Ymessage_file_msg(nullptr, YMSG_ERROR, f);
    // A null FILE is ignored.
    Ymessage_file_msg("ignored", YMSG_ERROR, nullptr);
    fclose(f);
    EXPECT_STREQ(mem, "file %d\n");
    free(mem);

    Capture cap;
    Ymessage_stdout_msg("out ", YMSG_PLAIN, nullptr);
    Ymessage_stdout_msg("err ", YMSG_WARNING, nullptr);
    Ymessage_stdout_msg(nullptr, YMSG_ERROR, nullptr);
    // YMSG_PLAIN goes to buffered standard output and warnings to unbuffered standard error, so
    // "err " appears first and "out " arrives at the flush in text().
    EXPECT_EQ(cap.text(), "err out ") << "stderr is unbuffered, stdout comes at the flush";
}

TEST_F(Message, FlushAndCloseActOnRegisteredStreams) {
    char *mem = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&mem, &size);
    // YMSG_OPT_FLUSH and YMSG_OPT_CLOSE let Ymessage_flush and Ymessage_close act on this stream.
    // The memstream size reports only flushed bytes.
    Ymessage_func(Ymessage_file_msg, YMSG_FUNC_LOG, f, YMSG_OPT_FLUSH | YMSG_OPT_CLOSE);
    Ymessage_print(YMSG_PLAIN, nullptr, "logged\n");
    EXPECT_EQ(size, 0u) << "still buffered";
    Ymessage_flush();
    // 7 is the length of "logged\n".
    EXPECT_EQ(size, 7u);
    Ymessage_print(YMSG_PLAIN_FLUSH, nullptr, "more\n");
    // 12 is 7 plus 5 for "more\n".
    EXPECT_EQ(size, 12u) << "a flushing message flushes the registered streams";
    Ymessage_close();
    EXPECT_STREQ(mem, "logged\nmore\n");
    // The closed stream is never written again (ASan would see a use after free).
    Ymessage_print(YMSG_ERROR, nullptr, "after close\n");
    Ymessage_flush();
    // Repeated flush and close calls after the close must not touch the closed stream.
    Ymessage_close();
    free(mem);
}

// A new string points text at its inline space, with capacity 200.
TEST(Dstring, GrowthRules) {
    Ydstring ds;
    Ymessage_dstring_init(&ds);
    EXPECT_EQ(ds.text, ds.space);
    EXPECT_EQ(ds.capacity, 200);
    EXPECT_STREQ(ds.text, "");

    std::string hundred(100, 'a'), more(150, 'b');
    // A length of -1 appends up to the terminator. 100 characters still fit inline.
    Ymessage_dstring_append(&ds, hundred.c_str(), -1);
    EXPECT_EQ(ds.text, ds.space);
    Ymessage_dstring_append(&ds, more.c_str(), 150);
    // 250 characters no longer fit in 200, and the expected capacity of 500 is twice the new
    // length.
    EXPECT_EQ(ds.capacity, 500);
    EXPECT_EQ(ds.length, 250);
    EXPECT_EQ(std::string(ds.text), hundred + more);
    // An explicit length of 2 copies only "xy", even though the source is longer.
    Ymessage_dstring_append(&ds, "xyz", 2);
    EXPECT_EQ(std::string(ds.text), hundred + more + "xy");
    Ymessage_dstring_setlength(&ds, 10);
    EXPECT_EQ(ds.capacity, 500) << "shrinking keeps storage";
    EXPECT_EQ(std::string(ds.text), std::string(10, 'a'));
    // Freeing returns the string to its initial inline state, ready for reuse without another
    // init.
    Ymessage_dstring_free(&ds);
    EXPECT_EQ(ds.text, ds.space);
    EXPECT_EQ(ds.capacity, 200);
    EXPECT_EQ(ds.length, 0);

    Ymessage_dstring_setlength(&ds, 300);
    // Growing to 300 from a fresh string expects exactly 301, one more than the length for the
    // terminator.
    EXPECT_EQ(ds.capacity, 301);
    EXPECT_EQ(ds.text[300], '\0');
    // A negative length is clamped to 0.
    Ymessage_dstring_setlength(&ds, -5);
    EXPECT_EQ(ds.length, 0);
    Ymessage_dstring_free(&ds);

    // Appending the string's own text while it moves to the heap.
    Ymessage_dstring_append(&ds, std::string(150, 'c').c_str(), -1);
    // The source is the string's own inline text, which must still be read correctly when 150 plus
    // 150 forces the move to the heap.
    Ymessage_dstring_append(&ds, ds.text, ds.length);
    EXPECT_EQ(std::string(ds.text), std::string(300, 'c'));
    // Appends 290 characters taken from inside its own heap buffer, giving 300 plus 290 equals
    // 590.
    Ymessage_dstring_append(&ds, ds.text + 10, 290);
    EXPECT_EQ(std::string(ds.text), std::string(590, 'c'));
    Ymessage_dstring_free(&ds);
}

TEST(Dstring, PrintAppendsAndAlwaysFits) {
    Ydstring ds;
    Ymessage_dstring_init(&ds);
    // A null format returns null and leaves the string empty.
    EXPECT_EQ(Ymessage_dstring_print(&ds, nullptr), nullptr);
    Ymessage_dstring_print(&ds, "%s=%d;", "a", 1);
    Ymessage_dstring_print(&ds, "%s=%d;", "b", 2);
    EXPECT_STREQ(ds.text, "a=1;b=2;");
    EXPECT_EQ(ds.length, 8);
    // Each of these is longer than its estimate.
    char want[1024];
    snprintf(want, sizeof want, "a=1;b=2;%d%o%f", INT_MIN, 0xffffffffu, -1e200);
    // INT_MIN prints 11 characters against an estimate of 10, so print must enlarge and format
    // again rather than truncate.
    Ymessage_dstring_print(&ds, "%d%o%f", INT_MIN, 0xffffffffu, -1e200);
    EXPECT_STREQ(ds.text, want);
    EXPECT_EQ(ds.length, static_cast<int>(strlen(want)));
    Ymessage_dstring_free(&ds);
}

int estimate(const char *format, ...) {
    va_list args;
    va_start(args, format);
    // Ymessage_format_length reads the arguments from the list, which is why this helper owns
    // va_start and va_end.
    int n = Ymessage_format_length(args, format);
    va_end(args);
    return n;
}

TEST(FormatLength, Estimates) {
    // 18 comes from 10 for %d, 2 for the width, 3 for "abc", and 3 for ") " and "\n".
    EXPECT_EQ(estimate("%2d) %s\n", 3, "abc"), 18);
    EXPECT_EQ(estimate("123%%"), 4);
    EXPECT_EQ(estimate(""), 0);
    EXPECT_EQ(estimate(nullptr), 0);
    // A null string counts 0, so "|" plus "xy" gives 3.
    EXPECT_EQ(estimate("%s|%s", static_cast<const char *>(nullptr), "xy"), 3);
    // Width 10 plus "abc" plus "." gives 14.
    EXPECT_EQ(estimate("%-10s.", "abc"), 14);
    EXPECT_EQ(estimate("%.3s", "abcdef"), 6) << "precision 3 plus at most 3 characters";
    EXPECT_EQ(estimate("%c%g", 'x', 2.5), 36);
    EXPECT_EQ(estimate("%5.2f", 1.0), 40);
    // %ld is estimated like %d: 10 plus 1 plus 3 gives 14, as does %lld.
    EXPECT_EQ(estimate("%ld %s", 5L, "abc"), 14);
    EXPECT_EQ(estimate("%lld %s", 5LL, "abc"), 14);
    EXPECT_EQ(estimate("%d", 5), 10);
    EXPECT_EQ(estimate("abc%"), 3) << "unfinished conversion ends the scan";
    // The argument list stays aligned past pointers and wide conversions.
    int n;
    // If %p and %n did not consume their arguments, %s would read the wrong one. Its "abcd" adds
    // exactly 4 to the 18 counted for the first two.
    EXPECT_EQ(estimate("%p%n%s", static_cast<void *>(&n), &n, "abcd"), 18 + 4);
}

// Laid-out printing at width 80 (standard error is not a terminal while the
// first laid-out message fetches the width).
class Layout : public Message {
  protected:
    // The static flag is kept across tests in the process, so only the first Layout test prints
    // under Capture. Standard error is then not a terminal, and the width that is fetched is 80.
    void SetUp() override {
        Message::SetUp();
        static bool width_known = false;
        if (!width_known) {
            Capture cap; // not a terminal: 80 columns
            Ymessage_print3(YMSG_PLAIN, nullptr, "%s", "x");
            width_known = true;
        }
        Ymessage_func(recorder, YMSG_FUNC_STANDARD, tag(1), 0);
        deliveries.clear();
    }
    // Restores margin 2, right margin 1 and indent 8, the values MarginSettings expects at the
    // start of each test.
    void TearDown() override {
        Ymessage_margin(2);
        Ymessage_rmargin(1);
        Ymessage_indent(8);
        Message::TearDown();
    }
    // Joins all deliveries because one laid-out message can arrive in several pieces, as with
    // YMSG_HEADER_LINE.
    std::string laid_out(int flags, const char *routine, const std::string &text) {
        deliveries.clear();
        Ymessage_print3(flags, routine, "%s", text.c_str());
        std::string all;
        for (auto &d : deliveries) all += d.text;
        return all;
    }
};

// Gives count words of len letters separated by single spaces, count*len+count-1 characters in
// all. For example, 30 words of 5 give 179.
std::string words(int count, int len) {
    std::string s;
    for (int i = 0; i < count; i++) {
        if (i) s += ' ';
        s += std::string(static_cast<size_t>(len), static_cast<char>('a' + i % 26));
    }
    return s;
}

TEST_F(Layout, MarginSettings) {
    // -1 queries a setting without changing it.
    EXPECT_EQ(Ymessage_margin(-1), 2);
    EXPECT_EQ(Ymessage_rmargin(-1), 1);
    EXPECT_EQ(Ymessage_indent(-1), 8);
    EXPECT_EQ(Ymessage_margin(0), 0);
    // -7, right after setting 0, also returns 0.
    EXPECT_EQ(Ymessage_margin(-7), 0);
    EXPECT_EQ(Ymessage_indent(3), 3);
}

TEST_F(Layout, LinesFitTheWidth) {
    // With margin 2 and right margin 1 at width 80, a line holds 77 characters: 2 plus 77 reaches
    // column 79. t78 breaks, and its continuation starts after margin plus indent, 10 spaces.
    // YMSG_NO_INDENT uses only the margin, and YMSG_NO_MARGIN uses only the indent.
    std::string t77 = std::string(40, 'x') + " " + std::string(36, 'y');
    std::string t78 = std::string(40, 'x') + " " + std::string(37, 'y');
    // Line one holds 13 words, 77 characters. Line two, at column 10, holds 11 words (65
    // characters) because a twelfth would pass 79. The last 6 words, from offset 144, make line
    // three.
    std::string long_text = words(30, 5); // 179 characters
    struct {
        int margin, rmargin, indent, flags;
        const char *routine;
        std::string text, want;
    } cases[] = {
        {2, 1, 8, 0, nullptr, t77, "  " + t77 + "\n"},
        {2, 1, 8, 0, nullptr, t78, "  " + std::string(40, 'x') + "\n          " + std::string(37, 'y') + "\n"},
        {2, 1, 8, YMSG_NO_INDENT, nullptr, t78, "  " + std::string(40, 'x') + "\n  " + std::string(37, 'y') + "\n"},
        {2, 1, 8, YMSG_NO_MARGIN, nullptr, t78 + "zz", std::string(40, 'x') + "\n        " + std::string(37, 'y') + "zz\n"},
        {0, 0, 0, 0, nullptr, std::string(80, 'q'), std::string(80, 'q') + "\n"},
        {2, 1, 8, 0, nullptr, "ends with newline\n", "  ends with newline\n\n"},
        {2, 1, 8, 0, nullptr, long_text,
         "  " + words(13, 5) + "\n          " + long_text.substr(78, 65) + "\n          " + long_text.substr(144) + "\n"},
        // Whitespace runs at a break are dropped on both sides.
        {2, 1, 8, 0, nullptr, std::string(70, 'a') + "   \t  " + std::string(10, 'b'),
         "  " + std::string(70, 'a') + "\n          " + std::string(10, 'b') + "\n"},
        // A word longer than the room is kept whole; nothing is lost.
        {2, 1, 8, 0, nullptr, "ab " + std::string(100, 'w') + " cd",
         "  ab\n          " + std::string(100, 'w') + "\n          cd\n"},
        {2, 1, 8, 0, nullptr, std::string(100, 'w'), "  " + std::string(100, 'w') + "\n"},
        // With a routine prefix the first line starts in column 0 and holds 79.
        {2, 1, 8, 0, "r", std::string(76, 'p'), "[r]:" + std::string(76, 'p') + "\n"},
        {2, 1, 8, 0, "r", std::string(70, 'p') + " " + std::string(10, 's'),
         "[r]:" + std::string(70, 'p') + "\n          " + std::string(10, 's') + "\n"},
    };
    for (auto &c : cases) {
        Ymessage_margin(c.margin);
        Ymessage_rmargin(c.rmargin);
        Ymessage_indent(c.indent);
        EXPECT_EQ(laid_out(c.flags, c.routine, c.text), c.want) << c.text;
        // Flags such as YMSG_NO_MARGIN must not change the stored settings.
        EXPECT_EQ(Ymessage_indent(-1), c.indent) << "settings restored";
        EXPECT_EQ(Ymessage_margin(-1), c.margin);
    }
}

TEST_F(Layout, RoutinePrefixCountsOnce) {
    std::string text = words(20, 6);
    // A long error that is laid out over several lines still arrives as one delivery and is
    // counted once.
    std::string out = laid_out(YMSG_ERROR, "Yfile_open", text);
    EXPECT_EQ(Ymessage_get_errorcount(), 1);
    EXPECT_EQ(out.rfind("ERROR[Yfile_open]:", 0), 0u);
    ASSERT_EQ(deliveries.size(), 1u);

    // YMSG_HEADER_LINE sends the prefix as its own delivery, and the text follows in a second one
    // at the margin.
    out = laid_out(YMSG_ERROR | YMSG_HEADER_LINE, "Yfile_open", "short text");
    EXPECT_EQ(Ymessage_get_errorcount(), 2);
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0].text, "ERROR[Yfile_open]:\n");
    EXPECT_EQ(deliveries[1].text, "  short text\n");

    out = laid_out(YMSG_WARNING | YMSG_TAGGED | YMSG_NO_MARGIN, nullptr, "tagged");
    EXPECT_EQ(out, "WARNING:tagged\n");
    // A null format returns null but still delivers the prefix, and the error count is unaffected
    // by the assertion.
    EXPECT_EQ(Ymessage_print3(YMSG_ERROR, "r", nullptr), nullptr);
    EXPECT_EQ(deliveries.back().text, "ERROR[r]:");
}

} // namespace
