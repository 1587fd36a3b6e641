// patchsizes: writes the real sizes of the installer executable and of the
// decompressor into the installer's build-facts record after linking.
//
// The record starts with a 16-byte marker and holds two 32-bit words in the
// byte order of the target (the installer reads them as plain ints). The
// marker must occur exactly once; anything else fails the build loudly.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

static const char kMarker[16] = {'C', 'O', 'R', 'V', 'A', 'N', 'E', '-',
                                 'S', 'I', 'Z', 'E', 'S', '-', '1', '\0'};

static bool read_all(const char *path, std::string &out) {
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: patchsizes INSTALLER DECOMPRESSOR\n");
    return 2;
  }
  struct stat gz;
  if (stat(argv[2], &gz) != 0) {
    std::fprintf(stderr, "patchsizes: %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  std::string image;
  if (!read_all(argv[1], image)) {
    std::fprintf(stderr, "patchsizes: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string_view marker(kMarker, sizeof kMarker);
  size_t at = image.find(marker);
  if (at == std::string::npos || image.find(marker, at + 1) != std::string::npos) {
    std::fprintf(stderr, "patchsizes: %s: build-facts marker %s\n", argv[1],
                 at == std::string::npos ? "not found" : "found more than once");
    return 1;
  }
  if (image.size() > INT32_MAX || gz.st_size > INT32_MAX) {
    std::fprintf(stderr, "patchsizes: executable too large for a 32-bit size\n");
    return 1;
  }
  int32_t sizes[2] = {static_cast<int32_t>(image.size()), static_cast<int32_t>(gz.st_size)};
  int fd = open(argv[1], O_WRONLY);
  if (fd < 0) {
    std::fprintf(stderr, "patchsizes: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  ssize_t w = pwrite(fd, sizes, sizeof sizes, static_cast<off_t>(at + sizeof kMarker));
  int rc = close(fd);
  if (w != static_cast<ssize_t>(sizeof sizes) || rc != 0) {
    std::fprintf(stderr, "patchsizes: %s: write failed\n", argv[1]);
    return 1;
  }
  std::printf("patchsizes: %s: install size %d, gzip size %d\n", argv[1], sizes[0], sizes[1]);
  return 0;
}
