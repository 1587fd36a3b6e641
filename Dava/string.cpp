// String utilities. Every function gives a defined answer for null and empty
// arguments; characters are classified and converted with the C library's
// functions for the current locale.
#include "Dava/string.h"

#include <ctype.h>
#include <string.h>

#include "Dava/okmalloc.h"

namespace {

// Tokeniser state shared by Ystrtok and Ystrparser2.
char *token_cursor = nullptr;
// Ystrtok keeps the start of the token it last returned here. token_cursor is where its next call
// resumes, so a Ystrparser2 call restarts any tokenising already in progress.
char *last_token = nullptr;
// Each Ystrparser2 call that passes no vector of its own refills this array, overwriting the
// pointers handed out by the previous such call.
char *token_vector[YSTR_TOKEN_VECTOR_SIZE];

// The character goes through unsigned char because tolower and toupper need a non-negative value,
// and comes back as signed char so results compare like plain chars.
inline int lower(char c) { return static_cast<signed char>(tolower(static_cast<unsigned char>(c))); }
inline int upper(char c) { return static_cast<signed char>(toupper(static_cast<unsigned char>(c))); }

// The terminator is excluded because strchr would find '\0' in any set, which would let the
// scanning loops step past the end of the string.
bool in_set(char c, const char *set) { return c != '\0' && strchr(set, c) != nullptr; }

// When s starts with c, the last character is cut in place and the text after c is returned; for
// example "\"ab\"" gives "ab".
char *remove_leading(char *s, char c) {
    if (!s || s[0] != c) return s;
    s[strlen(s) - 1] = '\0';
    return s + 1;
}

} // namespace

