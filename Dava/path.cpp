// Path names: absolute forms with "~" expansion and a PATH search, "./" and
// "../" resolution, working-directory prefixes and upward file searches.
#include "Dava/path.h"

#include "Dava/file.h"
#include "Dava/okmalloc.h"
#include "Dava/string.h"
#include "Dava/system.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// One byte beyond YPATH_MAX so that a path of full length still has room for its NUL.
constexpr size_t PATH_SIZE = YPATH_MAX + 1;

// The working directory into buf, or "." when it cannot be read.
const char *working_dir(char *buf, size_t cap)
{
    // A failed read leaves "." in the buffer, so later joins yield relative forms such as
    // "./name".
    if (!Ygetwd(buf, static_cast<int>(cap))) snprintf(buf, cap, ".");
    return buf;
}

// Next token of s starting at *pos: skips separators, returns the token's
// view and advances *pos past the token and one separator after it.
std::string_view next_token(std::string_view s, size_t *pos, std::string_view seps)
{
    // Runs of separators are skipped, so empty fields never come back. For example, "a::b" with
    // ":" yields "a" (pos 2), then "b" (pos 4), then an empty view, which callers take as the end.
    size_t b = s.find_first_not_of(seps, *pos);
    if (b == std::string_view::npos) {
        *pos = s.size();
        return {};
    }
    size_t e = s.find_first_of(seps, b);
    if (e == std::string_view::npos) e = s.size();
    *pos = e < s.size() ? e + 1 : e;
    return s.substr(b, e - b);
}

// Last token of s split at seps, or an empty view.
std::string_view last_token(std::string_view s, std::string_view seps)
{
    // Trailing separators are ignored. For example, "/usr/bin/ls/" with "/" gives "ls".
    size_t e = s.find_last_not_of(seps);
    if (e == std::string_view::npos) return {};
    size_t b = s.find_last_of(seps, e);
    b = b == std::string_view::npos ? 0 : b + 1;
    return s.substr(b, e + 1 - b);
}

// Bounded formatting: the text is cut at the buffer's end; false when cut.
__attribute__((format(printf, 3, 4))) bool compose(char *buf, size_t cap, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    // vsnprintf returns the full length the text needs, so a value at or above cap means it was
    // cut; a negative value is an output error.
    int w = vsnprintf(buf, cap, format, ap);
    va_end(ap);
    return w >= 0 && static_cast<size_t>(w) < cap;
}

bool exists_as(const char *path, int want_file)
{
    // A nonzero want_file asks for a regular file; zero asks for a directory.
    return want_file ? YfileExists(path) : YdirectoryExists(path);
}

}  // namespace

