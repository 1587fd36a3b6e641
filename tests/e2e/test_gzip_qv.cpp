// Tests of the carried decompressor, bin/gzip.qv, run as a separate process
// exactly as the installer and its shell pipelines run it. Compressed input is
// made with the system's gzip.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Handed to posix_spawn so each child process gets the same environment as the test process.
extern char **environ;

namespace {

// posix_spawn does not search PATH, so this has to be a full path; it is built from the
// compile-time definition CORVANE_BINARY_DIR.
const std::string kGzipQv = std::string(CORVANE_BINARY_DIR) + "/bin/gzip.qv";

struct RunResult {
  // The default of -1 is what comes back when the child cannot be started at all, so a failed
  // start never looks like a clean exit.
  int status = -1;  // exit status, or -1 when ended by a signal
  std::string out;
  std::string err;
  long maxrss_kb = 0;
};

class GzipQvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/test_gzip_qv.XXXXXX";
    // mkdtemp fills in the XXXXXX of tmpl in place, so dir_ takes the real directory name.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // Only files registered through path() are removed; rmdir succeeds only on an empty directory,
    // so anything written here must get its name from path().
    for (const auto &f : files_) unlink(f.c_str());
    rmdir(dir_.c_str());
  }

  std::string path(const std::string &name) {
    // Every name handed out is recorded in files_ for TearDown, including the per-run output and
    // error files.
    std::string p = dir_ + "/" + name;
    files_.push_back(p);
    return p;
  }

  static void write_file(const std::string &p, const std::string &data) {
    std::ofstream f(p, std::ios::binary);
    f << data;
  }
  static std::string read_file(const std::string &p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  // Runs argv with standard input from the file in_path (or /dev/null) and
  // collects standard output, standard error, status and peak memory.
  RunResult run(const std::vector<std::string> &argv, const std::string &in_path = "/dev/null") {
    RunResult r;
    // runs_ gives each call its own capture files, so results never overwrite each other; the
    // third call, for example, writes out.2 and err.2.
    std::string out_p = path("out." + std::to_string(runs_)), err_p = path("err." + std::to_string(runs_));
    runs_++;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // These actions run in the child before exec and replace descriptors 0, 1 and 2 with the named
    // files.
    posix_spawn_file_actions_addopen(&fa, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    // args[0] is used as a literal path; both programs run here, /bin/gzip and kGzipQv, are
    // absolute.
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
      ADD_FAILURE() << "cannot start " << argv[0];
      return r;
    }
    int st = 0;
    struct rusage ru {};
    // wait4 is retried until it succeeds, for example after it is interrupted by a signal, and
    // fills ru with the child's resource use.
    while (wait4(pid, &st, 0, &ru) < 0) {
    }
    // A child killed by a signal maps to -1, which never equals the expected statuses 0, 1 or 2.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.maxrss_kb = ru.ru_maxrss;
    r.out = read_file(out_p);
    r.err = read_file(err_p);
    return r;
  }

  // Compresses data with the system's gzip into a new file; returns its path.
  std::string gzip_file(const std::string &data) {
    // runs_ is read before run() increments it, so plain.N and data.N.gz share the number N of the
    // gzip run that makes them.
    std::string in = path("plain." + std::to_string(runs_));
    write_file(in, data);
    // With -c the compressed data goes to standard output. With -n no name or timestamp goes into
    // the header, so the same input always compresses to the same bytes.
    RunResult r = run({"/bin/gzip", "-c", "-n"}, in);
    EXPECT_EQ(r.status, 0);
    std::string gz = path("data." + std::to_string(runs_) + ".gz");
    write_file(gz, r.out);
    return gz;
  }

  std::string dir_;
  std::vector<std::string> files_;
  int runs_ = 0;
};

