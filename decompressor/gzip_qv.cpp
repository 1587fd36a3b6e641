// gzip.qv: the small gzip-compatible decompressor carried inside every
// self-extracting file. It only decompresses, to standard output:
//
//   gzip.qv -f -d -c            < data.gz     (how the installer runs it)
//   gzip.qv -d -c FILE [FILE...]              (how shell pipelines run it)
//
// Multi-member streams are decoded member after member. Memory is bounded:
// one input and one output buffer plus zlib's window. Corrupt or truncated
// input is reported on standard error and gives exit status 1; data that was
// written before the fault was found cannot be recalled, so the status is what
// tells the caller that the output is incomplete. Trailing zero bytes after
// the last member are ignored; other trailing bytes give a warning and exit
// status 2 (the decoded data itself is complete).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitWarning = 2;
constexpr size_t kBufSize = 64 * 1024;

const char *g_prog = "gzip.qv";
unsigned char g_in[kBufSize];
unsigned char g_out[kBufSize];

void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char *fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  fprintf(stderr, "%s: %s\n", g_prog, line);
}

void usage() {
  fprintf(stderr,
          "usage: %s -d -c [-f] [FILE...]\n"
          "  Decompresses gzip data from each FILE (or standard input when no FILE\n"
          "  or FILE is -) to standard output.\n"
          "  -d  decompress (required)\n"
          "  -c  write to standard output (required)\n"
          "  -f  also read compressed data from a terminal\n",
          g_prog);
}

// Waits until fd is ready for `events` (for descriptors left non-blocking by
// whoever started us).
void wait_ready(int fd, short events) {
  struct pollfd pfd = {fd, events, 0};
  (void)poll(&pfd, 1, -1);
}

