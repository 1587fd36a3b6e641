// File utilities: plain and compressed opens, existence and type tests,
// numbered backups, links, lock files seen from a second process, deletion
// and directory enumeration.
#include "Dava/file.h"
#include "Dava/system.h"

#include "os_tmpdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

using ostest::TempDir;
using testing::HasSubstr;

namespace {

bool tool_exists(const char *tool)
{
    // system runs this through the shell; command -v exits with 0 only when the tool is found, so
    // the test is skipped otherwise.
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

std::string read_stream(FILE *f)
{
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

// The compressor is a grandchild nobody waits for: the file may still grow
// for a moment after fclose. Reads the file back until it holds `want`.
std::string read_back_compressed(const std::string &name, const std::string &want)
{
    std::string got;
    // Up to 100 tries spaced 50 ms apart give the compressor about five seconds to finish. Any
    // messages printed while reading are captured and dropped so they stay out of the test output.
    for (int i = 0; i < 100; ++i) {
        FILE *f = Yfile_open(name.c_str(), "Zr", 0);
        if (f) {
            testing::internal::CaptureStderr();
            got = read_stream(f);
            fclose(f);
            testing::internal::GetCapturedStderr();
            if (got == want) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return got;
}

// The compression tools are grandchildren that nobody waits for. While a
// test runs, orphans are handed to this process instead of to init, and they
// are collected at the end of the test, so that none outlives it.
struct ReapOrphans {
    ReapOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~ReapOrphans()
    {
        // A result of 0 means children remain but none has ended, so the loop sleeps. A positive
        // result collects one child and loops at once. A negative result means no children are
        // left. The 1000-try limit bounds the wait to about ten seconds of sleeping.
        for (int i = 0; i < 1000; ++i) {
            pid_t r = waitpid(-1, nullptr, WNOHANG);
            if (r < 0) break;  // no children left
            if (r == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
};

// Restores the compression type after a test that changes it.
struct CompressType {
    // The destructor sets type 0, which the fresh-process test expects to be the initial value.
    explicit CompressType(int t) { Yfile_compress_type(t); }
    ~CompressType() { Yfile_compress_type(0); }
};

}  // namespace

// ------------------------------------------------------------ plain opens

TEST(Yfile_open, PlainFailureReportsOnlyWhenAsked)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    std::string missing = tmp / "missing";

    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // Without flags a failed open prints nothing. With YFILE_REPORT the message names the file and
    // says "reading" for mode r and "writing" for a and w, followed by the ENOENT text.
    EXPECT_EQ(Yfile_open(missing.c_str(), "r", 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    struct {
        std::string name;
        const char *mode;
        const char *word;
    } cases[] = {{missing, "r", "reading"}, {tmp / "no/dir/x", "a", "writing"}, {tmp / "no/dir/x", "w", "writing"}};
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(Yfile_open(c.name.c_str(), c.mode, YFILE_REPORT), nullptr);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_THAT(err, HasSubstr("could not open file " + c.name + " for " + c.word + ".\n")) << c.mode;
        EXPECT_THAT(err, HasSubstr(strerror(ENOENT))) << c.mode;
    }

    ostest::write_file(tmp / "there", "text\n");
    // YFILE_ABORT affects only failure; a successful open returns the stream as usual.
    FILE *f = Yfile_open((tmp / "there").c_str(), "r", YFILE_ABORT);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_stream(f), "text\n");
    fclose(f);
}

TEST(Yfile_openDeathTest, AbortAndBadModes)
{
    // A bare "Z" mode ends the program even with flags 0. An unsupported compressed mode exits
    // only with YFILE_ABORT; the next test shows that without it the call prints the message and
    // returns null.
    EXPECT_EXIT(Yfile_open("/nonexistent-dir-dava/x", "r", YFILE_ABORT), testing::ExitedWithCode(1),
                "could not open file /nonexistent-dir-dava/x for reading");
    EXPECT_EXIT(Yfile_open("x", "Z", 0), testing::ExitedWithCode(1), "bogus readwrite string");
    EXPECT_EXIT(Yfile_open("x", "Za", YFILE_ABORT), testing::ExitedWithCode(1), "unsupported readwrite option:a");
}

TEST(Yfile_open, UnsupportedCompressedModeWithoutAbortReturnsNull)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(Yfile_open("x", "Za", 0), nullptr);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("unsupported readwrite option:a\n"));
}

// ------------------------------------------------------- compressed opens

TEST(Yfile_open, GzipWriteThenReadRoundTrip)
{
    if (!tool_exists("gzip")) GTEST_SKIP() << "gzip is not on the search path";
    ReapOrphans reap;
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    std::string out = tmp / "out";
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of the compressed file\n";

    // Writing through "Zw" sends the data to gzip, so only the name with the ".gz" suffix appears
    // and the plain name is never created.
    FILE *f = Yfile_open(out.c_str(), "Zw", YFILE_REPORT);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fwrite(text.data(), 1, text.size(), f), text.size());
    EXPECT_EQ(fclose(f), 0);
    EXPECT_FALSE(ostest::exists(out));
    EXPECT_TRUE(ostest::exists(out + ".gz"));
    EXPECT_EQ(read_back_compressed(out, text), text);
    // The file really is gzip data.
    std::string raw = ostest::read_file(out + ".gz");
    ASSERT_GE(raw.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(raw[1]), 0x8b);
}

TEST(Yfile_open, CompressedOpensWorkWithStandardInputClosed)
{
    if (!tool_exists("gzip")) GTEST_SKIP() << "gzip is not on the search path";
    ReapOrphans reap;
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    // With descriptor 0 free, the pipe gets it: the children must still wire
    // the pipe and the file to the right descriptors.
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    close(0);
    FILE *f = Yfile_open((tmp / "c").c_str(), "Zw", YFILE_REPORT);
    if (f) {
        fputs("closed stdin\n", f);
        fclose(f);
    }
    std::string got = read_back_compressed(tmp / "c", "closed stdin\n");
    dup2(saved, 0);
    close(saved);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(got, "closed stdin\n");
}

TEST(Yfile_open, ReadFindsOtherSuffixAndFallsBackToPlainFile)
{
    if (!tool_exists("gzip")) GTEST_SKIP() << "gzip is not on the search path";
    ReapOrphans reap;
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    // Only the ".Z" form exists; with the gzip type the tool stays gzip,
    // which reads gzip data under any suffix.
    ostest::write_file(tmp / "src", "zipped text\n");
    // The ".Z" file is made by gzip through the shell, so with the gzip type, asking for "data"
    // finds the ".Z" form and decompresses it.
    std::string cmd = "gzip -c '" + (tmp / "src") + "' > '" + (tmp / "data.Z") + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    FILE *f = Yfile_open((tmp / "data").c_str(), "Zr", YFILE_REPORT);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_stream(f), "zipped text\n");
    fclose(f);

    // Neither ".gz" nor ".Z": the plain file is read directly.
    ostest::write_file(tmp / "plain", "plain text\n");
    f = Yfile_open((tmp / "plain").c_str(), "Zr", YFILE_REPORT);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_stream(f), "plain text\n");
    fclose(f);
    // With no plain, ".gz" or ".Z" file and flags 0, the open returns null.
    EXPECT_EQ(Yfile_open((tmp / "nothing").c_str(), "Zr", 0), nullptr);
}

TEST(Yfile_open, CompressedWriteThatCannotCreateFileFallsBackQuietlyOrReports)
{
    if (!tool_exists("gzip")) GTEST_SKIP() << "gzip is not on the search path";
    ReapOrphans reap;
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    std::string out = tmp / "out";
    // A directory where the compressed file should go: its first child fails.
    ASSERT_EQ(mkdir((out + ".gz").c_str(), 0700), 0);

    testing::internal::CaptureStderr();
    FILE *f = Yfile_open(out.c_str(), "Zw", 0);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(f, nullptr);
    EXPECT_THAT(err, HasSubstr("for writing. Check permissions."));
    fputs("fallback\n", f);
    fclose(f);
    EXPECT_EQ(ostest::read_file(out), "fallback\n");

    testing::internal::CaptureStderr();
    EXPECT_EQ(Yfile_open((tmp / "out").c_str(), "Zw", YFILE_REPORT), nullptr);
    err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("could not open pipe for file " + out + ".\n"));
}

