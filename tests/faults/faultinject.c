/* Fault injector for the end-to-end tests: a library loaded with LD_PRELOAD
 * that makes one chosen call of the program under test fail with a chosen
 * error at its n-th matching call, raise a signal there, or stall there so
 * that a test can send a signal from outside.
 *
 * Configuration (environment; nothing is injected without FAULT_CALL):
 *   FAULT_CALL    fork, pipe (pipe, pipe2), dup2 (dup2, dup3), execvp (execvp,
 *                 execvpe, execlp), execl (execl, execle, execv, execve), open
 *                 (open, open64, openat, creat), read, write, rename, mkdir,
 *                 chdir, getcwd, unlink, rmdir, close, malloc (malloc, calloc,
 *                 realloc)
 *   FAULT_NTH     the matching call that fails first, counted from 1 (1)
 *   FAULT_TIMES   how many matching calls fail from there on; 0: all (1)
 *   FAULT_ERRNO   the error, by name (EIO, ENOSPC, ...) or number (EIO)
 *   FAULT_MATCH   fnmatch pattern: only calls whose path argument (either
 *                 name of rename), or for descriptor calls the target of
 *                 /proc/self/fd/N ("pipe:[...]", a file path, "/dev/pts/3"),
 *                 matches are counted
 *   FAULT_FROM    "exe": only calls made directly from the program's own code
 *                 are counted, not those from inside the C library
 *   FAULT_PROG    base name of the executable that is faulted (install); any
 *                 other program that inherits the preload runs untouched
 *   FAULT_ACTION  fail (default); raise:<signal number>: raise the signal and
 *                 then make the call; stall: record the process, wait
 *                 FAULT_STALL_SECONDS (60; a signal ends the wait), then make
 *                 the call
 *   FAULT_LOG     file that gets one line per fired fault:
 *                 "fired <call> n=<count> pid=<pid> arg=<argument>"
 *   FAULT_NOSLEEP 1: sleep() returns at once (the dialogue's pauses)
 *
 * Built with FAULT_NO_MALLOC (faultinject_nomalloc.so) the allocator is left
 * alone, for runs under valgrind.
 *
 * Counters live in the process: a child made by fork carries the parent's
 * counts on, so the first execl of a forked child is its first one.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <link.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

enum { ACT_FAIL, ACT_RAISE, ACT_STALL };

static int g_enabled;      /* the program is the target and a call is chosen */
static int g_ready;        /* configuration read */
static char g_call[16];
static long g_nth = 1;
static long g_times = 1;
static int g_errno = EIO;
static const char *g_match;
static int g_from_exe;
static int g_action = ACT_FAIL;
static int g_signal;
static const char *g_log;
static int g_nosleep;
static long g_stall = 60;
static long g_count;       /* matching calls seen */
static uintptr_t g_exe_lo, g_exe_hi;

extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);

static const struct {
    const char *name;
    int value;
} kErrnos[] = {
    {"EIO", EIO},         {"ENOSPC", ENOSPC},   {"EPIPE", EPIPE},   {"EAGAIN", EAGAIN},
    {"ENOMEM", ENOMEM},   {"EMFILE", EMFILE},   {"ENFILE", ENFILE}, {"EACCES", EACCES},
    {"EPERM", EPERM},     {"ENOENT", ENOENT},   {"EEXIST", EEXIST}, {"ENAMETOOLONG", ENAMETOOLONG},
    {"EINTR", EINTR},     {"EXDEV", EXDEV},     {"ENOTDIR", ENOTDIR}, {"EROFS", EROFS},
    {"E2BIG", E2BIG},     {"ENOEXEC", ENOEXEC}, {"EBADF", EBADF},   {"EISDIR", EISDIR},
    {"ENOTEMPTY", ENOTEMPTY}, {"EBUSY", EBUSY}, {"EDQUOT", EDQUOT}, {"ERANGE", ERANGE},
};

static int parse_errno(const char *s) {
    if (!s || !*s) return EIO;
    if (s[0] >= '0' && s[0] <= '9') return atoi(s);
    for (size_t i = 0; i < sizeof kErrnos / sizeof kErrnos[0]; ++i)
        if (strcmp(s, kErrnos[i].name) == 0) return kErrnos[i].value;
    return EIO;
}

