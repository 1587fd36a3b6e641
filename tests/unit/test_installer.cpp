// Unit tests of the installer's own functions. The installer is one source
// file; it is compiled into this test with its entry point renamed, so that
// the trailer reader, the platform tables, the prompt reader, the package
// menu, the removal of old trees and the extraction can be called directly.
// The build facts are this test's own: a 1000-byte "installer" and a
// 1500-byte "decompressor" (not a multiple of the 512-byte copy block).
#define INSTALL_MAIN_NAME installer_main
// Defined before the include so that the installer source is compiled with it. The busy-tree
// removal test waits for the retry this controls.
#define CORVANE_RETRY_DELAY 1
#include "installer/main.cpp"

#include <dirent.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The installer source calls these three build-fact functions. The size checks and the
// decompressor copy below compare against the 1000 and 1500 returned here.
extern "C" const char *Ydate_compiled(void) { return "Sat Oct 31 12:00:00 UTC 2009 by test using Linux 6 (x86_64)\n"; }
extern "C" int build_install_size(void) { return 1000; }
extern "C" int build_gzip_size(void) { return 1500; }

namespace {

// Local copies of the two sizes above, used to lay out test files. They must equal what
// build_install_size and build_gzip_size return.
constexpr int kInstall = 1000;
constexpr int kGzip = 1500;

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string, so
// comparisons against expected content simply fail.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spit(const std::string &path, const std::string &data) {
  // Opened with trunc, so writing to an existing path replaces all of its old bytes.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// Most significant byte first. For example, 14575 is 0x38EF and becomes the bytes 00 00 38 EF.
std::string be32(uint32_t v) {
  std::string s(4, '\0');
  s[0] = static_cast<char>(v >> 24);
  s[1] = static_cast<char>(v >> 16);
  s[2] = static_cast<char>(v >> 8);
  s[3] = static_cast<char>(v);
  return s;
}

// The word order is archive size, platform code, install size, gzip size; archive_info hands them
// back in that order through its four pointers.
std::string trailer(uint32_t size, uint32_t code, uint32_t inst, uint32_t gz) {
  return be32(size) + be32(code) + be32(inst) + be32(gz);
}

// A fresh scratch directory, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/installer-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in place. On failure path_ stays empty, and the destructor then
    // removes nothing.
    char *p = mkdtemp(tmpl);
    if (p) path_ = p;
  }
  ~ScratchDir() {
    if (!path_.empty()) {
      std::string cmd = "rm -rf '" + path_ + "'";
      if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", path_.c_str());
    }
  }
  const std::string &path() const { return path_; }
  // Only joins the strings with a slash; nothing checks that the name exists.
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs the body with the process's current directory set to dir.
class InDir {
 public:
  explicit InDir(const std::string &dir) {
    // If the current directory cannot be read, old_ is left empty and the destructor does not try
    // to go back.
    if (!getcwd(old_, sizeof old_)) old_[0] = '\0';
    if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "chdir " << dir;
  }
  ~InDir() {
    if (old_[0] && chdir(old_) != 0) fprintf(stderr, "could not return to %s\n", old_);
  }

 private:
  char old_[4096];
};

// Captures what is written to a standard descriptor (1 or 2) into a string.
class Capture {
 public:
  explicit Capture(int fd) : fd_(fd) {
    // Both stdio streams are flushed first so that output buffered earlier goes to the real
    // descriptor, not into the capture file.
    fflush(stdout);
    fflush(stderr);
    file_ = tmpfile();
    // The saved duplicate is how take() puts the original descriptor back after dup2 has
    // redirected fd_ into the temporary file.
    saved_ = dup(fd_);
    dup2(fileno(file_), fd_);
  }
  std::string take() {
    // A second call, including the one from the destructor, returns the text already collected. A
    // capture that is never taken still restores its descriptor when it goes out of scope.
    if (saved_ < 0) return text_;
    // This flush moves stdio output written during the capture into the temporary file before the
    // descriptor is switched back.
    fflush(stdout);
    fflush(stderr);
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
    rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file_)) > 0) text_.append(buf, n);
    fclose(file_);
    return text_;
  }
  ~Capture() { take(); }

 private:
  int fd_;
  FILE *file_ = nullptr;
  int saved_ = -1;
  std::string text_;
};

// Feeds text to standard input for the prompt reader.
class FeedStdin {
 public:
  explicit FeedStdin(const std::string &text) {
    FILE *f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    fflush(f);
    rewind(f);
    // Drop whatever the stream still holds from an earlier feed.
    fflush(stdin);
    saved_ = dup(0);
    dup2(fileno(f), 0);
    // Closing the FILE is fine here: descriptor 0 now refers to the same open file, whose offset
    // is already at the start.
    fclose(f);
    // Clears an end-of-file flag left by an earlier feed, which would otherwise stop the prompt
    // reader at once.
    clearerr(stdin);
  }
  ~FeedStdin() {
    // Discards any input read ahead from this feed, so it cannot leak into the next question once
    // descriptor 0 is restored.
    fflush(stdin);
    dup2(saved_, 0);
    close(saved_);
    clearerr(stdin);
  }

 private:
  int saved_ = -1;
};

// ---------------------------------------------------------------------------
// Platform names

TEST(InstallerPlatform, MachineNameRule) {
  struct Case {
    const char *sys, *machine, *want;
  } cases[] = {
      {"Linux", "i386", "Linux"},        {"Linux", "i486", "Linux"},
      {"Linux", "i586", "Linux"},        {"Linux", "i686", "Linux"},
      {"Linux", "iX86", "Linux"},        {"Linux", "i786-pc", "Linux"},
      {"Linux", "i86", "Linux-i86"},     {"Linux", "x86_64", "Linux-x86_64"},
      {"Linux", "alpha", "Linux-alpha"}, {"SunOS", "sun4u", "SunOS-sun4u"},
      {"Linux", "i68", "Linux-i68"},     {"Linux", "ia64", "Linux-ia64"},
      {"Darwin", "", "Darwin-"},
  };
  for (const Case &c : cases) {
    char buf[32];
    EXPECT_STREQ(uname_platform(c.sys, c.machine, buf, sizeof buf), c.want) << c.sys << " " << c.machine;
  }
}

TEST(InstallerPlatform, LongNamesAreCutToTheBuffer) {
  char buf[32];
  // Filling the buffer with 'Z' first makes a missing terminator show up in strlen. The
  // 51-character joined name is cut to 31 characters plus the NUL.
  memset(buf, 'Z', sizeof buf);
  uname_platform("AVeryLongOperatingSystemName", "some-long-machine-name", buf, sizeof buf);
  EXPECT_EQ(strlen(buf), 31u);
  EXPECT_EQ(std::string(buf), std::string("AVeryLongOperatingSystemName-some-long-machine-name").substr(0, 31));
}

TEST(InstallerPlatform, UnameIsComputedOnceFromTheRunningMachine) {
  struct utsname u;
  ASSERT_EQ(uname(&u), 0);
  char want[32];
  uname_platform(u.sysname, u.machine, want, sizeof want);
  char *first = Yuname();
  EXPECT_STREQ(first, want);
  // Yuname() returns the same pointer on the second call, so the name is computed once and then
  // reused.
  EXPECT_EQ(Yuname(), first);
}