TEST(Yfile_open, ReadOfUnopenableCompressedFileGivesEmptyStream)
{
    if (!tool_exists("gzip")) GTEST_SKIP() << "gzip is not on the search path";
    ReapOrphans reap;
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    // A directory named like the compressed file: found, but not readable as data.
    ASSERT_EQ(mkdir((tmp / "d.gz").c_str(), 0700), 0);
    testing::internal::CaptureStderr();
    // The ".gz" name is found, but a directory yields no data, so the stream opens and reads empty
    // instead of the open returning null.
    FILE *f = Yfile_open((tmp / "d").c_str(), "Zr", YFILE_REPORT);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_stream(f), "");
    fclose(f);
    testing::internal::GetCapturedStderr();
}

TEST(Yfile_open, WriteToFailedToolDoesNotRaiseSigpipe)
{
    // With the compress type and no compress tool on the path (or an empty
    // search path), the tool never starts: writes must fail, not kill us.
    ReapOrphans reap;
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    // The compress type is selected and PATH points at an empty directory, so the tool cannot
    // start. The test expects the "can not execlp" message, writes that fail instead of a fatal
    // SIGPIPE, and no SIGPIPE left pending afterwards.
    CompressType type(1);
    ostest::EnvGuard path("PATH", tmp.path().c_str());
    testing::internal::CaptureStderr();
    FILE *f = Yfile_open((tmp / "out").c_str(), "Zw", YFILE_REPORT);
    ASSERT_NE(f, nullptr);
    // Up to 64 blocks of 64 KiB are written, more than a pipe normally buffers; the short sleeps
    // give the failed child time to exit and close its end.
    std::string block(65536, 'x');
    bool failed = false;
    for (int i = 0; i < 64 && !failed; ++i) {
        if (fwrite(block.data(), 1, block.size(), f) != block.size() || fflush(f) != 0) failed = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fclose(f);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(failed);
    EXPECT_THAT(err, HasSubstr("can not execlp, pid="));
    // No signal is left pending for later either.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(Yfile_open, CompressFormatThroughCompressTool)
{
    // Writing uses compress, and reading back checks for zcat as well.
    if (!tool_exists("compress") || !tool_exists("zcat"))
        GTEST_SKIP() << "compress or zcat is not on the search path";
    ReapOrphans reap;
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    CompressType type(1);
    std::string out = tmp / "out";
    FILE *f = Yfile_open(out.c_str(), "Zw", YFILE_REPORT);
    ASSERT_NE(f, nullptr);
    fputs("compressed\n", f);
    fclose(f);
    EXPECT_TRUE(ostest::exists(out + ".Z"));
    EXPECT_EQ(read_back_compressed(out, "compressed\n"), "compressed\n");
}

TEST(Yfile_compress_typeDeathTest, FreshProcessStartsWithGzip)
{
    // The threadsafe style runs the statement in a re-executed test binary, so the query sees the
    // initial type and not one set by an earlier test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // re-executed: a fresh process
    EXPECT_EXIT(_exit(Yfile_compress_type(-1) == 0 ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(Yfile_compress_type, SetAndQuery)
{
    // Setting returns the new type, and -1 queries the current one without changing it.
    EXPECT_EQ(Yfile_compress_type(1), 1);
    EXPECT_EQ(Yfile_compress_type(-1), 1);
    EXPECT_EQ(Yfile_compress_type(0), 0);
    EXPECT_EQ(Yfile_compress_type(-1), 0);
}

// ------------------------------------------------------ existence and type

TEST(FileTests, ExistenceAndTypeTable)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    ostest::write_file(tmp / "file", "12345");
    ostest::write_file(tmp / "empty", "");
    ASSERT_EQ(mkdir((tmp / "dir").c_str(), 0700), 0);
    ASSERT_EQ(symlink((tmp / "file").c_str(), (tmp / "link").c_str()), 0);
    ASSERT_EQ(symlink((tmp / "nowhere").c_str(), (tmp / "dangling").c_str()), 0);
    ostest::write_file(tmp / "zonly.gz", "z");

    // For size, -1 means the size cannot be read and -2 marks the directory, whose size depends on
    // the filesystem and is not checked. A dangling link passes YlinkExists but not YfileExists. A
    // link reports its target's size. "zonly" counts as existing in compressed form because
    // "zonly.gz" exists.
    struct {
        std::string name;
        int exists, link_exists, dir, slink, size, z_exists;
    } cases[] = {
        {"file", 1, 1, 0, 0, 5, 1},    {"empty", 1, 1, 0, 0, 0, 1},   {"dir", 1, 1, 1, 0, -2, 1},
        {"link", 1, 1, 0, 1, 5, 1},    {"dangling", 0, 1, 0, 1, -1, 0}, {"missing", 0, 0, 0, 0, -1, 0},
        {"zonly", 0, 0, 0, 0, -1, 1},
    };
    for (const auto &c : cases) {
        std::string p = tmp / c.name;
        EXPECT_EQ(YfileExists(p.c_str()), c.exists) << c.name;
        EXPECT_EQ(YlinkExists(p.c_str()), c.link_exists) << c.name;
        EXPECT_EQ(YdirectoryExists(p.c_str()), c.dir) << c.name;
        EXPECT_EQ(Yfile_is_slink(p.c_str()), c.slink) << c.name;
        if (c.size != -2) {
            EXPECT_EQ(Yfile_size(p.c_str()), c.size) << c.name;
        }
        EXPECT_EQ(Yfile_Z_exists(p.c_str()), c.z_exists) << c.name;
    }
    // A null name gives 0 from every test and -1 from Yfile_size.
    EXPECT_EQ(YfileExists(nullptr), 0);
    EXPECT_EQ(YlinkExists(nullptr), 0);
    EXPECT_EQ(YdirectoryExists(nullptr), 0);
    EXPECT_EQ(Yfile_is_slink(nullptr), 0);
    EXPECT_EQ(Yfile_size(nullptr), -1);
    EXPECT_EQ(Yfile_Z_exists(nullptr), 0);
}

TEST(FileTests, UnreadableDirectoryDoesNotCount)
{
    // Root can read any directory, so the check is skipped. A mode-0 directory still passes
    // YfileExists but fails YdirectoryExists. Its mode is restored so the temporary directory can
    // be removed.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every directory";
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    ASSERT_EQ(mkdir((tmp / "closed").c_str(), 0), 0);
    EXPECT_EQ(YdirectoryExists((tmp / "closed").c_str()), 0);
    EXPECT_EQ(YfileExists((tmp / "closed").c_str()), 1);
    chmod((tmp / "closed").c_str(), 0700);
}

// ------------------------------------------------------------------ links

TEST(Links, ReadAndMakeSymbolicLinks)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    ostest::write_file(tmp / "target", "t");
    // The target is stored exactly as given, here a relative name, and Yfile_slink returns it
    // unchanged, including a 4000-character target.
    EXPECT_EQ(Yfile_symlink("target", (tmp / "l").c_str()), 0);
    char *t = Yfile_slink((tmp / "l").c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "target");
    EXPECT_EQ(Yfile_is_slink((tmp / "l").c_str()), 1);
    EXPECT_EQ(Yfile_is_slink((tmp / "target").c_str()), 0);

    std::string longtarget(4000, 'a');
    EXPECT_EQ(Yfile_symlink(longtarget.c_str(), (tmp / "long").c_str()), 0);
    t = Yfile_slink((tmp / "long").c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t), longtarget);

    testing::internal::CaptureStderr();
    // Reading a link from a regular file gives null with a "readlink failure" message and EINVAL.
    // Making a link over an existing name fails with EEXIST.
    EXPECT_EQ(Yfile_slink((tmp / "target").c_str()), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("readlink failure:" + (tmp / "target")));
    EXPECT_THAT(err, HasSubstr(strerror(EINVAL)));

    testing::internal::CaptureStderr();
    EXPECT_NE(Yfile_symlink("target", (tmp / "l").c_str()), 0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("symlink failure:" + (tmp / "l")));
    EXPECT_THAT(err, HasSubstr(strerror(EEXIST)));
}

// ---------------------------------------------------------------- backups

TEST(Yfile_backup, NumberedBackups)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    {
        // With QVVERSIONCHAR unset, ':' separates the name from the number. A missing or null name
        // gives null.
        ostest::EnvGuard env("QVVERSIONCHAR", nullptr);
        EXPECT_EQ(Yfile_backup((tmp / "missing").c_str(), nullptr, 0), nullptr);
        EXPECT_EQ(Yfile_backup(nullptr, nullptr, 0), nullptr);

        std::string notes = tmp / "notes";
        ostest::write_file(notes, "v1");
        ostest::write_file(notes + ":1", "older");
        // Pointer comparison: with no output buffer, the name argument itself comes back. The file
        // is renamed to the next unused number, here 2 because ":1" exists, and the original name
        // disappears.
        EXPECT_EQ(Yfile_backup(notes.c_str(), nullptr, 0), notes.c_str());
        EXPECT_EQ(ostest::read_file(notes + ":2"), "v1");
        EXPECT_EQ(ostest::read_file(notes + ":1"), "older");
        EXPECT_FALSE(ostest::exists(notes));

        // Only the compressed form exists: it keeps its suffix.
        ostest::write_file(tmp / "data.gz", "gz");
        char out[1024];
        // When only the compressed form exists, the backup keeps its ".gz" suffix, and the backup
        // name is written into the given buffer, which is returned.
        EXPECT_EQ(Yfile_backup((tmp / "data").c_str(), out, sizeof out), out);
        EXPECT_EQ(std::string(out), tmp / "data.gz:1");
        EXPECT_EQ(ostest::read_file(tmp / "data.gz:1"), "gz");

        // A small output buffer is filled and terminated, never overrun.
        ostest::write_file(tmp / "small", "s");
        char tiny[8];
        memset(tiny, '#', sizeof tiny);
        // With a size of 6, five characters and a terminator are written. The '#' still at index 6
        // shows that nothing is written past the given size.
        EXPECT_EQ(Yfile_backup((tmp / "small").c_str(), tiny, 6), tiny);
        EXPECT_EQ(std::string(tiny), (tmp / "small:1").substr(0, 5));
        EXPECT_EQ(tiny[6], '#');
    }
    // With "~" as separator the numbering is separate from the ':' backups, so this backup gets
    // number 1.
    ostest::EnvGuard env("QVVERSIONCHAR", "~");
    ostest::write_file(tmp / "notes", "v2");
    char out[1024];
    EXPECT_EQ(Yfile_backup((tmp / "notes").c_str(), out, sizeof out), out);
    EXPECT_EQ(std::string(out), tmp / "notes~1");
}

TEST(Yfile_backup, OverlongNameIsRefused)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    // A 1020-character separator makes the backup name too long; the backup is refused with a
    // message and the original file stays in place.
    std::string sep(1020, '+');
    ostest::EnvGuard env("QVVERSIONCHAR", sep.c_str());
    ostest::write_file(tmp / "f", "f");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Yfile_backup((tmp / "f").c_str(), nullptr, 0), nullptr);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("too long"));
    EXPECT_TRUE(ostest::exists(tmp / "f"));
}

