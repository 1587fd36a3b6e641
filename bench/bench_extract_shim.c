/* Preloaded into the installer by bench/bench_extract.py.
 *
 * - sleep() returns at once, so that the dialogue's one-second pauses do not
 *   hide the cost of the extraction (short sleeps through nanosleep, as in
 *   the poll for tar, are left alone);
 * - at the hand-over (execl of .../DIvazadov) it writes the process's peak
 *   resident memory (VmHWM, kB) and the wall-clock time (ns) to the file
 *   named by CORVANE_BENCH_REPORT and ends the process with status 0, so that
 *   the measured road ends where the installer's own work ends.
 *
 * LD_PRELOAD is removed from the environment at load time, so the children
 * (the decompressor, tar) run unchanged.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static char report_path[1024];

__attribute__((constructor)) static void shim_init(void) {
  const char *p = getenv("CORVANE_BENCH_REPORT");
  if (p) snprintf(report_path, sizeof report_path, "%s", p);
  unsetenv("LD_PRELOAD");
}

unsigned int sleep(unsigned int seconds) {
  (void)seconds;
  return 0;
}

static long peak_kb(void) {
  char buf[4096];
  int fd = open("/proc/self/status", O_RDONLY);
  if (fd < 0) return -1;
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return -1;
  buf[n] = '\0';
  const char *h = strstr(buf, "VmHWM:");
  return h ? strtol(h + 6, NULL, 10) : -1;
}

static void report_and_exit(void) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  long kb = peak_kb();
  if (report_path[0]) {
    int fd = open(report_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      char line[128];
      int len = snprintf(line, sizeof line, "%ld %lld\n", kb,
                         (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec);
      if (write(fd, line, (size_t)len) != len) _exit(3);
      close(fd);
    }
  }
  fflush(stdout);
  fflush(stderr);
  _exit(0);
}

int execl(const char *path, const char *arg, ...) {
  const char *argv[64];
  int n = 0;
  va_list ap;
  argv[n++] = arg;
  va_start(ap, arg);
  while (n < 63) {
    const char *a = va_arg(ap, const char *);
    argv[n++] = a;
    if (!a) break;
  }
  va_end(ap);
  argv[63] = NULL;
  size_t len = strlen(path);
  if (len >= 10 && strcmp(path + len - 10, "/DIvazadov") == 0) report_and_exit();
  return execv(path, (char *const *)argv);
}
