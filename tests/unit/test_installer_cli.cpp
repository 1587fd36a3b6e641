// Command-line tests of the built installer (bin/install): tell mode byte for
// byte, version mode, and normal mode up to its first refusal: the intro,
// the switch report, the welcome text, the account and home checks, the
// agreement, the usage text and the parse-control variables. Normal-mode runs
// happen as an unprivileged account (the installer refuses root) in a
// scratch directory that account owns, with a clean environment.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Dava/log.h"
#include "Dava/program.h"

namespace {

const std::string kBin = std::string(CORVANE_BINARY_DIR) + "/bin";
const std::string kInstaller = kBin + "/install";

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string, because
// nothing is copied into the buffer.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes data to path in binary, replacing any earlier content, so the bytes land unchanged.
void spit(const std::string &path, const std::string &data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// Encodes v as four bytes, most significant first; for example 18279 (0x4767) becomes 00 00 47 67.
std::string be32(uint32_t v) {
  std::string s(4, '\0');
  for (int k = 0; k < 4; ++k) s[static_cast<size_t>(k)] = static_cast<char>(v >> (24 - 8 * k));
  return s;
}

// Size in bytes, or -1 when stat fails, so SetUp's greater-than-zero checks reject both a missing
// file and an empty one.
long file_size(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The account and group ids that a child run as root drops to; ScratchDir hands its directory to
// the same ids so the child can write there.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// A scratch directory that the unprivileged account owns.
class ScratchDir {
 public:
  // mkdtemp replaces the six X's with a unique suffix; if it fails, path_ stays empty and the
  // destructor skips the removal.
  ScratchDir() {
    char tmpl[] = "/tmp/installer-cli-XXXXXX";
    if (char *p = mkdtemp(tmpl)) path_ = p;
    // mkdtemp creates the directory with mode 0700; widening it to 0755 lets accounts other than
    // the owner enter and list it.
    chmod(path_.c_str(), 0755);
    // Ownership can only be handed over as root; a run that is not root keeps the caller as owner,
    // and the caller is also the account the child runs as.
    if (geteuid() == 0 && chown(path_.c_str(), kNobody, kNogroup) != 0) ADD_FAILURE() << "chown " << path_;
  }
  // Removes the tree through the shell with the path in single quotes; a nonzero exit only prints
  // a note on standard error.
  ~ScratchDir() {
    std::string cmd = "rm -rf '" + path_ + "'";
    if (!path_.empty() && system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", path_.c_str());
  }
  const std::string &path() const { return path_; }
  // Joins a name onto the directory, so dir / "x" reads like a path.
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Outcome of one run. Adding 1000 to a signal number keeps it apart from exit codes, which never
// exceed 255; a kill by SIGALRM (14) reads 1014.
struct Result {
  int status = -1;  // exit status, or 1000 + signal
  std::string out, err;
};

struct RunOptions {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // added to a clean environment
  std::vector<std::string> unset;          // left out of the clean environment
  // Bytes fed to the child's standard input; an empty string gives it immediate end of file.
  std::string input;
  // Working directory of the child and also its HOME; when empty, the child keeps the parent's
  // directory and gets HOME set to the empty string.
  std::string dir;
  bool as_root = false;  // keep the caller's account instead of the unprivileged one
};

// Runs the installer with standard input from a file and both outputs
// captured; the child is always collected.
Result run(const RunOptions &o) {
  Result r;
  // Anonymous temporary files are used instead of pipes: the parent reads only after the child has
  // exited, so a child with a lot of output cannot stall on a full pipe.
  FILE *in = tmpfile(), *out = tmpfile(), *err = tmpfile();
  fwrite(o.input.data(), 1, o.input.size(), in);
  // Flush and rewind before the fork, so the input is in the file and the shared offset sits at
  // its start when the child reads descriptor 0.
  fflush(in);
  rewind(in);
  // Base environment: a fixed PATH, HOME at the run directory, cat as pager so the agreement
  // prints straight through, and the C locale.
  std::map<std::string, std::string> env = {
      {"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"HOME", o.dir}, {"CORVANE_PAGER", "cat"}, {"LANG", "C"}};
  // Removals come before additions, so a name that appears in both unset and env keeps the env
  // value.
  for (const std::string &name : o.unset) env.erase(name);
  for (const auto &kv : o.env) env[kv.first] = kv.second;
  std::vector<std::string> envs;
  // std::map keeps the entries ordered, so the child's environment is sorted by name.
  for (const auto &kv : env) envs.push_back(kv.first + "=" + kv.second);

  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    // Only descriptors survive execve, so standard input, output and error are pointed at the
    // temporary files rather than at stdio streams.
    dup2(fileno(in), 0);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    // The exit codes 120, 121 and 122 mark the child step that failed: changing directory,
    // dropping privileges, or execve.
    if (!o.dir.empty() && chdir(o.dir.c_str()) != 0) _exit(120);
    if (geteuid() == 0 && !o.as_root) {
      // setgroups clears the supplementary groups while still root; setgid must come before
      // setuid, because after setuid the process can no longer change its group.
      if (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0) _exit(121);
    }
    std::vector<char *> argv, envp;
    // argv[0] is the full installer path, which the unknown-option echo repeats (see echo_of).
    argv.push_back(const_cast<char *>(kInstaller.c_str()));
    for (const std::string &a : o.args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string &e : envs) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    // The alarm survives execve, so the installer itself receives SIGALRM after 60 seconds and the
    // result reads 1000 plus that signal.
    alarm(60);  // a hung installer must not hang the test
    execve(kInstaller.c_str(), argv.data(), envp.data());
    _exit(122);
  }
  int status = 0;
  // Retries when a signal interrupts the wait; any other error leaves status at 0.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  // Each pair is copied, but text is a pointer, so the appends reach r; each file is read from its
  // start until fread returns 0, then closed.
  for (auto [file, text] : {std::pair{out, &r.out}, std::pair{err, &r.err}}) {
    rewind(file);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file)) > 0) text->append(buf, n);
    fclose(file);
  }
  fclose(in);
  return r;
}

// The build stamp compiled into this build's installer.
std::string build_stamp() {
  // Takes the text between the first and last double quote of the generated header; with fewer
  // than two quotes raw is empty and the stamp is "".
  std::string h = slurp(std::string(CORVANE_BINARY_DIR) + "/generated/build_stamp.h");
  size_t a = h.find('"'), b = h.rfind('"');
  std::string raw = (a == std::string::npos || b <= a) ? "" : h.substr(a + 1, b - a - 1), s;
  for (size_t k = 0; k < raw.size(); ++k) {
    // Undoes backslash escapes: \n becomes a newline and any other escaped character stands for
    // itself, so \" gives a quote; a lone trailing backslash is kept.
    if (raw[k] == '\\' && k + 1 < raw.size()) {
      ++k;
      s.push_back(raw[k] == 'n' ? '\n' : raw[k]);
    } else {
      s.push_back(raw[k]);
    }
  }
  return s;
}

// The intro the installer prints: title, program line and banner line.
std::string intro(bool shortened = false) {
  // Builds the program line from the name, the version and this build's stamp, so the expected
  // intro can be compared byte for byte with the installer's output.
  char *line = Yprogram_init("Install", "v2.0.0dor41e.2", build_stamp().c_str(), 0);
  char text[4096];
  // The short form starts from an empty buffer; the long form first writes the title line, then
  // Ylog_intro is called with the long flag. The result is taken up to the first NUL.
  if (shortened) {
    text[0] = '\0';
    Ylog_intro(line, text, YLOG_INTRO_SHORT);
  } else {
    snprintf(text, sizeof text, "\nCorvane Install Program\n");
    Ylog_intro(line, text, YLOG_INTRO_LONG);
  }
  return text;
}

// Closing line of a failed run; summary(1) gives "\ninstall terminated abnormally with 1 error[s]
// and 0 warning[s]\n\n".
std::string summary(int errors, int warnings = 0) {
  return "\ninstall terminated abnormally with " + std::to_string(errors) + " error[s] and " +
         std::to_string(warnings) + " warning[s]\n\n";
}

// Held byte for byte as the expected output, spelling included.
const std::string kWelcome =
    "Welcome the the Corvane Install program!\n"
    "This is the self-extracting Corvane installation\n"
    "and setup program.  Because of security reasons,\n"
    "this program will *NOT* run under the root account.\n\n";

const std::string kDescription =
    "Description:\n"
    "        This program is used to install the Corvane suite of programs.  The\n"
    "        suite is installed in the current directory under a subdirectory known\n"
    "        as the Corvane root directory.  By default, the subdirectory name\n"
    "        includes the version name as well as the beta suffix.  For example, if\n"
    "        the version is beta 206, the subdirectory created would be\n"
    "        corvane.1.4.0b206.  However, if the user selects the -m switch the\n"
    "        program will be installed under the subdirectory corvane.1.4.0.  The\n"
    "        corvane system supports multiple operating systems.  The user may add\n"
    "        addition operating system under the Corvane root subdirectory through\n"
    "        the -e switch on the command line.  If the user experiences any\n"
    "        difficulty installing the programs, the user should rerun the\n"
    "        installation with the addition of the -s switch which enables safe mode\n"
    "        installation.\n"
    "\n";

// The full usage text at 80 columns.
const std::string kUsage =
    "Usage: install [-e|-expert] [-m|-major] [-n|-name] [-s|-safe] [-D|-Debug]\n"
    "               [-q|-quiet] [-v|-verbose]\n" +
    kDescription +
    "Options/Arguments:\n"
    "        -e|-expert   expert mode on                             (off)\n"
    "        -m|-major    major release (shortened) version name     (off)\n"
    "        -n|-name     return the version name of the release     (off)\n"
    "        -s|-safe     safe mode on                               (off)\n"
    "        -D|-Debug    debug mode on                              (off)\n"
    "        -q|-quiet    quiet mode on                              (off)\n"
    "        -v|-verbose  verbose mode on                            (off)\n";

// The letter-only usage forms expected under KXARGCNTL: either the synopsis alone, or the synopsis
// followed by the option details.
const std::string kLetterSynopsis = "Usage: install [-e] [-m] [-n] [-s] [-D] [-q] [-v]\n";
const std::string kLetterDetails =
    "Options/Arguments:\n"
    "        -e  expert mode on                             (off)\n"
    "        -m  major release (shortened) version name     (off)\n"
    "        -n  return the version name of the release     (off)\n"
    "        -s  safe mode on                               (off)\n"
    "        -D  debug mode on                              (off)\n"
    "        -q  quiet mode on                              (off)\n"
    "        -v  verbose mode on                            (off)\n";

std::string echo_of(const std::vector<std::string> &args) {
  // Each argument is followed by a space, so {"-x"} yields "\nOn the command line the user
  // typed:\n<path>/install -x \n\n".
  std::string s = "\nOn the command line the user typed:\n" + kInstaller + " ";
  for (const std::string &a : args) s += a + " ";
  return s + "\n\n";
}

// The agreement text as compiled into the installer.
std::string agreement() {
  std::string inc = slurp(std::string(CORVANE_SOURCE_DIR) + "/installer/agreement.inc");
  // Finds the R"AGR( opener and the )AGR" closer; the 6 is the opener's length, so the body starts
  // right after it and ends just before the closer. If either marker is missing, the result is "".
  size_t a = inc.find("R\"AGR("), b = inc.find(")AGR\"");
  if (a == std::string::npos || b == std::string::npos) return "";
  return inc.substr(a + 6, b - a - 6);
}

// Platform code of this machine by the installer's naming rule and table.
int machine_code() {
  struct utsname u;
  if (uname(&u) != 0) return 0;
  std::string m = u.machine, name = u.sysname;
  // The machine name is appended unless it looks like i?86; for example Linux on x86_64 gives
  // "Linux-x86_64", while Linux on i686 stays "Linux".
  if (!(m.size() > 3 && m[0] == 'i' && m[2] == '8' && m[3] == '6')) name += "-" + m;
  static const std::map<std::string, int> codes = {
      {"AIX", 14571},    {"HP-UX", 14572},        {"IRIX", 14573},       {"Linux-alpha", 14574},
      {"Linux", 14575},  {"OSF1", 14576},         {"SunOS4", 14577},     {"SunOS5", 14578},
      {"SunOS5-i86pc", 14579}, {"ULTRIX", 14580}, {"FreeBSD", 14581},    {"Darwin", 14582},
      {"SunOS5-m64", 14583},   {"Linux-x86_64", 14584}};
  auto it = codes.find(name);
  // An unknown name gives 0, as does a failing uname.
  return it == codes.end() ? 0 : it->second;
}

class InstallerCli : public testing::Test {
 protected:
  // Stops each test at once if either binary is missing or empty, since every case runs the
  // installer and tell mode reads gzip.qv's size.
  void SetUp() override {
    ASSERT_GT(file_size(kInstaller), 0) << "build the installer first";
    ASSERT_GT(file_size(kBin + "/gzip.qv"), 0) << "build gzip.qv first";
  }
  // A fresh scratch directory for each test, removed when the fixture is destroyed.
  ScratchDir dir;
  Result run_in_dir(RunOptions o) {
    // The options are taken by value, so forcing the directory here leaves the caller's copy
    // untouched.
    o.dir = dir.path();
    return run(o);
  }
};

// ---------------------------------------------------------------------------
// Tell mode and version mode

TEST_F(InstallerCli, TellModeWritesTheTrailerForThePayload) {
  std::string payload = dir / "payload.tgz";
  spit(payload, std::string(18279, 'z'));
  // The expected trailer is four big-endian 32-bit words: the payload word from the case, then the
  // platform code, the installer's own size and gzip.qv's size.
  std::string want_sizes = be32(static_cast<uint32_t>(machine_code())) +
                           be32(static_cast<uint32_t>(file_size(kInstaller))) +
                           be32(static_cast<uint32_t>(file_size(kBin + "/gzip.qv")));
  struct Case {
    std::vector<std::string> args;
    std::string first;
  } cases[] = {
      {{"-t", payload}, be32(18279)},
      {{"-T", payload}, be32(18279)},
      {{"-t", dir / "missing"}, be32(0xFFFFFFFFu)},
  };
  for (const Case &c : cases) {
    RunOptions o;
    o.args = c.args;
    o.dir = dir.path();
    o.as_root = true;  // tell mode runs for whoever builds the archive
    Result r = run(o);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
    // An ASSERT here ends the whole test at the first output of the wrong length, before the byte
    // comparison.
    ASSERT_EQ(r.out.size(), 16u) << c.args[0];
    EXPECT_EQ(r.out, c.first + want_sizes) << c.args[0];
  }
}

TEST_F(InstallerCli, VersionModeForEveryFirstWordBeginningWithDashN) {
  // Every word starts with -n in one case or the other; the trailing -x is never reported, so the
  // rest of the line goes unparsed in this mode.
  for (const char *word : {"-name", "-N", "-nonsense", "-n", "-NAME"}) {
    RunOptions o;
    o.args = {word, "-x"};
    o.dir = dir.path();
    o.as_root = true;
    Result r = run(o);
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_EQ(r.out, "2.0.0dor41e.2\n") << word;
    EXPECT_EQ(r.err, "") << word;
  }
}

// ---------------------------------------------------------------------------
// Normal mode up to the agreement

TEST_F(InstallerCli, DefaultRunShowsSwitchesWelcomeChecksAndAgreement) {
  // The expected login is the account the child runs as: the dropped account when the tests run as
  // root, otherwise the caller's own.
  struct passwd *pw = getpwuid(geteuid() == 0 ? kNobody : geteuid());
  ASSERT_NE(pw, nullptr);
  std::string login = pw->pw_name;
  RunOptions o;
  // The first return shows the agreement; the expected output then has the question once for each
  // of the three replies, none of them yes, before the run ends with one error.
  o.input = "\nmaybe\n\nno\n";
  Result r = run_in_dir(o);
  std::string want = intro() +
                     "\n\ninstall switches:\n\tVerbose mode on\n\n" + kWelcome +
                     "Checking account..." + login + "\n\n\n" +
                     "Checking home directory..." + dir.path() + "\n\n\n" +
                     "Using pager:cat...\n"
                     "You can change the pager using the shell environment variable: CORVANE_PAGER\n\n"
                     "You must read and accept the End User License Agreement to continue.\n"
                     "Press return to display it:" +
                     agreement() +
                     "Do you accept the terms? (yes/no) :"
                     "Do you accept the terms? (yes/no) :"
                     "Do you accept the terms? (yes/no) :" +
                     summary(1);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err, "");
}

TEST_F(InstallerCli, EndOfInputAtTheAcceptanceQuestionEndsTheRun) {
  RunOptions o;
  o.input = "\n";
  Result r = run_in_dir(o);
  EXPECT_EQ(r.status, 1);
  // Only the tail is compared: the single newline is used up by the display prompt, so the
  // question meets end of input.
  std::string tail = "Do you accept the terms? (yes/no) :" + summary(1);
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST_F(InstallerCli, RootIsRefusedBeforeTheHomeCheck) {
  // The refusal can only be observed when the test itself runs as root.
  if (geteuid() != 0) GTEST_SKIP() << "needs the root account";
  RunOptions o;
  o.as_root = true;
  o.dir = dir.path();
  Result r = run(o);
  EXPECT_EQ(r.status, 1);
  // The account refusal ends the run before the home check, whose heading appears nowhere in the
  // expected output.
  EXPECT_EQ(r.out, intro() + "\n\ninstall switches:\n\tVerbose mode on\n\n" + kWelcome +
                       "Checking account...root\n\n\n" + summary(1));
  EXPECT_EQ(r.err, "Permissions may be compromised.\nYou MAY NOT install Corvane as root.\n\n");
}

TEST_F(InstallerCli, MissingHomeIsReportedWithTheLogin) {
  RunOptions o;
  // HOME is removed from the environment entirely rather than set to an empty value.
  o.unset = {"HOME"};
  Result r = run_in_dir(o);
  struct passwd *pw = getpwuid(geteuid() == 0 ? kNobody : geteuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string("error\n\nCould not access the HOME environment variable.\n"
                               "Please set the HOME environment variable to the path of\n"
                               "your ~") +
                       pw->pw_name + " user directory for the current shell.\n\n");
  // The home heading is printed first and the run then stops, so standard output ends with the
  // heading followed by the summary.
  std::string tail = "Checking home directory..." + summary(1);
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST_F(InstallerCli, MajorWithNameIsNormalMode) {
  RunOptions o;
  // -name is not the first word here, so version mode is not chosen; the report shows -m's two
  // lines and the normal run goes on.
  o.args = {"-m", "-name"};
  Result r = run_in_dir(o);
  EXPECT_EQ(r.status, 1);
  std::string report =
      "\n\ninstall switches:\n\tVerbose mode on\n"
      "\tVersion name will be simplified.\n"
      "\tOnly major release number will occur in Corvane root directory (QVDIR)\n\n";
  // compare returns 0 only when the prefix matches; on a mismatch the first 600 bytes are shown.
  EXPECT_EQ(r.out.compare(0, intro().size() + report.size(), intro() + report), 0) << r.out.substr(0, 600);
  EXPECT_EQ(r.out.find("\n2.0.0dor41e.2\n"), std::string::npos);  // no version line
}

TEST_F(InstallerCli, SwitchReportListsEachSwitch) {
  RunOptions o;
  o.args = {"-e", "-s", "-memdebug", "-D"};
  Result r = run_in_dir(o);
  EXPECT_EQ(r.status, 1);
  // The report follows a fixed order (memory debug, debug, verbose, expert, safe) rather than the
  // order of the command line.
  std::string report =
      "\n\ninstall switches:\n\tMemory debug on\n\tdebug on\n\tVerbose mode on\n"
      "\tExpert mode on - ready to install multiple OS binaries.\n"
      "\tSafe mode on - more reliable extraction.\n\n" +
      kWelcome;
  EXPECT_EQ(r.out.compare(0, intro().size() + report.size(), intro() + report), 0) << r.out.substr(0, 700);
  // Expert mode leaves out the download hint; the tell switch is counted without effect.
  EXPECT_EQ(r.out.find("If you need to install binaries"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Usage text and parse control

TEST_F(InstallerCli, HelpPrintsTheWholeUsageText) {
  // All four spellings must give the same result: the full usage on standard error, and only the
  // intro and the summary on standard output.
  for (const char *word : {"-h", "-H", "-help", "-?"}) {
    RunOptions o;
    o.args = {word};
    o.env = {{"COLUMNS", "132"}};  // standard error is no terminal: 80 columns all the same
    Result r = run_in_dir(o);
    EXPECT_EQ(r.status, 1) << word;
    EXPECT_EQ(r.err, kUsage) << word;
    EXPECT_EQ(r.out, intro() + summary(1)) << word;
  }
}

TEST_F(InstallerCli, UnknownOptionIsEchoedWithTheUsageText) {
  RunOptions o;
  o.args = {"-x"};
  Result r = run_in_dir(o);
  EXPECT_EQ(r.status, 1);
  // The order is the parser's error, then the echo of the command line, then the usage.
  EXPECT_EQ(r.err, "ERROR[Yunix_parse]:option -x unknown\n" + echo_of({"-x"}) + kUsage);
  EXPECT_EQ(r.out, intro() + summary(1));
}

TEST_F(InstallerCli, UserDefaultsAreParsedFirst) {
  RunOptions o;
  // INSTALL_ARGS is parsed before the command line; its error names the variable and its value,
  // followed by the usage without any command-line echo.
  o.env = {{"INSTALL_ARGS", "-x"}};
  Result r = run_in_dir(o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "ERROR[Yunix_parse]:option -x unknown\n"
            "ERROR[parse_user_defaults]:install: syntax-error in environment variable \"INSTALL_ARGS\".\n"
            "ERROR[parse_user_defaults]:\tINSTALL_ARGS = \"-x\"\n\n" +
                kUsage);

  // Defaults and command line add up: verbose switched off in the defaults
  // and counted once on the command line is on.
  RunOptions quiet;
  // Verbose is switched off in the defaults and given once on the command line; the report must
  // still show it on.
  quiet.env = {{"INSTALL_ARGS", "-verbose=0 -qq"}};
  quiet.args = {"-v"};
  Result q = run_in_dir(quiet);
  EXPECT_NE(q.out.find("\tVerbose mode on\n"), std::string::npos) << q.out.substr(0, 600);
}

TEST_F(InstallerCli, UsageControlVariable) {
  struct Case {
    const char *value;
    std::vector<std::string> args;
    std::string usage;
  } cases[] = {
      {"n", {"-x"}, ""},
      {"", {"-x"}, kLetterSynopsis},
      {"", {"-h"}, kLetterSynopsis + kLetterDetails},
      {"t", {"-x"}, kLetterSynopsis},
      {"!t", {"-x"}, kLetterSynopsis + kLetterDetails},
  };
  for (const Case &c : cases) {
    RunOptions o;
    o.args = c.args;
    o.env = {{"KXARGCNTL", c.value}};
    Result r = run_in_dir(o);
    EXPECT_EQ(r.status, 1) << c.value;
    // Only the -x cases expect the error line and the echo ahead of the usage.
    std::string head = c.args[0] == "-x" ? "ERROR[Yunix_parse]:option -x unknown\n" + echo_of(c.args) : "";
    EXPECT_EQ(r.err, head + c.usage) << "KXARGCNTL=" << c.value << " " << c.args[0];
  }
}

TEST_F(InstallerCli, ParseControlVariable) {
  // c: letters match without regard to case, so -d reaches debug.
  RunOptions nocase;
  nocase.args = {"-d"};
  nocase.env = {{"PARSECNTL", "c"}};
  Result a = run_in_dir(nocase);
  EXPECT_NE(a.out.find("\n\ninstall switches:\n\tdebug on\n\tVerbose mode on\n\n"), std::string::npos)
      << a.out.substr(0, 600) << a.err;
  // Without it -d is unknown.
  RunOptions plain;
  plain.args = {"-d"};
  Result b = run_in_dir(plain);
  // rfind with position 0 checks for a prefix: it returns 0 only if the error stream begins with
  // that line.
  EXPECT_EQ(b.err.rfind("ERROR[Yunix_parse]:option -d unknown\n", 0), 0u) << b.err;
  // i: the error is reported, but the run goes on without echo or usage.
  RunOptions ignore;
  ignore.args = {"-x"};
  ignore.env = {{"PARSECNTL", "i"}};
  Result c = run_in_dir(ignore);
  EXPECT_EQ(c.status, 1);
  // With i, the error line is all that appears on standard error; the run reaches the agreement
  // prompt and then ends with status 1 at the end of input.
  EXPECT_EQ(c.err, "ERROR[Yunix_parse]:option -x unknown\n");
  EXPECT_NE(c.out.find(kWelcome), std::string::npos);
  EXPECT_NE(c.out.find("Press return to display it:"), std::string::npos);
}

// Quiet levels with verbose switched off: one -q hides plain messages but not
// warnings; two hide warnings as well. A reinstall produces one warning pair.
TEST_F(InstallerCli, QuietLevelsWithVerboseOff) {
  // Fakes an earlier install with the marker file and the version directory, handed to the run
  // account when the tests run as root so the child can move them.
  spit(dir / "install.did", "installed\n");
  ASSERT_EQ(mkdir((dir / "corvane.2.0.0dor41e.2").c_str(), 0755), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown((dir / "install.did").c_str(), kNobody, kNogroup), 0);
    ASSERT_EQ(chown((dir / "corvane.2.0.0dor41e.2").c_str(), kNobody, kNogroup), 0);
  }
  // The expected prompts in order: the reinstall question, the directory notes, the install
  // question, then the delete question, which meets the end of input.
  const std::string questions =
      "Corvane version 2.0.0dor41e.2 has already been installed.\n"
      "Reply 'no' to resume the installation of Corvane from previous point.\n"
      "Do you wish to reinstall Corvane in the current directory? (default no) "
      "Current directory is " +
      dir.path() + "\nCorvane root directory (QVDIR) will be:\n\n\t" + dir.path() +
      "/corvane.2.0.0dor41e.2\n\n"
      "Note: if you wish to install with the simplified name:corvane.2.0.0\n"
      "       quit the installation and rerun with the \"-m\" option.\n\n"
      "Corvane can only be installed in the current directory.\n"
      "Do you wish to install Corvane in the current directory? (default yes) "
      "Do you wish to delete them? ";
  const std::string warnings =
      "WARNING[install]:Old versions of Corvane version:2.0.0dor41e.2 exist.\n"
      "You might want to delete them to save disk space.\n";
  struct Case {
    const char *q;
    std::string err;
  } cases[] = {{"-q", warnings}, {"-qq", ""}};
  for (const Case &c : cases) {
    RunOptions o;
    o.args = {"-verbose=0", c.q};
    // "yes" accepts the reinstall and the empty line takes the default yes for the current
    // directory; after that the input is exhausted.
    o.input = "yes\n\n";
    Result r = run_in_dir(o);
    EXPECT_EQ(r.status, 1) << c.q;
    EXPECT_EQ(r.err, c.err) << c.q;
    // The short intro, then only the questions: no switch report, no welcome.
    EXPECT_EQ(r.out.substr(0, intro(true).size() + questions.size()), intro(true) + questions) << c.q;
    EXPECT_EQ(r.out.find("Welcome"), std::string::npos) << c.q;
    // The old tree was moved aside for the next round.
    EXPECT_EQ(rename((dir / "corvane.2.0.0dor41e.2.old.1").c_str(), (dir / "corvane.2.0.0dor41e.2").c_str()), 0);
  }
}

}  // namespace
