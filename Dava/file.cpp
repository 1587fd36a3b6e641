// File utilities: streams with uniform failure reports, transparent
// compressed opens through an external tool, existence and type tests,
// numbered backups, symbolic links, advisory lock files, directory listing.
#include "Dava/file.h"

#include "Dava/message.h"
#include "Dava/okmalloc.h"
#include "Dava/path.h"
#include "Dava/program.h"
#include "Dava/system.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Compression type: 1 selects compress (".Z"), any other value gzip (".gz").
int compress_type = 0;

// Names built from a file name and a suffix or backup number.
constexpr size_t NAME_SIZE = 1024;

// With compress_type 1 a compressed file is name.Z, otherwise name.gz; the other suffix is the
// reading fallback.
const char *preferred_suffix() { return compress_type == 1 ? ".Z" : ".gz"; }
const char *other_suffix() { return compress_type == 1 ? ".gz" : ".Z"; }

// The name as messages print it: absolute when the file exists.
const char *shown_name(const char *name)
{
    // Making the name absolute only when the file exists keeps messages about missing files from
    // resolving a path that is not there.
    return YfileExists(name) ? Ypath_abs(name, 1) : name;
}

// name + suffix into buf; false when it does not fit.
bool with_suffix(char *buf, size_t cap, const char *name, const char *suffix)
{
    // Fits only when the whole result, including the terminating null, fits: with cap 8, "abcd" +
    // ".gz" needs 7 characters plus the null, so it succeeds, while "abcde" + ".gz" fails.
    int w = snprintf(buf, cap, "%s%s", name, suffix);
    return w >= 0 && static_cast<size_t>(w) < cap;
}

int close_noeintr(int fd)
{
    // Linux releases the descriptor even when close is interrupted:
    // retrying could close a descriptor opened meanwhile elsewhere.
    int r = close(fd);
    if (r != 0 && errno == EINTR) r = 0;
    return r;
}

pid_t waitpid_noeintr(pid_t pid, int *status, int options)
{
    pid_t r;
    do r = waitpid(pid, status, options);
    while (r == -1 && errno == EINTR);
    return r;
}

// Write stream over a pipe to a compression tool. Writes never raise
// SIGPIPE: when the tool is gone they fail with EPIPE instead, so that a
// failed tool cannot end the program.
struct PipeCookie {
    // The pipe's write descriptor, owned by the stream and closed in pipe_close.
    int fd;
};