TEST(InstallerPlatform, CodesBothWays) {
  struct Case {
    const char *forward;
    int code;
    const char *back;
  } cases[] = {
      {"AIX", 14571, "AIX"},
      {"HP-UX", 14572, "HP-UX"},
      {"IRIX", 14573, "IRIX"},
      {"Linux-alpha", 14574, "Linux-Alpha"},
      {"Linux-x86_64", 14584, "Linux-x86_64"},
      {"Linux", 14575, "Linux"},
      {"OSF1", 14576, "OSF1"},
      {"SunOS4", 14577, "SunOS4"},
      {"SunOS5", 14578, "SunOS5"},
      {"SunOS5-i86pc", 14579, "SunOS5-i86pc"},
      {"SunOS5-m64", 14583, "SunOS5-m64"},
      {"ULTRIX", 14580, "ULTRIX"},
      {"FreeBSD", 14581, "FreeBSD"},
      {"Darwin", 14582, "Darwin"},
  };
  // The reverse name need not match the forward one: 14574 reads back as Linux-Alpha, which
  // os_name_code itself rejects.
  for (const Case &c : cases) {
    EXPECT_EQ(os_name_code(c.forward), c.code) << c.forward;
    EXPECT_STREQ(index_2_os(static_cast<unsigned>(c.code)), c.back) << c.code;
  }
  // Whole, case-sensitive names only.
  for (const char *name : {"Linux-Alpha", "linux", "Linux-x86", "SunOS", "", "Linux-i686"})
    EXPECT_EQ(os_name_code(name), 0) << name;
  // Codes just outside the range 14571 to 14584, zero and the largest unsigned value all give the
  // fixed unknown text, which ends in a newline.
  for (unsigned code : {0u, 1u, 14570u, 14585u, 0xFFFFFFFFu}) EXPECT_STREQ(index_2_os(code), "Unknown OS\n") << code;
}

TEST(InstallerPlatform, UnknownMachineIsReportedWithCodeZero) {
  char saved[32];
  memcpy(saved, g_uname, sizeof saved);
  bool saved_done = g_uname_done;
  // Setting g_uname_done makes Yuname() return the fake name instead of asking the kernel. Both
  // values are restored before any assertion runs, so a failing check cannot leave the fake name
  // behind for later tests.
  snprintf(g_uname, sizeof g_uname, "Plan9-mips");
  g_uname_done = true;
  int before = Ymessage_get_errorcount();
  Capture err(2);
  int code = os_2_index();
  std::string text = err.take();
  memcpy(g_uname, saved, sizeof saved);
  g_uname_done = saved_done;
  EXPECT_EQ(code, 0);
  EXPECT_NE(text.find("[os_2_index]:Unknown operating system:Plan9-mips\n"), std::string::npos) << text;
  // The unknown machine counts as exactly one error in the message counter.
  EXPECT_EQ(Ymessage_get_errorcount(), before + 1);
}

TEST(InstallerVersion, NameFollowsTheMajorSwitch) {
  // releases_differ() is 1 here, so the two version names differ: with install_major set only the
  // major release is used.
  EXPECT_EQ(releases_differ(), 1);
  install_major = 0;
  EXPECT_STREQ(version_name(), "2.0.0dor41e.2");
  install_major = 1;
  EXPECT_STREQ(version_name(), "2.0.0");
  // Put back to 0 because later tests build paths from the non-major name.
  install_major = 0;
}

// ---------------------------------------------------------------------------
// Switches

// The option table steers the switch variables: counting switches, the two
// records that share the letter D, values attached to a name, and the user
// defaults counted before the command line.
TEST(InstallerSwitches, TableFillsTheSwitchVariables) {
  struct Case {
    std::vector<const char *> args;
    const char *defaults;
    int expert, major, safe, debug, memdebug, quiet, verbose, tell;
  } cases[] = {
      {{}, nullptr, 0, 0, 0, 0, 0, 0, 1, 0},
      {{"-e", "-m", "-s"}, nullptr, 1, 1, 1, 0, 0, 0, 1, 0},
      {{"-expert", "-major", "-safe"}, nullptr, 1, 1, 1, 0, 0, 0, 1, 0},
      {{"-D"}, nullptr, 0, 0, 0, 1, 0, 0, 1, 0},
      {{"-memdebug"}, nullptr, 0, 0, 0, 0, 1, 0, 1, 0},
      {{"-t"}, nullptr, 0, 0, 0, 0, 0, 0, 1, 1},
      {{"-qq"}, nullptr, 0, 0, 0, 0, 0, 2, 1, 0},
      {{"-verbose=0", "-q"}, nullptr, 0, 0, 0, 0, 0, 1, 0, 0},
      {{"-v"}, "-v", 0, 0, 0, 0, 0, 0, 3, 0},
      {{}, "   ", 0, 0, 0, 0, 0, 0, 1, 0},
  };
  for (const Case &c : cases) {
    // Each case starts from zeroed switches and verbose 1, since parse_switches changes only what
    // it is given.
    install_expert = install_major = install_safe = install_debug = install_memdebug = install_quiet = 0;
    install_tell = 0;
    install_verbose = 1;
    if (c.defaults)
      setenv("INSTALL_ARGS", c.defaults, 1);
    else
      unsetenv("INSTALL_ARGS");
    // The program name goes first and a null pointer ends the list, matching the shape of a real
    // argv.
    std::vector<char *> argv = {const_cast<char *>("install")};
    for (const char *a : c.args) argv.push_back(const_cast<char *>(a));
    argv.push_back(nullptr);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(parse_switches(argv.data()), 0) << label;
    EXPECT_EQ(install_expert, c.expert) << label;
    EXPECT_EQ(install_major, c.major) << label;
    EXPECT_EQ(install_safe, c.safe) << label;
    EXPECT_EQ(install_debug, c.debug) << label;
    EXPECT_EQ(install_memdebug, c.memdebug) << label;
    EXPECT_EQ(install_quiet, c.quiet) << label;
    EXPECT_EQ(install_verbose, c.verbose) << label;
    EXPECT_EQ(install_tell, c.tell) << label;
  }
  // Restores the environment and the switch defaults so that later tests start from them.
  unsetenv("INSTALL_ARGS");
  install_expert = install_major = install_safe = install_debug = install_memdebug = install_quiet = 0;
  install_tell = 0;
  install_verbose = 1;
}

// ---------------------------------------------------------------------------
// Trailer and decompressor copy

TEST(InstallerTrailer, ReadsTheFourWordsOfAGoodFile) {
  ScratchDir dir;
  std::string file = dir / "archive";
  // The 3000 filler bytes show that the four words are read from the end of the file, whatever
  // precedes them.
  spit(file, std::string(3000, 'x') + trailer(18279141, 14575, 111296, 50652));
  int fd = open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int a = -1, p = -1, i = -1, g = -1;
  archive_info(fd, &a, &p, &i, &g);
  close(fd);
  EXPECT_EQ(a, 18279141);
  EXPECT_EQ(p, 14575);
  EXPECT_EQ(i, 111296);
  EXPECT_EQ(g, 50652);
}

TEST(InstallerTrailer, HighBitWordsKeepTheirBits) {
  ScratchDir dir;
  std::string file = dir / "archive";
  spit(file, trailer(0xFFFFFFFFu, 0x80000000u, 0x01020304u, 0));
  int fd = open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int a, p, i, g;
  archive_info(fd, &a, &p, &i, &g);
  close(fd);
  // The words are stored into ints: 0xFFFFFFFF comes out as -1 and 0x80000000 keeps its bit
  // pattern.
  EXPECT_EQ(a, -1);
  EXPECT_EQ(static_cast<unsigned>(p), 0x80000000u);
  EXPECT_EQ(i, 0x01020304);
  EXPECT_EQ(g, 0);
}