static int find_exe(struct dl_phdr_info *info, size_t size, void *data) {
    (void)size;
    (void)data;
    uintptr_t lo = UINTPTR_MAX, hi = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) *ph = &info->dlpi_phdr[i];
        if (ph->p_type != PT_LOAD) continue;
        uintptr_t a = info->dlpi_addr + ph->p_vaddr;
        if (a < lo) lo = a;
        if (a + ph->p_memsz > hi) hi = a + ph->p_memsz;
    }
    g_exe_lo = lo;
    g_exe_hi = hi;
    return 1; /* the first object is the program itself */
}

__attribute__((constructor)) static void fault_init(void) {
    const char *call = getenv("FAULT_CALL");
    const char *prog = getenv("FAULT_PROG");
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    exe[n] = '\0';
    const char *base = strrchr(exe, '/');
    base = base ? base + 1 : exe;
    if (strcmp(base, prog && *prog ? prog : "install") != 0) return;

    const char *v = getenv("FAULT_NOSLEEP");
    g_nosleep = v && strcmp(v, "1") == 0;
    g_log = getenv("FAULT_LOG");
    if (call && *call) {
        snprintf(g_call, sizeof g_call, "%s", call);
        if ((v = getenv("FAULT_NTH"))) g_nth = atol(v);
        if ((v = getenv("FAULT_TIMES"))) g_times = atol(v);
        g_errno = parse_errno(getenv("FAULT_ERRNO"));
        g_match = getenv("FAULT_MATCH");
        if (g_match && !*g_match) g_match = NULL;
        v = getenv("FAULT_FROM");
        g_from_exe = v && strcmp(v, "exe") == 0;
        v = getenv("FAULT_ACTION");
        if (v && strncmp(v, "raise:", 6) == 0) {
            g_action = ACT_RAISE;
            g_signal = atoi(v + 6);
        } else if (v && strcmp(v, "stall") == 0) {
            g_action = ACT_STALL;
            if ((v = getenv("FAULT_STALL_SECONDS"))) g_stall = atol(v);
        }
        if (g_from_exe) dl_iterate_phdr(find_exe, NULL);
        g_enabled = 1;
    }
    g_ready = 1;
}

/* One line into FAULT_LOG, written with plain system calls (this may run
 * inside malloc). */
static void log_line(const char *what, const char *arg) {
    if (!g_log) return;
    char line[512];
    int len = snprintf(line, sizeof line, "%s %s n=%ld pid=%d arg=%.300s\n", what, g_call, g_count,
                       (int)syscall(SYS_getpid), arg ? arg : "");
    if (len < 0) return;
    if (len >= (int)sizeof line) len = (int)sizeof line - 1;
    int fd = (int)syscall(SYS_openat, AT_FDCWD, g_log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    (void)!syscall(SYS_write, fd, line, (size_t)len);
    syscall(SYS_close, fd);
}

static void fd_target(int fd, char *buf, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, buf, size - 1);
    buf[n > 0 ? n : 0] = '\0';
}

/* Decides whether this call fails. A nonzero result means: fail with errno
 * set. Raising and stalling happen here too; the call then goes ahead. */
static int fault_here(const char *family, const char *arg, const char *arg2, void *caller) {
    if (!g_enabled || strcmp(family, g_call) != 0) return 0;
    if (g_from_exe && ((uintptr_t)caller < g_exe_lo || (uintptr_t)caller >= g_exe_hi)) return 0;
    if (g_match) {
        int hit = arg && fnmatch(g_match, arg, 0) == 0;
        if (!hit && arg2) hit = fnmatch(g_match, arg2, 0) == 0;
        if (!hit) return 0;
    }
    long n = ++g_count;
    if (n < g_nth || (g_times > 0 && n >= g_nth + g_times)) return 0;
    if (g_action == ACT_RAISE) {
        log_line("fired", arg);
        raise(g_signal);
        return 0;
    }
    if (g_action == ACT_STALL) {
        log_line("stalled", arg);
        struct timespec ts = {g_stall, 0};
        nanosleep(&ts, NULL); /* a signal ends the wait */
        return 0;
    }
    log_line("fired", arg);
    return 1;
}

static int fault_fd(const char *family, int fd, void *caller) {
    if (!g_enabled || strcmp(family, g_call) != 0) return 0;
    char target[512] = "";
    if (g_match) fd_target(fd, target, sizeof target);
    return fault_here(family, g_match ? target : NULL, NULL, caller);
}

