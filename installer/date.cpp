// Build facts of the installer: the build stamp and the two sizes that every
// self-extracting file relies on (the installer's own size and the
// decompressor's). The sizes are written into the linked executable by
// tools/patchsizes; reading them through a volatile record keeps the compiler
// from folding the placeholder zeros into the code.
#include "installer/install.h"

#include "build_stamp.h"

namespace {
struct BuildSizes {
  char marker[16];
  int install_size;
  int gzip_size;
};
volatile const BuildSizes g_build_sizes = {
    {'C', 'O', 'R', 'V', 'A', 'N', 'E', '-', 'S', 'I', 'Z', 'E', 'S', '-', '1', '\0'}, 0, 0};
}  // namespace

extern "C" const char *Ydate_compiled(void) { return CORVANE_BUILD_STAMP; }

extern "C" int build_install_size(void) { return g_build_sizes.install_size; }

extern "C" int build_gzip_size(void) { return g_build_sizes.gzip_size; }
