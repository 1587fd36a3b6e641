// Fuzz target: the installer's reading of a self-extracting file's trailer
// and the names built from it. The input is the tail of an installer file;
// archive_info must give the last 16 bytes as four most-significant-first
// words, index_2_os must name every code (in or out of the table), the
// decompressor copy must take at most the compiled-in size, and the shell
// quoting of a name made from the input must give the name back when the
// shell's single-quote rules undo it.
// fuzz-sources: installer/main.cpp
// fuzz-cflags: -DINSTALL_MAIN_NAME=installer_main -fno-exceptions -fno-rtti
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Dava/okmalloc.h"
#include "installer/install.h"

namespace {

int g_in = -1;

unsigned be32(const uint8_t *p) {
    return (static_cast<unsigned>(p[0]) << 24) | (static_cast<unsigned>(p[1]) << 16) |
           (static_cast<unsigned>(p[2]) << 8) | static_cast<unsigned>(p[3]);
}

// Undoes single-quote shell quoting: a sequence of '...' words and \'
// escapes. Returns false on anything else.
bool unquote(const char *s, std::string *out) {
    out->clear();
    while (*s) {
        if (*s == '\'') {
            const char *end = strchr(s + 1, '\'');
            if (!end) return false;
            out->append(s + 1, end);
            s = end + 1;
        } else if (s[0] == '\\' && s[1] == '\'') {
            out->push_back('\'');
            s += 2;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Ymalloc_init(0);
    g_in = memfd_create("trailer", 0);
    return g_in < 0 ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A file shorter than the trailer ends the program by design (the seek
    // fails); only files that hold one are read here.
    if (size < INSTALL_TRAILER_SIZE || size > (1 << 20)) return 0;
    if (ftruncate(g_in, 0) != 0 || pwrite(g_in, data, size, 0) != static_cast<ssize_t>(size)) abort();

    int fields[4] = {-1, -1, -1, -1};
    archive_info(g_in, &fields[0], &fields[1], &fields[2], &fields[3]);
    const uint8_t *t = data + size - INSTALL_TRAILER_SIZE;
    for (int i = 0; i < 4; ++i)
        if (static_cast<unsigned>(fields[i]) != be32(t + 4 * i)) abort();

    // Every code names a platform or the unknown marker.
    const char *os = index_2_os(static_cast<unsigned>(fields[1]));
    if (!os || !*os) abort();
    if (fields[1] >= INSTALL_OS_FIRST && fields[1] <= INSTALL_OS_LAST) {
        if (strcmp(os, "Unknown OS\n") == 0) abort();
    } else if (strcmp(os, "Unknown OS\n") != 0) {
        abort();
    }

    // The decompressor copy from the start of the file: never more than the
    // compiled-in size, never more than the file holds.
    if (lseek(g_in, 0, SEEK_SET) != 0) abort();
    read_gzip(g_in, "/", "/dev/null", fields[3]);
    off_t pos = lseek(g_in, 0, SEEK_CUR);
    size_t want = build_gzip_size() > 0 ? static_cast<size_t>(build_gzip_size()) : 0;
    if (static_cast<size_t>(pos) != (size < want ? size : want)) abort();

    // A package name taken from the input: its platform part and its quoted
    // form for a shell command.
    std::string name(reinterpret_cast<const char *>(data), size - INSTALL_TRAILER_SIZE);
    name = name.substr(0, strnlen(name.c_str(), name.size()));
    std::string buf(name.size() + 1, '\0');
    char *plat = package_os_name(name.c_str(), buf.data());
    if (plat && (plat < buf.data() || plat > buf.data() + name.size())) abort();
    (void)package_is_tgz(name.c_str());
    char cmd[4096] = "";
    if (shell_quote_append(cmd, sizeof cmd, name.c_str()) == 0) {
        std::string back;
        if (!unquote(cmd, &back) || back != name) abort();
    } else if (cmd[0] != '\0') {
        abort();  // a word that does not fit must leave the command unchanged
    }
    return 0;
}

// Build facts for this target: the sizes of the reference build.
extern "C" const char *Ydate_compiled(void) { return "fuzz build\n"; }
extern "C" int build_install_size(void) { return 111296; }
extern "C" int build_gzip_size(void) { return 50652; }