ssize_t pipe_write(void *cookie, const char *buf, size_t size)
{
    int fd = static_cast<PipeCookie *>(cookie)->fd;
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    // SIGPIPE is blocked during the writes, and any SIGPIPE already pending is noted. Only a
    // signal raised by these writes is consumed afterwards, and one the caller already had stays
    // pending.
    sigprocmask(SIG_BLOCK, &block, &old);
    sigset_t pending;
    sigpending(&pending);
    bool was_pending = sigismember(&pending, SIGPIPE);

    size_t done = 0;
    int err = 0;
    // Loops until every byte is written, since a pipe write may take only part of the buffer;
    // interrupted writes are retried.
    while (done < size) {
        ssize_t w = write(fd, buf + done, size - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        done += static_cast<size_t>(w);
    }
    if (err == EPIPE && !was_pending) {
        // Swallow the SIGPIPE this write raised before unblocking it.
        struct timespec zero = {0, 0};
        while (sigtimedwait(&block, nullptr, &zero) == -1 && errno == EINTR) {
        }
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    // A partial write returns its byte count and reports failure only when nothing was written, so
    // the stream layer sees the bytes that reached the tool.
    if (done == 0 && err) {
        errno = err;
        return -1;
    }
    return static_cast<ssize_t>(done);
}

int pipe_close(void *cookie)
{
    // Closes the pipe and frees the cookie made by pipe_write_stream; this runs when the stream is
    // closed.
    PipeCookie *c = static_cast<PipeCookie *>(cookie);
    int r = close_noeintr(c->fd);
    Ymalloc_free(c);
    return r;
}

FILE *pipe_write_stream(int fd)
{
    // Only write and close are set, so the stream cannot be read or repositioned.
    PipeCookie *c = static_cast<PipeCookie *>(Ymalloc_malloc(sizeof(PipeCookie)));
    c->fd = fd;
    cookie_io_functions_t io;
    memset(&io, 0, sizeof io);
    io.write = pipe_write;
    io.close = pipe_close;
    FILE *f = fopencookie(c, "w", io);
    if (!f) Ymalloc_free(c);
    return f;
}

// First child of Ztwopen: connect the pipe and the file, fork the tool, end.
// Moves descriptor fd onto target (closing fd); false when that fails.
bool move_fd(int fd, int target)
{
    // Equal descriptors need no work; closing fd would lose the target itself.
    if (fd == target) return true;
    int r;
    do r = dup2(fd, target);
    while (r == -1 && errno == EINTR);
    if (r != target) return false;
    close(fd);
    return true;
}

// Runs in the first child of Ztwopen and never returns. For reading, the file becomes standard
// input and the pipe becomes standard output of the tool; for writing, the pipe is standard input
// and the file, created or truncated, is standard output. Each failure ends with its own exit
// status.
[[noreturn]] void ztwopen_child(const char *name, bool reading, int fds[2])
{
    // dup2 rather than close-then-dup: it stays right when the caller runs
    // with one of the standard descriptors closed.
    if (reading) {
        close(fds[0]);
        if (!move_fd(fds[1], 1)) {
            Ymessage_syserr(0, "Ztwopen", "dup failure");
            fflush(stderr);
            _exit(255);
        }
        int fd = open(name, O_RDONLY);
        if (fd < 0 || !move_fd(fd, 0)) {
            Ymessage_print2(YMSG_ERROR, "Ztwopen", "could not open:%s for reading. Check permissions.\n",
                            shown_name(name));
            fflush(stderr);
            _exit(254);
        }
    } else {
        close(fds[1]);
        if (!move_fd(fds[0], 0)) {
            Ymessage_syserr(0, "Ztwopen", "dup failure");
            fflush(stderr);
            _exit(252);
        }
        int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || !move_fd(fd, 1)) {
            Ymessage_print2(YMSG_ERROR, "Ztwopen", "could not open:%s for writing. Check permissions.\n",
                            shown_name(name));
            fflush(stderr);
            _exit(251);
        }
    }
    // A second fork: the first child exits 0 at once, so Ztwopen's waitpid returns quickly, and
    // the tool keeps running unparented.
    pid_t pid = fork();
    if (pid > 0) _exit(0);
    if (pid < 0) {
        Ymessage_syserr(0, "Ztwopen", "2nd fork fail");
        fflush(stderr);
        _exit(249);
    }
    // Second child: the tool, which nobody waits for (init collects it).
    if (reading) {
        // Decompression writes to standard output; compress_type 1 uses zcat, any other value uses
        // gzip -d -c, matching preferred_suffix.
        if (compress_type == 1)
            execlp("zcat", "zcat", static_cast<char *>(nullptr));
        else
            execlp("gzip", "gzip", "-d", "-c", static_cast<char *>(nullptr));
    } else {
        if (compress_type == 1)
            execlp("compress", "compress", static_cast<char *>(nullptr));
        else
            execlp("gzip", "gzip", "-9", "-c", static_cast<char *>(nullptr));
    }
    // errno is saved before the message calls can overwrite it.
    int e = errno;
    Ymessage_print2(YMSG_ERROR, "Ztwopen",
                    reading ? "can not execlp decompression tool, pid=%d, errno=%d, %s"
                            : "can not execlp, pid=%d, errno=%d, %s",
                    Ygetpid(), e, strerror(e));
    fflush(stderr);
    _exit(reading ? 253 : 250);
}

// Descriptors kept open by Yfile_test_lock. Closing one would drop every
// record lock this process holds on the file, so each tested file keeps one
// descriptor, reused by later tests of the same file.
struct TestFd {
    // Device and inode identify the file, so a cached descriptor is reused however the name was
    // spelled.
    dev_t dev;
    ino_t ino;
    int fd;
};
constexpr int TEST_FDS = 32;
TestFd test_fds[TEST_FDS];
int test_fd_count = 0;

// Link-target buffer of Yfile_slink.
char link_target[8192];

}  // namespace