extern "C" {

// Both a null and an empty string give null rather than an empty copy.
char *Ystrclone(const char *s) {
    if (!s || !*s) return nullptr;
    size_t n = strlen(s);
    char *copy = static_cast<char *>(Ymalloc_malloc(static_cast<int>(n + 1)));
    if (copy) memcpy(copy, s, n + 1);
    return copy;
}

// A non-null s starts a new scan, as with strtok. A null seps counts as empty, so the whole rest
// of the string becomes one token.
char *Ystrtok(char *s, const char *seps) {
    if (s) token_cursor = s;
    if (!token_cursor) return nullptr;
    if (!seps) seps = "";
    while (in_set(*token_cursor, seps)) token_cursor++;
    if (!*token_cursor) return nullptr;
    last_token = token_cursor;
    while (*token_cursor && !in_set(*token_cursor, seps)) token_cursor++;
    // The separator ending the token becomes '\0' and the cursor moves past it. At the end of the
    // string the cursor stays on the terminator, so the next call returns null.
    if (*token_cursor) *token_cursor++ = '\0';
    return last_token;
}

char **Ystrparser2(char *s, const char *seps, char **vector, int *count) {
    // The process-wide vector holds YSTR_TOKEN_VECTOR_SIZE - 1 tokens and the
    // null entry; further tokens are dropped. A caller's array must have room.
    bool own = vector == nullptr;
    if (own) vector = token_vector;
    int n = 0;
    char *tok = s ? Ystrtok(s, seps) : nullptr;
    while (tok) {
        // The limit applies only to the shared vector, keeping one slot free for the closing null.
        if (own && n == YSTR_TOKEN_VECTOR_SIZE - 1) break;
        vector[n++] = tok;
        tok = Ystrtok(nullptr, seps);
    }
    // The vector is closed even when no token was found, giving an empty list with a count of 0.
    vector[n] = nullptr;
    if (count) *count = n;
    return vector;
}

char *Ystr_remove_dquotes(char *s) { return remove_leading(s, '"'); }
char *Ystr_remove_squotes(char *s) { return remove_leading(s, '\''); }
char *Ystr_remove_char(char *s, int c) { return remove_leading(s, static_cast<char>(c)); }

// Only spaces and tabs are skipped here, unlike the wider default set of the trim functions.
char *Yremove_lblanks(const char *s) {
    if (!s) return nullptr;
    while (*s == ' ' || *s == '\t') s++;
    return const_cast<char *>(s);
}

char *Ystrucpy(char *dst, const char *src) {
    if (!src || !dst) return nullptr;
    char *d = dst;
    while ((*d++ = static_cast<char>(upper(*src)))) src++;
    return dst;
}

char *Ystrlcpy(char *dst, const char *src) {
    if (!src || !dst) return nullptr;
    char *d = dst;
    while ((*d++ = static_cast<char>(lower(*src)))) src++;
    return dst;
}

char *Ystrupr(char *s) {
    if (s)
        for (char *p = s; *p; p++) *p = static_cast<char>(upper(*p));
    return s;
}

char *Ystrlwr(char *s) {
    if (s)
        for (char *p = s; *p; p++) *p = static_cast<char>(lower(*p));
    return s;
}

int Ystrnicmp(const char *a, const char *b, int n) {
    // Equal pointers, both null included, compare equal; otherwise a null string orders before any
    // string.
    if (a == b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    for (int i = 0; i < n; i++) {
        if (!a[i] || !b[i])
            return static_cast<signed char>(a[i]) - static_cast<signed char>(b[i]);
        int d = lower(a[i]) - lower(b[i]);
        if (d) return d;
    }
    return 0;
}

int Ystricmp(const char *a, const char *b) {
    if (a == b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    for (;; a++, b++) {
        if (!*a || !*b) return static_cast<signed char>(*a) - static_cast<signed char>(*b);
        int d = lower(*a) - lower(*b);
        if (d) return d;
    }
}

char *Ystrndup(const char *s, int n) {
    // The copy always takes n + 1 bytes, whatever the length of s; "hello" with n = 3 gives "hel",
    // and a null s gives "".
    if (n < 0) n = 0;
    size_t len = s ? strnlen(s, static_cast<size_t>(n)) : 0;
    char *copy = static_cast<char *>(Ymalloc_malloc(n + 1));
    if (!copy) return nullptr;
    if (len) memcpy(copy, s, len);
    copy[len] = '\0';
    return copy;
}

char *Ystrsub(const char *s, const char *sub) {
    if (!s || !*s || !sub || !*sub) return nullptr;
    return const_cast<char *>(strstr(s, sub));
}

char *Ystrlsub(const char *s, const char *sub) {
    char *last = nullptr;
    // Each search restarts one character after the last hit, so overlapping matches count: "aaa"
    // with "aa" returns s + 1.
    for (char *hit = Ystrsub(s, sub); hit; hit = Ystrsub(hit + 1, sub)) last = hit;
    return last;
}

char *Ystrisub(const char *s, const char *sub) {
    if (!s || !*s || !sub || !*sub) return nullptr;
    int n = static_cast<int>(strlen(sub));
    for (; *s; s++)
        if (Ystrnicmp(s, sub, n) == 0) return const_cast<char *>(s);
    return nullptr;
}

char *Ystrltrim(char *s, const char *set) {
    if (!s || !*s) return s;
    if (!set) set = YSTR_WHITESPACE;
    int skip = Ystrspn(s, set);
    // memmove is needed because the source and the destination overlap.
    if (skip) memmove(s, s + skip, strlen(s + skip) + 1);
    return s;
}

char *Ystrrtrim(char *s, const char *set) {
    if (!s || !*s) return s;
    if (!set) set = YSTR_WHITESPACE;
    size_t n = strlen(s);
    while (n > 0 && in_set(s[n - 1], set)) n--;
    s[n] = '\0';
    return s;
}

// The left side is trimmed first. A string made only of set characters is emptied by that step,
// and the right trim then leaves it unchanged.
char *Ystrtrim(char *s, const char *set) { return Ystrrtrim(Ystrltrim(s, set), set); }

char *Ystrjoin(const char *const *vector, const char *sep) {
    if (!vector) return nullptr;
    if (!sep) sep = " ";
    size_t seplen = strlen(sep), total = 0;
    // This sizing pass must follow the same rules as the copying pass below, since the buffer is
    // exactly total + 1 long; {"a","b"} with "," needs 3 + 1 bytes.
    for (const char *const *p = vector; *p; p++) {
        if (!**p) continue;
        total += strlen(*p);
        if (seplen && p[1]) total += seplen;
    }
    char *out = static_cast<char *>(Ymalloc_malloc(static_cast<int>(total + 1)));
    if (!out) return nullptr;
    char *d = out;
    for (const char *const *p = vector; *p; p++) {
        if (!**p) continue;
        size_t n = strlen(*p);
        memcpy(d, *p, n);
        d += n;
        if (seplen && p[1]) {
            memcpy(d, sep, seplen);
            d += seplen;
        }
    }
    *d = '\0';
    return out;
}

int Ystr_isa_integer(const char *s) {
    if (!s || !*s) return 0;
    for (; *s; s++)
        if (!isdigit(static_cast<unsigned char>(*s))) return 0;
    return 1;
}

int Ystr_isa_dquoted_string(const char *s) {
    if (!s || !*s) return 0;
    return s[0] == '"' && s[strlen(s) - 1] == '"';
}

char *Ystrpbrk(const char *s, const char *set) {
    if (!s || !*s || !set || !*set) return nullptr;
    return const_cast<char *>(strpbrk(s, set));
}

int Ystrspn(const char *s, const char *set) {
    if (!s || !*s || !set || !*set) return 0;
    return static_cast<int>(strspn(s, set));
}

int Ystrcspn(const char *s, const char *set) {
    if (!s || !*s || !set || !*set) return 0;
    return static_cast<int>(strcspn(s, set));
}

char *Ystr_basename(const char *path) {
    // The result points into path, just after the last '/'; "a/b/" gives "" and a path without '/'
    // is returned whole.
    const char *slash = strrchr(path, '/');
    return const_cast<char *>(slash ? slash + 1 : path);
}

} // extern "C"
