// Terminal size query and column-tracked progress output on standard error.
#include "Dava/winsize.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kDefaultLines = 24;
constexpr int kDefaultColumns = 80;

// A positive decimal number from the environment variable, else 0.
int env_positive(const char *name)
{
    // Values such as "80x", "0", "-5" or anything above 1000000 give 0, which the caller reads as
    // unknown.
    const char *value = getenv(name);
    if (value == nullptr || *value == '\0')
        return 0;
    errno = 0;
    char *end = nullptr;
    long n = strtol(value, &end, 10);
    if (errno != 0 || end == value || *end != '\0' || n <= 0 || n > 1000000)
        return 0;
    return static_cast<int>(n);
}

// Width and current column of Ywindow_msg; the width is fetched on first use.
int msg_width = 0;
// Column reached on the current line of standard error by Ywindow_msg output.
int msg_column = 0;

} // namespace

extern "C" int Ywindow_getSize(int fd, int *lines, int *columns)
{
    int rows = 0;
    int cols = 0;
    if (isatty(fd)) {
        rows = env_positive("LINES");
        cols = env_positive("COLUMNS");
        // The ioctl is made only when at least one of the two values is still unknown, and it is
        // retried when interrupted.
        if (rows == 0 || cols == 0) {
            struct winsize ws;
            memset(&ws, 0, sizeof ws);
            int rc;
            do {
                rc = ioctl(fd, TIOCGWINSZ, &ws);
            } while (rc == -1 && errno == EINTR);
            if (rc == 0) {
                // A zero field from the window size request counts as unknown and falls back to
                // the default.
                if (rows == 0 && ws.ws_row != 0)
                    rows = ws.ws_row;
                if (cols == 0 && ws.ws_col != 0)
                    cols = ws.ws_col;
            }
        }
    }
    if (rows == 0)
        rows = kDefaultLines;
    if (cols == 0)
        cols = kDefaultColumns;
    if (lines != nullptr)
        *lines = rows;
    if (columns != nullptr)
        *columns = cols;
    return 0;
}

extern "C" int Ywindow_msg(const char *text)
{
    if (msg_width == 0)
        Ywindow_getSize(STDERR_FILENO, nullptr, &msg_width);
    if (text == nullptr)
        return 0;
    const int len = static_cast<int>(strlen(text));
    // With width 80, column 70 and a 15-character text, a newline comes first and the column
    // becomes 15; a text wider than the terminal is still written whole.
    if (msg_column + len > msg_width) {
        fputc('\n', stderr);
        msg_column = len;
    } else {
        msg_column += len;
    }
    const int written = fputs(text, stderr) == EOF ? 0 : len;
    // A text ending in a newline leaves the next text at column 0.
    if (len > 0 && text[len - 1] == '\n')
        msg_column = 0;
    return written;
}