#define REAL(type, name, args)                                  \
    static type(*real_##name) args;                             \
    if (!real_##name) *(void **)&real_##name = dlsym(RTLD_NEXT, #name)

#define CALLER __builtin_return_address(0)

/* --- processes ----------------------------------------------------------- */

pid_t fork(void) {
    REAL(pid_t, fork, (void));
    if (fault_here("fork", NULL, NULL, CALLER)) {
        errno = g_errno;
        return -1;
    }
    return real_fork();
}

int pipe(int fds[2]) {
    REAL(int, pipe, (int *));
    if (fault_here("pipe", NULL, NULL, CALLER)) {
        errno = g_errno;
        return -1;
    }
    return real_pipe(fds);
}

int pipe2(int fds[2], int flags) {
    REAL(int, pipe2, (int *, int));
    if (fault_here("pipe", NULL, NULL, CALLER)) {
        errno = g_errno;
        return -1;
    }
    return real_pipe2(fds, flags);
}

int dup2(int oldfd, int newfd) {
    REAL(int, dup2, (int, int));
    if (fault_fd("dup2", oldfd, CALLER)) {
        errno = g_errno;
        return -1;
    }
    return real_dup2(oldfd, newfd);
}

int dup3(int oldfd, int newfd, int flags) {
    REAL(int, dup3, (int, int, int));
    if (fault_fd("dup2", oldfd, CALLER)) {
        errno = g_errno;
        return -1;
    }
    return real_dup3(oldfd, newfd, flags);
}

int execvp(const char *file, char *const argv[]) {
    REAL(int, execvp, (const char *, char *const[]));
    if (fault_here("execvp", file, NULL, CALLER)) {
        errno = g_errno;
        return -1;
    }
    return real_execvp(file, argv);
}

int execvpe(const char *file, char *const argv[], char *const envp[]) {
    REAL(int, execvpe, (const char *, char *const[], char *const[]));
    if (fault_here("execvp", file, NULL, CALLER)) {
        errno = g_errno;
        return -1;
    }
    return real_execvpe(file, argv, envp);
}

int execv(const char *path, char *const argv[]) {
    REAL(int, execv, (const char *, char *const[]));
    if (fault_here("execl", path, NULL, CALLER)) {
        errno = g_errno;
        return -1;
    }
    return real_execv(path, argv);
}

int execve(const char *path, char *const argv[], char *const envp[]) {
    REAL(int, execve, (const char *, char *const[], char *const[]));
    if (fault_here("execl", path, NULL, CALLER)) {
        errno = g_errno;
        return -1;
    }
    return real_execve(path, argv, envp);
}

/* The list forms gather their arguments (at most 255) and go on as the
 * vector forms of the C library. */
#define MAX_EXEC_ARGS 256
#define GATHER_ARGS(first, argv, ap)                                   \
    do {                                                               \
        int i_ = 0;                                                    \
        (argv)[i_++] = (char *)(first);                                \
        while (i_ < MAX_EXEC_ARGS - 1 && ((argv)[i_] = va_arg(ap, char *))) ++i_; \
        (argv)[i_] = NULL;                                             \
    } while (0)

int execl(const char *path, const char *arg, ...) {
    REAL(int, execv, (const char *, char *const[]));
    char *argv[MAX_EXEC_ARGS];
    va_list ap;
    va_start(ap, arg);
    GATHER_ARGS(arg, argv, ap);
    va_end(ap);
    if (fault_here("execl", path, NULL, CALLER)) {
        errno = g_errno;
        return -1;
    }
    return real_execv(path, argv);
}

int execle(const char *path, const char *arg, ...) {
    REAL(int, execve, (const char *, char *const[], char *const[]));
    char *argv[MAX_EXEC_ARGS];
    va_list ap;
    va_start(ap, arg);
    GATHER_ARGS(arg, argv, ap);
    char *const *envp = va_arg(ap, char *const *);
    va_end(ap);
    if (fault_here("execl", path, NULL, CALLER)) {
        errno = g_errno;
        return -1;
    }
    return real_execve(path, argv, envp);
}

int execlp(const char *file, const char *arg, ...) {
    REAL(int, execvp, (const char *, char *const[]));
    char *argv[MAX_EXEC_ARGS];
    va_list ap;
    va_start(ap, arg);
    GATHER_ARGS(arg, argv, ap);
    va_end(ap);
    if (fault_here("execvp", file, NULL, CALLER)) {
        errno = g_errno;
        return -1;
    }
    return real_execvp(file, argv);
}

/* --- files --------------------------------------------------------------- */

static mode_t open_mode(int flags, va_list ap) {
    return ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char *path, int flags, ...) {
    REAL(int, open, (const char *, int, ...));
    va_list ap;
    va_start(ap, flags);
    mode_t mode = open_mode(flags, ap);
    va_end(ap);
    if (fault_here("open", path, NULL, CALLER)) {
        errno = g_errno;
        return -1;
    }
    return real_open(path, flags, mode);
}

int open64(const char *path, int flags, ...) {
    REAL(int, open64, (const char *, int, ...));
    va_list ap;
    va_start(ap, flags);
    mode_t mode = open_mode(flags, ap);
    va_end(ap);
    if (fault_here("open", path, NULL, CALLER)) {
        errno = g_errno;
        return -1;
    }
    return real_open64(path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...) {
    REAL(int, openat, (int, const char *, int, ...));
    va_list ap;
    va_start(ap, flags);
    mode_t mode = open_mode(flags, ap);
    va_end(ap);
    if (fault_here("open", path, NULL, CALLER)) {
        errno = g_errno;
        return -1;
    }
    return real_openat(dirfd, path, flags, mode);
}

int creat(const char *path, mode_t mode) {
    REAL(int, creat, (const char *, mode_t));
    if (fault_here("open", path, NULL, CALLER)) {
        errno = g_errno;
        return -1;
    }
    return real_creat(path, mode);
}

ssize_t read(int fd, void *buf, size_t n) {
    REAL(ssize_t, read, (int, void *, size_t));
    if (fault_fd("read", fd, CALLER)) {
        errno = g_errno;
        return -1;
    }
    return real_read(fd, buf, n);
}

ssize_t write(int fd, const void *buf, size_t n) {
    REAL(ssize_t, write, (int, const void *, size_t));
    if (fault_fd("write", fd, CALLER)) {
        errno = g_errno;
        return -1;
    }
    return real_write(fd, buf, n);
}

int close(int fd) {
    REAL(int, close, (int));
    if (fault_fd("close", fd, CALLER)) {
        /* The descriptor is released all the same, as the kernel does. */
        real_close(fd);
        errno = g_errno;
        return -1;
    }
    return real_close(fd);
}

int rename(const char *from, const char *to) {
    REAL(int, rename, (const char *, const char *));
    if (fault_here("rename", from, to, CALLER)) {
        errno = g_errno;
        return -1;
    }
    return real_rename(from, to);
}

int mkdir(const char *path, mode_t mode) {
    REAL(int, mkdir, (const char *, mode_t));
    if (fault_here("mkdir", path, NULL, CALLER)) {
        errno = g_errno;
        return -1;
    }
    return real_mkdir(path, mode);
}

int chdir(const char *path) {
    REAL(int, chdir, (const char *));
    if (fault_here("chdir", path, NULL, CALLER)) {
        errno = g_errno;
        return -1;
    }
    return real_chdir(path);
}

char *getcwd(char *buf, size_t size) {
    REAL(char *, getcwd, (char *, size_t));
    if (fault_here("getcwd", NULL, NULL, CALLER)) {
        errno = g_errno;
        return NULL;
    }
    return real_getcwd(buf, size);
}

int unlink(const char *path) {
    REAL(int, unlink, (const char *));
    if (fault_here("unlink", path, NULL, CALLER)) {
        errno = g_errno;
        return -1;
    }
    return real_unlink(path);
}

int rmdir(const char *path) {
    REAL(int, rmdir, (const char *));
    if (fault_here("rmdir", path, NULL, CALLER)) {
        errno = g_errno;
        return -1;
    }
    return real_rmdir(path);
}

unsigned int sleep(unsigned int seconds) {
    REAL(unsigned int, sleep, (unsigned int));
    if (g_nosleep) return 0;
    return real_sleep(seconds);
}

/* --- memory -------------------------------------------------------------- */
#ifndef FAULT_NO_MALLOC
/* Left out of the variant used under valgrind, whose own allocator must
 * serve every block. */
/* Forwarded to the C library's own entry points, so that no symbol lookup
 * (which allocates) is needed here. */

void *malloc(size_t n) {
    if (g_ready && fault_here("malloc", NULL, NULL, CALLER)) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_malloc(n);
}

void *calloc(size_t count, size_t size) {
    if (g_ready && fault_here("malloc", NULL, NULL, CALLER)) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_calloc(count, size);
}

void *realloc(void *block, size_t n) {
    if (g_ready && fault_here("malloc", NULL, NULL, CALLER)) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_realloc(block, n);
}
#endif
