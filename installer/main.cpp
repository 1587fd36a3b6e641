// Corvane Install: the self-extracting installer of the Corvane suite.
//
// One file carries the installer, the decompressor, the compressed payload
// and a 16-byte trailer. This module is the whole installer: the run modes,
// the switches and start-up report, the archive trailer and platform names,
// the dialogue with the user, the agreement, extraction through the
// decompressor and tar, finishing and the hand-over to the second-stage
// script, additional platform packages and removal of old installations.
#include "installer/install.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Dava/arglist.h"
#include "Dava/cleanup.h"
#include "Dava/exec.h"
#include "Dava/file.h"
#include "Dava/log.h"
#include "Dava/message.h"
#include "Dava/okmalloc.h"
#include "Dava/program.h"
#include "Dava/rbtree.h"
#include "Dava/string.h"
#include "Dava/system.h"
#include "Dava/xparse.h"
#include "Dava/ydebug.h"

#ifndef CORVANE_DOWNLOAD_HOST
#define CORVANE_DOWNLOAD_HOST "http://downloads.corvane.example.com"
#endif
#ifndef CORVANE_RETRY_DELAY
#define CORVANE_RETRY_DELAY 180
#endif

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

namespace {

constexpr const char kFullRelease[] = INSTALL_FULL_RELEASE;
constexpr const char kMajorRelease[] = INSTALL_MAJOR_RELEASE;
// Version names: the release strings without their leading "v".
constexpr const char *kFullName = kFullRelease + 1;
constexpr const char *kMajorName = kMajorRelease + 1;

constexpr const char kProductionUrl[] = CORVANE_DOWNLOAD_HOST "/pub/releases/v1";
constexpr const char kLatestUrl[] = CORVANE_DOWNLOAD_HOST "/cgi-bin/beta";

constexpr const char kRoutine[] = "install";
constexpr const char kScript[] = "DIvazadov";
constexpr unsigned kRetryDelay = CORVANE_RETRY_DELAY;

// The agreement text shown through the pager.
#include "installer/agreement.inc"

}  // namespace

// ---------------------------------------------------------------------------
// Switch variables
// ---------------------------------------------------------------------------

extern "C" {
int install_expert = 0;
int install_major = 0;
int install_name = 0;
int install_safe = 0;
int install_debug = 0;
int install_memdebug = 0;
int install_quiet = 0;
int install_verbose = 1;
int install_tell = 0;
}

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------

namespace {

// Writes all n bytes, going on after partial writes and retrying EINTR and
// EAGAIN. Returns the bytes written; fewer than n only on an error (errno set).
ssize_t write_all(int fd, const char *buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = write(fd, buf + done, n - done);
    if (w < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return static_cast<ssize_t>(done);
    }
    done += static_cast<size_t>(w);
  }
  return static_cast<ssize_t>(done);
}

// One read, repeated on EINTR and EAGAIN.
ssize_t read_retry(int fd, char *buf, size_t n) {
  for (;;) {
    ssize_t r = read(fd, buf, n);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return r;
  }
}

