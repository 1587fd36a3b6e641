// Process execution: command splitting without a shell, piped and
// free-running children, process replacement, detaching and waiting.
#include "Dava/exec.h"

#include "Dava/message.h"
#include "Dava/okmalloc.h"
#include "Dava/program.h"
#include "Dava/string.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One more than YEXEC_MAXCMD, leaving room for the terminating null of the longest accepted
// command or argument.
constexpr int CMD_SIZE = YEXEC_MAXCMD + 1;

// Cached descriptor-table size for QVnum_fds; 0 means it has not been computed yet.
int num_fds = 0;

// Linux releases the descriptor even when close is interrupted, so an
// interrupted close counts as done and is never retried.
int close_fd(int fd)
{
    int r = close(fd);
    if (r != 0 && errno == EINTR) r = 0;
    return r;
}

// Retries dup2 while a signal interrupts it, so callers see only a real failure or the target
// descriptor.
int dup2_fd(int from, int to)
{
    int r;
    do r = dup2(from, to);
    while (r == -1 && errno == EINTR);
    return r;
}

// Raw wait status to the converted status: exit code, killing signal or stop signal.
int convert_status(int raw)
{
    // Decodes the usual wait-status layout: a normal exit gives its exit code (raw 0x0100 gives
    // 1), a killing signal gives the signal number (raw 9 gives 9), and a stopped child gives its
    // stop signal from the high byte (raw 0x137f gives 0x13).
    if ((raw & 0x7f) == 0) return (raw >> 8) & 0xff;
    if ((raw & 0xff) != 0x7f) return raw & 0x7f;
    return (raw >> 8) & 0xff;
}

// Copies a command string into buf; reports and fails when it is too long.
bool copy_command(char *buf, const char *command, int flags, const char *routine)
{
    // A null command is treated as the empty string, so callers never hand null on to the
    // splitter.
    if (!command) command = "";
    size_t n = strlen(command);
    // Length 1023 fits in CMD_SIZE; 1024 or more is refused, not cut, and aborts the program only
    // under YEXEC_ABORT.
    if (n > YEXEC_MAXCMD) {
        Ymessage_print2(YMSG_ERROR, routine, "command longer than %d characters refused:%.60s...\n", YEXEC_MAXCMD,
                        command);
        if (flags & YEXEC_ABORT) Yprogram_exit(1);
        return false;
    }
    memcpy(buf, command, n + 1);
    return true;
}

// Returns true, after reporting, when there is no vector or its first entry is null, so callers
// can bail out with -1.
bool no_program(char **argv, int flags, const char *routine)
{
    if (argv && argv[0]) return false;
    Ymessage_print(YMSG_ERROR, routine, "no program to start.\n");
    if (flags & YEXEC_ABORT) Yprogram_exit(1);
    return true;
}

}  // namespace