extern "C" {

// Opens name through a compression tool and returns the stream at our end of the pipe: reading
// yields decompressed data, writing sends data to be compressed into the file. Only the first
// character of mode is used. Returns null on bad arguments or failure, and an abort_flag of 1
// makes the reported failures fatal.
FILE *Ztwopen(const char *name, const char *mode, int abort_flag)
{
    if (!name || !mode || (mode[0] != 'r' && mode[0] != 'w')) return nullptr;
    bool reading = mode[0] == 'r';
    int fds[2];
    if (pipe(fds) != 0) {
        Ymessage_syserr(abort_flag, "Ztwopen", "pipe failure");
        return nullptr;
    }
    // Our end must not leak into later children (another tool holding it
    // would keep this pipe from ever reaching end of file).
    fcntl(fds[reading ? 0 : 1], F_SETFD, FD_CLOEXEC);
    fflush(nullptr);  // the children must not repeat our buffered output
    pid_t pid = fork();
    if (pid < 0) {
        int e = errno;
        close_noeintr(fds[0]);
        close_noeintr(fds[1]);
        errno = e;
        Ymessage_syserr(abort_flag, "Ztwopen", "fork fail");
        return nullptr;
    }
    if (pid == 0) ztwopen_child(name, reading, fds);

    FILE *stream = nullptr;
    if (reading) {
        // The write end is closed at once, so the stream reaches end of file when the tool
        // finishes. The first child is reaped without checking its status.
        close_noeintr(fds[1]);
        stream = fdopen(fds[0], "r");
        if (!stream) {
            int e = errno;
            close_noeintr(fds[0]);
            waitpid_noeintr(pid, nullptr, 0);
            errno = e;
            Ymessage_syserr(abort_flag, "Ztwopen", "fdopen r fail");
            return nullptr;
        }
        waitpid_noeintr(pid, nullptr, 0);
        return stream;
    }

    close_noeintr(fds[0]);
    stream = pipe_write_stream(fds[1]);
    if (!stream) {
        close_noeintr(fds[1]);
        waitpid_noeintr(pid, nullptr, 0);
        Ymessage_print(YMSG_ERROR, "Ztwopen", "fdopen w fail\n");
        // Unlike Ymessage_syserr, this test aborts only when abort_flag is exactly 1.
        if (abort_flag == 1) Yprogram_exit(1);
        return nullptr;
    }
    int status = 0;
    pid_t r = waitpid_noeintr(pid, &status, 0);
    // The first child ends with 0 once the file is open and the tool forked;
    // anything else means that nothing will ever read this stream.
    if (r == pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        fclose(stream);
        return nullptr;
    }
    return stream;
}

// Plain modes go to fopen. A leading 'Z' means compressed. "Zr" tries name plus the preferred
// suffix, then the other suffix, then the plain name: with compress_type 0, "a" tries "a.gz",
// "a.Z", then "a". "Zw" always writes name plus the preferred suffix. YFILE_REPORT reports
// failures and YFILE_ABORT also ends the program.
FILE *Yfile_open(const char *name, const char *mode, int flags)
{
    if (!name || !mode) {
        if (flags & (YFILE_ABORT | YFILE_REPORT))
            Ymessage_print2(YMSG_ERROR, "Yfile_open", "no file name or mode given.\n");
        if (flags & YFILE_ABORT) Yprogram_exit(1);
        return nullptr;
    }
    if (mode[0] != 'Z') {
        FILE *f = fopen(name, mode);
        if (f) return f;
        if (flags & (YFILE_ABORT | YFILE_REPORT)) {
            // errno is kept across shown_name, whose stat call can change it, so the report names
            // the fopen failure.
            int e = errno;
            const char *shown = shown_name(name);
            errno = e;
            Ymessage_syserr(0, "Yfile_open", "could not open file %s for %s.\n", shown,
                            mode[0] == 'r' ? "reading" : "writing");
        }
        if (flags & YFILE_ABORT) Yprogram_exit(1);
        return nullptr;
    }
    // A bare "Z" ends the program whatever the flags say.
    if (mode[1] == '\0') {
        Ymessage_print(YMSG_ERROR, "Yfile_open", "bogus readwrite string.\n");
        Yprogram_exit(1);
    }
    if (mode[1] != 'r' && mode[1] != 'w') {
        Ymessage_print2(YMSG_ERROR, "Yfile_open", "unsupported readwrite option:%c\n", mode[1]);
        if (flags & YFILE_ABORT) Yprogram_exit(1);
        return nullptr;
    }
    const char *rest = mode + 1;
    char zname[NAME_SIZE];
    if (!with_suffix(zname, sizeof zname, name, preferred_suffix())) {
        Ymessage_print2(YMSG_ERROR, "Yfile_open", "file name too long:%.64s...\n", name);
        if (flags & YFILE_ABORT) Yprogram_exit(1);
        return nullptr;
    }
    if (rest[0] == 'r' && !YfileExists(zname)) {
        with_suffix(zname, sizeof zname, name, other_suffix());  // fits: both suffixes are short
        if (!YfileExists(zname)) return Yfile_open(name, rest, flags);
    }
    FILE *f = Ztwopen(zname, rest, flags & YFILE_ABORT);
    if (f) return f;
    // Without report or abort flags, a failed pipe quietly falls back to the plain file, opened
    // uncompressed under the unsuffixed name.
    if (!(flags & (YFILE_ABORT | YFILE_REPORT))) return Yfile_open(name, rest, 0);
    Ymessage_print2(YMSG_ERROR, "Yfile_open", "could not open pipe for file %s.\n", shown_name(name));
    if (flags & YFILE_ABORT) Yprogram_exit(1);
    return nullptr;
}

int Yfile_compress_type(int type)
{
    // Passing -1 only queries the type; any other value becomes the new type.
    if (type != -1) compress_type = type;
    return compress_type;
}

void Yfile_echo(FILE *in, FILE *out)
{
    if (!in || !out) return;
    // Lines longer than the buffer arrive in several fgets chunks and are still copied unchanged.
    char buf[1023];
    while (fgets(buf, sizeof buf, in)) fputs(buf, out);
}

int YfileExists(const char *name)
{
    struct stat st;
    return name && stat(name, &st) == 0 ? 1 : 0;
}

int YlinkExists(const char *name)
{
    struct stat st;
    return name && lstat(name, &st) == 0 ? 1 : 0;
}

int Yfile_Z_exists(const char *name)
{
    if (!name) return 0;
    // Only the preferred suffix is checked, not the other one that Yfile_open also tries.
    if (YfileExists(name)) return 1;
    char zname[NAME_SIZE];
    if (!with_suffix(zname, sizeof zname, name, preferred_suffix())) return 0;
    return YfileExists(zname);
}

int YdirectoryExists(const char *name)
{
    if (!name) return 0;
    // Existence is decided by whether opendir succeeds, so a directory that cannot be opened
    // counts as absent.
    DIR *d = opendir(name);
    if (!d) return 0;
    closedir(d);
    return 1;
}

// Renames the file to a free numbered name: the plain file when it exists, else its preferred
// compressed form. With the default separator, "data" goes to "data:1", or "data:2" when "data:1"
// exists, and so on. Returns null on failure. Otherwise it returns name when out is null, and out,
// filled with the new name and cut to size bytes, when out is given.
char *Yfile_backup(const char *name, char *out, int size)
{
    if (!name) return nullptr;
    char from[NAME_SIZE];
    if (YfileExists(name)) {
        // An empty suffix just copies name into from, with the same length check.
        if (!with_suffix(from, sizeof from, name, "")) {
            Ymessage_print2(YMSG_ERROR, "Yfile_backup", "file name too long:%.64s...\n", name);
            return nullptr;
        }
    } else if (!with_suffix(from, sizeof from, name, preferred_suffix()) || !YfileExists(from)) {
        return nullptr;
    }
    // The environment variable QVVERSIONCHAR may replace the ":" between the name and the number.
    const char *sep = Ygetenv("QVVERSIONCHAR");
    if (!sep) sep = ":";
    char cand[NAME_SIZE];
    for (int n = 1;; ++n) {
        int w = snprintf(cand, sizeof cand, "%s%s%d", from, sep, n);
        if (w < 0 || static_cast<size_t>(w) >= sizeof cand) {
            Ymessage_print2(YMSG_ERROR, "Yfile_backup", "backup name too long for %.64s...\n", from);
            return nullptr;
        }
        if (!YfileExists(cand)) break;
    }
    if (YmoveFile(from, cand) != 0) return nullptr;
    if (!out) return const_cast<char *>(name);
    if (size > 0) {
        strncpy(out, cand, static_cast<size_t>(size));
        out[size - 1] = '\0';
    }
    return out;
}

int Yfile_is_slink(const char *name)
{
    struct stat st;
    return name && lstat(name, &st) == 0 && S_ISLNK(st.st_mode) ? 1 : 0;
}

char *Yfile_slink(const char *name)
{
    // One byte is kept back for the terminator, which readlink does not write. The result lives in
    // a static buffer that the next call overwrites.
    ssize_t n = name ? readlink(name, link_target, sizeof link_target - 1) : -1;
    if (n <= 0) {
        Ymessage_syserr(0, "Yfile_slink", "readlink failure:%s", name ? name : "(null)");
        return nullptr;
    }
    link_target[n] = '\0';
    return link_target;
}

int Yfile_symlink(const char *target, const char *name)
{
    if (!target || !name) return -1;
    int r = symlink(target, name);
    if (r != 0) Ymessage_syserr(0, "Yfile_symlink", "symlink failure:%s", name);
    return r;
}

int Yfile_size(const char *name)
{
    struct stat st;
    if (!name || stat(name, &st) != 0) return -1;
    // Sizes above INT_MAX are clamped to INT_MAX, so -1 means only that stat failed or no name was
    // given.
    return st.st_size > INT_MAX ? INT_MAX : static_cast<int>(st.st_size);
}

// Takes a non-blocking lock on the whole file and returns the stream that holds it; the lock lasts
// while that descriptor stays open. Every failure ends the program.
FILE *Yfile_create_lock(const char *name, int shared)
{
    if (!name) {
        Ymessage_print(YMSG_ERROR, "Yfile_create_lock", "no lock file name given\n");
        Yprogram_exit(1);
    }
    if (!YfileExists(name)) {
        FILE *f = Yfile_open(name, "w", YFILE_ABORT);
        fclose(f);
    }
    int fd;
    // Read locks need a descriptor open for reading and write locks one open for writing, hence
    // the two modes. O_CLOEXEC keeps the descriptor out of started programs.
    do fd = shared ? open(name, O_RDONLY | O_CLOEXEC) : open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        Ymessage_syserr(0, "Yfile_create_lock", "creat failure");
        Ymessage_print2(YMSG_ERROR, nullptr, "could not open file %s\n", shown_name(name));
        Yprogram_exit(1);
    }
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = shared ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    int r;
    // F_SETLK does not wait: a lock held elsewhere makes this fail, and the program exits.
    do r = fcntl(fd, F_SETLK, &fl);
    while (r == -1 && errno == EINTR);
    if (r == -1) {
        Ymessage_syserr(0, "Yfile_create_lock", "flock failure");
        close_noeintr(fd);
        Ymessage_print2(YMSG_ERROR, nullptr, "could not lock file %s\n", shown_name(name));
        Yprogram_exit(1);
    }
    FILE *f = fdopen(fd, shared ? "r" : "w");
    if (!f) {
        Ymessage_syserr(0, "Yfile_create_lock", "fdopen problem");
        close_noeintr(fd);
        Ymessage_print2(YMSG_ERROR, nullptr, "could not get file descriptor %s\n", shown_name(name));
        Yprogram_exit(1);
    }
    return f;
}