TEST(InstallerTrailerDeathTest, ShortFileEndsTheProgram) {
  ScratchDir dir;
  std::string file = dir / "short";
  // Ten bytes cannot hold the 16-byte trailer. The message quotes the compiled-in install size,
  // 1000, as the least size the file should have.
  spit(file, "0123456789");  // shorter than the trailer
  EXPECT_EXIT(
      {
        int fd = open(file.c_str(), O_RDONLY);
        int v[4];
        archive_info(fd, &v[0], &v[1], &v[2], &v[3]);
      },
      testing::ExitedWithCode(1),
      "ERROR\\[archive_info\\]:Could not seek to proper location\\.\n.*Is file truncated\\?  It should be "
      "at least:1000 bytes\\.");
}

// The size check of a self-extracting file: "ok." with the sizes, or
// "ERROR." and one line per wrong size; the run goes on either way.
TEST(InstallerTrailer, SizeCheckReportsEachWrongSize) {
  ScratchDir dir;
  struct Case {
    uint32_t inst, gz;
    const char *want_out;
    std::vector<std::string> want_err;
  } cases[] = {
      {kInstall, kGzip, "Verifying self-extracting archive...ok.\nOS:Linux archive size:4242 install size:1000 gzip size:1500\n", {}},
      {111296, kGzip, "Verifying self-extracting archive...ERROR.\n", {"ERROR[install]:OS:Linux install size:111296 should be:1000\n"}},
      {kInstall, 7, "Verifying self-extracting archive...ERROR.\n", {"ERROR[install]:OS:Linux gzip size:7 should be:1500\n"}},
      {0, 0, "Verifying self-extracting archive...ERROR.\n",
       {"ERROR[install]:OS:Linux install size:0 should be:1000\n", "ERROR[install]:OS:Linux gzip size:0 should be:1500\n"}},
  };
  // Each case rewrites the same file with code 14575, so check_sizes always names Linux and passes
  // back 4242. Only the two size words change between cases, and each wrong one adds its own error
  // line and exactly one to the error count.
  for (const Case &c : cases) {
    std::string file = dir / "self";
    spit(file, std::string(100, 'x') + trailer(4242, 14575, c.inst, c.gz));
    int fd = open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int before = Ymessage_get_errorcount();
    Capture out(1);
    Capture err(2);
    int size = 0;
    const char *arch = check_sizes(fd, &size);
    std::string e = err.take(), o = out.take();
    close(fd);
    EXPECT_STREQ(arch, "Linux");
    EXPECT_EQ(size, 4242);
    EXPECT_EQ(o, c.want_out);
    std::string joined;
    for (const std::string &line : c.want_err) joined += line;
    EXPECT_EQ(e, joined);
    EXPECT_EQ(Ymessage_get_errorcount(), before + static_cast<int>(c.want_err.size()));
  }
}

TEST(InstallerTrailer, DecompressorIsCopiedByTheCompiledInSize) {
  ScratchDir dir;
  std::string image(kInstall, 'I');
  std::string gz;
  // Bytes k*7 give the copied region a pattern that a block copied to the wrong place or left out
  // would break. 1500 is two full 512-byte blocks plus 476 bytes.
  for (int k = 0; k < kGzip; ++k) gz.push_back(static_cast<char>(k * 7));
  std::string payload = "PAYLOAD";
  std::string file = dir / "self";
  // The trailer's gzip word (7 and then 99) plays no part here: read_gzip is handed 99 as well,
  // yet copies 1500 bytes.
  spit(file, image + gz + payload + trailer(7, 14575, kInstall, 99 /* ignored */));

  int fd = open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, kInstall, SEEK_SET), kInstall);
  std::string out = dir / "gzip.qv.test";
  read_gzip(fd, dir.path().c_str(), out.c_str(), 99);
  // After the copy the descriptor sits at 1000 + 1500 = 2500, where the payload starts.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), kInstall + kGzip);  // left at the payload
  close(fd);
  EXPECT_EQ(slurp(out), gz);
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  // The copy is made executable, 0755, so it can be run as the decompressor.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST(InstallerTrailer, FileEndingInsideTheDecompressorGivesAShortCopy) {
  ScratchDir dir;
  std::string file = dir / "cut";
  spit(file, std::string(kInstall, 'I') + std::string(700, 'G'));
  int fd = open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  lseek(fd, kInstall, SEEK_SET);
  std::string out = dir / "gz";
  // The old 5000-byte file must be truncated by the copy; otherwise its 'o' bytes would follow the
  // 700 copied ones.
  spit(out, std::string(5000, 'o'));  // truncated by the copy
  read_gzip(fd, dir.path().c_str(), out.c_str(), kGzip);
  close(fd);
  EXPECT_EQ(slurp(out), std::string(700, 'G'));
}

TEST(InstallerTrailerDeathTest, UncreatableDecompressorEndsTheProgram) {
  ScratchDir dir;
  std::string out = dir / "missing-dir/gz";
  // The parent directory of the output does not exist, so creation fails and the run ends with
  // status 1, naming the working directory it was given.
  EXPECT_EXIT(read_gzip(0, "/some/cwd", out.c_str(), kGzip), testing::ExitedWithCode(1),
              "\\[read_gzip\\]:Couldn't create file:.*missing-dir/gz\n.*"
              "ERROR\\[read_gzip\\]:Please check permissions for the current working directory:\n/some/cwd\n\n");
}

TEST(InstallerTrailerDeathTest, DecompressorCopyThatCannotBeWrittenEndsTheProgram) {
  ScratchDir dir;
  std::string file = dir / "self";
  spit(file, std::string(kInstall + kGzip, 'G'));
  std::string out = dir / "gz";
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim;
        lim.rlim_cur = lim.rlim_max = 1024;  // in place of a full file system
        setrlimit(RLIMIT_FSIZE, &lim);
        int fd = open(file.c_str(), O_RDONLY);
        lseek(fd, kInstall, SEEK_SET);
        read_gzip(fd, "/cwd", out.c_str(), kGzip);
      },
      testing::ExitedWithCode(1), "ERROR\\[read_gzip\\]:Couldn't write file:.*/gz");
  // The test expects the partly written copy to be removed before the exit.
  EXPECT_FALSE(YfileExists(out.c_str())) << "a cut decompressor copy is left";
}

// ---------------------------------------------------------------------------
// Shell quoting

TEST(InstallerShell, QuotedWordsReachTheCommandUnchanged) {
  ScratchDir dir;
  // Running inside the scratch directory means any command that escaped its quotes would leave its
  // marker file there, where the check at the end looks.
  InDir in(dir.path());
  const char *words[] = {"plain", "with blank", "it's", "'", "''", "$(touch pwned)", "`touch pwned`",
                         "a;touch pwned", "new\nline", "\\back\\slash", "*", ""};
  for (const char *w : words) {
    char cmd[512] = "printf '%s' ";
    // Each word is appended as one quoted argument to printf '%s'. The shell must print it back
    // byte for byte, covering embedded quotes, substitutions, separators, a newline, a glob and
    // the empty word.
    ASSERT_EQ(shell_quote_append(cmd, sizeof cmd, w), 0);
    FILE *p = popen(cmd, "r");
    ASSERT_NE(p, nullptr);
    std::string got;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) got.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << cmd;
    EXPECT_EQ(got, w) << cmd;
  }
  EXPECT_NE(access("pwned", F_OK), 0) << "a quoted word was interpreted by the shell";
}