extern "C" {

// Splits on spaces without a shell: a single-quoted stretch becomes one argument with its spaces
// kept, and there are no escapes. "ls -l 'a b'" gives {"ls", "-l", "a b", null}. An unclosed quote
// runs to the end of the string. Tabs and newlines are reported and dropped. The strings and the
// vector belong to the caller, who frees them with Yexec_free_arg_vector.
char **Yexec_build_arg_vector(const char *command)
{
    const int psize = static_cast<int>(sizeof(char *));
    char **v = static_cast<char **>(Yvector_calloc(0, 1, psize));
    int count = 0;
    const char *p = command ? Yremove_lblanks(command) : "";
    bool cut_reported = false;
    char arg[CMD_SIZE];

    while (*p) {
        if (*p == '\n' || *p == '\t') {
            Ymessage_print2(YMSG_ERROR, "build_arg_vector", *p == '\n' ? "newlines should not occur in commands.\n"
                                                                        : "tabs should not occur in commands.\n");
            ++p;
            continue;
        }
        if (*p == ' ') {
            ++p;
            continue;
        }
        int n = 0;
        bool quoted = *p == '\'';
        if (quoted) ++p;
        for (; *p && (quoted ? *p != '\'' : *p != ' '); ++p) {
            if (*p == '\t' || *p == '\n') continue;
            // Characters beyond CMD_SIZE - 1 are dropped; the cut is reported only once per call,
            // however many arguments are too long.
            if (n < CMD_SIZE - 1) {
                arg[n++] = *p;
            } else if (!cut_reported) {
                Ymessage_print2(YMSG_ERROR, "build_arg_vector", "argument longer than %d characters cut.\n",
                                YEXEC_MAXCMD);
                cut_reported = true;
            }
        }
        if (quoted && *p == '\'') ++p;
        arg[n] = '\0';
        ++count;
        // Each growth writes a null at v[count], so the vector is terminated after every argument,
        // as execvp needs.
        v = static_cast<char **>(Yvector_realloc(v, 0, count, psize));
        v[count - 1] = Ystrclone(arg);
        v[count] = nullptr;
        // An empty argument is a null entry, which ends the vector for every
        // reader: stop here so that nothing is made behind it (it could
        // never be freed).
        if (!v[count - 1]) break;
        while (*p == ' ') ++p;
    }
    return v;
}

void Yexec_free_arg_vector(char **argv)
{
    if (!argv) return;
    // Frees entries up to the first null, the same place where the splitter stops.
    for (char **a = argv; *a; ++a) Ymalloc_free(*a);
    Yvector_free(argv, 0, static_cast<int>(sizeof(char *)));
}

// Starts argv[0] with an output pipe and returns its read end, storing the child pid in *pid. When
// in is given, *in becomes a write stream into a second pipe. The child's standard output, error
// and input are redirected only under YEXEC_STDOUT, YEXEC_STDERR and YEXEC_STDIN. Returns -1 when
// a pipe or the fork fails.
int __Yexec_pipe(char **argv, int flags, int *pid, FILE **in)
{
    const int abort_bit = flags & YEXEC_ABORT;
    if (no_program(argv, flags, "Yexec_pipe")) return -1;
    // -1 marks the input pipe as absent, so the child's cleanup tests can tell that nothing is
    // open.
    int inp[2] = {-1, -1};
    int outp[2];
    if (in) {
        *in = nullptr;
        if (pipe(inp) != 0) {
            Ymessage_syserr(abort_bit, "Yexec_pipe", "input pipe error");
            return -1;
        }
    }
    if (pipe(outp) != 0) {
        // errno is saved because the closes below may overwrite it before Ymessage_syserr reports
        // the pipe failure.
        int e = errno;
        if (in) {
            close_fd(inp[0]);
            close_fd(inp[1]);
        }
        errno = e;
        Ymessage_syserr(abort_bit, "Yexec_pipe", "pipe error");
        return -1;
    }
    fflush(nullptr);  // a child that ends through exit must not repeat our buffered output
    pid_t child = fork();
    if (child < 0) {
        int e = errno;
        if (in) {
            close_fd(inp[0]);
            close_fd(inp[1]);
        }
        close_fd(outp[0]);
        errno = e;
        Ymessage_syserr(abort_bit, "Yexec_pipe", "fork error");
        if (close_fd(outp[1]) != 0) Ymessage_syserr(abort_bit, "Yexec_pipe", "close error");
        return -1;
    }
    if (child > 0) {
        if (close_fd(outp[1]) != 0) Ymessage_syserr(abort_bit, "Yexec_pipe", "close error");
        // Our pipe ends must not leak into children started later.
        fcntl(outp[0], F_SETFD, FD_CLOEXEC);
        if (in) {
            fcntl(inp[1], F_SETFD, FD_CLOEXEC);
            *in = fdopen(inp[1], "w");
            if (!*in) {
                Ymessage_syserr(abort_bit, "Yexec_pipe", "fdopen error");
                close_fd(inp[1]);
            }
            if (close_fd(inp[0]) != 0) Ymessage_syserr(abort_bit, "Yexec_pipe", "close error");
        }
        *pid = static_cast<int>(child);
        return outp[0];
    }

    // Child.
    bool ok = true;
    if (in && (flags & YEXEC_STDIN)) {
        ok = dup2_fd(inp[0], 0) == 0;
        if (ok && inp[0] != 0) close_fd(inp[0]);
        inp[0] = -1;
    }
    if (ok && (flags & YEXEC_STDERR)) ok = dup2_fd(outp[1], 2) == 2;
    if (ok && (flags & YEXEC_STDOUT)) ok = dup2_fd(outp[1], 1) == 1;
    // The child drops its copy of the input pipe's write end; otherwise the child itself would
    // keep that pipe from ever reaching end of file.
    if (ok && in) ok = close_fd(inp[1]) == 0;
    if (ok) {
        // Original pipe ends at 0..2 are not closed: when the caller ran with standard descriptors
        // closed, pipe() can return those numbers, and they may now be the redirected streams.
        ok = (outp[0] <= 2 || close_fd(outp[0]) == 0) && (outp[1] <= 2 || close_fd(outp[1]) == 0);
        outp[1] = -1;
        if (ok) execvp(argv[0], argv);
    }
    // Reached only when a dup, a close or execvp failed. _exit skips exit handlers and the stdio
    // buffers copied from the parent.
    Ymessage_syserr(abort_bit, "Yexec_pipe", "%s", argv[0]);
    if (outp[1] > 2) close_fd(outp[1]);
    if (inp[0] > 2) close_fd(inp[0]);
    _exit(1);
}

// Wraps the output descriptor in a read stream. On fdopen failure the descriptor is closed and
// null is returned.
FILE *_Yexec_pipe(char **argv, int flags, int *pid, FILE **in)
{
    int fd = __Yexec_pipe(argv, flags, pid, in);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, "r");
    if (!f) {
        Ymessage_syserr(flags & YEXEC_ABORT, "Yexec_pipe", "fdopen error");
        close_fd(fd);
    }
    return f;
}

// The command is first bounded into a local buffer, and the vector is freed once the child exists,
// since the child has its own copy. No input stream is requested.
FILE *Yexec_pipe(const char *command, int flags, int *pid)
{
    char buf[CMD_SIZE];
    if (!copy_command(buf, command, flags, "Yexec_pipe")) return nullptr;
    char **argv = Yexec_build_arg_vector(buf);
    FILE *f = _Yexec_pipe(argv, flags, pid, nullptr);
    Yexec_free_arg_vector(argv);
    return f;
}