extern "C" {

const char *Ypath_abs(const char *name, int want_file)
{
    // Every call overwrites this buffer, so a caller must copy the result before calling again.
    static char result[PATH_SIZE];
    char cwd[PATH_SIZE];
    working_dir(cwd, sizeof cwd);
    if (!name || !name[0]) {
        // No name: the working directory itself.
        snprintf(result, sizeof result, "%s", cwd);
        return result;
    }
    std::string_view nm(name);
    char cand[PATH_SIZE];
    if (name[0] == '/') {
        snprintf(cand, sizeof cand, "%s", name);
    } else if (name[0] == '.') {
        // A name like ".hidden" has neither "./" nor "../", so Ypath_rel simply joins it to cwd.
        char *rel = Ypath_rel(cwd, name);
        if (rel) {
            compose(cand, sizeof cand, "%s", rel);
            Ymalloc_free(rel);
        } else {
            // A climb past the root gives no result: keep the unresolved form.
            compose(cand, sizeof cand, "%s%c%s", cwd, '/', name);
        }
    } else if (name[0] == '~') {
        std::string_view user, rest;
        // "~/src x" expands to the login user's home plus "src"; the rest is cut at the first
        // space or newline.
        if (name[1] == '/') {
            rest = nm.substr(2);
            size_t e = rest.find_first_of(" \n");
            if (e != std::string_view::npos) rest = rest.substr(0, e);
        } else {
            size_t pos = 0;
            // "~bob/src" splits into the user "bob" and the rest "src", because '/' ends the user
            // token.
            user = next_token(nm, &pos, " ~/,\n");
            rest = next_token(nm, &pos, " ~\n");
        }
        char user_name[PATH_SIZE];
        snprintf(user_name, sizeof user_name, "%.*s", static_cast<int>(user.size()), user.data());
        const char *home = Ygethomedir(user_name[0] ? user_name : Ygetlogin());
        // An unknown user's name is used as the directory itself.
        if (!home) home = user_name;
        compose(cand, sizeof cand, "%s/%.*s", home, static_cast<int>(rest.size()), rest.data());
    } else {
        compose(cand, sizeof cand, "%s%c%s", cwd, '/', name);
    }
    if (exists_as(cand, want_file)) {
        snprintf(result, sizeof result, "%s", cand);
        return result;
    }
    // If the candidate is missing, only the last component is searched for along PATH, and it is
    // checked as a file whatever want_file says. For example, "bin/tool" is looked up as "tool".
    std::string_view base = last_token(nm, " /,\t\n");
    const char *path = Ygetenv("PATH");
    if (!base.empty() && path) {
        std::string_view pv(path);
        size_t pos = 0;
        for (;;) {
            std::string_view dir = next_token(pv, &pos, ":\t\n");
            if (dir.empty()) break;
            char try_path[PATH_SIZE];
            // A directory joined beyond the buffer size is skipped rather than tested in its cut
            // form.
            if (compose(try_path, sizeof try_path, "%.*s/%.*s", static_cast<int>(dir.size()), dir.data(),
                        static_cast<int>(base.size()), base.data()) &&
                YfileExists(try_path)) {
                snprintf(result, sizeof result, "%s", try_path);
                return result;
            }
        }
    }
    // Nothing was found, so the unchecked candidate is returned.
    snprintf(result, sizeof result, "%s", cand);
    return result;
}

// Each leading "../" drops one trailing component of directory. For example, "/a/b" with "../c"
// gives "/a/c", while "../../c" empties it and yields null. The caller frees the result with
// Ymalloc_free.
char *Ypath_rel(const char *directory, const char *name)
{
    if (!directory || !name) return nullptr;
    size_t len = strlen(directory);
    if (len > YPATH_MAX) return nullptr;
    if (strncmp(name, "./", 2) == 0) name += 2;
    int ups = 0;
    while (strncmp(name, "../", 3) == 0) {
        ++ups;
        name += 3;
    }
    std::string_view dir(directory, len);
    for (int i = 0; i < ups; ++i) {
        size_t slash = dir.rfind('/');
        if (slash == std::string_view::npos) return nullptr;
        dir = dir.substr(0, slash);
    }
    // An empty directory, or a climb to the root, gives no result.
    if (dir.empty()) return nullptr;
    size_t rest = strlen(name);
    char *out = static_cast<char *>(Ymalloc_malloc(static_cast<int>(dir.size() + 1 + rest + 1)));
    memcpy(out, dir.data(), dir.size());
    out[dir.size()] = '/';
    memcpy(out + dir.size() + 1, name, rest + 1);
    return out;
}

char *Ypath_fully_qualified(const char *name, char *buffer)
{
    if (!name) return nullptr;
    // An absolute name is returned as the same pointer, not copied.
    if (name[0] == '/') return const_cast<char *>(name);
    char cwd[PATH_SIZE];
    working_dir(cwd, sizeof cwd);
    if (buffer) {
        // The buffer is one of the library's 8192-byte path buffers.
        compose(buffer, PATH_SIZE, "%s/%s", cwd, name);
        return buffer;
    }
    size_t a = strlen(cwd), b = strlen(name);
    char *out = static_cast<char *>(Ymalloc_malloc(static_cast<int>(a + 1 + b + 1)));
    memcpy(out, cwd, a);
    out[a] = '/';
    memcpy(out + a + 1, name, b + 1);
    // Without a buffer the caller hands over name, which must be a Ymalloc block; it is freed here
    // and must not be used afterwards.
    Ymalloc_free(const_cast<char *>(name));
    return out;
}

char *Ypath_adjust_file_name(const char *name, int levels)
{
    if (!name) return nullptr;
    // An absolute or "~" name is cloned without any check that it exists.
    if (name[0] == '/' || name[0] == '~') return Ystrclone(name);
    char cwd[PATH_SIZE];
    working_dir(cwd, sizeof cwd);
    size_t nlen = strlen(name);
    char rel[PATH_SIZE];
    // The search tries cwd/name, then cwd/../name, up to levels steps up, and returns the first
    // that exists as a new block. A negative levels tries nothing and returns null.
    for (int i = 0; i <= levels; ++i) {
        // This length guard keeps the "../" prefix plus the name inside rel.
        if (static_cast<size_t>(i) * 3 + nlen > YPATH_MAX) return nullptr;
        size_t p = 0;
        for (int k = 0; k < i; ++k, p += 3) memcpy(rel + p, "../", 3);
        memcpy(rel + p, name, nlen + 1);
        char *cand = Ypath_rel(cwd, rel);
        // Once the climb passes the root, higher levels cannot resolve either, so the search
        // stops.
        if (!cand) return nullptr;
        if (Yfile_Z_exists(cand)) return cand;
        Ymalloc_free(cand);
    }
    return nullptr;
}

}  // extern "C"
