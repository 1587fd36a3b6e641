// Fuzz target: the string utilities against small models written from their
// documented behaviour: trimming, case conversion and case-insensitive
// comparison, substring searches, tokenising and splitting, quote removal,
// joining, the character-class tests and the standard-function twins with
// their answers for empty arguments.
#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "Dava/okmalloc.h"
#include "Dava/string.h"

namespace {

// Default set for the model when a trim function is given a null set: the six characters that
// isspace accepts in the C locale.
const char kWhite[] = " \t\n\r\v\f";

// Strips set characters from the front when left is true and from the back when right is true. The
// e > b guard keeps the right pass from crossing the left one, so "xx" with set "x" gives "".
// strchr also matches the terminator for '\0', so this model relies on s having been cut at its
// first NUL.
std::string trim_model(const std::string &s, const char *set, bool left, bool right) {
    size_t b = 0, e = s.size();
    if (left)
        while (b < e && strchr(set, s[b])) ++b;
    if (right)
        while (e > b && strchr(set, s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Reduces a comparison result to -1, 0 or 1, so results that only promise a sign can be compared.
int sign(int v) { return (v > 0) - (v < 0); }

// Case-insensitive comparison of up to n characters. A NUL on either side returns the raw signed
// difference, so a string that ends first sorts lower: "ab" against "AbC" stops at index 2 with 0
// - 'C' = -67. Because the bytes are signed chars, bytes above 0x7F count as negative.
int icmp_model(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        signed char ca = static_cast<signed char>(tolower(static_cast<unsigned char>(a[i])));
        signed char cb = static_cast<signed char>(tolower(static_cast<unsigned char>(b[i])));
        if (a[i] == '\0' || b[i] == '\0') return static_cast<signed char>(a[i]) - static_cast<signed char>(b[i]);
        if (ca != cb) return ca - cb;
    }
    return 0;
}

// Finds the first position where sub matches case-insensitively. An empty sub would match at s
// itself, so callers filter that case out first.
const char *isub_model(const char *s, const char *sub) {
    size_t n = strlen(sub);
    for (const char *p = s; *p; ++p)
        if (strncasecmp(p, sub, n) == 0) return p;
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Ymalloc_init(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Input: set, a separator byte 0x01, then the subject string; each is cut
    // at its first NUL.
    std::string all(reinterpret_cast<const char *>(data), size);
    // Without a 0x01 byte the set is empty and the whole input is the subject.
    size_t cut = all.find('\x01');
    std::string set = cut == std::string::npos ? std::string() : all.substr(0, cut);
    std::string s = cut == std::string::npos ? all : all.substr(cut + 1);
    // Cutting at the first NUL makes size() and the C string agree, which every strchr and strstr
    // check below depends on.
    set = set.substr(0, strnlen(set.c_str(), set.size()));
    s = s.substr(0, strnlen(s.c_str(), s.size()));

    // Trimming, with a given set and with the whitespace default.
    for (int mode = 0; mode < 3; ++mode)
        for (int dflt = 0; dflt < 2; ++dflt) {
            // A fresh copy each round, because the trim functions change their buffer in place.
            std::string buf = s;
            const char *st = dflt ? nullptr : set.c_str();
            // Mode 0 trims the left, mode 1 the right and mode 2 both. The check below needs the
            // trimmed text at the start of buf, with the buffer's own address returned.
            char *r = mode == 0 ? Ystrltrim(buf.data(), st) : mode == 1 ? Ystrrtrim(buf.data(), st)
                                                                        : Ystrtrim(buf.data(), st);
            std::string want = trim_model(s, dflt ? kWhite : set.c_str(), mode != 1, mode != 0);
            if (r != buf.data() || want != buf.c_str()) abort();
        }

    // Clone and bounded duplicate.
    char *c = Ystrclone(s.c_str());
    // Cloning an empty string must give null; anything else must give an equal copy.
    if (s.empty() ? c != nullptr : (!c || s != c)) abort();
    Ymalloc_free(c);
    // A length of 0 to 63 taken from the input, shared by Ystrndup and Ystrnicmp; substr clips it
    // when it is longer than s.
    int n = set.size() % 64;
    char *d = Ystrndup(s.c_str(), n);
    if (!d || s.substr(0, n) != d) abort();
    Ymalloc_free(d);

    // Case conversion and comparison.
    std::string up(s.size() + 1, '\0'), low(s.size() + 1, '\0');
    if (Ystrucpy(up.data(), s.c_str()) != up.data() || Ystrlcpy(low.data(), s.c_str()) != low.data()) abort();
    for (size_t i = 0; i < s.size(); ++i)
        if (static_cast<unsigned char>(up[i]) != toupper(static_cast<unsigned char>(s[i])) ||
            static_cast<unsigned char>(low[i]) != tolower(static_cast<unsigned char>(s[i])))
            abort();
    std::string inplace = s;
    Ystrupr(inplace.data());
    if (inplace != up.c_str()) abort();
    Ystrlwr(inplace.data());
    if (inplace != low.c_str()) abort();
    if (Ystricmp(s.c_str(), up.c_str()) != 0 || Ystricmp(low.c_str(), up.c_str()) != 0) abort();
    // SIZE_MAX makes the model stop only at a NUL or a difference, matching an unbounded
    // comparison.
    if (sign(Ystricmp(s.c_str(), set.c_str())) != sign(icmp_model(s.c_str(), set.c_str(), SIZE_MAX))) abort();
    if (sign(Ystricmp(s.c_str(), set.c_str())) != -sign(Ystricmp(set.c_str(), s.c_str()))) abort();
    if (Ystrnicmp(s.c_str(), set.c_str(), n) != icmp_model(s.c_str(), set.c_str(), static_cast<size_t>(n))) abort();
    // Null equals null and sorts below any string, with exact values -1 and 1.
    if (Ystricmp(nullptr, nullptr) != 0 || Ystricmp(nullptr, "a") != -1 || Ystricmp("a", nullptr) != 1) abort();

    // Searches.
    const char *sub = set.c_str();
    const char *f = Ystrsub(s.c_str(), sub);
    // An empty subject or pattern must give null, unlike strstr, which returns the haystack for an
    // empty needle.
    const char *want = (s.empty() || set.empty()) ? nullptr : strstr(s.c_str(), sub);
    if (f != want) abort();
    const char *l = Ystrlsub(s.c_str(), sub);
    const char *last = nullptr;
    // Restarts at p + 1, so overlapping matches count: "aaa" with "aa" gives its last match at
    // index 1.
    for (const char *p = want; p; p = strstr(p + 1, sub)) last = p;
    if (l != last) abort();
    const char *fi = Ystrisub(s.c_str(), sub);
    if (fi != ((s.empty() || set.empty()) ? nullptr : isub_model(s.c_str(), sub))) abort();

    // The standard twins.
    bool none = s.empty() || set.empty();
    if (Ystrpbrk(s.c_str(), sub) != (none ? nullptr : strpbrk(s.c_str(), sub))) abort();
    if (Ystrspn(s.c_str(), sub) != (none ? 0 : static_cast<int>(strspn(s.c_str(), sub)))) abort();
    if (Ystrcspn(s.c_str(), sub) != (none ? 0 : static_cast<int>(strcspn(s.c_str(), sub)))) abort();
    const char *slash = strrchr(s.c_str(), '/');
    if (Ystr_basename(s.c_str()) != (slash ? slash + 1 : s.c_str())) abort();
    // Only spaces and tabs count as leading blanks here, not the full whitespace set.
    if (Yremove_lblanks(s.c_str()) != s.c_str() + strspn(s.c_str(), " \t")) abort();

    // Tests.
    bool digits = !s.empty();
    for (char ch : s) digits = digits && isdigit(static_cast<unsigned char>(ch));
    if (Ystr_isa_integer(s.c_str()) != (digits ? 1 : 0)) abort();
    // A lone '"' counts as quoted, since its front and back are the same byte.
    bool dq = !s.empty() && s.front() == '"' && s.back() == '"';
    if (Ystr_isa_dquoted_string(s.c_str()) != (dq ? 1 : 0)) abort();

    // Quote removal.
    {
        std::string b = s;
        char *r = Ystr_remove_dquotes(b.data());
        if (s.empty() || s[0] != '"') {
            if (r != b.data() || s != b.c_str()) abort();
        } else if (r != b.data() + 1 || s.substr(1, s.size() - 2 + (s.size() == 1)) != r) {
            abort();
        }
    }

    // Tokenising and splitting agree with each other and with a model.
    if (!set.empty()) {
        std::vector<std::string> model;
        size_t i = 0;
        // Skips separators, takes the run of non-separators that follows and keeps only non-empty
        // runs: ",a,,b," with "," gives "a" and "b".
        while (i < s.size()) {
            while (i < s.size() && strchr(sub, s[i])) ++i;
            size_t b = i;
            while (i < s.size() && !strchr(sub, s[i])) ++i;
            if (i > b) model.push_back(s.substr(b, i - b));
        }
        std::string b1 = s;
        std::vector<std::string> toks;
        // A null first argument continues the previous string, as with strtok.
        for (char *t = Ystrtok(b1.data(), sub); t; t = Ystrtok(nullptr, sub)) toks.push_back(t);
        if (toks != model) abort();
        if (model.size() < 1000) {
            std::string b2 = s;
            // One slot more than the token count, for the terminating null that is checked below.
            std::vector<char *> vec(model.size() + 1);
            // Starts at -1 so that a split which never sets the count fails the check.
            int count = -1;
            char **v = Ystrparser2(b2.data(), sub, vec.data(), &count);
            if (v != vec.data() || count != static_cast<int>(model.size()) || v[count] != nullptr) abort();
            for (int k = 0; k < count; ++k)
                if (model[k] != v[k]) abort();
            // Joining the tokens with the first separator.
            std::string sep(1, set[0]);
            char *j = Ystrjoin(v, sep.c_str());
            std::string jm;
            for (int k = 0; k < count; ++k) jm += (k ? sep : "") + model[k];
            // The joined text is checked only when there are tokens; with none, whatever comes
            // back is still freed.
            if (count > 0 && (!j || jm != j)) abort();
            Ymalloc_free(j);
        }
    }
    return 0;
}