// Writes all n bytes to standard output; false on failure (reported).
bool write_all(const unsigned char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(STDOUT_FILENO, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        wait_ready(STDOUT_FILENO, POLLOUT);
        continue;
      }
      say("write error on standard output: %s", strerror(errno));
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Reads up to n bytes; returns the count, 0 at end of input, -1 on error.
ssize_t read_some(int fd, unsigned char *p, size_t n) {
  for (;;) {
    ssize_t r = read(fd, p, n);
    if (r >= 0) return r;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      wait_ready(fd, POLLIN);
    else if (errno != EINTR)
      return -1;
  }
}

// Makes sure at least `want` unread bytes are at strm->next_in (moving them
// to the front of the buffer first). Returns false on a read error; at end of
// input it returns true with fewer bytes available.
bool fill_at_least(int fd, z_stream *strm, size_t want, bool *eof, const char *name) {
  if (strm->avail_in >= want || *eof) return true;
  memmove(g_in, strm->next_in, strm->avail_in);
  strm->next_in = g_in;
  while (strm->avail_in < want && !*eof) {
    ssize_t r = read_some(fd, g_in + strm->avail_in, kBufSize - strm->avail_in);
    if (r < 0) {
      say("%s: read error: %s", name, strerror(errno));
      return false;
    }
    if (r == 0) *eof = true;
    strm->avail_in += static_cast<uInt>(r);
  }
  return true;
}

// True when the remaining input (buffered and unread) holds only zero bytes.
bool rest_is_zeros(int fd, z_stream *strm, bool *eof, bool *read_failed) {
  for (;;) {
    for (uInt i = 0; i < strm->avail_in; i++)
      if (strm->next_in[i] != 0) return false;
    strm->avail_in = 0;
    if (*eof) return true;
    ssize_t r = read_some(fd, g_in, kBufSize);
    if (r < 0) {
      *read_failed = true;
      return false;
    }
    if (r == 0) {
      *eof = true;
      return true;
    }
    strm->next_in = g_in;
    strm->avail_in = static_cast<uInt>(r);
  }
}

// Decodes every gzip member of fd onto standard output.
int decompress(int fd, const char *name) {
  z_stream strm;
  memset(&strm, 0, sizeof strm);
  if (inflateInit2(&strm, 16 + MAX_WBITS) != Z_OK) {
    say("cannot initialise the decoder");
    return kExitError;
  }
  int status = kExitOk;
  bool eof = false;
  bool in_member = true;  // also true before the first member: empty input is truncated
  strm.next_in = g_in;
  strm.avail_in = 0;

  for (;;) {
    if (strm.avail_in == 0 && !eof) {
      if (!fill_at_least(fd, &strm, 1, &eof, name)) {
        status = kExitError;
        break;
      }
    }
    if (strm.avail_in == 0 && eof && !in_member) break;
    // At the end of input inflate is still called: it may hold decoded
    // output that did not fit into the last output buffer.
    strm.next_out = g_out;
    strm.avail_out = kBufSize;
    int rc = inflate(&strm, Z_NO_FLUSH);
    size_t produced = kBufSize - strm.avail_out;
    if (produced > 0 && !write_all(g_out, produced)) {
      status = kExitError;
      break;
    }
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR) {  // no progress possible: more input is needed
      if (strm.avail_in == 0 && eof) {
        say("%s: unexpected end of file (the compressed data is truncated)", name);
        status = kExitError;
        break;
      }
      continue;
    }
    if (rc != Z_STREAM_END) {
      say("%s: corrupt compressed data: %s", name,
          strm.msg ? strm.msg : (rc == Z_MEM_ERROR ? "out of memory" : "decoder error"));
      status = kExitError;
      break;
    }
    // One member is complete and its check values matched. Another member
    // may follow; anything else after the data is trailing junk.
    in_member = false;
    if (!fill_at_least(fd, &strm, 2, &eof, name)) {
      status = kExitError;
      break;
    }
    if (strm.avail_in == 0) break;
    if (strm.avail_in >= 2 && strm.next_in[0] == 0x1f && strm.next_in[1] == 0x8b) {
      inflateReset(&strm);
      in_member = true;
      continue;
    }
    bool read_failed = false;
    if (rest_is_zeros(fd, &strm, &eof, &read_failed)) break;
    if (read_failed) {
      say("%s: read error: %s", name, strerror(errno));
      status = kExitError;
    } else {
      say("%s: decompression OK, trailing garbage ignored", name);
      status = kExitWarning;
    }
    break;
  }
  inflateEnd(&strm);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 0 && argv[0] && argv[0][0]) {
    const char *slash = strrchr(argv[0], '/');
    g_prog = slash ? slash + 1 : argv[0];
  }
  bool opt_d = false, opt_c = false, opt_f = false;
  int first_file = argc;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (strcmp(a, "--") == 0) {
      first_file = i + 1;
      break;
    }
    if (a[0] != '-' || a[1] == '\0') {
      first_file = i;
      break;
    }
    for (const char *p = a + 1; *p; p++) {
      switch (*p) {
        case 'd': opt_d = true; break;
        case 'c': opt_c = true; break;
        case 'f': opt_f = true; break;
        default:
          say("unknown option -%c", *p);
          usage();
          return kExitError;
      }
    }
  }
  if (!opt_d || !opt_c) {
    say("only decompression to standard output (-d -c) is supported");
    usage();
    return kExitError;
  }

  int status = kExitOk;
  auto merge = [&status](int s) {
    if (s == kExitError || (s == kExitWarning && status == kExitOk)) status = s;
  };
  auto run_stdin = [&]() {
    if (!opt_f && isatty(STDIN_FILENO)) {
      say("compressed data not read from a terminal; use -f to force decompression");
      merge(kExitError);
      return;
    }
    merge(decompress(STDIN_FILENO, "stdin"));
  };

  if (first_file >= argc) {
    run_stdin();
    return status;
  }
  for (int i = first_file; i < argc; i++) {
    if (strcmp(argv[i], "-") == 0) {
      run_stdin();
      continue;
    }
    int fd;
    do {
      fd = open(argv[i], O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      say("%s: %s", argv[i], strerror(errno));
      merge(kExitError);
      continue;
    }
    merge(decompress(fd, argv[i]));
    close(fd);
  }
  return status;
}
