// System services: shell commands with a fixed reading of their status, file
// copy/move/remove, directories with rotation of an old one, environment,
// process and user identity, host and machine names, resource limits.
#include "Dava/system.h"

#include "Dava/file.h"
#include "Dava/message.h"
#include "Dava/okmalloc.h"
#include "Dava/program.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <netdb.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Appends s to buf (of size cap, currently len long) as one single-quoted shell
// word, an embedded ' written as '\''. Returns false, leaving buf terminated,
// when the word does not fit.
bool append_quoted(char *buf, size_t cap, size_t &len, const char *s)
{
    auto put = [&](char c) {
        if (len + 1 >= cap) return false;
        buf[len++] = c;
        buf[len] = '\0';
        return true;
    };
    if (!put('\'')) return false;
    for (; *s; ++s) {
        if (*s == '\'') {
            if (!put('\'') || !put('\\') || !put('\'') || !put('\'')) return false;
        } else if (!put(*s)) {
            return false;
        }
    }
    return put('\'');
}

bool append_plain(char *buf, size_t cap, size_t &len, const char *s)
{
    size_t n = strlen(s);
    if (len + n >= cap) return false;
    memcpy(buf + len, s, n + 1);
    len += n;
    return true;
}

// Copies src into a static-sized buffer, cutting it when it does not fit.
char *keep(char *buf, size_t cap, const char *src)
{
    size_t n = strnlen(src, cap - 1);
    memcpy(buf, src, n);
    buf[n] = '\0';
    return buf;
}

}  // namespace

// Commands are built as `/bin/cp -- 'from' 'to'` and `/bin/rm -rf -- 'path'`:
// each path is one single-quoted shell word, and "--" keeps a name that
// starts with a dash from being read as an option.