TEST(InstallerShell, WordThatDoesNotFitLeavesTheCommandAlone) {
  char cmd[16] = "echo ";
  EXPECT_EQ(shell_quote_append(cmd, sizeof cmd, "12345678"), 0);  // 'x' + 8 + NUL = 16 bytes used
  EXPECT_STREQ(cmd, "echo '12345678'");
  char small[16] = "echo ";
  // A word that does not fit returns -1 and leaves the command exactly as it was, with no partial
  // quote appended.
  EXPECT_EQ(shell_quote_append(small, sizeof small, "123456789"), -1);
  EXPECT_STREQ(small, "echo ");
  char quote[10] = "x ";
  EXPECT_EQ(shell_quote_append(quote, sizeof quote, "a'b"), -1);  // 'a'\''b' needs 8 more and a NUL
  EXPECT_STREQ(quote, "x ");
}

// ---------------------------------------------------------------------------
// Prompt reader

TEST(InstallerPrompt, AnswersAreTrimmedAndEndOfInputIsFlagged) {
  std::string longline(1500, 'L');
  // The input lines are trimmed words, an empty line, a line with a tab, 1500 characters, and a
  // last line with no newline.
  FeedStdin feed("  yes \n\n \t x \n" + longline + "\nlast");
  Capture out(1);
  int eof = -1;
  EXPECT_STREQ(ask_user("Q1? ", &eof), "yes");
  EXPECT_EQ(eof, 0);
  EXPECT_STREQ(ask_user("Q2? ", &eof), "");
  EXPECT_STREQ(ask_user("100% sure? ", &eof), "\t x");  // only blanks and newlines are trimmed
  char *part = ask_user("", &eof);
  ASSERT_NE(part, nullptr);
  // The 1500-character line comes back as two answers of 1022 and 478 characters, with nothing
  // lost between them.
  EXPECT_EQ(strlen(part), 1022u);  // the rest stays for the next question
  part = ask_user("", &eof);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(strlen(part), 1500u - 1022u);
  // A final line with no newline is still returned as an answer, and end of input is not reported
  // yet.
  EXPECT_STREQ(ask_user("", &eof), "last");
  EXPECT_EQ(eof, 0);
  // Only the next read, with nothing left, returns null and sets the flag to 1.
  EXPECT_EQ(ask_user("Q? ", &eof), nullptr);
  EXPECT_EQ(eof, 1);
  // Questions are written as they are, never as formats.
  EXPECT_EQ(out.take(), "Q1? Q2? 100% sure? Q? ");
}

// ---------------------------------------------------------------------------
// Agreement

TEST(InstallerAgreement, TextRepeatsTheNoticeAndHasItsSize) {
  std::string text = kAgreementText;
  // Fixed size and line count of the agreement text; any edit to the text must update both
  // numbers.
  EXPECT_EQ(text.size(), 7580u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 147);
  // rfind at position 0 checks that the text starts with the press-return notice.
  EXPECT_EQ(text.rfind("You must read and accept the End User License Agreement to continue.\n"
                       "Press return to display it:\n", 0), 0u);
}

// A pager that is gone before it has read the text (or never started) must
// not end the installer through SIGPIPE: the writing stops and the
// acceptance question follows. The signal's action is restored afterwards.
TEST(InstallerAgreementDeathTest, PagerThatLeftEarlyDoesNotEndTheInstaller) {
  EXPECT_EXIT(
      {
        signal(SIGPIPE, SIG_DFL);
        int p[2];
        if (pipe(p) != 0) _exit(3);
        close(p[0]);
        {
          PipeSignalGuard guard;
          feed_pager(p[1]);
        }
        struct sigaction now;
        sigaction(SIGPIPE, nullptr, &now);
        _exit(now.sa_handler == SIG_DFL ? 0 : 4);
      },
      testing::ExitedWithCode(0), "");
}

TEST(InstallerAgreementDeathTest, PagerThatCannotStartLeadsToTheQuestion) {
  ScratchDir dir;
  InDir in(dir.path());
  EXPECT_EXIT(
      {
        FeedStdin feed("\nmaybe\nyes\n");
        show_agreement("/nonexistent/pager -x");
        fprintf(stderr, "accepted\n");
        fflush(stderr);
        _exit(0);
      },
      testing::ExitedWithCode(0), "accepted");
}

// ---------------------------------------------------------------------------
// Additional platform packages

TEST(InstallerPackages, PlatformNameIsBetweenTheSecondAndThirdDot) {
  struct Case {
    const char *path, *want;
  } cases[] = {
      {"qv.bin.SunOS5-m64.v1.tgz", "SunOS5-m64"},
      {"qv.dbin.Linux.v1.exe", "Linux"},
      {"/tmp/qv.bin.Darwin.v1.tgz", "Darwin"},
      {"./dl/qv.bin.Linux.v1.tgz", "bin"},  // dots of directories count too
      {"qv.bin.Linux", nullptr},
      {"qv.bin", nullptr},
      {"", nullptr},
      {"a..b.c", "b"},
      {"a...", ""},
  };
  for (const Case &c : cases) {
    // The platform name is written into buf, which is as long as the path and so can hold any part
    // of it.
    std::vector<char> buf(strlen(c.path) + 1);
    const char *got = package_os_name(c.path, buf.data());
    if (!c.want)
      EXPECT_EQ(got, nullptr) << c.path;
    else
      EXPECT_STREQ(got, c.want) << c.path;
  }
}

TEST(InstallerPackages, KindFollowsTheLastThreeCharacters) {
  struct Case {
    const char *path;
    int tgz;
  } cases[] = {
      {"qv.bin.Linux.v1.tgz", 1}, {"QV.BIN.FREEBSD.V1.TGZ", 1}, {"packagetgz", 1}, {"qv.bin.Linux.v1.exe", 0},
      {"qv.bin.Linux.v1.gz", 0},  {"qv.bin.Linux.v1.tar.gz", 0}, {"tg", 0},        {"", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(package_is_tgz(c.path), c.tgz) << c.path;
}

TEST(InstallerPackages, MenuIsSortedAndRepeatedUntilAValidChoice) {
  ScratchDir dir;
  for (const char *f : {"qv.bin.SunOS5.v1.tgz", "qv.dbin.Linux.v1.exe", "qv.bin.HP-UX.v1.tgz", "qv.other",
                        "notqv.bin.x", "qv.dbi"})
    spit(dir / f, "x");
  InDir in(dir.path());
  struct Case {
    const char *input;
    const char *want;
    int menus;
  } cases[] = {
      {"2\n", "qv.bin.SunOS5.v1.tgz", 1},
      {"4\n-1\n2abc\n", "qv.bin.SunOS5.v1.tgz", 3},
      {"3\n", "qv.dbin.Linux.v1.exe", 1},
      {"/tmp/qv.bin.Darwin.v1.tgz\n", "/tmp/qv.bin.Darwin.v1.tgz", 1},
  };
  const std::string menu =
      "Available binaries:\n"
      " 1) qv.bin.HP-UX.v1.tgz\n"
      " 2) qv.bin.SunOS5.v1.tgz\n"
      " 3) qv.dbin.Linux.v1.exe\n"
      "Please enter desired number or the full path for the binary file: ";
  for (const Case &c : cases) {
    FeedStdin feed(c.input);
    Capture out(1);
    char *owned = nullptr;
    char *path = choose_binary(&owned);
    std::string text = out.take();
    ASSERT_NE(path, nullptr) << c.input;
    EXPECT_STREQ(path, c.want) << c.input;
    std::string want;
    for (int k = 0; k < c.menus; ++k) want += menu;
    EXPECT_EQ(text, want) << c.input;
    // owned is set when the returned path lives in memory allocated by choose_binary, and is freed
    // after each case's check.
    Ymalloc_free(owned);
  }
}

// A typed path longer than an answer can hold is refused instead of being
// cut (the cut path could name another file); one of exactly 1022
// characters is taken whole.
TEST(InstallerPackages, OverlongPathIsRefusedNotCut) {
  ScratchDir dir;
  InDir in(dir.path());
  std::string exact(1022, 'e'), longer(1500, 'l');
  FeedStdin feed(longer + "\n" + exact + "\n");
  Capture err(2);
  Capture out(1);
  char *owned = nullptr;
  char *path = choose_binary(&owned);
  out.take();
  // Only one error line is expected, so the remaining 478 characters of the long line are not
  // taken as a second answer; the next answer is the 1022-character path.
  EXPECT_EQ(err.take(), "ERROR[choose_binary]:The path is too long (at most 1022 characters).\n");
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), exact);
}