// ------------------------------------------------------------------ locks

namespace {

// Starts a child that holds an exclusive lock on name until killed; returns
// its pid once the lock is set.
pid_t start_lock_holder(const std::string &name)
{
    // The child takes the lock and then writes one byte. The parent blocks on reading that byte,
    // retrying on EINTR, so the lock is held when the pid is returned. A child that exits without
    // writing makes the read return 0, which gives -1. The pause loop keeps the lock held until
    // the child is killed.
    int p[2];
    if (pipe(p) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        FILE *f = Yfile_create_lock(name.c_str(), 0);
        (void)f;
        if (write(p[1], "L", 1) != 1) _exit(2);
        for (;;) pause();
    }
    close(p[1]);
    char c = 0;
    ssize_t n;
    do n = read(p[0], &c, 1);
    while (n < 0 && errno == EINTR);
    close(p[0]);
    return n == 1 ? pid : -1;
}

void stop_child(pid_t pid)
{
    // Waiting after the kill makes sure the holder is gone, and its lock released, before the next
    // check runs.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

TEST(Locks, OwnershipSeenFromAnotherProcess)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    std::string lock = tmp / "lock";
    // A missing file counts as unlocked (0); while another process holds the lock, its pid is
    // returned.
    EXPECT_EQ(Yfile_test_lock(lock.c_str()), 0);  // no file

    pid_t holder = start_lock_holder(lock);
    ASSERT_GT(holder, 0);
    EXPECT_EQ(Yfile_test_lock(lock.c_str()), holder);
    EXPECT_EQ(Yfile_test_lock(lock.c_str()), holder);  // repeated tests agree
    stop_child(holder);
    EXPECT_EQ(Yfile_test_lock(lock.c_str()), 0);  // released when the holder ended

    // Our own lock never conflicts for us, and survives our own tests.
    FILE *mine = Yfile_create_lock(lock.c_str(), 0);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(Yfile_test_lock(lock.c_str()), 0);
    EXPECT_EQ(Yfile_test_lock(lock.c_str()), 0);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(p[0]);
        int who = Yfile_test_lock(lock.c_str());
        ssize_t w = write(p[1], &who, sizeof who);
        _exit(w == sizeof who ? 0 : 1);
    }
    close(p[1]);
    int who = 0;
    EXPECT_EQ(read(p[0], &who, sizeof who), static_cast<ssize_t>(sizeof who));
    close(p[0]);
    int status;
    waitpid(child, &status, 0);
    EXPECT_EQ(who, static_cast<int>(getpid()));
    fclose(mine);
}