extern "C" {

int Ysystem(const char *label, int abort_flag, const char *command, void (*failure)(int))
{
    if (!label) label = "(null)";
    if (!command) {
        Ymessage_print2(YMSG_ERROR, "Ysystem", "no command given for program %s\n", label);
        if (failure) failure(-1);
        if (abort_flag) Yprogram_exit(1);
        return -1;
    }
    fflush(nullptr);  // the shell's output must not overtake what we buffered
    int status = system(command);
    if (status == -1) {
        Ymessage_syserr(0, "Ysystem", "could not start the shell for program %s", label);
        if (failure) failure(-1);
        if (abort_flag) Yprogram_exit(1);
        return -1;
    }
    int code;
    if (WIFEXITED(status)) {
        code = WEXITSTATUS(status);
        return code == YSYSTEM_INTERRUPTED ? YSYSTEM_INTERRUPTED : 0;
    } else if (WIFSTOPPED(status)) {
        code = WSTOPSIG(status);
        Ymessage_print2(YMSG_ERROR, nullptr, "Program %s is stopped by signal %d\n", label, code);
    } else {
        code = WTERMSIG(status);
        Ymessage_print2(YMSG_ERROR, nullptr, "Program %s is terminated by signal %d%s\n", label, code,
                        WCOREDUMP(status) ? "(core file generated)" : " ");
    }
    if (failure) failure(code);
    if (abort_flag) Yprogram_exit(1);
    return code;
}

int YcopyFile(const char *from, const char *to)
{
    char cmd[YSYSTEM_CMD_SIZE];
    size_t len = 0;
    cmd[0] = '\0';
    if (!from || !to) {
        Ymessage_print2(YMSG_ERROR, "YcopyFile", "no file name given\n");
        return -1;
    }
    if (!append_plain(cmd, sizeof cmd, len, "/bin/cp -- ") || !append_quoted(cmd, sizeof cmd, len, from) ||
        !append_plain(cmd, sizeof cmd, len, " ") || !append_quoted(cmd, sizeof cmd, len, to)) {
        Ymessage_print2(YMSG_ERROR, "YcopyFile", "file names too long to copy (limit %d characters)\n",
                        YSYSTEM_CMD_SIZE - 1);
        return -1;
    }
    return Ysystem("Dava/YcopyFile", 1, cmd, nullptr);
}

int YmoveFile(const char *from, const char *to)
{
    if (from && to && rename(from, to) == 0) return 0;
    if (!from || !to) {
        errno = EINVAL;
        Ymessage_syserr(0, "YmoveFile", "Problem moving file");
    } else {
        Ymessage_syserr(0, "YmoveFile", "Problem moving file:%s -> %s", from, to);
    }
    return -1;
}

int Yrm_files(const char *path)
{
    char cmd[YSYSTEM_CMD_SIZE];
    size_t len = 0;
    cmd[0] = '\0';
    if (!path) {
        Ymessage_print2(YMSG_ERROR, "Yrm_files", "no file name given\n");
        return -1;
    }
    if (!append_plain(cmd, sizeof cmd, len, "/bin/rm -rf -- ") || !append_quoted(cmd, sizeof cmd, len, path)) {
        Ymessage_print2(YMSG_ERROR, "Yrm_files", "file name too long to remove (limit %d characters)\n",
                        YSYSTEM_CMD_SIZE - 1);
        return -1;
    }
    return Ysystem("Dava/Yrm_files", 0, cmd, nullptr);
}

int Ymkdir(const char *path)
{
    if (!path) return -1;
    return mkdir(path, 0777) == 0 ? 0 : -1;
}

int Ymkdir_backup(const char *path, int backup)
{
    if (!path) return -1;
    if (YdirectoryExists(path)) {
        if (!backup) return 0;
        const char *sep = Ygetenv("QVVERSIONCHAR");
        if (!sep) sep = ":";
        char name[1036];
        for (int n = 1;; ++n) {
            int w = snprintf(name, sizeof name, "%s%s%d", path, sep, n);
            if (w < 0 || static_cast<size_t>(w) >= sizeof name) {
                Ymessage_print2(YMSG_ERROR, "Ymkdir_backup", "backup name for %s too long (limit %d characters)\n",
                                path, static_cast<int>(sizeof name) - 1);
                return -1;
            }
            if (!YdirectoryExists(name)) break;
        }
        YmoveFile(path, name);  // a failed move is reported there; the mkdir below then fails
    }
    return Ymkdir(path);
}

char *Ygetenv(const char *name)
{
    return name ? getenv(name) : nullptr;
}

int Ysetenv(const char *name, const char *value)
{
    if (!name) return -1;
    if (!value) value = "";
    char text[1024];
    int w = snprintf(text, sizeof text, "%s=%s", name, value);
    if (w < 0 || static_cast<size_t>(w) >= sizeof text) {
        Ymessage_print2(YMSG_ERROR, "Ysetenv", "environment entry for %.64s too long (limit %d characters)\n",
                        name, static_cast<int>(sizeof text) - 1);
        return -1;
    }
    // putenv keeps the pointer: the copy belongs to the environment from now on.
    char *entry = static_cast<char *>(Ymalloc_malloc(w + 1));
    memcpy(entry, text, w + 1);
    return putenv(entry);
}

int Ygetpid(void)
{
    return static_cast<int>(getpid());
}

int Ygetppid(void)
{
    return 0;
}

unsigned int Ysleep(unsigned int seconds)
{
    return sleep(seconds);
}

int Ychdir(const char *path)
{
    if (!path) return -1;
    return chdir(path) == 0 ? 0 : -1;
}

char *Ygetwd(char *buffer, int size)
{
    if (!buffer || size <= 0) return nullptr;
    return getcwd(buffer, static_cast<size_t>(size));
}

// A pid of 0 or below would address a whole process group (or every
// process), never a single process: such pids are treated as absent.
int YprocessExists(int pid)
{
    if (pid <= 0) return 0;
    return kill(pid, 0) == 0 ? 1 : 0;
}

int YprocessKill(int pid)
{
    if (pid <= 0) return 0;
    return kill(pid, SIGKILL) == 0 ? 1 : 0;
}

int Ygetrlimit(int resource, long *soft, long *hard)
{
    struct rlimit rl;
    int r = getrlimit(resource, &rl);
    if (r == 0) {
        if (soft) *soft = static_cast<long>(rl.rlim_cur);
        if (hard) *hard = static_cast<long>(rl.rlim_max);
    }
    return r;
}

int Ysetrlimit(int resource, long soft, long hard)
{
    struct rlimit rl;
    rl.rlim_cur = static_cast<rlim_t>(soft);
    rl.rlim_max = static_cast<rlim_t>(hard);
    return setrlimit(resource, &rl);
}

char *Ygetlogin(void)
{
    // Copied out of the database's static record, which the next lookup
    // (Ygethomedir, for instance) would overwrite.
    static char login[256];
    struct passwd *pw = getpwuid(geteuid());
    if (pw && pw->pw_name && pw->pw_name[0]) return keep(login, sizeof login, pw->pw_name);
    const char *name = getlogin();
    if (name && name[0]) return keep(login, sizeof login, name);
    char *unknown = static_cast<char *>(Ymalloc_malloc(8));
    memcpy(unknown, "unknown", 8);
    return unknown;
}

char *Ygetgroup(void)
{
    static char group[256];
    struct group *gr = getgrgid(getegid());
    if (gr && gr->gr_name && gr->gr_name[0]) return keep(group, sizeof group, gr->gr_name);
    char *unknown = static_cast<char *>(Ymalloc_malloc(8));
    memcpy(unknown, "unknown", 8);
    return unknown;
}

char *Ygethomedir(const char *user)
{
    static char home[8192];
    if (!user || !user[0]) return nullptr;
    struct passwd *pw = getpwnam(user);
    if (!pw || !pw->pw_dir) return nullptr;
    return keep(home, sizeof home, pw->pw_dir);
}

char *Yhostname(void)
{
    static char host[256];
    if (host[0] == '\0') {
        if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
        host[sizeof host - 1] = '\0';
    }
    return host;
}

char *Ygethostbyname(const char *name)
{
    static char official[256];
    if (!name || !name[0]) return nullptr;
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_flags = AI_CANONNAME;
    hints.ai_family = AF_UNSPEC;
    struct addrinfo *res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return nullptr;
    char *result = nullptr;
    if (res->ai_canonname) result = keep(official, sizeof official, res->ai_canonname);
    freeaddrinfo(res);
    return result;
}

char *Ymachine_type(void)
{
    static char machine[32];
    struct utsname u;
    if (uname(&u) != 0) return keep(machine, sizeof machine, "unknown");
    return keep(machine, sizeof machine, u.machine);
}

}  // extern "C"