TEST(InstallerPackages, WithoutPackagesEveryAnswerIsAPath) {
  ScratchDir dir;
  spit(dir / "unrelated.tgz", "x");
  InDir in(dir.path());
  FeedStdin feed("2\n");
  Capture out(1);
  char *owned = nullptr;
  char *path = choose_binary(&owned);
  // With no qv packages present no menu is shown, and the answer "2" is a plain path, not a menu
  // choice.
  EXPECT_EQ(out.take(), "Please enter the full path for the binary file: ");
  ASSERT_NE(path, nullptr);
  EXPECT_STREQ(path, "2");
  // A typed path needs no allocation, so owned stays null.
  EXPECT_EQ(owned, nullptr);
}

TEST(InstallerPackagesDeathTest, EndOfInputAtTheMenuEndsTheProgram) {
  ScratchDir dir;
  InDir in(dir.path());
  EXPECT_EXIT(
      {
        FeedStdin feed("");
        char *owned;
        choose_binary(&owned);
      },
      testing::ExitedWithCode(1), "");
}

// ---------------------------------------------------------------------------
// Removal of old installations

TEST(InstallerRemoval, OldTreesAreRemovedWithinTenMissingNumbers) {
  ScratchDir dir;
  // Ten missing numbers in all end the walk: with old.1, old.5 and old.11
  // present it stops at 13, so old.14 stays.
  for (const char *d : {"corvane.2.0.0dor41e.2.old.1", "corvane.2.0.0dor41e.2.old.5",
                        "corvane.2.0.0dor41e.2.old.11", "corvane.2.0.0dor41e.2.old.14", "corvane.2.0.0.old.2"}) {
    ASSERT_EQ(mkdir((dir / d).c_str(), 0755), 0);
    // Each tree holds a file, so removal has to take whole trees rather than only empty
    // directories.
    spit(dir / (std::string(d) + "/file"), "data");
  }
  InDir in(dir.path());
  // install_major 0 picks the full release name, whose old.N trees are the ones looked for.
  install_major = 0;
  Capture err(2);
  delete_old_directories();
  // A successful removal prints nothing on standard error.
  EXPECT_EQ(err.take(), "");
  EXPECT_FALSE(YfileExists("corvane.2.0.0dor41e.2.old.1"));
  EXPECT_FALSE(YfileExists("corvane.2.0.0dor41e.2.old.5"));
  EXPECT_FALSE(YfileExists("corvane.2.0.0dor41e.2.old.11"));
  EXPECT_TRUE(YdirectoryExists("corvane.2.0.0dor41e.2.old.14"));
  EXPECT_TRUE(YdirectoryExists("corvane.2.0.0.old.2"));  // another version name
}

