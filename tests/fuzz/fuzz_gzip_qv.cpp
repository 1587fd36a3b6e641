// Fuzz target: the decompressor carried in every self-extracting file, fed
// arbitrary input. It must never crash, must answer with status 0, 1 or 2,
// and when it reports success its output must be exactly what an
// independent member-by-member decoding gives.
// fuzz-link: -lz
// fuzz-args: -max_len=8192
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <string>

#define main gzip_qv_main
#include "decompressor/gzip_qv.cpp"
#undef main

namespace {

int g_src = -1;
int g_sink = -1;

// Reference: gzip members one after another; trailing zero bytes end the
// stream. Returns false for anything that is not such a stream.
bool reference(const uint8_t *data, size_t size, std::string *out) {
    size_t pos = 0;
    bool any = false;
    while (pos < size) {
        bool zeros = true;
        for (size_t i = pos; i < size; ++i)
            if (data[i] != 0) {
                zeros = false;
                break;
            }
        if (zeros && any) return true;
        z_stream s{};
        if (inflateInit2(&s, 16 + MAX_WBITS) != Z_OK) return false;
        s.next_in = const_cast<Bytef *>(data + pos);
        s.avail_in = static_cast<uInt>(size - pos);
        unsigned char buf[16384];
        int rc;
        do {
            s.next_out = buf;
            s.avail_out = sizeof buf;
            rc = inflate(&s, Z_NO_FLUSH);
            out->append(reinterpret_cast<char *>(buf), sizeof buf - s.avail_out);
            if (out->size() > (64u << 20)) rc = Z_MEM_ERROR;
        } while (rc == Z_OK);
        pos = size - s.avail_in;
        inflateEnd(&s);
        if (rc != Z_STREAM_END) return false;
        any = true;
    }
    return any;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_src = memfd_create("gz-in", 0);
    g_sink = memfd_create("gz-out", 0);
    if (g_src < 0 || g_sink < 0) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Small inputs keep the output of a highly compressed stream bounded.
    if (size > 8192) return 0;
    if (ftruncate(g_src, 0) != 0 || pwrite(g_src, data, size, 0) != static_cast<ssize_t>(size)) abort();
    if (lseek(g_src, 0, SEEK_SET) != 0) abort();
    // Standard output is pointed at the sink on every input: the fuzzer may
    // have put /dev/null there after start-up (-close_fd_mask).
    if (ftruncate(g_sink, 0) != 0 || dup2(g_sink, STDOUT_FILENO) < 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0)
        abort();

    int status = decompress(g_src, "fuzz");
    if (status != 0 && status != 1 && status != 2) abort();

    std::string ref;
    bool ok = reference(data, size, &ref);
    if (status == 0) {
        if (!ok) abort();  // success on input the reference rejects
        off_t n = lseek(STDOUT_FILENO, 0, SEEK_END);
        if (n != static_cast<off_t>(ref.size())) abort();
        std::string got(static_cast<size_t>(n), '\0');
        if (n > 0 && pread(STDOUT_FILENO, got.data(), got.size(), 0) != n) abort();
        if (got != ref) abort();
    }
    return 0;
}
