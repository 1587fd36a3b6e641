// Fuzz target: message composition with formats and arguments taken from the
// input. A small grammar turns the input into a printf format of literal text
// and up to four conversions (flags, width, precision, conversion character)
// with arguments of the matching type. Ymessage_print2 (compose only) and
// Ymessage_dstring_print must give exactly what snprintf gives, however far
// the length estimate of Ymessage_format_length is off: the estimate sizes a
// buffer and never cuts a text. Errors with a routine name are composed with
// their prefix too.
// fuzz-args: -max_len=2048
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "Dava/message.h"
#include "Dava/okmalloc.h"

// The formats are built at run time on purpose.
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

namespace {

struct Input {
    const uint8_t *p;
    size_t n;
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    uint32_t word() { return byte() | (byte() << 8) | (byte() << 16) | (static_cast<uint32_t>(byte()) << 24); }
};

enum Kind { kInt, kDouble, kString };

struct Arg {
    Kind kind;
    int i;
    double d;
    std::string s;
};

int estimate(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = Ymessage_format_length(ap, format);
    va_end(ap);
    return n;
}

std::string expected(const char *format, ...) {
    va_list ap, ap2;
    va_start(ap, format);
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    vsnprintf(out.data(), out.size() + 1, format, ap2);
    va_end(ap2);
    return out;
}

void check(const std::string &fmt, const std::vector<Arg> &args, auto... a) {
    const char *f = fmt.c_str();
    std::string want = expected(f, a...);
    if (estimate(f, a...) < 0) abort();

    char *got = Ymessage_print2(YMSG_PLAIN | YMSG_COMPOSE_ONLY, nullptr, f, a...);
    if (!got || want != got) abort();

    got = Ymessage_print2(YMSG_ERROR | YMSG_COMPOSE_ONLY | YMSG_URGENT, "fuzz_routine", f, a...);
    if (!got || std::string("ERROR_[fuzz_routine]:") + want != got) abort();

    Ydstring ds;
    Ymessage_dstring_init(&ds);
    Ymessage_dstring_append(&ds, "head:", -1);
    char *text = Ymessage_dstring_print(&ds, f, a...);
    if (!text || std::string("head:") + want != text || ds.length != static_cast<int>(want.size()) + 5) abort();
    Ymessage_dstring_free(&ds);
    (void)args;
}

// Calls check with the arguments in their own types, one level per argument.
void call(const std::string &fmt, const std::vector<Arg> &args, size_t k, auto... a) {
    if constexpr (sizeof...(a) < 4) {
        if (k < args.size()) {
            const Arg &x = args[k];
            switch (x.kind) {
            case kInt: return call(fmt, args, k + 1, a..., x.i);
            case kDouble: return call(fmt, args, k + 1, a..., x.d);
            case kString: return call(fmt, args, k + 1, a..., x.s.c_str());
            }
        }
    }
    check(fmt, args, a...);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Ymalloc_init(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in{data, size};
    std::string fmt;
    std::vector<Arg> args;
    static const char kConv[] = "diuxXocsfegG%";  // no %E: the estimator does not know it
    static const char kFlags[] = "-0+ #";
    while (in.n > 0 && fmt.size() < 4000) {
        uint8_t op = in.byte();
        if (op < 0xC0 || args.size() >= 4) {
            // Literal text; a percent sign is always doubled.
            char c = static_cast<char>(op == 0 ? 'z' : op);
            if (c == '%') fmt += "%%";
            else fmt += c;
            continue;
        }
        std::string directive = "%";
        uint8_t fl = in.byte();
        for (int b = 0; b < 5; ++b)
            if (fl & (1 << b)) directive += kFlags[b];
        uint8_t wp = in.byte();
        if (wp & 1) directive += std::to_string(in.byte() % 300);
        if (wp & 2) directive += "." + std::to_string(in.byte() % 120);
        char conv = kConv[in.byte() % (sizeof kConv - 1)];
        if (conv == '%') {
            fmt += "%%";
            continue;
        }
        if (conv == 'c' || conv == 's') {
            // Flags that mean nothing for these conversions are left out.
            std::string clean = "%";
            for (char ch : directive.substr(1))
                if (ch == '-' || ch == '.' || (ch >= '0' && ch <= '9' && clean.size() > 1) ||
                    (ch >= '1' && ch <= '9'))
                    clean += ch;
            directive = clean;
        }
        directive += conv;
        fmt += directive;
        Arg a{};
        if (strchr("diuxXoc", conv)) {
            a.kind = kInt;
            a.i = static_cast<int>(in.word());
            if (conv == 'c') a.i = (a.i & 0x7f) | 1;
        } else if (conv == 's') {
            a.kind = kString;
            size_t len = in.byte();
            len = len * 8 > in.n ? in.n : len * 8;
            a.s.assign(reinterpret_cast<const char *>(in.p), len);
            a.s = a.s.substr(0, strnlen(a.s.c_str(), a.s.size()));
            in.p += len;
            in.n -= len;
        } else {
            a.kind = kDouble;
            uint64_t bits = static_cast<uint64_t>(in.word()) << 32 | in.word();
            memcpy(&a.d, &bits, sizeof a.d);
        }
        args.push_back(a);
    }
    call(fmt, args, 0);
    return 0;
}