// Varied content: pseudo-random bytes (incompressible) followed by text.
std::string sample(size_t random_bytes, size_t text_lines, unsigned seed = 7) {
  // A fixed seed gives the same data on every run. The multi-member test uses different seeds so
  // that its parts differ.
  std::mt19937 gen(seed);
  std::string s;
  s.reserve(random_bytes + text_lines * 40);
  // Only the low 8 bits of each generator value are kept, one byte per draw.
  for (size_t i = 0; i < random_bytes; i++) s.push_back(static_cast<char>(gen() & 0xff));
  for (size_t i = 0; i < text_lines; i++)
    s += "line " + std::to_string(i) + " value " + std::to_string(gen() % 1000) + "\n";
  return s;
}

TEST_F(GzipQvTest, RoundTripFromStandardInputAndFromFile) {
  const std::string data = sample(300000, 50000);
  const std::string gz = gzip_file(data);

  RunResult a = run({kGzipQv, "-f", "-d", "-c"}, gz);
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_TRUE(a.out == data);
  EXPECT_EQ(a.err, "");

  RunResult b = run({kGzipQv, "-d", "-c", gz});
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_TRUE(b.out == data);

  RunResult c = run({kGzipQv, "-dc", gz});  // combined letters, as gzip allows
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_TRUE(c.out == data);
}

TEST_F(GzipQvTest, DecodesEveryMemberOfAMultiMemberStream) {
  // The third member decodes to a single byte, which tests a very small member at the end of the
  // stream.
  const std::string one = sample(70000, 0, 1), two = sample(0, 20000, 2), three = "x";
  // Gzip files put end to end form one valid multi-member stream.
  std::string joined = read_file(gzip_file(one)) + read_file(gzip_file(two)) + read_file(gzip_file(three));
  std::string gz = path("multi.gz");
  write_file(gz, joined);
  RunResult r = run({kGzipQv, "-f", "-d", "-c"}, gz);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out == one + two + three);
}

TEST_F(GzipQvTest, MemoryStaysBoundedOnALargeStream) {
  // 64 MB of text compresses to little; a decoder that held the stream would
  // need far more than the bound below.
  std::string line(1023, 'q');
  line += '\n';
  std::string data;
  // 4096 lines of 1024 bytes each, including the newline, make 4 MiB.
  for (int i = 0; i < 4096; i++) data += line;  // 4 MB
  std::string gz4 = read_file(gzip_file(data));
  std::string gz = path("large.gz");
  std::string joined;
  for (int i = 0; i < 16; i++) joined += gz4;  // 16 members, 64 MB decoded
  write_file(gz, joined);
  RunResult r = run({kGzipQv, "-d", "-c", gz});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.size(), data.size() * 16);
#ifndef CORVANE_SANITIZED
  // ru_maxrss is counted in kilobytes, so the limit is a peak of 16 MiB resident.
  EXPECT_LT(r.maxrss_kb, 16 * 1024);
#endif
}

