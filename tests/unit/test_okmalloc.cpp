// Memory manager: fill patterns, index-range vectors, the out-of-memory path
// through SIGUSR1 (with and without the cleanup handler) and the fixed answers.
#include <gtest/gtest.h>

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Dava/cleanup.h"
#include "Dava/message.h"
#include "Dava/okmalloc.h"

namespace {

bool all_bytes(const void *p, int n, unsigned char value) {
    auto *b = static_cast<const unsigned char *>(p);
    for (int i = 0; i < n; i++)
        if (b[i] != value) return false;
    return true;
}

// Collects the texts of messages delivered to a message function that takes
// memory-manager messages.
std::vector<std::string> seen;
int record(const char *text, int, void *) {
    seen.push_back(text ? text : "(null)");
    return 0;
}

struct Recorder {
    Recorder() {
        seen.clear();
        Ymessage_func(record, YMSG_FUNC_STANDARD, nullptr, YMSG_OPT_MEMORY);
    }
    ~Recorder() { Ymessage_func_delete(record); }
};

TEST(Malloc, FillPatternsAndRealloc) {
    auto *m = static_cast<unsigned char *>(Ymalloc_malloc(16));
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(all_bytes(m, 16, 0xFF));
    for (int i = 0; i < 16; i++) m[i] = static_cast<unsigned char>(i);
    m = static_cast<unsigned char *>(Ymalloc_realloc(m, 32));
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < 16; i++) EXPECT_EQ(m[i], i);
    m = static_cast<unsigned char *>(Ymalloc_realloc(m, 4)); // shrinking keeps the head
    for (int i = 0; i < 4; i++) EXPECT_EQ(m[i], i);
    Ymalloc_free(m);

    void *c = Ymalloc_calloc(4, 4);
    EXPECT_TRUE(all_bytes(c, 16, 0));
    Ymalloc_cfree(c);

    void *fresh = Ymalloc_realloc(nullptr, 8);
    EXPECT_TRUE(all_bytes(fresh, 8, 0xFF));
    Ymalloc_free(fresh);

    // Zero sizes give usable blocks, never the failure path.
    void *z1 = Ymalloc_malloc(0), *z2 = Ymalloc_calloc(0, 8);
    EXPECT_NE(z1, nullptr);
    EXPECT_NE(z2, nullptr);
    z1 = Ymalloc_realloc(z1, 0);
    EXPECT_NE(z1, nullptr);
    Ymalloc_free(z1);
    Ymalloc_free(z2);
    Ymalloc_free(nullptr);
}

TEST(Malloc, SwapBytes) {
    char a[] = "abc", b[] = "xyz";
    Ymalloc_swap_bytes(a, b, 3);
    EXPECT_STREQ(a, "xyz");
    EXPECT_STREQ(b, "abc");
}

TEST(Malloc, SettingsAndFixedAnswers) {
    EXPECT_EQ(Ymalloc_quiet(1), 1);
    EXPECT_EQ(Ymalloc_quiet(-1), 1);
    EXPECT_EQ(Ymalloc_quiet(0), 0);
    EXPECT_EQ(Ymalloc_quiet(-1), 0);
    YmallocInfoFunc f = [] {};
    EXPECT_EQ(Ymalloc_info_func(f), f);
    EXPECT_EQ(Ymalloc_quiet(-1), 0);
    EXPECT_EQ(Ymalloc_info_func(nullptr), nullptr);
    EXPECT_EQ(Ymalloc_info_state(7), 7);
    EXPECT_EQ(Ymalloc_info_state(-5), 7);
    EXPECT_EQ(Ymalloc_info_state(0), 0);

    EXPECT_EQ(Ymalloc_align_size(3, 8, 5), 29);
    EXPECT_EQ(Ymalloc_use(), 0UL);
    EXPECT_EQ(Ymalloc_maxUse(), 0UL);
    EXPECT_EQ(Ymalloc_checkObj(), 0);
    EXPECT_EQ(Ymalloc_listSize(), 0);
    EXPECT_EQ(Ymalloc_checkVector(), INT_MAX);
    EXPECT_EQ(Ymalloc_check(), 1);
    int x;
    EXPECT_EQ(Ymalloc_checkDebug(&x), INT_MAX);
}