// Starts a free-running child and returns its pid without waiting; the caller reaps it with Ywait
// or Ywaitpid.
int _Yexec(char **argv, int flags)
{
    if (no_program(argv, flags, "Yexec")) return -1;
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        Ymessage_syserr(flags & YEXEC_ABORT, "Yexec", "fork error");
        return -1;
    }
    if (child > 0) return static_cast<int>(child);
    // Detaching happens in the child before exec, so the started program inherits the closed
    // descriptors and the new process group.
    if (flags & YEXEC_DETACH) Yexec_detach(flags);
    execvp(argv[0], argv);
    Ymessage_syserr(flags & YEXEC_ABORT, "Yexec", "%s", argv[0]);
    _exit(1);
}

int Yexec(const char *command, int flags)
{
    char buf[CMD_SIZE];
    if (!copy_command(buf, command, flags, "Yexec")) return -1;
    char **argv = Yexec_build_arg_vector(buf);
    int pid = _Yexec(argv, flags);
    Yexec_free_arg_vector(argv);
    return pid;
}

// Replaces the current process image. It returns -1 only when there is no program or execvp fails.
int _Yexecp(char **argv, int flags)
{
    if (no_program(argv, flags, "Yexec")) return -1;
    fflush(nullptr);  // buffered output would be lost with the old image
    execvp(argv[0], argv);
    Ymessage_syserr(flags & YEXEC_ABORT, "Yexec", "%s", argv[0]);
    return -1;
}

int Yexecp(const char *command, int flags)
{
    char buf[CMD_SIZE];
    if (!copy_command(buf, command, flags, "Yexec")) return -1;
    char **argv = Yexec_build_arg_vector(buf);
    int r = _Yexecp(argv, flags);
    // Only reached when the program could not be started.
    Yexec_free_arg_vector(argv);
    return r;
}

// Waits for any child, retrying on interrupts. It returns the pid or -1, and stores the converted
// status when status is non-null.
int Ywait(int *status)
{
    int raw = 0;
    pid_t r;
    do r = wait(&raw);
    while (r == -1 && errno == EINTR);
    if (status) *status = convert_status(raw);
    return static_cast<int>(r);
}

int Ywaitpid(int pid, int *status, int nohang)
{
    // Stopped children are reported only in the non-blocking mode; a blocking call waits for
    // termination.
    int opts = nohang ? (WNOHANG | WUNTRACED) : 0;
    pid_t r;
    do r = waitpid(pid, status, opts);
    while (r == -1 && errno == EINTR);
    if (status) *status = convert_status(*status);
    return static_cast<int>(r);
}

void Yexec_detach(int flags)
{
    // YEXEC_KEEP_STDERR keeps descriptor 2 and the controlling terminal. YEXEC_STD_ONLY leaves
    // other descriptors, including standard input, untouched.
    const bool keep_err = flags & YEXEC_KEEP_STDERR;
    const bool std_only = flags & YEXEC_STD_ONLY;
    if (!std_only) {
        for (int fd = QVnum_fds() - 1; fd >= 0; --fd)
            if (!(keep_err && fd == 2)) close_fd(fd);
    } else if (!keep_err) {
        close_fd(1);
        close_fd(2);
    }
    if (!keep_err) {
        int tty = open("/dev/tty", O_RDWR);
        if (tty >= 0) {
            // Gives up the controlling terminal through /dev/tty, so terminal signals no longer
            // reach this process.
            ioctl(tty, TIOCNOTTY, 0);
            close_fd(tty);
        }
    }
    // Files created from now on deny write to the group and all access to others; setpgid then
    // puts the process in its own group.
    umask(027);
    setpgid(0, 0);
    if (!std_only) {
        // Descriptor 0 was closed above: the null device comes back as 0.
        int fd = open("/dev/null", O_RDONLY);
        // An fd of 0 is already in place; a higher number means 0 was taken, so it is moved down
        // with dup2.
        if (fd > 0) {
            dup2_fd(fd, 0);
            close_fd(fd);
        }
        // Standard output, and standard error unless it is kept, are made copies of the null
        // device on 0.
        dup2_fd(0, 1);
        if (!keep_err) dup2_fd(0, 2);
    } else if (!keep_err) {
        // Standard input stays; output and error go to the null device.
        int fd = open("/dev/null", O_WRONLY);
        if (fd >= 0) {
            if (fd != 1) dup2_fd(fd, 1);
            if (fd != 2) dup2_fd(fd, 2);
            if (fd > 2) close_fd(fd);
        }
    }
}

int QVnum_fds(void)
{
    // getdtablesize is queried once and capped at 1024, which bounds the close loop in
    // Yexec_detach.
    if (num_fds == 0) {
        int n = getdtablesize();
        num_fds = n > 1024 ? 1024 : n;
    }
    return num_fds;
}

}  // extern "C"
