// Fuzz target: paragraph layout. The first bytes choose width, indent and
// label width, then a label and a text follow. Every non-blank character of
// label and text must be written exactly once, in order, and no line may be
// longer than the width allows.
// fuzz-args: -max_len=8192
#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "Dava/xparse.h"

namespace {

std::string visible(const std::string &s) {
    std::string out;
    for (char c : s)
        if (!isspace(static_cast<unsigned char>(c))) out += c;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 5) return 0;
    int width = static_cast<int>(data[0]) - 20;  // -20 .. 235
    int indent = static_cast<int>(data[1] % 64) - 4;
    int label_width = static_cast<int>(data[2] % 64) - 4;
    size_t label_len = data[3] % 32;
    int length_mode = data[4];
    std::string rest(reinterpret_cast<const char *>(data + 5), size - 5);
    if (label_len > rest.size()) label_len = rest.size();
    std::string label = rest.substr(0, label_len);
    std::string text = rest.substr(label_len);
    label = label.substr(0, strnlen(label.c_str(), label.size()));
    // Labels are item texts of one line.
    for (char &c : label)
        if (c == '\n') c = '_';

    // Length 0 means the whole text; otherwise a part of it.
    int length = 0;
    if ((length_mode & 1) && !text.empty()) length = 1 + static_cast<int>(length_mode % text.size());

    char *buf = nullptr;
    size_t bufsize = 0;
    FILE *f = open_memstream(&buf, &bufsize);
    if (f == nullptr) return 0;
    Ystr_indent_para(f, width, indent, label.c_str(), label_width, text.c_str(), length);
    fclose(f);
    std::string out(buf, bufsize);
    free(buf);

    size_t used = length > 0 ? strnlen(text.c_str(), static_cast<size_t>(length)) : strlen(text.c_str());
    if (visible(out) != visible(label) + visible(text.substr(0, used))) abort();

    // Lines: indent + label column + at most the room (at least one character).
    int ind = indent < 0 ? 0 : indent;
    int lw = label_width < 0 ? 0 : label_width;
    long room = static_cast<long>(width) - ind - lw;
    if (room < 1) room = 1;
    long col0 = ind + (static_cast<long>(label.size()) > lw ? static_cast<long>(label.size()) : lw);
    size_t start = 0;
    bool first = true;
    while (start < out.size()) {
        size_t nl = out.find('\n', start);
        if (nl == std::string::npos) abort(); // every paragraph line ends with a newline
        long len = static_cast<long>(nl - start);
        if (len > (first ? col0 : ind + lw) + room) abort();
        first = false;
        start = nl + 1;
    }
    return 0;
}
