// Fuzz target: the control-word language of PARSECNTL and KXARGCNTL. The
// input is evaluated against both real letter lists and against a letter list
// taken from its own first bytes; the result may only hold bits of the values.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "Dava/xparse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const int parse_values[] = {0x20, 0x10, 0x10, 0x2, 0x1, 0x4, 0x8, 0x8};
    static const int usage_values[] = {1, 1, 1, 2, 2, 4, 8, 8, 16, 32};
    std::string text(reinterpret_cast<const char *>(data), size);

    int bits = Yxparse_control_word(text.c_str(), "cdfipolk", parse_values);
    if (bits & ~0x3f) abort();
    bits = Yxparse_control_word(text.c_str(), "nqsTvolkdp", usage_values);
    if (bits & ~0x3f) abort();

    // A letter list of up to 16 of the input's own bytes, one bit each.
    size_t n = size < 16 ? size : 16;
    std::string letters(reinterpret_cast<const char *>(data), n);
    letters = letters.substr(0, strnlen(letters.c_str(), n));
    int values[16];
    for (size_t k = 0; k < 16; k++) values[k] = 1 << k;
    bits = Yxparse_control_word(text.c_str() + n, letters.c_str(), values);
    if (bits & ~((1 << letters.size()) - 1)) abort();
    return 0;
}