// waitpid without a time limit, repeated when a signal interrupts it.
pid_t wait_child(pid_t pid, int *status) {
  for (;;) {
    pid_t r = waitpid(pid, status, 0);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

void clear_cloexec(int fd) {
  int fl = fcntl(fd, F_GETFD);
  if (fl >= 0) fcntl(fd, F_SETFD, fl & ~FD_CLOEXEC);
}

void pause_one() { Ysleep(1); }

[[noreturn]] void fail() { Yprogram_exit(1); }

// Ignores SIGPIPE while the installer writes into a pipe whose reader may be
// gone, so that a write meets EPIPE instead of killing the process. The old
// action comes back afterwards: children and the second-stage script must
// not inherit an ignored SIGPIPE.
struct PipeSignalGuard {
  struct sigaction old {};
  PipeSignalGuard() {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGPIPE, &ign, &old);
  }
  ~PipeSignalGuard() { sigaction(SIGPIPE, &old, nullptr); }
  PipeSignalGuard(const PipeSignalGuard &) = delete;
  PipeSignalGuard &operator=(const PipeSignalGuard &) = delete;
};

// Describes how a child ended ("ended with status 2", "was ended by signal
// 9") into buf.
const char *describe_status(int status, char *buf, size_t size) {
  if (WIFEXITED(status))
    snprintf(buf, size, "ended with status %d", WEXITSTATUS(status));
  else if (WIFSIGNALED(status))
    snprintf(buf, size, "was ended by signal %d", WTERMSIG(status));
  else
    snprintf(buf, size, "ended abnormally (wait status %d)", status);
  return buf;
}

bool status_ok(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// The current directory cannot be read: report it and end the program.
[[noreturn]] void report_no_cwd(const char *routine) {
  Ymessage_print(YMSG_ERROR, routine, "Could not get working directory\n");
  Ymessage_print(YMSG_ERROR, nullptr, "Please make sure the file system is stable.\n");
  Ymessage_print(YMSG_ERROR, nullptr, "This could be due to NFS or mount problem or read.\n");
  Ymessage_print(YMSG_ERROR, nullptr, "problems in the current directory.\n");
  fail();
}

}  // namespace

extern "C" int shell_quote_append(char *cmd, int size, const char *word) {
  if (!cmd || size <= 0) return -1;
  size_t len = strlen(cmd);
  size_t cap = static_cast<size_t>(size);
  size_t need = 2;  // the two quotes
  for (const char *p = word ? word : ""; *p; ++p) need += (*p == '\'') ? 4 : 1;
  if (len + need + 1 > cap) return -1;
  char *out = cmd + len;
  *out++ = '\'';
  for (const char *p = word ? word : ""; *p; ++p) {
    if (*p == '\'') {
      memcpy(out, "'\\''", 4);
      out += 4;
    } else {
      *out++ = *p;
    }
  }
  *out++ = '\'';
  *out = '\0';
  return 0;
}

namespace {

// Appends plain text (no quoting) to a command; -1 when it does not fit.
int cmd_append(char *cmd, int size, const char *text) {
  size_t len = strlen(cmd), add = strlen(text);
  if (len + add + 1 > static_cast<size_t>(size)) return -1;
  memcpy(cmd + len, text, add + 1);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Platform names and version names
// ---------------------------------------------------------------------------

namespace {

struct OsEntry {
  const char *match;  // name compared by os_2_index
  int code;
};

// In the order in which os_2_index compares.
constexpr OsEntry kOsTable[] = {
    {"AIX", 14571},         {"HP-UX", 14572},      {"IRIX", 14573},       {"Linux-alpha", 14574},
    {"Linux-x86_64", 14584}, {"Linux", 14575},      {"OSF1", 14576},       {"SunOS4", 14577},
    {"SunOS5", 14578},      {"SunOS5-i86pc", 14579}, {"SunOS5-m64", 14583}, {"ULTRIX", 14580},
    {"FreeBSD", 14581},     {"Darwin", 14582},
};

// Names by code, 14571 to 14584.
constexpr const char *kOsNames[] = {
    "AIX",    "HP-UX",        "IRIX",   "Linux-Alpha", "Linux",   "OSF1",   "SunOS4",
    "SunOS5", "SunOS5-i86pc", "ULTRIX", "FreeBSD",     "Darwin",  "SunOS5-m64", "Linux-x86_64",
};
static_assert(sizeof kOsNames / sizeof kOsNames[0] == INSTALL_OS_LAST - INSTALL_OS_FIRST + 1);

char g_uname[32];
bool g_uname_done = false;

}  // namespace

extern "C" char *uname_platform(const char *sysname, const char *machine, char *buf, int size) {
  if (!buf || size <= 0) return buf;
  if (!sysname) sysname = "";
  if (!machine) machine = "";
  // 32-bit x86 machine names (i386 ... i686 and the like) give the bare
  // system name; the second character is not looked at.
  bool x86_32 = strlen(machine) > 3 && machine[0] == 'i' && machine[2] == '8' && machine[3] == '6';
  if (x86_32)
    snprintf(buf, static_cast<size_t>(size), "%s", sysname);
  else
    snprintf(buf, static_cast<size_t>(size), "%s-%s", sysname, machine);
  return buf;
}

extern "C" char *Yuname(void) {
  if (g_uname_done) return g_uname;
  struct utsname u;
  if (uname(&u) != 0) {
    g_uname[0] = '\0';
    return g_uname;
  }
  // A name longer than 31 characters is cut to fit the buffer.
  uname_platform(u.sysname, u.machine, g_uname, sizeof g_uname);
  g_uname_done = true;
  return g_uname;
}

extern "C" int os_name_code(const char *name) {
  if (!name) return 0;
  for (const OsEntry &e : kOsTable)
    if (strcmp(name, e.match) == 0) return e.code;
  return 0;
}

extern "C" int os_2_index(void) {
  const char *name = Yuname();
  int code = os_name_code(name);
  if (code == 0) Ymessage_print2(YMSG_ERROR, "os_2_index", "Unknown operating system:%s\n", name);
  return code;
}

extern "C" const char *index_2_os(unsigned int code) {
  if (code < INSTALL_OS_FIRST || code > INSTALL_OS_LAST) return "Unknown OS\n";
  return kOsNames[code - INSTALL_OS_FIRST];
}

extern "C" int releases_differ(void) {
  // Compared over the major string's length including its terminating NUL.
  return memcmp(kMajorRelease, kFullRelease, sizeof kMajorRelease) != 0;
}

extern "C" const char *version_name(void) { return install_major ? kMajorName : kFullName; }

// ---------------------------------------------------------------------------
// Archive trailer and the decompressor copy
// ---------------------------------------------------------------------------

extern "C" void tell_word(int value) {
  unsigned int v = static_cast<unsigned int>(value);
  unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                        static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  (void)fwrite(b, 4, 1, stdout);
}

extern "C" void archive_info(int fd, int *archive_size, int *platform, int *install_size,
                             int *gzip_size) {
  if (lseek(fd, -INSTALL_TRAILER_SIZE, SEEK_END) < 0) {
    Ymessage_syserr(0, "archive_info", "Could not seek to proper location.\n");
    Ymessage_print2(YMSG_ERROR, nullptr, "Is file truncated?  It should be at least:%d bytes.\n",
                    build_install_size());
    fail();
  }
  int *out[4] = {archive_size, platform, install_size, gzip_size};
  for (int *slot : out) {
    unsigned char b[4];
    ssize_t r = read_retry(fd, reinterpret_cast<char *>(b), sizeof b);
    int value = 0;
    if (r == 4)
      value = static_cast<int>((static_cast<unsigned>(b[0]) << 24) | (static_cast<unsigned>(b[1]) << 16) |
                               (static_cast<unsigned>(b[2]) << 8) | static_cast<unsigned>(b[3]));
    if (slot) *slot = value;
  }
}

extern "C" void read_gzip(int fd, const char *cwd, const char *path, int /*gzip_size*/) {
  int out = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    Ymessage_syserr(0, "read_gzip", "Couldn't create file:%s\n", path);
    Ymessage_print(YMSG_ERROR, "read_gzip", "Please check permissions for the current working directory:\n");
    Ymessage_print2(YMSG_ERROR, nullptr, "%s\n\n", cwd ? cwd : "");
    fail();
  }
  // The compiled-in size decides how much is copied, whatever the trailer says.
  long remaining = build_gzip_size();
  char buf[INSTALL_COPY_BLOCK];
  while (remaining > 0) {
    size_t want = remaining < INSTALL_COPY_BLOCK ? static_cast<size_t>(remaining) : sizeof buf;
    ssize_t n = read_retry(fd, buf, want);
    if (n < 0) Ymessage_syserr(YSYSERR_EXIT, "read_gzip", "Couldn't read ourself.");
    if (n == 0) break;  // the file ends inside the decompressor
    // A decompressor copy cut short by a full file system could not run.
    if (write_all(out, buf, static_cast<size_t>(n)) != n) {
      Ymessage_syserr(0, "read_gzip", "Couldn't write file:%s", path);
      close(out);
      unlink(path);
      fail();
    }
    remaining -= n;
  }
  fchmod(out, 0755);
  close(out);
}

namespace {

// Reads the trailer of the installer's own file and checks it against the
// compiled-in sizes. Returns the architecture name of the trailer.
const char *check_sizes(int fd, int *archive_size) {
  int platform = 0, inst = 0, gz = 0;
  Ymessage_print(YMSG_PLAIN, nullptr, "Verifying self-extracting archive...");
  Ymessage_flush();
  archive_info(fd, archive_size, &platform, &inst, &gz);
  const char *arch = index_2_os(static_cast<unsigned>(platform));
  pause_one();
  if (inst == build_install_size() && gz == build_gzip_size()) {
    Ymessage_print(YMSG_PLAIN, nullptr, "ok.\n");
    Ymessage_print2(YMSG_PLAIN, nullptr, "OS:%s archive size:%d install size:%d gzip size:%d\n", arch,
                    *archive_size, inst, gz);
  } else {
    Ymessage_print(YMSG_PLAIN, nullptr, "ERROR.\n");
    if (inst != build_install_size())
      Ymessage_print2(YMSG_ERROR, kRoutine, "OS:%s install size:%d should be:%d\n", arch, inst,
                      build_install_size());
    if (gz != build_gzip_size())
      Ymessage_print2(YMSG_ERROR, kRoutine, "OS:%s gzip size:%d should be:%d\n", arch, gz,
                      build_gzip_size());
  }
  pause_one();
  return arch;
}

}  // namespace

// ---------------------------------------------------------------------------
// Prompt reader
// ---------------------------------------------------------------------------

namespace {
char g_answer[1024];
// Set when the last answer filled the buffer before its line ended; the
// rest of the line is still waiting in the input.
bool g_answer_cut = false;
}

extern "C" char *ask_user(const char *question, int *eof) {
  if (question) fputs(question, stdout);
  fflush(stdout);
  g_answer_cut = false;
  if (!fgets(g_answer, 1023, stdin)) {
    if (eof) *eof = 1;
    return nullptr;
  }
  g_answer_cut = strlen(g_answer) == 1022 && g_answer[1021] != '\n';
  Ystrtrim(g_answer, " \n");
  if (eof) *eof = 0;
  return g_answer;
}

namespace {

// Asks a question; end of input ends the program.
char *ask_or_exit(const char *question) {
  int eof = 0;
  char *answer = ask_user(question, &eof);
  if (eof || !answer) fail();
  return answer;
}

bool answer_is(const char *answer, char lower) {
  return answer && (answer[0] == lower || answer[0] == lower - 'a' + 'A');
}

}  // namespace

// ---------------------------------------------------------------------------
// Agreement
// ---------------------------------------------------------------------------

namespace {

// Buffers of the dialogue state.
char g_cwd[INSTALL_CWD_SIZE];
char g_root_path[INSTALL_CWD_SIZE + 64];

// Forms the absolute suite root directory "<cwd>/corvane.<version>".
const char *root_path_of(const char *cwd) {
  snprintf(g_root_path, sizeof g_root_path, "%s/corvane.%s", cwd, version_name());
  return g_root_path;
}

// Writes the agreement into the pager pipe in chunks of at most 1024 bytes.
// A pager that has gone (EPIPE) ends the writing quietly.
void feed_pager(int fd) {
  std::string_view text(kAgreementText);
  size_t off = 0;
  while (off < text.size()) {
    size_t chunk = text.size() - off < 1024 ? text.size() - off : 1024;
    ssize_t w = write(fd, text.data() + off, chunk);
    if (w < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      if (errno == EPIPE) return;
      Ymessage_syserr(YSYSERR_EXIT, kRoutine, "Couldn't write the agreement into the pager pipe");
    }
    off += static_cast<size_t>(w);
  }
}

void show_agreement(const char *pager) {
  // Accepted in an earlier run that got as far as the suite root directory.
  if (FILE *marker = Yfile_open(INSTALL_MARKER, "r", 0)) {
    fclose(marker);
    char cwd[INSTALL_CWD_SIZE];
    if (Ygetwd(cwd, sizeof cwd)) {
      char root[INSTALL_CWD_SIZE + 64];
      snprintf(root, sizeof root, "%s/corvane.%s", cwd, version_name());
      if (YdirectoryExists(root)) return;
    }
  }
  Ymessage_print(YMSG_PLAIN, nullptr, "You must read and accept the End User License Agreement to continue.\n");
  int eof = 0;
  (void)ask_user("Press return to display it:", &eof);

  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) Ymessage_syserr(YSYSERR_EXIT, kRoutine, "problem creating more pipe");
  Ymessage_flush();
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) Ymessage_syserr(YSYSERR_EXIT, kRoutine, "couldn't fork pager");
  if (pid == 0) {
    if (close(p[1]) != 0) Ymessage_syserr(0, kRoutine, "close(pipe_pager[1]) in pager child");
    if (p[0] != 0) {
      // A pager reading the terminal instead of the text would show nothing.
      if (dup2(p[0], 0) < 0) {
        Ymessage_syserr(0, kRoutine, "Couldn't dup stdin for pager");
        _exit(1);
      }
      if (close(p[0]) != 0) Ymessage_syserr(0, kRoutine, "close(pipe_pager[0]) in pager child after dup2");
    }
    clear_cloexec(0);
    clear_cloexec(1);
    Yexecp(pager, 0);
    _exit(1);
  }
  if (close(p[0]) != 0) Ymessage_syserr(0, kRoutine, "close(pipe_pager[0]) in pager parent after fork");
  {
    PipeSignalGuard guard;
    feed_pager(p[1]);
    if (close(p[1]) != 0) Ymessage_syserr(0, kRoutine, "close(pipe_pager[1]) in parent");
  }
  int status = 0;
  if (wait_child(pid, &status) < 0) Ymessage_syserr(YSYSERR_EXIT, kRoutine, "problem waiting for pager program");

  for (;;) {
    char *answer = ask_or_exit("Do you accept the terms? (yes/no) :");
    if (answer_is(answer, 'n')) fail();
    if (answer_is(answer, 'y')) {
      Ymessage_print(YMSG_PLAIN, nullptr, "\n\n");
      return;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Extraction
// ---------------------------------------------------------------------------

namespace {

// Decompressor path and temporary extraction flag, set by every extraction.
char g_gzip_path[2 * INSTALL_CWD_SIZE + 64];
int g_use_temp = 0;

// What an extraction under way leaves behind if a fatal signal ends the
// installer: the directory being filled and the two children, which are not
// stopped and end by themselves once their input closes.
struct Underway {
  bool active = false;
  const char *dir = nullptr;
  pid_t gzip = -1;
  pid_t tar = -1;
};
Underway g_underway;

// Cleanup function of the fatal-signal handler: tells the user what an
// interrupted extraction leaves where.
void report_interrupted_extraction() {
  if (!g_underway.active) return;
  Ymessage_print2(YMSG_ERROR, nullptr,
                  "The extraction was interrupted; nothing has been installed.\n"
                  "A partly unpacked tree may be left in:\n   %s\n",
                  g_underway.dir ? g_underway.dir : "");
  if (g_underway.gzip > 0 && kill(g_underway.gzip, 0) == 0)
    Ymessage_print2(YMSG_ERROR, nullptr, "The decompressor (process %d) may still be running.\n",
                    static_cast<int>(g_underway.gzip));
  if (g_underway.tar > 0 && kill(g_underway.tar, 0) == 0)
    Ymessage_print2(YMSG_ERROR, nullptr, "tar (process %d) may still be running.\n", static_cast<int>(g_underway.tar));
}

// Command line of the shell pipelines (safe mode, .tgz packages).
constexpr int kCommandSize = 6 * INSTALL_CWD_SIZE;

void report_cwd_permissions(const char *routine, const char *dir) {
  Ymessage_print(YMSG_ERROR, routine, "Please check permissions for the current working directory:\n");
  Ymessage_print2(YMSG_ERROR, nullptr, "%s\n\n", dir);
}

// Removes the temporary extraction directory (an absolute path) of a run
// that is about to end in failure. This run made it, so whatever it holds is
// a partial unpacking at most; left behind, it would stop the next run at its
// mkdir. The run first goes back to cwd when it can (cwd null: it is there);
// the removal goes by the absolute path either way. An empty directory goes
// without a child process (the failure may be that no process can be made);
// one with files in it goes with rm -rf. When it cannot be removed, the
// report names it.
void discard_temp_dir(const char *cwd, const char *tmpdir) {
  if (cwd && chdir(cwd) != 0) {
    // Not reported here: the removal below does not need it.
  }
  struct stat st;
  bool gone = rmdir(tmpdir) == 0 || errno == ENOENT ||
              (Yrm_files(tmpdir) == 0 && lstat(tmpdir, &st) != 0 && errno == ENOENT);
  // Until here a fatal signal's report still names the directory.
  g_underway.active = false;
  if (!gone)
    Ymessage_print2(YMSG_ERROR, kRoutine, "Problem deleting directory:%s.\nPlease delete if it exists.\n\n",
                    tmpdir);
}

// Makes the temporary extraction directory "<cwd>/v<release>.tmp" and changes
// into it. Failures end the program; a directory that was made but cannot be
// entered is removed again.
void enter_temp_dir(const char *tmpdir) {
  if (mkdir(tmpdir, 0777) != 0)
    Ymessage_syserr(YSYSERR_EXIT, kRoutine, "Problem making temp directory:%s.\nPlease delete if it exists.\n\n",
                    tmpdir);
  if (chdir(tmpdir) != 0) {
    Ymessage_syserr(0, kRoutine, "could not change directory to tmp directory:%s ", tmpdir);
    report_cwd_permissions(kRoutine, tmpdir);
    discard_temp_dir(nullptr, tmpdir);
    fail();
  }
}

void move_report(const char *syserr_text, const char *from, const char *to, const char *cwd) {
  Ymessage_syserr(0, kRoutine, "%s", syserr_text);
  Ymessage_print2(YMSG_ERROR, kRoutine, "mv %s %s\n", from, to);
  Ymessage_print(YMSG_ERROR, kRoutine, "Please check permissions for the current working directory:\n");
  Ymessage_print2(YMSG_ERROR, nullptr, "%s or\n", cwd);
  Ymessage_print(YMSG_ERROR, kRoutine, "see if the path already exists. If it does, please delete:\n");
  Ymessage_print2(YMSG_ERROR, nullptr, "%s\n", to);
}

void move_from_temp(const char *cwd, const char *tmpdir, const char *member) {
  char from[1024], to[1024];
  if (!member) {
    snprintf(from, sizeof from, "corvane.%s", kMajorName);
    snprintf(to, sizeof to, "../corvane.%s", kFullName);
    if (rename(from, to) != 0) {
      // Without its tree in place the installation has not happened.
      move_report("couldn't move corvane directory", from, to, cwd);
      Ymessage_print2(YMSG_ERROR, nullptr, "The unpacked files are left in:\n   %s\n", tmpdir);
      g_underway.active = false;
      fail();
    }
  } else {
    snprintf(from, sizeof from, "corvane.%s/bin/%s", kMajorName, member);
    snprintf(to, sizeof to, "../corvane.%s/bin/%s", kFullName, member);
    if (rename(from, to) != 0) move_report("couldn't move corvane directory", from, to, cwd);
    snprintf(from, sizeof from, "corvane.%s/lib/%s", kMajorName, member);
    snprintf(to, sizeof to, "../corvane.%s/lib/%s", kFullName, member);
    if (rename(from, to) != 0) move_report("couldn't move corvane library directory", from, to, cwd);
    const char *const dirs[] = {"corvane.%s/lib", "corvane.%s/bin", "corvane.%s"};
    for (const char *fmt : dirs) {
      char dir[1024];
      snprintf(dir, sizeof dir, fmt, kMajorName);
      if (rmdir(dir) != 0) Ymessage_syserr(0, kRoutine, "could not delete directory %s", dir);
    }
  }
  Ymessage_print2(YMSG_PLAIN_FLUSH, kRoutine, "renaming Corvane root directory (QVDIR) to corvane.%s\n\n",
                  kFullName);
  if (chdir(cwd) != 0) {
    Ymessage_syserr(0, kRoutine, "could not change directory:%s ", cwd);
    report_cwd_permissions(kRoutine, cwd);
    discard_temp_dir(nullptr, tmpdir);
    fail();
  }
  if (rmdir(tmpdir) != 0)
    Ymessage_syserr(0, kRoutine, "Problem deleting directory:%s.\nPlease delete if it exists.\n\n", tmpdir);
}

// A payload that did not unpack: nothing may be moved into place, marked
// installed or handed over. Removes the partly filled temporary extraction
// directory and ends the program.
[[noreturn]] void extraction_failed(const char *cwd, const char *tmpdir) {
  if (!g_use_temp) g_underway.active = false;
  Ymessage_print(YMSG_ERROR, nullptr,
                 "The archive could not be unpacked: the file is damaged or incomplete, or the\n"
                 "file system is full.  Nothing has been installed.  Please make room or download\n"
                 "the installation file again, and rerun it.\n");
  if (g_use_temp) {
    // Removed by its absolute path, also when the way back is barred.
    if (chdir(cwd) != 0) Ymessage_syserr(0, kRoutine, "could not change directory:%s ", cwd);
    discard_temp_dir(nullptr, tmpdir);
  }
  fail();
}

// A pipe or a child that cannot be made before the payload is copied: the
// report is given, the temporary extraction directory (still empty, since
// nothing has been unpacked) is removed, and the program ends.
[[noreturn]] void setup_failed(const char *text, const char *cwd, const char *tmpdir) {
  Ymessage_syserr(0, kRoutine, "%s", text);
  if (g_use_temp) discard_temp_dir(cwd, tmpdir);
  fail();
}

// Normal mode: the decompressor and tar as two children joined by pipes,
// the payload copied into the first pipe in 512-byte blocks.
void extract_piped(int fd, const char *cwd, const char *tmpdir, long remaining, const char *bin_member,
                   const char *lib_member) {
  int pg[2], pt[2];
  if (pipe2(pg, O_CLOEXEC) != 0) setup_failed("problem creating gzip pipe", cwd, tmpdir);
  if (pipe2(pt, O_CLOEXEC) != 0) {
    int err = errno;
    close(pg[0]);
    close(pg[1]);
    errno = err;
    setup_failed("problem creating tar pipe", cwd, tmpdir);
  }

  Ymessage_flush();
  fflush(stderr);
  pid_t gz_pid = fork();
  if (gz_pid < 0) {
    int err = errno;
    for (int d : {pg[0], pg[1], pt[0], pt[1]}) close(d);
    errno = err;
    setup_failed("couldn't fork gzip", cwd, tmpdir);
  }
  if (gz_pid == 0) {
    if (close(pg[1]) != 0) Ymessage_syserr(0, kRoutine, "close(pipe_gzip[1]) in gzip child");
    if (pg[0] != 0) {
      // A child wired to the terminal instead of its pipe must not run.
      if (dup2(pg[0], 0) < 0) {
        Ymessage_syserr(0, kRoutine, "Couldn't dup stdin for gzip");
        _exit(1);
      }
      if (close(pg[0]) != 0) Ymessage_syserr(0, kRoutine, "close(pipe_gzip[0]) in gzip child after dup2");
    }
    if (close(pt[0]) != 0) Ymessage_syserr(0, kRoutine, "close(pipe_tar[0]) in gzip child");
    if (pt[1] != 1) {
      if (dup2(pt[1], 1) < 0) {
        Ymessage_syserr(0, kRoutine, "Couldn't dup stdout for gzip");
        _exit(1);
      }
      if (close(pt[1]) != 0) Ymessage_syserr(0, kRoutine, "close(pipe_tar[1]) in gzip child after dup2");
    }
    clear_cloexec(0);
    clear_cloexec(1);
    execl(g_gzip_path, g_gzip_path, "-f", "-d", "-c", static_cast<char *>(nullptr));
    Ymessage_syserr(YSYSERR_EXIT, kRoutine, "Problems execing gzip.qv");
    _exit(1);
  }
  g_underway.gzip = gz_pid;
  if (close(pg[0]) != 0) Ymessage_syserr(0, kRoutine, "close(pipe_gzip[0]) in gzip parent after fork");

  pid_t tar_pid = fork();
  if (tar_pid < 0) {
    // The decompressor is already running: its input and output pipes are
    // closed so that it ends, and it is collected before the directory goes.
    int err = errno;
    for (int d : {pg[1], pt[0], pt[1]}) close(d);
    int st = 0;
    wait_child(gz_pid, &st);
    errno = err;
    setup_failed("couldn't fork tar", cwd, tmpdir);
  }
  if (tar_pid == 0) {
    if (close(pt[1]) != 0) Ymessage_syserr(0, kRoutine, "close(pipe_tar[1]) in tar child");
    if (pt[0] != 0) {
      if (dup2(pt[0], 0) < 0) {
        Ymessage_syserr(0, kRoutine, "Couldn't dup stdin for tar");
        _exit(1);
      }
      if (close(pt[0]) != 0) Ymessage_syserr(0, kRoutine, "close(pipe_tar[0]) after dup2 in tar child");
    }
    clear_cloexec(0);
    clear_cloexec(1);
    if (bin_member)
      execlp("tar", "tar", "xvBfb", "-", "20", bin_member, lib_member, static_cast<char *>(nullptr));
    else
      execlp("tar", "tar", "xvBfb", "-", "20", static_cast<char *>(nullptr));
    Ymessage_syserr(YSYSERR_EXIT, kRoutine, "Problems execing tar");
    _exit(1);
  }
  g_underway.tar = tar_pid;
  if (close(pt[0]) != 0) Ymessage_syserr(0, kRoutine, "close(pipe_tar[0]) in parent after fork");
  if (close(pt[1]) != 0) Ymessage_syserr(0, kRoutine, "close(pipe_tar[1]) in parent after fork");

  // Copy the payload into the decompressor.
  // A failed read or write stops the copy; the children are still collected
  // and the partly filled directory removed before the program ends.
  long total = 0;
  bool reader_gone = false, copy_failed = false;
  {
    PipeSignalGuard guard;
    char buf[INSTALL_COPY_BLOCK];
    while (remaining > 0 && !reader_gone && !copy_failed) {
      size_t want = remaining < INSTALL_COPY_BLOCK ? static_cast<size_t>(remaining) : sizeof buf;
      ssize_t n = read_retry(fd, buf, want);
      if (n < 0) {
        Ymessage_syserr(0, kRoutine, "Couldn't read ourself.");
        copy_failed = true;
        break;
      }
      if (n == 0) break;
      ssize_t written = 0;
      while (written < n) {
        ssize_t w = write(pg[1], buf + written, static_cast<size_t>(n - written));
        if (w < 0) {
          if (errno == EINTR || errno == EAGAIN) continue;
          if (errno == EPIPE) {  // the decompressor has stopped reading
            reader_gone = true;
            break;
          }
          Ymessage_syserr(0, kRoutine, "Couldn't write to gzip pipe.");
          copy_failed = true;
          break;
        }
        written += w;
        if (install_debug)
          fprintf(stderr, "numwritten:%d numleft:%d\n", static_cast<int>(w), static_cast<int>(n - written));
      }
      if (install_debug)
        fprintf(stderr, "read:%d written:%d total:%d\n", static_cast<int>(n), static_cast<int>(written),
                static_cast<int>(total));
      total += written;
      remaining -= n;
    }
    if (close(pg[1]) != 0) Ymessage_syserr(0, kRoutine, "close(pipe_gzip[1]) in parent");
  }
  int gz_status = 0;
  if (wait_child(gz_pid, &gz_status) < 0) {
    // No decompressor left to wait for: tar has seen the end of its input
    // or soon will; it is collected before the directory it fills goes.
    Ymessage_syserr(0, kRoutine, "problem waiting for gzip program");
    int st = 0;
    wait_child(tar_pid, &st);
    if (g_use_temp) discard_temp_dir(cwd, tmpdir);
    fail();
  }
  if (close(fd) != 0) Ymessage_syserr(0, kRoutine, "close(self) in parent");

  // Give tar up to 60 seconds. The poll runs in short steps so that a quick
  // tar is not kept waiting for a whole second; the message comes at the
  // same points as with one poll per second.
  bool tar_done = false;
  int tar_status = 0;
  for (int attempt = 1; attempt <= 60 && !tar_done; ++attempt) {
    if (attempt % 15 == 0) Ymessage_print(YMSG_PLAIN_FLUSH, kRoutine, "Waiting for tar to finish...\n");
    for (int step = 0; step < 200; ++step) {
      pid_t r = waitpid(tar_pid, &tar_status, WNOHANG);
      if (r == tar_pid) {
        tar_done = true;
        break;
      }
      if (r < 0 && errno != EINTR) break;
      struct timespec ts = {0, 5 * 1000 * 1000};
      nanosleep(&ts, nullptr);
    }
  }
  Ymessage_print2(YMSG_PLAIN_FLUSH, kRoutine, "wrote %ld bytes total\n\n", total);

  // The outcome of the two programs decides whether anything was installed.
  bool failed = copy_failed;
  char how[64];
  if (!status_ok(gz_status) || reader_gone) {
    if (status_ok(gz_status))
      Ymessage_print(YMSG_ERROR, kRoutine, "The decompressor stopped reading the archive before its end.\n");
    else
      Ymessage_print2(YMSG_ERROR, kRoutine, "The decompressor %s.\n", describe_status(gz_status, how, sizeof how));
    failed = true;
  }
  if (tar_done && !status_ok(tar_status)) {
    Ymessage_print2(YMSG_ERROR, kRoutine, "The program tar %s.\n", describe_status(tar_status, how, sizeof how));
    failed = true;
  }
  if (failed) extraction_failed(cwd, tmpdir);
  if (!tar_done) {
    Ymessage_print(YMSG_WARNING, kRoutine, "Possible problem with tar termination.\n");
    Ymessage_print2(YMSG_WARNING, kRoutine, "It is recommended to rerun with the %c-safe%c\n", '\'', '\'');
    Ymessage_print(YMSG_WARNING, kRoutine, "command-line option.\n");
    Ysleep(5);
  }
}

// Reads the exit status that the safe-mode command wrote into a file and
// removes the file; -1 when there is none.
int read_status_file(const char *name) {
  int status = -1;
  if (FILE *f = fopen(name, "r")) {
    if (fscanf(f, "%d", &status) != 1) status = -1;
    fclose(f);
  }
  unlink(name);
  return status;
}

// Safe mode: the payload goes into a file first, then one shell pipeline
// unpacks it.
void extract_safe(int fd, const char *cwd, const char *tmpdir, long remaining, long archive_size,
                  const char *bin_member, const char *lib_member) {
  char safe_file[128];
  snprintf(safe_file, sizeof safe_file, "qv.tmp.%s.tgz", Yuname());
  Ymessage_print2(YMSG_PLAIN_FLUSH, kRoutine, "Executing safe mode by creating:%s...", safe_file);
  int out = open(safe_file, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    Ymessage_syserr(0, kRoutine, "Couldn't create file:%s\n", safe_file);
    report_cwd_permissions(kRoutine, cwd);
    if (g_use_temp) discard_temp_dir(cwd, tmpdir);
    fail();
  }
  char buf[INSTALL_COPY_BLOCK];
  while (remaining > 0) {
    size_t want = remaining < INSTALL_COPY_BLOCK ? static_cast<size_t>(remaining) : sizeof buf;
    ssize_t n = read_retry(fd, buf, want);
    if (n < 0) {
      Ymessage_syserr(0, kRoutine, "Couldn't read ourself.");
      close(out);
      unlink(safe_file);
      close(fd);
      extraction_failed(cwd, tmpdir);
    }
    if (n == 0) break;
    // A safe file that cannot be written in full (a full file system) would
    // unpack a cut tree: that ends the extraction.
    if (write_all(out, buf, static_cast<size_t>(n)) != n) {
      Ymessage_syserr(0, kRoutine, "Couldn't write file:%s", safe_file);
      close(out);
      unlink(safe_file);
      close(fd);
      extraction_failed(cwd, tmpdir);
    }
    remaining -= n;
  }
  fchmod(out, 0644);
  close(out);
  close(fd);
  Ymessage_print(YMSG_PLAIN_FLUSH, kRoutine, "done!\n");

  struct stat st;
  if (stat(safe_file, &st) != 0)
    Ymessage_syserr(0, kRoutine, "Problem getting file status for safe file:%s\n", safe_file);
  else if (!(st.st_mode & 0400))
    Ymessage_print2(YMSG_ERROR, kRoutine, "User does not have read permission for safe file:%s\n", safe_file);

  int size = Yfile_size(safe_file);
  Ymessage_print2(YMSG_PLAIN_FLUSH, kRoutine, "Checking our file size for %s... Got %d...", safe_file, size);
  Ymessage_print(YMSG_PLAIN_FLUSH, nullptr,
                 size == archive_size ? "good\n" : "failure.  Check file system or executable has been truncated.\n");

  // The pipeline of the decompressor and tar. The shell's own status says
  // nothing about either program, so each one's exit status is written into
  // a file beside the safe file. Every path and name is one single-quoted
  // shell word.
  char gz_status[160], tar_status[160];
  snprintf(gz_status, sizeof gz_status, "qv.tmp.%s.gzip-status", Yuname());
  snprintf(tar_status, sizeof tar_status, "qv.tmp.%s.tar-status", Yuname());
  static char cmd[kCommandSize];
  cmd[0] = '\0';
  int bad = cmd_append(cmd, sizeof cmd, "{ ");
  bad |= shell_quote_append(cmd, sizeof cmd, g_gzip_path);
  bad |= cmd_append(cmd, sizeof cmd, " -d -c ");
  bad |= shell_quote_append(cmd, sizeof cmd, safe_file);
  bad |= cmd_append(cmd, sizeof cmd, "; echo $? > ");
  bad |= shell_quote_append(cmd, sizeof cmd, gz_status);
  bad |= cmd_append(cmd, sizeof cmd, "; } | tar xvBfb - 20");
  if (bin_member) {
    bad |= cmd_append(cmd, sizeof cmd, " ");
    bad |= shell_quote_append(cmd, sizeof cmd, bin_member);
    bad |= cmd_append(cmd, sizeof cmd, " ");
    bad |= shell_quote_append(cmd, sizeof cmd, lib_member);
  }
  bad |= cmd_append(cmd, sizeof cmd, "; echo $? > ");
  bad |= shell_quote_append(cmd, sizeof cmd, tar_status);
  if (bad) {
    Ymessage_print(YMSG_ERROR, kRoutine, "The extraction command does not fit its buffer.\n");
    if (g_use_temp) discard_temp_dir(cwd, tmpdir);
    fail();
  }
  unlink(gz_status);
  unlink(tar_status);
  int result = Ysystem(g_gzip_path, 0, cmd, nullptr);
  int gz = read_status_file(gz_status), tar = read_status_file(tar_status);
  if (result == 0 && unlink(safe_file) != 0) {
    Ymessage_syserr(0, kRoutine, "could not delete:%s", safe_file);
    report_cwd_permissions(kRoutine, cwd);
  }
  // A failed program means a cut or missing tree: nothing is installed.
  if (gz != 0 || tar != 0) {
    if (gz < 0)
      Ymessage_print(YMSG_ERROR, kRoutine, "The decompressor did not finish.\n");
    else if (gz > 0)
      Ymessage_print2(YMSG_ERROR, kRoutine, "The decompressor ended with status %d.\n", gz);
    if (tar < 0)
      Ymessage_print(YMSG_ERROR, kRoutine, "The program tar did not finish.\n");
    else if (tar > 0)
      Ymessage_print2(YMSG_ERROR, kRoutine, "The program tar ended with status %d.\n", tar);
    extraction_failed(cwd, tmpdir);
  }
}

// Unpacks the payload that fd is positioned at; fd is closed on return.
// With a member platform name only its bin and lib directories are unpacked.
void extract_archive(int fd, const char *cwd, const char *gzfile, int archive_size, const char *member) {
  static char tmpdir[INSTALL_CWD_SIZE + 64];
  snprintf(g_gzip_path, sizeof g_gzip_path, "%s", gzfile);
  g_use_temp = 0;
  snprintf(tmpdir, sizeof tmpdir, "%s/%s.tmp", cwd, kFullRelease);
  if (!install_major && releases_differ()) {
    enter_temp_dir(tmpdir);
    snprintf(g_gzip_path, sizeof g_gzip_path, "%s/%s", cwd, gzfile);
    g_use_temp = 1;
  }
  long remaining = archive_size > 0 ? archive_size : INT_MAX;
  g_underway = Underway{true, g_use_temp ? tmpdir : cwd, -1, -1};

  char bin_member[256], lib_member[256];
  if (member) {
    snprintf(bin_member, sizeof bin_member, "./corvane.%s/bin/%s", kMajorName, member);
    snprintf(lib_member, sizeof lib_member, "./corvane.%s/lib/%s", kMajorName, member);
  }
  if (install_safe)
    extract_safe(fd, cwd, tmpdir, remaining, archive_size, member ? bin_member : nullptr,
                 member ? lib_member : nullptr);
  else
    extract_piped(fd, cwd, tmpdir, remaining, member ? bin_member : nullptr, member ? lib_member : nullptr);

  if (g_use_temp) move_from_temp(cwd, tmpdir, member);
  g_underway.active = false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Deferred removal of old installations
// ---------------------------------------------------------------------------

namespace {

// Removes a tree; the removal counts as done only when the path is gone.
bool remove_tree(const char *path) {
  int r = Yrm_files(path);
  struct stat st;
  return r == 0 && lstat(path, &st) != 0 && errno == ENOENT;
}

void delete_old_directories() {
  int missing = 0;
  for (int n = 1;; ++n) {
    char name[256];
    snprintf(name, sizeof name, "corvane.%s.old.%d", version_name(), n);
    if (!YdirectoryExists(name)) {
      ++missing;
    } else if (!remove_tree(name)) {
      Ymessage_print2(YMSG_WARNING, nullptr,
                      "Deletion of %s was unsuccessful.\n"
                      "Most likely a program is still using one of its files.\n",
                      name);
      Ymessage_print(YMSG_WARNING, nullptr, "The deletion will be rescheduled in three minutes.\n");
      Ymessage_flush();
      fflush(stderr);
      pid_t pid = fork();
      if (pid < 0) Ymessage_syserr(YSYSERR_EXIT, "delete_old_directories", "couldn't new process");
      if (pid == 0) {
        // The retry runs on its own while the installation goes on.
        unsigned left = kRetryDelay;
        while (left > 0) left = Ysleep(left);
        if (!remove_tree(name))
          Ymessage_print2(YMSG_WARNING, nullptr, "Deletion of %s was still unsuccessful.\n", name);
        else
          Ymessage_print2(YMSG_PLAIN_FLUSH, nullptr, "Deletion of %s was successful.\n", name);
        Ymessage_flush();
        _exit(1);
      }
    }
    if (missing >= 10) return;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Additional platform binaries
// ---------------------------------------------------------------------------

extern "C" int package_is_tgz(const char *path) {
  if (!path) return 0;
  size_t len = strlen(path);
  return len >= 3 && Ystricmp(path + len - 3, "tgz") == 0;
}

extern "C" char *package_os_name(const char *path, char *buf) {
  if (!path || !buf) return nullptr;
  strcpy(buf, path);
  char *first = strchr(buf, '.');
  char *second = first ? strchr(first + 1, '.') : nullptr;
  char *third = second ? strchr(second + 1, '.') : nullptr;
  if (!third) return nullptr;
  *third = '\0';
  return second + 1;
}

extern "C" void collect_binary(const char *, const char *entry, void *tree) {
  if (!entry || !tree) return;
  if (strncmp(entry, "qv.bin", 6) == 0 || strncmp(entry, "qv.dbin", 7) == 0)
    Yrbtree_insert(static_cast<Yrbtree *>(tree), Ystrclone(entry));
}

namespace {

int compare_names(const void *a, const void *b) {
  return strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
}

void free_name(void *item) { Ymalloc_free(item); }

// The package the user picks from the menu or names by path. The result is
// the answer buffer of ask_user or a copy of a menu name (in *owned, which the
// caller frees).
char *choose_binary(char **owned) {
  *owned = nullptr;
  char cwd[INSTALL_CWD_SIZE];
  if (!Ygetwd(cwd, sizeof cwd)) snprintf(cwd, sizeof cwd, ".");
  Yrbtree *tree = Yrbtree_init(compare_names);
  Yfile_enumerate_dir(cwd, collect_binary, tree);
  int count = Yrbtree_size(tree);
  char *path = nullptr;
  for (;;) {
    const char *question = "Please enter the full path for the binary file: ";
    if (count > 0) {
      Ymessage_print(YMSG_PLAIN, nullptr, "Available binaries:\n");
      int i = 0;
      for (void *item = Yrbtree_enumerate(tree, 1); item; item = Yrbtree_enumerate(tree, 0))
        Ymessage_print2(YMSG_PLAIN, nullptr, "%2d) %s\n", ++i, static_cast<const char *>(item));
      question = "Please enter desired number or the full path for the binary file: ";
    }
    char *answer = ask_or_exit(question);
    // A path cut at the answer's length could name another file: refuse it
    // and drop the rest of the line (a line of exactly 1022 characters has
    // only its newline left).
    int c = g_answer_cut ? getchar() : '\n';
    if (c != '\n' && c != EOF) {
      Ymessage_print(YMSG_ERROR, "choose_binary", "The path is too long (at most 1022 characters).\n");
      while ((c = getchar()) != EOF && c != '\n') {
      }
      continue;
    }
    if (count == 0) {
      path = answer;
      break;
    }
    long n = strtol(answer, nullptr, 10);
    if (n == 0) {
      path = answer;
      break;
    }
    if (n >= 1 && n <= count) {
      int i = 0;
      for (void *item = Yrbtree_enumerate(tree, 1); item; item = Yrbtree_enumerate(tree, 0))
        if (++i == n) {
          *owned = Ystrclone(static_cast<const char *>(item));
          break;
        }
      path = *owned;
      break;
    }
  }
  Yrbtree_free(tree, free_name);
  return path;
}

void install_exe(const char *package, const char *gzfile, const char *self) {
  static const char kR[] = "install_exe";
  char cwd[INSTALL_CWD_SIZE];
  if (!Ygetwd(cwd, sizeof cwd)) report_no_cwd(kR);
  int own = open(self, O_RDONLY | O_CLOEXEC);
  if (own < 0) {
    Ymessage_syserr(0, kR, "Couldn't read ourself:%s", self);
    Ymessage_print(YMSG_ERROR, kR, "Please check permissions for the self-extracting archive.\n");
    Ymessage_print(YMSG_ERROR, nullptr, "Permission to read and execute must be granted.\n");
    fail();
  }
  int a = 0, p = 0, i = 0, g = 0;
  archive_info(own, &a, &p, &i, &g);
  if (lseek(own, build_install_size(), SEEK_SET) < 0) {
    Ymessage_syserr(0, kR, "Could not seek to proper location.\n");
    Ymessage_print2(YMSG_ERROR, nullptr, "Is file truncated?  It should be at least:%d bytes.\n", build_install_size());
    fail();
  }
  read_gzip(own, cwd, gzfile, build_gzip_size());
  if (close(own) != 0) Ymessage_syserr(0, kR, "Couldn't close the installer's own file:%s", self);

  int pkg = open(package, O_RDONLY | O_CLOEXEC);
  if (pkg < 0) {
    Ymessage_syserr(0, kR, "Couldn't open file:%s", package);
    Ymessage_print(YMSG_ERROR, kR, "Please check permissions for the self-extracting archive.\n");
    Ymessage_print(YMSG_ERROR, nullptr, "Permission to read and execute must be granted.\n");
    return;
  }
  int size = 0, code = 0, inst = 0, gz = 0;
  archive_info(pkg, &size, &code, &inst, &gz);
  const char *os = index_2_os(static_cast<unsigned>(code));
  fprintf(stderr, "OS:%s fsize:%d install:%d gzip:%d\n", os, size, inst, gz);
  long offset = static_cast<long>(inst) + gz;
  if (lseek(pkg, offset, SEEK_SET) < 0) {
    Ymessage_syserr(0, kR, "Could not seek to proper location.\n");
    Ymessage_print2(YMSG_ERROR, nullptr, "Is file truncated?  It should be at least:%ld bytes.\n", offset);
    close(pkg);
    return;
  }
  extract_archive(pkg, cwd, gzfile, size, os);
  if (unlink(gzfile) != 0) {
    Ymessage_syserr(0, kR, "could not delete gzip.qv.%s", Yuname());
    report_cwd_permissions(kR, cwd);
  }
}

// Longest platform name taken from a package path.
constexpr size_t kPlatformNameMax = 63;

// Unpacks a .tgz package with the suite's own decompressor. When the
// temporary extraction directory is used, the platform's directories are
// moved from there into the suite root directory; a package path that names
// no platform (fewer than three dots, or an overlong name) is refused before
// anything is unpacked, since nothing could be moved into place.
void install_tgz(const char *root, const char *package) {
  static const char kR[] = "unzip_extra_binaries";
  bool temp = !install_major && releases_differ();
  char os_buf[INSTALL_CWD_SIZE];
  const char *os = nullptr;
  if (temp) {
    os = strlen(package) < sizeof os_buf ? package_os_name(package, os_buf) : nullptr;
    if (!os || !os[0] || strlen(os) > kPlatformNameMax || strchr(os, '/') || strcmp(os, ".") == 0 ||
        strcmp(os, "..") == 0) {
      Ymessage_print2(YMSG_ERROR, kR, "Could not tell the platform from the package name:%s\n", package);
      return;
    }
  }
  char cwd[INSTALL_CWD_SIZE] = "";
  static char tmpdir[INSTALL_CWD_SIZE + 64];
  char reached[INSTALL_CWD_SIZE + 8];
  // A relative path is reached from the temporary directory through ../, and
  // never starts with a dash that the decompressor would take as an option.
  snprintf(reached, sizeof reached, "%s%s", package[0] == '-' ? "./" : "", package);
  if (temp) {
    if (!Ygetwd(cwd, sizeof cwd)) report_no_cwd(kR);
    snprintf(tmpdir, sizeof tmpdir, "%s/%s.tmp", cwd, kFullRelease);
    enter_temp_dir(tmpdir);
    if (package[0] != '/') snprintf(reached, sizeof reached, "../%s", package);
  }
  char gzip[INSTALL_CWD_SIZE + 128];
  snprintf(gzip, sizeof gzip, "%s/bin/%s/gzip", root, Yuname());
  static char cmd[kCommandSize];
  cmd[0] = '\0';
  int bad = shell_quote_append(cmd, sizeof cmd, gzip);
  bad |= cmd_append(cmd, sizeof cmd, " -d -c ");
  bad |= shell_quote_append(cmd, sizeof cmd, reached);
  bad |= cmd_append(cmd, sizeof cmd, " | tar xvBfb - 20");
  if (bad) {
    Ymessage_print(YMSG_ERROR, kR, "The extraction command does not fit its buffer.\n");
    if (temp) discard_temp_dir(cwd, tmpdir);
    fail();
  }
  (void)Ysystem("gzip", 0, cmd, nullptr);
  if (temp) move_from_temp(cwd, tmpdir, os);
}

void unzip_extra_binaries(const char *root, const char *gzfile, const char *self) {
  for (;;) {
    char *answer = ask_or_exit(
        "\nDo you wish to install additional Corvane binaries for additional\n   operating systems? (default no) ");
    if (!answer_is(answer, 'y')) return;
    char *owned = nullptr;
    char *path = choose_binary(&owned);
    if (!path) return;
    // Keep the path past the next question.
    char *keep = Ystrclone(path);
    Ymalloc_free(owned);
    if (!keep) return;
    if (!YfileExists(keep))
      Ymessage_print2(YMSG_ERROR, "unzip_extra_binaries", "Could not find file:%s\n", keep);
    else if (!package_is_tgz(keep))
      install_exe(keep, gzfile, self);
    else
      install_tgz(root, keep);
    Ymalloc_free(keep);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Finishing and hand-over
// ---------------------------------------------------------------------------

namespace {

struct Dialogue {
  const char *self = nullptr;      // argv[0]
  const char *login = nullptr;
  char gzfile[64] = "";            // decompressor file, machine's platform name
  const char *platform = nullptr;  // platform name in use
  int mismatch = 0;
  int install = 1;
  FILE *marker = nullptr;
};

void place_decompressor(const Dialogue &d) {
  char target[INSTALL_CWD_SIZE + 128];
  snprintf(target, sizeof target, "%s/corvane.%s/bin/%s/gzip", g_cwd, version_name(), d.platform);
  if (YfileExists(target)) {
    if (unlink(d.gzfile) != 0) {
      Ymessage_syserr(0, kRoutine, "could not delete gzip.qv.%s", Yuname());
      report_cwd_permissions(kRoutine, g_cwd);
    }
  } else if (rename(d.gzfile, target) != 0) {
    Ymessage_syserr(0, kRoutine, "could not move gzip");
    Ymessage_print2(YMSG_ERROR, kRoutine, "mv %s %s\n", d.gzfile, target);
    report_cwd_permissions(kRoutine, g_cwd);
  }
}

void choose_qvuname(const Dialogue &d) {
  const char *variant_name = nullptr;
  if (strcmp(Yuname(), "SunOS5-m64") == 0)
    variant_name = "qvuname.m64";
  else if (d.mismatch == 1 && strcmp(Yuname(), "Linux-x86_64") == 0)
    variant_name = "qvuname.m32";
  if (!variant_name) return;
  char variant[INSTALL_CWD_SIZE + 128], program[INSTALL_CWD_SIZE + 128];
  snprintf(variant, sizeof variant, "%s/corvane.%s/bin/%s", g_cwd, version_name(), variant_name);
  snprintf(program, sizeof program, "%s/corvane.%s/bin/qvuname", g_cwd, version_name());
  if (!YfileExists(variant)) return;
  if (YfileExists(program)) Yfile_backup(program, nullptr, 0);
  if (rename(variant, program) != 0) {
    Ymessage_syserr(0, kRoutine, "couldn't move qvuname");
    Ymessage_print2(YMSG_ERROR, kRoutine, "mv %s %s\n", variant, program);
    report_cwd_permissions(kRoutine, g_cwd);
  }
}

[[noreturn]] void hand_over(Dialogue &d) {
  char root[INSTALL_CWD_SIZE + 64], script[INSTALL_CWD_SIZE + 128];
  snprintf(root, sizeof root, "%s/corvane.%s", g_cwd, version_name());
  snprintf(script, sizeof script, "%s/corvane.%s/tcl/install/%s", g_cwd, version_name(), kScript);
  if (chdir(root) != 0) {
    Ymessage_syserr(0, kRoutine, "could not change directory");
    report_cwd_permissions(kRoutine, root);
    fail();
  }
  if (d.install == 1 && d.marker) {
    fputs("installed\n", d.marker);
    if (fclose(d.marker) != 0) Ymessage_syserr(0, kRoutine, "Couldn't write file:%s", INSTALL_MARKER);
    d.marker = nullptr;
  }
  Ymessage_flush();
  fflush(stderr);
  execl(script, kScript, static_cast<char *>(nullptr));
  Ymessage_syserr(YSYSERR_EXIT, kRoutine, "Problems execing DIvazadov.\nPath:%s", script);
  fail();
}

void finish_install(Dialogue &d) {
  place_decompressor(d);
  if (install_expert) unzip_extra_binaries(root_path_of(g_cwd), d.gzfile, d.self);
  choose_qvuname(d);
}

}  // namespace

// ---------------------------------------------------------------------------
// Installation dialogue
// ---------------------------------------------------------------------------

namespace {

void refuse_root() {
  Ymessage_print(YMSG_ERROR, nullptr, "Permissions may be compromised.\n");
  Ymessage_print(YMSG_ERROR, nullptr, "You MAY NOT install Corvane as root.\n\n");
  fail();
}

void check_account_and_home(Dialogue &d) {
  Ymessage_print(YMSG_PLAIN, nullptr, "Checking account...");
  fflush(stdout);
  pause_one();
  d.login = Ygetlogin();
  Ymessage_print2(YMSG_PLAIN, nullptr, "%s\n\n\n", d.login);
  pause_one();
  if (strcmp(d.login, "root") == 0) refuse_root();
  Ymessage_print(YMSG_PLAIN, nullptr, "Checking home directory...");
  fflush(stdout);
  pause_one();
  const char *home = getenv("HOME");
  if (!home) {
    Ymessage_print(YMSG_ERROR, nullptr, "error\n\nCould not access the HOME environment variable.\n");
    Ymessage_print(YMSG_ERROR, nullptr, "Please set the HOME environment variable to the path of\n");
    Ymessage_print2(YMSG_ERROR, nullptr, "your ~%s user directory for the current shell.\n\n", d.login);
    fail();
  }
  Ymessage_print2(YMSG_PLAIN, nullptr, "%s\n\n\n", home);
  pause_one();
}

void print_hints() {
  if (!install_expert) {
    Ymessage_print(YMSG_PLAIN, nullptr, "If you need to install binaries for more than one operating system,\n");
    Ymessage_print(YMSG_PLAIN, nullptr, "you should exit this program, download the additional binaries (files\n");
    Ymessage_print(YMSG_PLAIN, nullptr, "of the form: qv.[d]bin.<OS>.v1.tgz or qv.[d]bin.<OS>.v1.exe) from our\n");
    Ymessage_print2(YMSG_PLAIN, nullptr, "home page and rerun this program with the %c-expert%c switch on the\n", '\'',
                    '\'');
    Ymessage_print(YMSG_PLAIN, nullptr, "command line. The production binaries may be found at\n\n");
    Ymessage_print2(YMSG_PLAIN, nullptr, "%s.\n\n", kProductionUrl);
    Ymessage_print(YMSG_PLAIN, nullptr, "and the latest binaries may be found at\n\n");
    Ymessage_print2(YMSG_PLAIN, nullptr, "%s.\n\n", kLatestUrl);
  }
  if (!install_safe && YfileExists(INSTALL_MARKER)) {
    Ymessage_print(YMSG_PLAIN, nullptr, "\nIf you are having problems extracting the programs, try the safe mode\n");
    Ymessage_print(YMSG_PLAIN, nullptr, "which unzips and untars the archive in two steps.  To use the safe mode,\n");
    Ymessage_print2(YMSG_PLAIN, nullptr, "use the %c-safe%c switch on the command line.  The program will try to\n",
                    '\'', '\'');
    Ymessage_print2(YMSG_PLAIN, nullptr, "recommend when to use the %c-safe%c option.\n\n", '\'', '\'');
  }
}

// Reinstall or resume when an earlier run started here.
void check_previous(Dialogue &d) {
  d.install = 1;
  FILE *marker = Yfile_open(INSTALL_MARKER, "r", 0);
  if (!marker) return;
  if (Ygetwd(g_cwd, sizeof g_cwd)) {
    const char *root = root_path_of(g_cwd);
    if (YdirectoryExists(root)) {
      static char question[1024];
      snprintf(question, sizeof question,
               "Corvane version %s has already been installed.\n"
               "Reply 'no' to resume the installation of Corvane from previous point.\n%s"
               "Do you wish to reinstall Corvane in the current directory? (default no) ",
               version_name(), install_expert ? "Reply 'no' to install additional Corvane OS binaries.\n" : "");
      char *answer = ask_user(question, nullptr);
      if (!answer) fail();
      if (answer[0] == '\0' || answer_is(answer, 'n')) {
        d.install = 0;
        if (install_expert) unzip_extra_binaries(root_path_of(g_cwd), d.gzfile, d.self);
      }
    }
  }
  fclose(marker);
}

// Moves an existing suite root directory aside to the next free .old.<n>.
void move_old_root() {
  char root_name[128];
  snprintf(root_name, sizeof root_name, "corvane.%s", version_name());
  if (!YdirectoryExists(root_name)) return;
  char old[160];
  for (int n = 1;; ++n) {
    snprintf(old, sizeof old, "corvane.%s.old.%d", version_name(), n);
    if (!YdirectoryExists(old)) break;
  }
  // Unpacking over an earlier installation would mix the two trees and hand
  // the old one over as new: the run cannot go on.
  if (YmoveFile(root_name, old) != 0) {
    Ymessage_print2(YMSG_ERROR, kRoutine, "The existing directory %s could not be moved aside.\n", root_name);
    Ymessage_print(YMSG_ERROR, nullptr, "Nothing has been installed.\n");
    fail();
  }
  Ymessage_print2(YMSG_WARNING, kRoutine, "Old versions of Corvane version:%s exist.\n", version_name());
  Ymessage_print(YMSG_WARNING, nullptr, "You might want to delete them to save disk space.\n");
  char *answer = ask_or_exit("Do you wish to delete them? ");
  if (answer_is(answer, 'y')) delete_old_directories();
}

// The directory question, the old root, the permission checks and the marker
// file; repeated while the marker file cannot be created.
void confirm_directory(Dialogue &d) {
  for (;;) {
    d.login = Ygetlogin();
    if (strcmp(d.login, "root") == 0) refuse_root();
    if (!Ygetwd(g_cwd, sizeof g_cwd)) report_no_cwd(kRoutine);

    // The current directory may be long and occurs twice: compose in a
    // buffer sized for it.
    static char question[3 * INSTALL_CWD_SIZE + 1024];
    int len = snprintf(question, sizeof question,
                       "Current directory is %s\nCorvane root directory (QVDIR) will be:\n\n\t%s/corvane.%s\n\n",
                       g_cwd, g_cwd, version_name());
    if (!install_major && releases_differ())
      len += snprintf(question + len, sizeof question - static_cast<size_t>(len),
                      "Note: if you wish to install with the simplified name:corvane.%s\n"
                      "       quit the installation and rerun with the %c-m%c option.\n\n",
                      kMajorName, '"', '"');
    snprintf(question + len, sizeof question - static_cast<size_t>(len), "%s",
             "Corvane can only be installed in the current directory.\n"
             "Do you wish to install Corvane in the current directory? (default yes) ");
    char *answer = ask_or_exit(question);
    if (answer[0] != '\0' && !answer_is(answer, 'y')) fail();

    move_old_root();

    struct stat st;
    if (stat(g_cwd, &st) != 0)
      Ymessage_syserr(YSYSERR_EXIT, kRoutine, "Problem getting current working directory permissions.\n");
    const char *missing = nullptr;
    if (!(st.st_mode & 0400))
      missing = "User does not have read permission in current directory:\n";
    else if (!(st.st_mode & 0200))
      missing = "User does not have write permission in current directory:\n";
    else if (!(st.st_mode & 0100))
      missing = "User does not have execution permission in current directory:\n";
    if (missing) {
      Ymessage_print(YMSG_ERROR, kRoutine, missing);
      Ymessage_print2(YMSG_ERROR, nullptr, "   %s\n\n", g_cwd);
      fail();
    }

    int fd = open(INSTALL_MARKER, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      Ymessage_syserr(0, kRoutine, "Couldn't create file:install.did");
      Ymessage_print(YMSG_ERROR, kRoutine, "Please check permissions for the current working directory:\n");
      Ymessage_print2(YMSG_ERROR, nullptr, "%s\n\n", g_cwd);
      continue;
    }
    d.marker = fdopen(fd, "w");
    if (!d.marker) {
      Ymessage_syserr(0, kRoutine, "Couldn't associate stream for file:install.did");
      Ymessage_print(YMSG_ERROR, kRoutine, "Please check permissions for the current working directory:\n");
      Ymessage_print2(YMSG_ERROR, nullptr, "%s\n\n", g_cwd);
      close(fd);
    }
    return;
  }
}

// Opens the installer's own file, checks it, asks about a platform mismatch,
// copies the decompressor out and unpacks the payload.
void unpack_self(Dialogue &d) {
  int own = open(d.self, O_RDONLY | O_CLOEXEC);
  if (own < 0) {
    Ymessage_syserr(0, kRoutine, "Couldn't read ourself:%s", d.self);
    Ymessage_print(YMSG_ERROR, kRoutine, "Please check permissions for the self-extracting archive.\n");
    Ymessage_print(YMSG_ERROR, nullptr, "Permission to read and execute must be granted.\n");
    fail();
  }
  int archive_size = 0;
  const char *arch = check_sizes(own, &archive_size);
  const char *machine = Yuname();
  if (strcmp(arch, machine) != 0) {
    static char question[1024];
    snprintf(question, sizeof question,
             "\nWARNING:The installation architecture is %s but we detect\nthe the computer architecture to be %s\n"
             "Do you wish to attempt to install Corvane as %s architecture? (default no) ",
             arch, machine, arch);
    char *answer = ask_or_exit(question);
    if (answer[0] == '\0' || answer_is(answer, 'n')) {
      Ymessage_print(YMSG_PLAIN, nullptr, "Installation aborted.\n");
      fail();
    }
    d.mismatch = 1;
    d.platform = arch;
  } else {
    d.mismatch = 0;
    d.platform = machine;
  }
  if (lseek(own, build_install_size(), SEEK_SET) < 0) {
    Ymessage_syserr(0, kRoutine, "Could not seek to proper location.\n");
    Ymessage_print2(YMSG_ERROR, nullptr, "Is file truncated?  It should be at least:%d bytes.\n", build_install_size());
    fail();
  }
  read_gzip(own, g_cwd, d.gzfile, build_gzip_size());
  extract_archive(own, g_cwd, d.gzfile, archive_size, nullptr);
}

[[noreturn]] void run_installation(const char *self) {
  Dialogue d;
  d.self = self;
  check_account_and_home(d);

  snprintf(d.gzfile, sizeof d.gzfile, "gzip.qv.%s", Yuname());
  const char *pager = getenv("CORVANE_PAGER");
  if (!pager) pager = "more";
  Ymessage_print2(YMSG_PLAIN, nullptr, "Using pager:%s...\n", pager);
  Ymessage_print(YMSG_PLAIN, nullptr, "You can change the pager using the shell environment");
  Ymessage_print(YMSG_PLAIN, nullptr, " variable: CORVANE_PAGER\n\n");
  fflush(stdout);
  show_agreement(pager);

  print_hints();
  check_previous(d);
  if (d.install == 1) {
    confirm_directory(d);
    unpack_self(d);
    finish_install(d);
  } else if (!g_cwd[0] && !Ygetwd(g_cwd, sizeof g_cwd)) {
    report_no_cwd(kRoutine);
  }
  hand_over(d);
}

}  // namespace

// ---------------------------------------------------------------------------
// Switches and start-up report
// ---------------------------------------------------------------------------

namespace {

constexpr const char kDescription[] =
    "This program is used to install the Corvane suite of programs.  The suite is installed in the current "
    "directory under a subdirectory known as the Corvane root directory.  By default, the subdirectory name "
    "includes the version name as well as the beta suffix.  For example, if the version is beta 206, the "
    "subdirectory created would be corvane.1.4.0b206.  However, if the user selects the -m switch the program "
    "will be installed under the subdirectory corvane.1.4.0.  The corvane system supports multiple operating "
    "systems.  The user may add addition operating system under the Corvane root subdirectory through the -e "
    "switch on the command line.  If the user experiences any difficulty installing the programs, the user "
    "should rerun the installation with the addition of the -s switch which enables safe mode installation.";

// The installer's option table. Initialisation rewrites it, so it is not const.
Yxparse g_options[] = {
    YXPARSE_HEADER("install - install Corvane.", kDescription),
    YXPARSE_OPTION('h', YARG_HIDDEN, YARG_KIND_USAGE, nullptr, "help (Print usage and exit)"),
    YXPARSE_OPTION('H', YARG_HIDDEN, YARG_KIND_USAGE, nullptr, "Help (Print usage and exit)"),
    YXPARSE_OPTION('e', 0, YARG_KIND_SBOOL, &install_expert,
                   "expert {expert mode on                             (off)}"),
    YXPARSE_OPTION('m', 0, YARG_KIND_SBOOL, &install_major,
                   "major {major release (shortened) version name     (off)}"),
    YXPARSE_OPTION('n', 0, YARG_KIND_SBOOL, &install_name,
                   "name {return the version name of the release     (off)}"),
    YXPARSE_OPTION('s', 0, YARG_KIND_SBOOL, &install_safe,
                   "safe {safe mode on                               (off)}"),
    YXPARSE_OPTION('D', 0, YARG_KIND_SBOOL, &install_debug,
                   "debug {debug mode on                              (off)}"),
    YXPARSE_OPTION('D', YARG_HIDDEN, YARG_KIND_SBOOL, &install_memdebug,
                   "memdebug {debug memory                               (off)}"),
    YXPARSE_OPTION('q', 0, YARG_KIND_SBOOL, &install_quiet,
                   "quiet {quiet mode on                              (off)}"),
    YXPARSE_OPTION('v', 0, YARG_KIND_SBOOL, &install_verbose,
                   "verbose {verbose mode on                            (off)}"),
    YXPARSE_OPTION('t', YARG_HIDDEN, YARG_KIND_SBOOL, &install_tell, "tell {tell size <tar file>"),
    YXPARSE_END,
};

int parse_switches(char **argv) { return Yparseargs(argv, g_options); }

char g_intro[4096];

void start_up(char **argv) {
  const char *line = Yprogram_init(INSTALL_PROGRAM_NAME, kFullRelease, Ydate_compiled(), 0);
  snprintf(g_intro, sizeof g_intro, "%s", INSTALL_TITLE);
  Ylog_intro(line, g_intro, YLOG_INTRO_LONG);
  Ymessage_queued(YMSG_PLAIN_FLUSH, nullptr, g_intro);

  install_debug = 0;
  install_memdebug = 0;
  install_expert = 0;
  install_verbose = 1;
  if (parse_switches(argv) != 0) fail();
  if (install_memdebug) Ymalloc_debug(1);
  Ymessage_queued(0, nullptr, nullptr);

  if (install_quiet) {
    g_intro[0] = '\0';
    Ylog_intro(line, g_intro, YLOG_INTRO_PRINT | YLOG_INTRO_SHORT);
    Ymessage_mode(YMSG_MODE_QUIET);
  } else {
    snprintf(g_intro, sizeof g_intro, "%s", INSTALL_TITLE);
    Ylog_intro(line, g_intro, YLOG_INTRO_PRINT | YLOG_INTRO_LONG);
  }
  Ymessage_func(Ymessage_stdout_msg, YMSG_FUNC_VERBOSE, stdout, YMSG_OPT_MEMORY | YMSG_OPT_FLUSH);
  if (install_verbose)
    Ymessage_mode(YMSG_MODE_VERBOSE);
  else if (install_quiet == 1)
    Ymessage_mode(YMSG_MODE_QUIET);
  else if (install_quiet > 1)
    Ymessage_mode(YMSG_MODE_SILENT);

  if (install_memdebug || install_debug || install_verbose || install_expert)
    Ymessage_print2(YMSG_PLAIN, nullptr, "\n\n%s switches:\n", Yprogram_getName());
  if (install_memdebug) Ymessage_print(YMSG_PLAIN, nullptr, "\tMemory debug on\n");
  if (install_debug) {
    Ydebug_init(1);
    Ymessage_print(YMSG_PLAIN, nullptr, "\tdebug on\n");
  }
  if (install_verbose) Ymessage_print(YMSG_PLAIN, nullptr, "\tVerbose mode on\n");
  if (install_major) {
    Ymessage_print(YMSG_PLAIN, nullptr, "\tVersion name will be simplified.\n");
    Ymessage_print(YMSG_PLAIN, nullptr, "\tOnly major release number will occur in Corvane root directory (QVDIR)\n");
  }
  if (install_expert)
    Ymessage_print(YMSG_PLAIN, nullptr, "\tExpert mode on - ready to install multiple OS binaries.\n");
  if (install_safe) Ymessage_print(YMSG_PLAIN, nullptr, "\tSafe mode on - more reliable extraction.\n");
  Ymessage_print(YMSG_PLAIN, nullptr, "\n");

  Ymessage_print(YMSG_PLAIN, nullptr, "Welcome the the Corvane Install program!\n");
  Ymessage_print(YMSG_PLAIN, nullptr, "This is the self-extracting Corvane installation\n");
  Ymessage_print(YMSG_PLAIN, nullptr, "and setup program.  Because of security reasons,\n");
  Ymessage_print(YMSG_PLAIN, nullptr, "this program will *NOT* run under the root account.\n\n");
  fflush(stdout);
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry point
// ---------------------------------------------------------------------------

// A test that compiles this file into itself defines INSTALL_MAIN_NAME to
// give the entry point another name and reach the functions above directly.
#ifdef INSTALL_MAIN_NAME
#define INSTALL_ENTRY INSTALL_MAIN_NAME
#else
#define INSTALL_ENTRY main
#endif

int INSTALL_ENTRY(int argc, char **argv) {
  // The cleanup function reports only while an extraction is under way.
  Ycleanup_init(argv[0], report_interrupted_extraction, 0);
  Ymalloc_init(0x200000);

  // Tell mode: the trailer for a payload, nothing else on standard output.
  if (argc == 3 && Ystricmp(argv[1], "-t") == 0) {
    tell_word(Yfile_size(argv[2]));
    tell_word(os_2_index());
    tell_word(build_install_size());
    tell_word(build_gzip_size());
    fflush(stdout);
    _exit(0);
  }
  // Version mode: any first word beginning with -n.
  if (argc >= 2 && Ystrnicmp(argv[1], "-name", 2) == 0) {
    printf("%s\n", kFullName);
    exit(0);
  }
  start_up(argv);
  run_installation(argv[0]);
}