TEST(Locks, SharedLocksDoNotConflict)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    std::string lock = tmp / "shared";
    // A second argument of 1 asks for a shared lock. The child must be able to take a shared lock
    // as well and then see no conflicting holder.
    FILE *a = Yfile_create_lock(lock.c_str(), 1);
    ASSERT_NE(a, nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FILE *b = Yfile_create_lock(lock.c_str(), 1);
        _exit(b && Yfile_test_lock(lock.c_str()) == 0 ? 0 : 1);
    }
    int status;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    fclose(a);
}

TEST(LocksDeathTest, LockHeldElsewhereEndsProgram)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    std::string lock = tmp / "lock";
    pid_t holder = start_lock_holder(lock);
    ASSERT_GT(holder, 0);
    // Inside the death test's child, asking for an exclusive lock that the holder process has ends
    // the program with code 1 and a message naming the file.
    EXPECT_EXIT(Yfile_create_lock(lock.c_str(), 0), testing::ExitedWithCode(1),
                "flock failure.*could not lock file " + lock);
    stop_child(holder);
}

// ----------------------------------------------------- delete, enumerate, echo

TEST(Yfile_delete, DeletesAndReports)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    ostest::write_file(tmp / "f", "f");
    // The first delete succeeds with 0. Deleting again returns -1 with a message and the ENOENT
    // text.
    EXPECT_EQ(Yfile_delete((tmp / "f").c_str()), 0);
    EXPECT_FALSE(ostest::exists(tmp / "f"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(Yfile_delete((tmp / "f").c_str()), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("Problem deleting file"));
    EXPECT_THAT(err, HasSubstr(strerror(ENOENT)));
}

namespace {
struct Seen {
    std::vector<std::string> dirs;
    std::map<std::string, int> entries;
};
// The directory passed with each entry is recorded, and entries are counted, so an entry reported
// twice would show a count of 2.
void collect(const char *dir, const char *entry, void *data)
{
    Seen *s = static_cast<Seen *>(data);
    s->dirs.push_back(dir);
    s->entries[entry]++;
}
}  // namespace

TEST(Yfile_enumerate_dir, EveryEntryIncludingDotAndDotDot)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    ASSERT_EQ(mkdir((tmp / "empty").c_str(), 0700), 0);
    Seen s;
    std::string dir = tmp / "empty";
    // An empty directory still reports "." and "..", each once and each with the directory name as
    // given. A missing directory returns 1 without calling back.
    EXPECT_EQ(Yfile_enumerate_dir(dir.c_str(), collect, &s), 0);
    EXPECT_EQ(s.entries, (std::map<std::string, int>{{".", 1}, {"..", 1}}));
    EXPECT_EQ(s.dirs, (std::vector<std::string>{dir, dir}));

    ostest::write_file(tmp / "qv.bin.a", "");
    ostest::write_file(tmp / "qv.dbin.b", "");
    Seen t;
    EXPECT_EQ(Yfile_enumerate_dir(tmp.path().c_str(), collect, &t), 0);
    EXPECT_EQ(t.entries,
              (std::map<std::string, int>{{".", 1}, {"..", 1}, {"empty", 1}, {"qv.bin.a", 1}, {"qv.dbin.b", 1}}));

    Seen none;
    EXPECT_EQ(Yfile_enumerate_dir((tmp / "missing").c_str(), collect, &none), 1);
    EXPECT_TRUE(none.entries.empty());
}

TEST(Yfile_echo, CopiesStreamIncludingLongLines)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    // A 3000-character line and a last line without a newline check that the copy does not split
    // or drop text, so the output must match the input byte for byte.
    std::string text = "short\n" + std::string(3000, 'L') + "\nlast without newline";
    ostest::write_file(tmp / "in", text);
    FILE *in = fopen((tmp / "in").c_str(), "r");
    FILE *out = fopen((tmp / "out").c_str(), "w");
    ASSERT_TRUE(in && out);
    Yfile_echo(in, out);
    fclose(in);
    fclose(out);
    EXPECT_EQ(ostest::read_file(tmp / "out"), text);
}