// A tree that rm cannot remove is not taken as removed: the user is warned
// at once and a background child tries again after the retry delay (1 second
// in this test). The tree is made unremovable by running the removal as an
// account that may not write into the directory that holds it.
TEST(InstallerRemovalDeathTest, BusyTreeIsWarnedAndRetriedInTheBackground) {
  // Skipped unless running as root, because only root can switch to another account below.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged account";
  ScratchDir dir;
  std::string old = dir / "corvane.2.0.0dor41e.2.old.1";
  ASSERT_EQ(mkdir(old.c_str(), 0755), 0);
  spit(old + "/file", "data");
  // The scratch directory belongs to root with mode 0755, so the account switched to below cannot
  // remove entries from it and rm fails on the tree.
  chmod(dir.path().c_str(), 0755);
  EXPECT_EXIT(
      {
        if (chdir(dir.path().c_str()) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(9);
        delete_old_directories();
        fprintf(stderr, "loop returned\n");
        int status = 0;
        while (wait(&status) > 0) {
        }
        _exit(0);
      },
      testing::ExitedWithCode(0),
      "Deletion of corvane\\.2\\.0\\.0dor41e\\.2\\.old\\.1 was unsuccessful\\.\n"
      "Most likely a program is still using one of its files\\.\n"
      "The deletion will be rescheduled in three minutes\\.\n"
      "loop returned\n(.|\n)*"
      "Deletion of corvane\\.2\\.0\\.0dor41e\\.2\\.old\\.1 was still unsuccessful\\.\n");
  // The retry also failed, so the tree is still there after the child has exited.
  EXPECT_TRUE(YdirectoryExists(old.c_str()));
}

// ---------------------------------------------------------------------------
// Finishing

// Sets the machine's platform name for one test.
class MachineName {
 public:
  explicit MachineName(const char *name) {
    // Same save-and-restore of the platform name as in UnknownMachineIsReportedWithCodeZero. Doing
    // it in the destructor means it also happens when an ASSERT leaves the test early.
    memcpy(saved_, g_uname, sizeof saved_);
    done_ = g_uname_done;
    snprintf(g_uname, sizeof g_uname, "%s", name);
    g_uname_done = true;
  }
  ~MachineName() {
    memcpy(g_uname, saved_, sizeof saved_);
    g_uname_done = done_;
  }

 private:
  char saved_[32];
  bool done_;
};

TEST(InstallerFinish, QvunameVariantFollowsMachineAndMismatch) {
  struct Case {
    const char *machine;
    int mismatch;
    const char *want;  // content of bin/qvuname afterwards
    bool backup;
  } cases[] = {
      {"Linux-x86_64", 1, "m32", true},
      {"Linux-x86_64", 0, "default", false},
      {"Linux", 1, "default", false},
      {"SunOS5-m64", 0, "m64", true},
      {"SunOS5-m64", 1, "m64", true},
  };
  for (const Case &c : cases) {
    ScratchDir dir;
    std::string bin = dir / "corvane.2.0.0dor41e.2/bin";
    ASSERT_EQ(system(("mkdir -p '" + bin + "'").c_str()), 0);
    spit(bin + "/qvuname", "default");
    spit(bin + "/qvuname.m32", "m32");
    spit(bin + "/qvuname.m64", "m64");
    MachineName name(c.machine);
    // g_cwd is the directory that holds the versioned root; it is cleared after the loop so later
    // tests do not inherit it.
    snprintf(g_cwd, sizeof g_cwd, "%s", dir.path().c_str());
    install_major = 0;
    Dialogue d;
    d.mismatch = c.mismatch;
    unsetenv("QVVERSIONCHAR");
    choose_qvuname(d);
    EXPECT_EQ(slurp(bin + "/qvuname"), c.want) << c.machine << " " << c.mismatch;
    // A missing backup reads as an empty string, so the comparison with "default" is false exactly
    // when no backup was made.
    EXPECT_EQ(slurp(bin + "/qvuname:1") == "default", c.backup) << c.machine << " " << c.mismatch;
  }
  g_cwd[0] = '\0';
}

TEST(InstallerFinish, DecompressorIsMovedUnlessThePayloadBroughtOne) {
  for (bool present : {false, true}) {
    ScratchDir dir;
    std::string target_dir = dir / "corvane.2.0.0dor41e.2/bin/Linux";
    ASSERT_EQ(system(("mkdir -p '" + target_dir + "'").c_str()), 0);
    if (present) spit(target_dir + "/gzip", "from payload");
    spit(dir / "gzip.qv.Linux-x86_64", "fresh copy");
    InDir in(dir.path());
    // The working copy is named after the machine, while the target directory follows d.platform.
    snprintf(g_cwd, sizeof g_cwd, "%s", dir.path().c_str());
    Dialogue d;
    snprintf(d.gzfile, sizeof d.gzfile, "gzip.qv.Linux-x86_64");
    d.platform = "Linux";  // an accepted mismatch: the machine's name stays in the file name
    place_decompressor(d);
    // The copy in the working directory is gone in both cases; it is moved only when the payload
    // brought no decompressor of its own.
    EXPECT_FALSE(YfileExists("gzip.qv.Linux-x86_64"));
    EXPECT_EQ(slurp(target_dir + "/gzip"), present ? "from payload" : "fresh copy");
  }
  g_cwd[0] = '\0';
}

// ---------------------------------------------------------------------------
// Extraction through the real decompressor and tar

// Builds a payload tree below base and its gzip-compressed tar with ./
// member names; returns the compressed bytes.
std::string make_payload(const std::string &base, const std::string &platform) {
  std::string top = base + "/corvane.2.0.0";
  // The tree has the platform's bin and lib directories, another platform's bin, and a tcl
  // directory. The 20000 random bytes keep the compressed payload many 512-byte blocks long.
  std::string cmd = "mkdir -p '" + top + "/bin/" + platform + "' '" + top + "/lib/" + platform + "' '" + top +
                    "/bin/Other' '" + top + "/tcl/install' && echo tool > '" + top + "/bin/" + platform +
                    "/tool' && echo lib > '" + top + "/lib/" + platform + "/lib.so' && echo other > '" + top +
                    "/bin/Other/x' && head -c 20000 /dev/urandom > '" + top + "/bin/" + platform + "/blob' && cd '" + base + "' && tar cf - ./corvane.2.0.0 | gzip -c > payload.tgz";
  // An empty string signals any failure of the shell command; SetUp asserts against it.
  if (system(cmd.c_str()) != 0) return "";
  return slurp(base + "/payload.tgz");
}

std::string decompressor_path() { return std::string(CORVANE_BINARY_DIR) + "/bin/gzip.qv"; }

struct ExtractFixture : testing::Test {
  // src holds the payload and the self file, and work is the directory installed into, holding the
  // copied decompressor.
  ScratchDir src, work;
  std::string payload;
  void SetUp() override {
    ASSERT_TRUE(YfileExists(decompressor_path().c_str())) << "build the gzip.qv target first";
    payload = make_payload(src.path(), "Linux");
    ASSERT_FALSE(payload.empty());
    std::string cmd = "cp '" + decompressor_path() + "' '" + (work / "gzip.qv.Test") + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    // extract_archive reads these switches, so each test starts from the plain, non-major,
    // quiet-debug settings.
    install_major = 0;
    install_safe = 0;
    install_debug = 0;
  }
  void TearDown() override {
    install_major = 0;
    install_safe = 0;
  }
  // The payload in a file positioned at its start (after a prefix).
  int payload_fd(const std::string &data) {
    std::string file = src / "self";
    // A 64-byte prefix in front of the payload, with the descriptor left at offset 64, as if the
    // image and decompressor had already been read. Each call rewrites src/self.
    spit(file, std::string(64, 'P') + data);
    int fd = open(file.c_str(), O_RDONLY);
    lseek(fd, 64, SEEK_SET);
    return fd;
  }
};

TEST_F(ExtractFixture, PipedExtractionMovesTheTreeIntoPlace) {
  InDir in(work.path());
  int fd = payload_fd(payload);
  Capture out(1);
  extract_archive(fd, work.path().c_str(), "gzip.qv.Test", static_cast<int>(payload.size()), nullptr);
  std::string text = out.take();
  EXPECT_EQ(slurp(work / "corvane.2.0.0dor41e.2/bin/Linux/tool"), "tool\n");
  // The tree is unpacked into the temporary directory and renamed into place, so neither the
  // temporary directory nor the archive's own top directory name remains.
  EXPECT_FALSE(YfileExists((work / "v2.0.0dor41e.2.tmp").c_str()));
  EXPECT_FALSE(YfileExists((work / "corvane.2.0.0").c_str()));
  EXPECT_NE(text.find("[install]:wrote " + std::to_string(payload.size()) + " bytes total\n\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("[install]:renaming Corvane root directory (QVDIR) to corvane.2.0.0dor41e.2\n\n"),
            std::string::npos);
  // fcntl returns -1 on a closed descriptor, so extract_archive closed the archive descriptor
  // itself.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the archive descriptor is closed";
}

TEST_F(ExtractFixture, MajorNameUnpacksInPlaceWithoutTemporaryDirectory) {
  InDir in(work.path());
  // With install_major set, the archive's top directory name is already the final one, so no
  // renaming is needed.
  install_major = 1;
  Capture out(1);
  extract_archive(payload_fd(payload), work.path().c_str(), "gzip.qv.Test", 0 /* read to the end */, nullptr);
  out.take();
  EXPECT_EQ(slurp(work / "corvane.2.0.0/lib/Linux/lib.so"), "lib\n");
  EXPECT_FALSE(YfileExists((work / "v2.0.0dor41e.2.tmp").c_str()));
}

TEST_F(ExtractFixture, DebugTracesEveryWriteOnStandardError) {
  InDir in(work.path());
  install_debug = 1;
  Capture err(2);
  Capture out(1);
  extract_archive(payload_fd(payload), work.path().c_str(), "gzip.qv.Test", static_cast<int>(payload.size()), nullptr);
  out.take();
  std::string e = err.take();
  install_debug = 0;
  // The first block is written and then traced as read, each with 512 bytes.
  std::string first = "numwritten:512 numleft:0\nread:512 written:512 total:0\n";
  EXPECT_EQ(e.compare(0, first.size(), first), 0) << e.substr(0, 200);
  int reads = 0;
  for (size_t at = 0; (at = e.find("read:", at)) != std::string::npos; ++at) ++reads;
  // One "read:" line per 512-byte block, rounded up; a payload of 20100 bytes, for example, gives
  // (20100 + 511) / 512 = 40.
  EXPECT_EQ(reads, static_cast<int>((payload.size() + 511) / 512));
}

TEST_F(ExtractFixture, MemberExtractionAddsOnlyThatPlatform) {
  InDir in(work.path());
  // The root and its bin and lib directories must exist before extracting a member, since only the
  // platform's directories are added to them.
  ASSERT_EQ(system(("mkdir -p '" + (work / "corvane.2.0.0dor41e.2/bin") + "' '" +
                    (work / "corvane.2.0.0dor41e.2/lib") + "'").c_str()), 0);
  Capture out(1);
  extract_archive(payload_fd(payload), work.path().c_str(), "gzip.qv.Test", static_cast<int>(payload.size()), "Linux");
  out.take();
  EXPECT_EQ(slurp(work / "corvane.2.0.0dor41e.2/bin/Linux/tool"), "tool\n");
  EXPECT_EQ(slurp(work / "corvane.2.0.0dor41e.2/lib/Linux/lib.so"), "lib\n");
  // bin/Other is in the archive but outside the requested platform, so it is not unpacked.
  EXPECT_FALSE(YfileExists((work / "corvane.2.0.0dor41e.2/bin/Other").c_str()));
  EXPECT_FALSE(YfileExists((work / "v2.0.0dor41e.2.tmp").c_str()));
}

// A damaged payload must not be installed: the run ends with status 1, the
// partly filled temporary directory is removed and nothing is moved into place.
TEST_F(ExtractFixture, CorruptPayloadIsNotInstalled) {
  std::string bad = payload;
  // XOR over bytes 40 to 399 damages the compressed data while keeping the first 40 bytes. The
  // second case cuts the payload in half but still announces the full size.
  for (size_t k = 40; k < bad.size() && k < 400; ++k) bad[k] = static_cast<char>(bad[k] ^ 0x5A);
  std::string cut = payload.substr(0, payload.size() / 2);
  for (const std::string &data : {bad, cut}) {
    InDir in(work.path());
    int fd = payload_fd(data);
    EXPECT_EXIT(extract_archive(fd, work.path().c_str(), "gzip.qv.Test", static_cast<int>(payload.size()), nullptr),
                testing::ExitedWithCode(1),
                "ERROR\\[install\\]:The decompressor ended with status [1-9][0-9]*\\.\n(.|\n)*"
                "Nothing has been installed\\.");
    close(fd);
    // The partly filled temporary directory has been removed and nothing was renamed into place.
    EXPECT_FALSE(YfileExists((work / "v2.0.0dor41e.2.tmp").c_str()));
    EXPECT_FALSE(YfileExists((work / "corvane.2.0.0dor41e.2").c_str()));
  }
}

TEST_F(ExtractFixture, LeftoverTemporaryDirectoryEndsTheRun) {
  InDir in(work.path());
  // A temporary directory this run did not make ends the run before anything is unpacked.
  ASSERT_EQ(mkdir((work / "v2.0.0dor41e.2.tmp").c_str(), 0755), 0);
  spit(work / "v2.0.0dor41e.2.tmp/kept", "not this run's\n");
  int fd = payload_fd(payload);
  EXPECT_EXIT(extract_archive(fd, work.path().c_str(), "gzip.qv.Test", static_cast<int>(payload.size()), nullptr),
              testing::ExitedWithCode(1),
              "ERROR\\[install\\]:Problem making temp directory:.*v2\\.0\\.0dor41e\\.2\\.tmp\\.\n"
              "Please delete if it exists\\.\n\n");
  close(fd);
  // A directory this run did not make is not this run's to remove.
  EXPECT_EQ(slurp(work / "v2.0.0dor41e.2.tmp/kept"), "not this run's\n");
}

// No descriptor left once the temporary directory is made: the pipe of
// normal mode or the safe file cannot be had. The run ends with the usual
// report, and the directory it made is gone, so the next run can start.
TEST_F(ExtractFixture, NoDescriptorAfterTheTemporaryDirectoryLeavesNoDirectory) {
  struct Case {
    int safe;
    const char *report;
  };
  const Case cases[] = {
      {0, "ERROR\\[install\\]:problem creating gzip pipe:\n\tToo many open files\n"},
      {1, "ERROR\\[install\\]:Couldn't create file:qv\\.tmp\\..*\\.tgz\n:\n\tToo many open files\n"
          "(.|\n)*ERROR\\[install\\]:Please check permissions for the current working directory:\n"},
  };
  for (const Case &c : cases) {
    InDir in(work.path());
    install_safe = c.safe;
    int fd = payload_fd(payload);
    EXPECT_EXIT(
        {
          // Every descriptor below the limit taken.
          struct rlimit lim;
          lim.rlim_cur = lim.rlim_max = 64;
          setrlimit(RLIMIT_NOFILE, &lim);
          while (dup(0) >= 0) {
          }
          extract_archive(fd, work.path().c_str(), "gzip.qv.Test", static_cast<int>(payload.size()), nullptr);
        },
        testing::ExitedWithCode(1), c.report);
    close(fd);
    // The temporary directory was made and then removed again, and no tree was moved into place.
    EXPECT_FALSE(YfileExists((work / "v2.0.0dor41e.2.tmp").c_str())) << "safe=" << c.safe;
    EXPECT_FALSE(YfileExists((work / "corvane.2.0.0dor41e.2").c_str())) << "safe=" << c.safe;
  }
  install_safe = 0;
}

// Safe mode in a directory whose name holds blanks, quotes and a command
// substitution: the pipeline unpacks the tree and touches nothing else.
TEST_F(ExtractFixture, SafeModeQuotesEveryPath) {
  std::string odd = work / "it's a $(touch pwned) `touch pwned2` dir";
  ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
  spit(odd + "/gzip.qv.Test", slurp(decompressor_path()));
  // spit writes a plain file without execute permission, so the decompressor copy has to be made
  // executable here.
  chmod((odd + "/gzip.qv.Test").c_str(), 0755);
  InDir in(odd);
  install_safe = 1;
  Capture out(1);
  extract_archive(payload_fd(payload), odd.c_str(), "gzip.qv.Test", static_cast<int>(payload.size()), nullptr);
  std::string text = out.take();
  EXPECT_EQ(slurp(odd + "/corvane.2.0.0dor41e.2/bin/Linux/tool"), "tool\n");
  EXPECT_NE(text.find("Executing safe mode by creating:qv.tmp."), std::string::npos) << text;
  // In safe mode the payload is first written to a file, and the byte count read back is reported.
  EXPECT_NE(text.find("... Got " + std::to_string(payload.size()) + "...good\n"), std::string::npos) << text;
  EXPECT_FALSE(YfileExists((odd + "/v2.0.0dor41e.2.tmp").c_str()));
  // Only the tree, the decompressor copy and the directory itself remain.
  std::vector<std::string> left;
  // Lists both directories: work should hold only the decompressor copy and the odd directory, and
  // the odd directory only its own copy and the tree. Any marker file or leftover safe file would
  // show up here.
  for (const std::string &d : {work.path(), odd}) {
    DIR *dp = opendir(d.c_str());
    while (struct dirent *e = readdir(dp))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) left.push_back(e->d_name);
    closedir(dp);
  }
  std::sort(left.begin(), left.end());
  std::vector<std::string> want = {"corvane.2.0.0dor41e.2", "gzip.qv.Test", "gzip.qv.Test",
                                   "it's a $(touch pwned) `touch pwned2` dir"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(left, want);
}

// A .tgz package is unpacked with the suite's own decompressor through one
// shell pipeline; a package path with blanks, quotes and a command
// substitution is handed over as one word and only the platform is added.
TEST_F(ExtractFixture, TgzPackageWithAnOddPathAddsOnlyItsPlatform) {
  ScratchDir pkg;
  std::string platform = "Darwin";
  // make_payload builds the full tree; only the Darwin bin and lib parts are repacked below.
  ASSERT_FALSE(make_payload(pkg.path(), platform).empty());
  // A package holds only the platform's bin and lib directories.
  ASSERT_EQ(system(("cd '" + pkg.path() + "' && tar cf - ./corvane.2.0.0/bin/Darwin ./corvane.2.0.0/lib/Darwin"
                    " | gzip -c > package.tgz").c_str()), 0);
  std::string data = slurp(pkg / "package.tgz");
  std::string odd = "odd dir 'x' $(touch pwned)";
  ASSERT_EQ(mkdir((work / odd).c_str(), 0755), 0);
  spit(work / (odd + "/qv.bin.Darwin.v1.tgz"), data);
  std::string root = work / "corvane.2.0.0dor41e.2";
  // install_tgz runs the decompressor from the root's bin directory for the running machine, so a
  // copy is placed there.
  std::string gzip_dir = root + "/bin/" + Yuname();
  ASSERT_EQ(system(("mkdir -p '" + gzip_dir + "' '" + root + "/lib'").c_str()), 0);
  spit(gzip_dir + "/gzip", slurp(decompressor_path()));
  chmod((gzip_dir + "/gzip").c_str(), 0755);

  InDir in(work.path());
  Capture out(1);
  install_tgz(root.c_str(), (odd + "/qv.bin.Darwin.v1.tgz").c_str());
  out.take();
  char now[4096];
  ASSERT_NE(getcwd(now, sizeof now), nullptr);
  // install_tgz must come back to the directory it started in.
  EXPECT_EQ(std::string(now), work.path());
  EXPECT_EQ(slurp(root + "/bin/Darwin/tool"), "tool\n");
  EXPECT_EQ(slurp(root + "/lib/Darwin/lib.so"), "lib\n");
  EXPECT_FALSE(YfileExists((work / "v2.0.0dor41e.2.tmp").c_str()));
  EXPECT_FALSE(YfileExists((work / "pwned").c_str()));
  // Neither the working directory nor the odd directory gained a marker file, so the package path
  // reached the pipeline as one word.
  EXPECT_FALSE(YfileExists((work / odd + "/pwned").c_str()));
}

// A safe file that cannot be written in full (here: a file-size limit in
// place of a full file system) ends the extraction before anything is
// unpacked or moved into place.
TEST_F(ExtractFixture, SafeFileThatCannotBeWrittenEndsTheRun) {
  InDir in(work.path());
  install_safe = 1;
  int fd = payload_fd(payload);
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim;
        lim.rlim_cur = lim.rlim_max = 4096;
        setrlimit(RLIMIT_FSIZE, &lim);
        extract_archive(fd, work.path().c_str(), "gzip.qv.Test", static_cast<int>(payload.size()), nullptr);
      },
      testing::ExitedWithCode(1),
      "ERROR\\[install\\]:Couldn't write file:qv\\.tmp\\..*\\.tgz(.|\n)*Nothing has been installed\\.");
  close(fd);
  EXPECT_FALSE(YfileExists((work / "v2.0.0dor41e.2.tmp").c_str()));
  EXPECT_FALSE(YfileExists((work / "corvane.2.0.0dor41e.2").c_str()));
}