TEST(Vector, IndexRangesFromAnyLowerBound) {
    struct { int lo, hi; } ranges[] = {{1, 10}, {0, 3}, {-3, 3}, {100, 104}, {7, 7}};
    for (auto r : ranges) {
        auto *v = static_cast<int *>(Yvector_alloc(r.lo, r.hi, sizeof(int)));
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(all_bytes(&v[r.lo], (r.hi - r.lo + 1) * 4, 0xFF)) << r.lo;
        for (int i = r.lo; i <= r.hi; i++) v[i] = i * 3; // ASan checks every index is inside
        auto *g = static_cast<int *>(Yvector_realloc(v, r.lo, r.hi + 20, sizeof(int)));
        ASSERT_NE(g, nullptr);
        for (int i = r.lo; i <= r.hi; i++) EXPECT_EQ(g[i], i * 3);
        g[r.hi + 20] = 1;
        Yvector_free(g, r.lo, sizeof(int));

        auto *z = static_cast<double *>(Yvector_calloc(r.lo, r.hi, sizeof(double)));
        ASSERT_NE(z, nullptr);
        for (int i = r.lo; i <= r.hi; i++) EXPECT_EQ(z[i], 0.0);
        Yvector_free(z, r.lo, sizeof(double));
    }
    auto *n = static_cast<int *>(Yvector_realloc(nullptr, 0, 3, 4));
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(all_bytes(n, 16, 0xFF));
    Yvector_free(n, 0, 4);
    Yvector_free(nullptr, 5, 4);
}

TEST(Vector, HiBelowLoIsAnErrorOfTheCallingRoutine) {
    Recorder rec;
    int before = Ymessage_get_errorcount();
    auto *v = static_cast<int *>(Yvector_alloc(1, 2, 4));
    v[1] = 11;
    v[2] = 22;
    EXPECT_EQ(Yvector_alloc(5, 4, 8), nullptr);
    EXPECT_EQ(Yvector_calloc(5, 4, 8), nullptr);
    EXPECT_EQ(Yvector_realloc(v, 1, 0, 4), nullptr);
    EXPECT_EQ(v[1], 11); // the old vector is untouched
    EXPECT_EQ(v[2], 22);
    Yvector_free(v, 1, 4);
    EXPECT_EQ(Ymessage_get_errorcount(), before + 3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "ERROR[Yvector_alloc]:hi < lo\n");
    EXPECT_EQ(seen[1], "ERROR[Yvector_calloc]:hi < lo\n");
    EXPECT_EQ(seen[2], "ERROR[Yvector_realloc]:hi < lo\n");
}

TEST(Vector, HiBelowLoReachesOnlyMemorySafeFunctions) {
    seen.clear();
    Ymessage_func(record, YMSG_FUNC_STANDARD, nullptr, 0); // no memory option
    EXPECT_EQ(Yvector_calloc(5, 4, 8), nullptr);
    Ymessage_func_delete(record);
    EXPECT_TRUE(seen.empty());
}

// Everything below changes the manager's status code, so it runs in child
// processes (death tests) and leaves this process untouched.

void noop_handler(int) {}

// Under AddressSanitizer a refused allocation adds a warning line of its own.
#define ALLOCATOR_NOISE "(==[0-9]+==WARNING: AddressSanitizer[^\n]*\n)*"

TEST(MallocDeathTest, ErrorReportWithoutFailureSaysMemoryOk) {
    EXPECT_EXIT(
        {
            Ymalloc_error(nullptr);
            exit(0);
        },
        testing::ExitedWithCode(0), "^ERROR\\[malloc_error\\]:Memory ok - Problem in memory management logic\\.\n$");
}