// Damaged input: a clear message on standard error and exit status 1. For
// cut input, what was written before the end was found must be a true prefix
// of the data. (A flipped bit can decode to wrong bytes that are only caught
// by the check value at the member's end; there the status is the signal.)
TEST_F(GzipQvTest, DamagedInputFailsWithAMessage) {
  const std::string data = sample(200000, 20000);
  const std::string good = read_file(gzip_file(data));
  ASSERT_GT(good.size(), 1000u);

  struct Case {
    const char *name;
    std::string input;
    const char *message;
    bool prefix;
  };
  std::string flipped_body = good;
  // The middle byte lies inside the compressed data. XOR with 0x55 flips four of its bits.
  flipped_body[good.size() / 2] ^= 0x55;
  std::string bad_crc = good;
  // The trailer is a 4-byte CRC-32 followed by a 4-byte length. Offset size-6 falls inside the CRC
  // and size-2 inside the length.
  bad_crc[good.size() - 6] ^= 0x01;
  std::string bad_len = good;
  bad_len[good.size() - 2] ^= 0x01;
  std::string bad_magic = good;
  // This changes the second byte of the two-byte gzip magic number.
  bad_magic[1] = 'x';
  // One whole member followed by the first third of a copy, so the output must be a prefix of data
  // + data.
  std::string second_member_cut = good + good.substr(0, good.size() / 3);
  const std::vector<Case> cases = {
      {"empty", "", "unexpected end of file", true},
      {"header only", good.substr(0, 10), "unexpected end of file", true},
      {"cut in the middle", good.substr(0, good.size() / 2), "unexpected end of file", true},
      {"cut before the trailer", good.substr(0, good.size() - 8), "unexpected end of file", true},
      {"last byte missing", good.substr(0, good.size() - 1), "unexpected end of file", true},
      {"second member cut", second_member_cut, "unexpected end of file", true},
      {"flipped byte in the data", flipped_body, "corrupt", false},
      {"wrong check value", bad_crc, "corrupt", true},
      {"wrong length", bad_len, "corrupt", true},
      {"not gzip data", bad_magic, "corrupt", true},
      {"plain text", "hello, world\n", "corrupt", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = path(std::string("damaged.") + std::to_string(runs_));
    write_file(in, c.input);
    // Each case runs once through standard input and once as a named file. The error must name the
    // input, either "stdin" or the file's path.
    for (int via_file = 0; via_file < 2; via_file++) {
      RunResult r = via_file ? run({kGzipQv, "-d", "-c", in}) : run({kGzipQv, "-f", "-d", "-c"}, in);
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(via_file ? in : std::string("stdin")), std::string::npos) << r.err;
      // The two-member case is recognised by its content, since its expected output is data twice.
      const std::string &expected = (c.input == second_member_cut) ? data + data : data;
      // Even in cases not held to be a prefix, the output may never be longer than the data.
      EXPECT_LE(r.out.size(), expected.size());
      if (c.prefix) {
        EXPECT_TRUE(expected.compare(0, r.out.size(), r.out) == 0) << "output is not a prefix of the data";
      }
    }
  }
}

TEST_F(GzipQvTest, TrailingBytesAfterTheLastMember) {
  const std::string data = sample(1000, 100);
  const std::string good = read_file(gzip_file(data));
  std::string zeros = path("zeros.gz"), junk = path("junk.gz");
  // Zero padding after the last member is accepted with status 0, while other trailing bytes give
  // status 2 and still produce all of the data.
  write_file(zeros, good + std::string(2000, '\0'));
  write_file(junk, good + "junk");

  RunResult z = run({kGzipQv, "-d", "-c", zeros});
  EXPECT_EQ(z.status, 0) << z.err;
  EXPECT_TRUE(z.out == data);

  RunResult j = run({kGzipQv, "-d", "-c", junk});
  EXPECT_EQ(j.status, 2);
  EXPECT_TRUE(j.out == data);
  EXPECT_NE(j.err.find("trailing garbage"), std::string::npos) << j.err;
}

TEST_F(GzipQvTest, RefusesCompressedInputFromATerminalWithoutForce) {
  // A pseudo-terminal makes the child's standard input a terminal. run() opens the slave side by
  // its path.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const char *slave = ptsname(master);
  ASSERT_NE(slave, nullptr);
  RunResult r = run({kGzipQv, "-d", "-c"}, slave);
  // The master side is closed only after run() has waited for the child.
  close(master);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("terminal"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(GzipQvTest, BadCallsPrintUsageAndFail) {
  const std::vector<std::vector<std::string>> calls = {
      {kGzipQv}, {kGzipQv, "-c"}, {kGzipQv, "-d"}, {kGzipQv, "-x", "-d", "-c"}, {kGzipQv, "-dcz"}};
  for (const auto &argv : calls) {
    RunResult r = run(argv);
    EXPECT_EQ(r.status, 1) << argv.size();
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // A missing file is not a usage error, but it still fails with status 1 and a message that names
  // the file.
  RunResult missing = run({kGzipQv, "-d", "-c", dir_ + "/no-such-file"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no-such-file"), std::string::npos) << missing.err;
}

}  // namespace