// A fatal signal in the middle of an extraction: the handler's report says
// where the partly unpacked tree lies and which children may still run.
TEST_F(ExtractFixture, InterruptedExtractionTellsWhatIsLeft) {
  InDir in(work.path());
  EXPECT_EXIT(
      {
        Ycleanup_init("install", report_interrupted_extraction, 0);
        int p[2];
        if (pipe(p) != 0) _exit(3);
        if (write(p[1], payload.data(), 1000) != 1000) _exit(4);  // then the payload stalls
        pid_t me = getpid();
        if (fork() == 0) {
          // The child waits 300 ms so that the decompressor and tar have started before SIGTERM
          // reaches the installer.
          usleep(300 * 1000);
          kill(me, SIGTERM);
          _exit(0);
        }
        extract_archive(p[0], work.path().c_str(), "gzip.qv.Test", static_cast<int>(payload.size()), nullptr);
        _exit(5);
      },
      testing::ExitedWithCode(1),
      "The extraction was interrupted; nothing has been installed\\.\n"
      "A partly unpacked tree may be left in:\n   .*/v2\\.0\\.0dor41e\\.2\\.tmp\n"
      "The decompressor \\(process [0-9]+\\) may still be running\\.\n"
      "tar \\(process [0-9]+\\) may still be running\\.\n");
  // The children end once the installer's pipe ends are closed; give them a
  // moment before the scratch directories go.
  for (int k = 0; k < 50 && system("pgrep -f '[g]zip.qv.Test -f -d -c' > /dev/null") == 0; ++k) usleep(100 * 1000);
}