// With a SIGUSR1 handler that returns, the failing call gives null and the
// status tells what happened. Exit code 0 means every check held.
TEST(MallocDeathTest, FailureWithReturningHandlerGivesNull) {
    EXPECT_EXIT(
        {
            Ysignal(SIGUSR1, noop_handler);
            char *keep = static_cast<char *>(Ymalloc_malloc(8));
            memcpy(keep, "kept", 5);
            int bad = 0;
            errno = 0;
            if (Ymalloc_malloc(-1) != nullptr) bad |= 1;
            if (errno != YMALLOC_NO_MEMORY) bad |= 2;
            if (Ymalloc_realloc(keep, -1) != nullptr) bad |= 4;
            if (strcmp(keep, "kept") != 0) bad |= 8; // the old block stays valid
            if (Ymalloc_calloc(INT_MAX, INT_MAX) != nullptr) bad |= 16;
            if (Yvector_alloc(INT_MIN, INT_MAX, INT_MAX) != nullptr) bad |= 32;
            Ymalloc_error("after");
            Ymalloc_free(keep);
            exit(bad);
        },
        testing::ExitedWithCode(0),
        "^" ALLOCATOR_NOISE "ERROR\\[malloc_error\\]:No memory available to allocate, 0 bytes in use\\.\n"
        "ERROR\\[malloc_error\\]:after$");
}

const char kOutOfMemoryReport[] =
    "^" ALLOCATOR_NOISE "\nERROR\\[Ycleanup\\]:System has detected an error in program:!\n"
    "The program's process id=[0-9]+\\.\n"
    "Please contact user support\\.\n\n"
    "ERROR\\[malloc_error\\]:No memory available to allocate, 0 bytes in use\\.\n"
    "ERROR\\[malloc_error\\]:memory manager"
    "cleanup function ran\n$";

void announce_cleanup() { fputs("cleanup function ran\n", stderr); }

// A request no allocator can satisfy ends the program through the cleanup
// handler: the general report, the memory report, the cleanup function, status 1.
TEST(MallocDeathTest, OutOfMemoryEndsProgramWithReport) {
    struct { const char *what; void *(*call)(); } cases[] = {
        {"malloc", [] { return Ymalloc_malloc(-1); }},
        {"calloc", [] { return Ymalloc_calloc(INT_MAX, INT_MAX); }},
        {"realloc", [] { return Ymalloc_realloc(Ymalloc_malloc(4), -1); }},
        {"vector", [] { return Yvector_calloc(-1, INT_MAX - 1, 1 << 20); }},
    };
    for (auto &c : cases) {
        EXPECT_EXIT(
            {
                Ycleanup_init("test", announce_cleanup, 0);
                c.call();
                fputs("returned\n", stderr);
                exit(3);
            },
            testing::ExitedWithCode(1), kOutOfMemoryReport)
            << c.what;
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// A real exhaustion: the address space is limited so that a large but valid
// request fails in the system allocator.
void exhaust_address_space() {
    struct rlimit lim = {256L << 20, 256L << 20};
    setrlimit(RLIMIT_AS, &lim);
    Ycleanup_init("test", announce_cleanup, 0);
    Ymalloc_malloc(INT_MAX);
    exit(3);
}

TEST(MallocDeathTest, ExhaustedAddressSpaceEndsProgramWithReport) {
    EXPECT_EXIT(exhaust_address_space(), testing::ExitedWithCode(1), kOutOfMemoryReport);
}
#endif

// The memory report reaches only message functions registered for memory
// messages; the general report reaches every function.
TEST(MallocDeathTest, OutOfMemoryReportRespectsMemoryOption) {
    EXPECT_EXIT(
        {
            Ymessage_func(Ymessage_file_msg, YMSG_FUNC_LOG, stderr, 0);
            Ycleanup_init("test", nullptr, 0);
            Ymalloc_malloc(-1);
            exit(3);
        },
        testing::ExitedWithCode(1),
        "^" ALLOCATOR_NOISE "\nERROR\\[Ycleanup\\]:System has detected an error in program:!\n"
        "The program's process id=[0-9]+\\.\nPlease contact user support\\.\n\n$");
}

} // namespace