// Returns 0 when the file is missing or no other process holds a conflicting lock; otherwise it
// returns the holder's pid.
int Yfile_test_lock(const char *name)
{
    if (!name || !YfileExists(name)) return 0;
    struct stat st;
    int fd = -1;
    if (stat(name, &st) == 0) {
        for (int i = 0; i < test_fd_count; ++i) {
            struct stat fst;
            // The cached descriptor must still refer to the same device and inode, which guards
            // against a descriptor number that now names another file.
            if (test_fds[i].dev == st.st_dev && test_fds[i].ino == st.st_ino && fstat(test_fds[i].fd, &fst) == 0 &&
                fst.st_dev == st.st_dev && fst.st_ino == st.st_ino) {
                fd = test_fds[i].fd;
                break;
            }
        }
    }
    if (fd < 0) {
        do fd = open(name, O_RDONLY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            Ymessage_syserr(0, "Yfile_test_lock", "open failure");
            Ymessage_print2(YMSG_ERROR, nullptr, "could not open file %s\n", shown_name(name));
            Yprogram_exit(1);
        }
        struct stat fst;
        if (test_fd_count < TEST_FDS && fstat(fd, &fst) == 0)
            test_fds[test_fd_count++] = TestFd{fst.st_dev, fst.st_ino, fd};
    }
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    // F_GETLK only describes locks held by other processes, so this process's own locks always
    // read as unlocked here.
    if (fcntl(fd, F_GETLK, &fl) == -1) {
        Ymessage_syserr(0, "Yfile_test_lock", "fcntl failure");
        Yprogram_exit(1);
    }
    return fl.l_type == F_UNLCK ? 0 : static_cast<int>(fl.l_pid);
}

int Yfile_delete(const char *name)
{
    // A null name sets EINVAL, so the report below names a meaningful error.
    int r = name ? unlink(name) : (errno = EINVAL, -1);
    if (r != 0) {
        Ymessage_syserr(0, "Yfile_delete", "Problem deleting file");
        return -1;
    }
    return 0;
}

int Yfile_max_open_files(void)
{
    // A fixed count, independent of the system's descriptor limit.
    return 10;
}

// Calls callback for every entry that readdir returns, including "." and "..", with the directory
// name, the entry name and data. Returns 1 when dir is null or cannot be opened, and 0 otherwise.
// A null callback just walks the directory.
int Yfile_enumerate_dir(const char *dir, Yfile_enumerate_fn callback, void *data)
{
    if (!dir) return 1;
    DIR *d = opendir(dir);
    if (!d) return 1;
    struct dirent *e;
    while ((e = readdir(d)) != nullptr)
        if (callback) callback(dir, e->d_name, data);
    closedir(d);
    return 0;
}

// Always returns 0 and checks nothing.
int Yfile_access(void)
{
    return 0;
}

}  // extern "C"
