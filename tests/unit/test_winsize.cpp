// Terminal size query and column-tracked output on standard error.
#include "Dava/winsize.h"

#include <fcntl.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

// Sets or clears an environment variable for the life of the object and puts
// the previous value back afterwards.
class EnvGuard {
  public:
    EnvGuard(const char *name, const char *value) : name_(name)
    {
        if (const char *old = getenv(name))
            old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;

  private:
    const char *name_;
    std::optional<std::string> old_;
};

// A pseudo-terminal pair whose window size is set by the test.
class Pty {
  public:
    Pty()
    {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
            master_ = slave_ = -1;
        }
    }
    ~Pty()
    {
        if (slave_ >= 0)
            close(slave_);
        if (master_ >= 0)
            close(master_);
    }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool ok() const { return slave_ >= 0; }
    int fd() const { return slave_; }
    bool set_size(unsigned short rows, unsigned short cols)
    {
        struct winsize ws;
        memset(&ws, 0, sizeof ws);
        ws.ws_row = rows;
        ws.ws_col = cols;
        return ioctl(master_, TIOCSWINSZ, &ws) == 0;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
};

struct Size {
    int lines;
    int columns;
};

Size query(int fd)
{
    Size s{-1, -1};
    Ywindow_getSize(fd, &s.lines, &s.columns);
    return s;
}

TEST(WindowGetSize, NonTerminalIsAlways24By80WhateverTheEnvironment)
{
    EnvGuard lines("LINES", "50");
    EnvGuard cols("COLUMNS", "100");

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Size s = query(fds[0]);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(s.lines, 24);
    EXPECT_EQ(s.columns, 80);

    int devnull = open("/dev/null", O_WRONLY);
    ASSERT_GE(devnull, 0);
    s = query(devnull);
    close(devnull);
    EXPECT_EQ(s.lines, 24);
    EXPECT_EQ(s.columns, 80);

    // A closed descriptor is no terminal either.
    s = query(fds[0]);
    EXPECT_EQ(s.lines, 24);
    EXPECT_EQ(s.columns, 80);
}

TEST(WindowGetSize, PseudoTerminalCombinesEnvironmentAndWindowSize)
{
    Pty pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(pty.set_size(40, 132));

    struct Case {
        const char *lines_env; // nullptr: unset
        const char *cols_env;
        int lines;
        int columns;
    };
    const Case cases[] = {
        {nullptr, nullptr, 40, 132}, // window size request alone
        {nullptr, "100", 40, 100},   // COLUMNS wins, lines still asked
        {"10", nullptr, 10, 132},    // LINES wins, columns still asked
        {"33", "77", 33, 77},        // both from the environment
        {"0", "0", 40, 132},         // zero is ignored
        {"-5", "abc", 40, 132},      // negative and non-numbers are ignored
        {"", "12x", 40, 132},        // empty and trailing junk are ignored
    };
    for (const Case &c : cases) {
        EnvGuard lines("LINES", c.lines_env);
        EnvGuard cols("COLUMNS", c.cols_env);
        Size s = query(pty.fd());
        EXPECT_EQ(s.lines, c.lines) << "LINES=" << (c.lines_env ? c.lines_env : "(unset)");
        EXPECT_EQ(s.columns, c.columns) << "COLUMNS=" << (c.cols_env ? c.cols_env : "(unset)");
    }
}

TEST(WindowGetSize, PseudoTerminalWithoutWindowSizeFallsBackPerValue)
{
    Pty pty;
    ASSERT_TRUE(pty.ok());
    EnvGuard lines("LINES", nullptr);
    EnvGuard cols("COLUMNS", nullptr);

    ASSERT_TRUE(pty.set_size(0, 0));
    Size s = query(pty.fd());
    EXPECT_EQ(s.lines, 24);
    EXPECT_EQ(s.columns, 80);

    // Only the zero count falls back; the other comes from the terminal.
    ASSERT_TRUE(pty.set_size(0, 90));
    s = query(pty.fd());
    EXPECT_EQ(s.lines, 24);
    EXPECT_EQ(s.columns, 90);

    ASSERT_TRUE(pty.set_size(30, 0));
    s = query(pty.fd());
    EXPECT_EQ(s.lines, 30);
    EXPECT_EQ(s.columns, 80);
}

TEST(WindowGetSize, NullOutputsAreAllowed)
{
    int lines = -1;
    EXPECT_EQ(Ywindow_getSize(-1, &lines, nullptr), 0);
    EXPECT_EQ(lines, 24);
    int columns = -1;
    EXPECT_EQ(Ywindow_getSize(-1, nullptr, &columns), 0);
    EXPECT_EQ(columns, 80);
}

// Standard error is pointed at a temporary file for the whole sequence, so the
// width Ywindow_msg fetches on its first call is that of a non-terminal: 80.
TEST(WindowMsg, WrapsWholeTextsAt80ColumnsAndResetsAfterNewline)
{
    char path[] = "/tmp/test_winsize.XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(fd, STDERR_FILENO), STDERR_FILENO);

    const std::string a(50, 'a'), b(40, 'b'), c(9, 'c'), d(80, 'd'), e(1, 'e'), f(20, 'f');
    int written[7];
    written[0] = Ywindow_msg(a.c_str());                  // column 50
    written[1] = Ywindow_msg(b.c_str());                  // 90 > 80: new line, column 40
    written[2] = Ywindow_msg((c + "\n").c_str());         // 50, ends the line: column 0
    written[3] = Ywindow_msg(d.c_str());                  // exactly 80 fits
    written[4] = Ywindow_msg(e.c_str());                  // 81: new line
    written[5] = Ywindow_msg("");                         // nothing, no break
    written[6] = Ywindow_msg(f.c_str());                  // 21

    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);

    std::string out;
    char buf[512];
    ssize_t n;
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fd);
    unlink(path);

    EXPECT_EQ(out, a + "\n" + b + c + "\n" + d + "\n" + e + f);
    EXPECT_EQ(written[0], 50);
    EXPECT_EQ(written[1], 40);
    EXPECT_EQ(written[2], 10);
    EXPECT_EQ(written[3], 80);
    EXPECT_EQ(written[4], 1);
    EXPECT_EQ(written[5], 0);
    EXPECT_EQ(written[6], 20);
    EXPECT_EQ(Ywindow_msg(nullptr), 0);
}

} // namespace