TEST_F(ExtractFixture, TgzPackageWithoutPlatformNameIsRefusedBeforeUnpacking) {
  std::string root = work / "corvane.2.0.0dor41e.2";
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  InDir in(work.path());
  std::vector<std::string> names = {"package.tgz", "qv.bin..v1.tgz", "a.b.c/d.tgz",
                                    "qv.bin." + std::string(300, 'L') + ".v1.tgz"};
  for (const std::string &name : names) {
    // package.tgz is rewritten each time, so the refusal does not come from a missing file.
    spit(work / "package.tgz", payload);
    Capture err(2);
    install_tgz(root.c_str(), name.c_str());
    EXPECT_EQ(err.take(), "ERROR[unzip_extra_binaries]:Could not tell the platform from the package name:" + name + "\n");
    // No temporary directory is made and the working directory is unchanged, so the refusal comes
    // before unpacking.
    EXPECT_FALSE(YfileExists((work / "v2.0.0dor41e.2.tmp").c_str())) << name;
    char now[4096];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    EXPECT_EQ(std::string(now), work.path());
  }
}

TEST_F(ExtractFixture, TgzPackageWhosePathStartsWithADash) {
  install_major = 1;  // unpacked in place, the path used as given
  std::string root = work / "corvane.2.0.0";
  std::string gzip_dir = root + "/bin/" + Yuname();
  ASSERT_EQ(system(("mkdir -p '" + gzip_dir + "'").c_str()), 0);
  spit(gzip_dir + "/gzip", slurp(decompressor_path()));
  chmod((gzip_dir + "/gzip").c_str(), 0755);
  spit(work / "-qv.bin.Linux.v1.tgz", payload);
  InDir in(work.path());
  Capture out(1);
  // The test expects the package to be unpacked, so a path starting with a dash is not taken as an
  // option by the decompressor or tar.
  install_tgz(root.c_str(), "-qv.bin.Linux.v1.tgz");
  out.take();
  EXPECT_EQ(slurp(root + "/bin/Linux/tool"), "tool\n");
}

// In safe mode the shell's status says nothing about the two programs; a
// damaged payload must still not be installed.
TEST_F(ExtractFixture, SafeModeCorruptPayloadIsNotInstalled) {
  std::string bad = payload;
  // The same damage as in CorruptPayloadIsNotInstalled: bytes 40 to 399 XORed with 0x5A.
  for (size_t k = 40; k < bad.size() && k < 400; ++k) bad[k] = static_cast<char>(bad[k] ^ 0x5A);
  InDir in(work.path());
  install_safe = 1;
  int fd = payload_fd(bad);
  EXPECT_EXIT(extract_archive(fd, work.path().c_str(), "gzip.qv.Test", static_cast<int>(bad.size()), nullptr),
              testing::ExitedWithCode(1),
              "ERROR\\[install\\]:The decompressor ended with status [1-9][0-9]*\\.\n(.|\n)*"
              "Nothing has been installed\\.");
  close(fd);
  EXPECT_FALSE(YfileExists((work / "v2.0.0dor41e.2.tmp").c_str()));
  EXPECT_FALSE(YfileExists((work / "corvane.2.0.0dor41e.2").c_str()));
}

TEST_F(ExtractFixture, SafeModeReportsATruncatedArchiveAndStillRuns) {
  InDir in(work.path());
  install_safe = 1;
  Capture err(2);
  Capture out(1);
  // The announced size is 100 bytes more than the payload holds, so the safe-mode file comes out
  // short.
  extract_archive(payload_fd(payload), work.path().c_str(), "gzip.qv.Test", static_cast<int>(payload.size()) + 100,
                  nullptr);
  std::string text = out.take();
  err.take();
  EXPECT_NE(text.find("...failure.  Check file system or executable has been truncated.\n"), std::string::npos)
      << text;
  // The payload itself is intact, so the tree is still unpacked and moved into place despite the
  // report.
  EXPECT_EQ(slurp(work / "corvane.2.0.0dor41e.2/bin/Linux/tool"), "tool\n");
}

}  // namespace
