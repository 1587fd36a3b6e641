// Message output. Ymessage_print composes the prefix of a message (kind word,
// routine name, optional host name), counts errors and warnings, and delivers
// the text to the registered message functions, filtered by the message level,
// or straight to standard output / standard error when none is registered. A
// pending message can be queued to appear ahead of the next message. Memory
// manager messages are composed in a buffer of their own, because the
// out-of-memory report may interrupt the composition of another message.
// Ymessage_print3 lays a message out in lines that fit the terminal width.
#include "Dava/message.h"

#include <algorithm>

#include <errno.h>
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

#include "Dava/okmalloc.h"
#include "Dava/program.h"
#include "Dava/system.h"
#include "Dava/winsize.h"

namespace {

// Scratch buffers published as YlibmsgG and YmsgG. Ymessage_syserr overwrites YlibmsgG with its
// formatted text, and it is written so that callers may pass pointers into YlibmsgG as arguments.
char libmsg_buffer[YMSG_SCRATCH_SIZE];
char msg_buffer[YMSG_SCRATCH_SIZE];

// Holds one level value under YMSG_MODE_LEVEL_MASK plus the HOSTNAME and STDOUT bits.
// Ymessage_mode rebuilds the whole word on each call.
int mode_word = YMSG_MODE_NORMAL;
// Only ERROR and WARNING messages that name a routine and are not YMSG_URGENT raise these
// counters. The explicit count calls below also raise them.
int error_counter = 0;
int warning_counter = 0;
// host_name is set only by Ymessage_mode. host_suffix is a heap string of the form "#n" that
// Ymessage_hostnameSuffix replaces.
const char *host_name = nullptr;
char *host_suffix = nullptr;

// One message saved by Ymessage_queued. Only the pointers are kept, not the characters, so the
// text must stay valid until the next Ymessage_print.
struct Pending {
    int flags;
    const char *routine;
    const char *text;
};
Pending pending = {0, nullptr, nullptr};

// Doubly linked list of registered message functions. Ymessage_func inserts at the head, so the
// newest registration is called first.
YmsgFuncEntry *func_head = nullptr;

// Composition buffers (ordinary and memory-manager messages) and the buffer of
// formatted texts; text is null until the first use makes them ready.
Ydstring compose_ds;
// Used in place of compose_ds when a message carries YMSG_MEMORY.
Ydstring memory_ds;
// Ymessage_print2 formats into this buffer. Ymessage_print3 uses it for the prefix copy and then
// for the laid-out lines.
Ydstring format_ds;

// Layout settings of Ymessage_print3.
int left_margin = 2;
int right_margin = 1;
int hanging_indent = 8;
// -1 means the width has not been measured yet. Ymessage_print3 measures it once and keeps the
// result.
int window_width = -1;

// Marker in YmsgFuncEntry::close for an entry whose stream Ymessage_close closed.
const char kStreamClosed = 2;

// Lazy setup relies on the zero-initialised globals having a null text pointer.
Ydstring *ready(Ydstring *ds) {
    if (!ds->text) Ymessage_dstring_init(ds);
    return ds;
}

// The memory-manager message composes in its own buffer, so it cannot clobber a message that is
// half composed in compose_ds.
Ydstring *compose_buffer(int flags) { return ready((flags & YMSG_MEMORY) ? &memory_ds : &compose_ds); }

int level() { return mode_word & YMSG_MODE_LEVEL_MASK; }

// Moves the string to a heap block of capacity bytes, keeping its first keep
// characters; the old storage is released only after the copy. False when the
// allocation failed (the string is then unchanged).
bool move_storage(Ydstring *ds, long long capacity, int keep) {
    // Callers ask for n+1 or 2*(length+n) bytes. Anything above INT_MAX is refused as a failed
    // allocation.
    if (capacity > INT_MAX) return false;
    char *block = static_cast<char *>(Ymalloc_malloc(static_cast<int>(capacity)));
    if (!block) return false;
    // The terminator is not among the keep characters; every caller writes it again after the
    // move.
    if (keep > 0) memcpy(block, ds->text, static_cast<size_t>(keep));
    // space is the inline storage and is never freed; only earlier heap blocks are released.
    if (ds->text != ds->space) Ymalloc_free(ds->text);
    ds->text = block;
    ds->capacity = static_cast<int>(capacity);
    return true;
}

// Appends formatted text. The estimate sizes the room first; when the real
// text is longer the string grows to the measured length and the text is
// formatted again, so the result always fits its buffer.
char *dstring_vprint(Ydstring *ds, const char *format, va_list args) {
    // A null format appends nothing and returns null.
    if (!format) return nullptr;
    int old = ds->length;
    int estimate = Ymessage_format_length(args, format);
    Ymessage_dstring_setlength(ds, static_cast<int>(
        std::min<long long>(static_cast<long long>(old) + estimate + 1, INT_MAX - 1)));
    va_list first;
    va_copy(first, args);
    int n = vsnprintf(ds->text + old, static_cast<size_t>(ds->capacity - old), format, first);
    va_end(first);
    if (n < 0) {
        n = 0;
    } else if (n >= ds->capacity - old) {
        // vsnprintf reported n characters, so growing to length old+n leaves capacity at least
        // old+n+1. The second pass then writes the whole text from a fresh copy of args.
        if (static_cast<long long>(old) + n < INT_MAX - 1 && Ymessage_dstring_setlength(ds, old + n)) {
            va_list second;
            va_copy(second, args);
            vsnprintf(ds->text + old, static_cast<size_t>(ds->capacity - old), format, second);
            va_end(second);
        } else {
            // The first pass already wrote a truncated, terminated text of this many characters.
            n = ds->capacity - old - 1; // growth failed: keep what fitted
        }
    }
    ds->length = old + n;
    ds->text[ds->length] = '\0';
    return ds->text;
}

// Delivery rule for one entry, after the skip checks.
bool delivered(int kind, int flags, int type) {
    // Errors reach every entry that was not skipped. Warnings reach every entry except at the
    // silent level. Other kinds follow the table below. Example: at the normal level a NOTICE-type
    // entry gets a message only if the message has YMSG_NOTICE; at the quiet level it gets none.
    if (kind == YMSG_ERROR) return true;
    if (kind == YMSG_WARNING) return level() != YMSG_MODE_SILENT;
    int lv = level();
    if (lv == YMSG_MODE_VERBOSE) return true;
    // At the silent level only log-type entries still receive ordinary messages.
    if (lv == YMSG_MODE_SILENT) return type == YMSG_FUNC_LOG;
    bool standard = type == YMSG_FUNC_STANDARD || type == YMSG_FUNC_LOG || type == YMSG_FUNC_EXTRA;
    if (lv == YMSG_MODE_QUIET) return standard;
    return standard || (type == YMSG_FUNC_NOTICE && (flags & YMSG_NOTICE));
}

bool skipped(const YmsgFuncEntry *e, int flags) {
    // A memory message reaches only entries registered with YMSG_OPT_MEMORY.
    if ((flags & YMSG_MEMORY) && !e->memory) return true;
    if (e->close == kStreamClosed) return true; // its stream is gone
    // The skip bit for a type sits type-1 places above YMSG_SKIP_VERBOSE. The skip flags must
    // therefore be laid out in the same order as the type numbers from VERBOSE to EXTRA.
    if (e->type >= YMSG_FUNC_VERBOSE && e->type <= YMSG_FUNC_EXTRA)
        return (flags & (YMSG_SKIP_VERBOSE << (e->type - 1))) != 0;
    return false;
}

// Fixes the neighbour links, or the head when the entry is first, then frees the entry.
void unlink_entry(YmsgFuncEntry *e) {
    if (e->prev) e->prev->next = e->next;
    else func_head = e->next;
    if (e->next) e->next->prev = e->prev;
    Ymalloc_free(e);
}

// The same six characters that isspace accepts in the C locale.
bool is_layout_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Appends in pieces no longer than the blanks string; n of 0 or less appends nothing.
void append_blanks(Ydstring *ds, int n) {
    static const char blanks[] = "                                ";
    const int chunk = static_cast<int>(sizeof blanks - 1);
    for (; n > 0; n -= chunk) Ymessage_dstring_append(ds, blanks, n < chunk ? n : chunk);
}

// Appends one laid-out line: lead blanks, the characters, a newline.
void append_line(Ydstring *ds, int lead, const char *text, int n) {
    append_blanks(ds, lead);
    Ymessage_dstring_append(ds, text, n);
    Ymessage_dstring_append(ds, "\n", 1);
}

} // namespace

extern "C" {

// Exported pointers to the two scratch buffers.
char *YlibmsgG = libmsg_buffer;
char *YmsgG = msg_buffer;

// Pending is cleared before the recursive call, so the queued message is printed exactly once and
// ahead of this one.
char *Ymessage_print(int flags, const char *routine, const char *text) {
    if (pending.text) {
        Pending queued = pending;
        pending = {0, nullptr, nullptr};
        Ymessage_print(queued.flags, queued.routine, queued.text);
    }

    int kind = flags & YMSG_KIND_MASK;
    const char *word = "";
    FILE *stream = stdout;
    switch (kind) {
    case YMSG_ERROR:
        word = "ERROR";
        stream = stderr;
        // stdout is flushed before anything goes to stderr, so earlier plain output keeps its
        // order on a shared terminal.
        fflush(stdout);
        // A message without a routine is never counted and never gets the urgent word.
        if (routine) {
            if (flags & YMSG_URGENT) word = "ERROR_";
            else error_counter++;
        }
        break;
    case YMSG_WARNING:
        word = "WARNING";
        stream = stderr;
        fflush(stdout);
        if (routine) {
            if (flags & YMSG_URGENT) word = "URGENT";
            else warning_counter++;
        }
        break;
    // Debug messages are dropped outright and return null, even with YMSG_COMPOSE_ONLY.
    case YMSG_DEBUG:
        return nullptr;
    default:
        break;
    }

    Ydstring *ds = compose_buffer(flags);
    Ymessage_dstring_setlength(ds, 0);
    const char *lead = (flags & YMSG_NEWLINE) ? "\n" : "";
    char *composed;
    if (routine) {
        bool show_host = (mode_word & YMSG_MODE_HOSTNAME) && host_name;
        // Reserves room for the whole prefix and text in one growth. The extra 20 covers the lead
        // newline, the brackets, the colon, the "@" and the terminator. Resetting the length to 0
        // keeps the storage. Huge texts skip this step and grow while appending.
        size_t need = (text ? strlen(text) : 0) + strlen(word) + strlen(routine) + 20;
        if (show_host) need += strlen(host_name) + (host_suffix ? strlen(host_suffix) : 0);
        if (need < INT_MAX / 2) {
            Ymessage_dstring_setlength(ds, static_cast<int>(need));
            Ymessage_dstring_setlength(ds, 0);
        }
        // The layout is lead + word + "[routine@host#n]:" + text, for example "ERROR[open]:text".
        Ymessage_dstring_append(ds, lead, -1);
        Ymessage_dstring_append(ds, word, -1);
        Ymessage_dstring_append(ds, "[", 1);
        Ymessage_dstring_append(ds, routine, -1);
        if (show_host) {
            Ymessage_dstring_append(ds, "@", 1);
            Ymessage_dstring_append(ds, host_name, -1);
            if (host_suffix) Ymessage_dstring_append(ds, host_suffix, -1);
        }
        Ymessage_dstring_append(ds, "]:", 2);
        if (text) Ymessage_dstring_append(ds, text, -1);
        composed = ds->text;
    } else if (flags & YMSG_TAGGED) {
        Ymessage_dstring_append(ds, lead, -1);
        Ymessage_dstring_append(ds, word, -1);
        Ymessage_dstring_append(ds, ":", 1);
        if (text) Ymessage_dstring_append(ds, text, -1);
        composed = ds->text;
    } else {
        // An untagged message without a routine is delivered as the caller's pointer, which may be
        // null.
        composed = const_cast<char *>(text);
    }

    // The returned text lives in the compose buffer and is overwritten by the next message
    // composed in the same buffer. The counters have already been raised by this point.
    if (flags & YMSG_COMPOSE_ONLY) return composed;

    // STDOUT mode redirects even errors and warnings, but it matters only when no function is
    // registered.
    if (mode_word & YMSG_MODE_STDOUT) stream = stdout;

    if (func_head) {
        for (YmsgFuncEntry *e = func_head, *next; e; e = next) {
            // next is read before the call, so a function that deletes its own entry does not
            // break the walk.
            next = e->next; // the function may remove its own entry
            if (skipped(e, flags) || !delivered(kind, flags, e->type)) continue;
            e->func(composed, flags, e->client_data);
        }
    } else if (composed) {
        fputs(composed, stream);
        if (mode_word & YMSG_MODE_STDOUT) fflush(stream);
    }

    // YMSG_PLAIN_FLUSH flushes the registered streams and stdout after delivery.
    if (kind == YMSG_PLAIN_FLUSH) Ymessage_flush();
    return nullptr;
}

// A null format prints only the prefix, if there is one.
char *Ymessage_print2(int flags, const char *routine, const char *format, ...) {
    if (!format) return Ymessage_print(flags, routine, nullptr);
    Ydstring *ds = ready(&format_ds);
    Ymessage_dstring_setlength(ds, 0);
    va_list args;
    va_start(args, format);
    dstring_vprint(ds, format, args);
    va_end(args);
    return Ymessage_print(flags, routine, ds->text);
}

void Ymessage_syserr(int flags, const char *routine, const char *format, ...) {
    // errno is captured first, because the formatting and printing below may change it.
    int err = errno;
    // Format into a private buffer first: the arguments may point into YlibmsgG.
    char formatted[YMSG_SCRATCH_SIZE] = "";
    if (format) {
        va_list args;
        va_start(args, format);
        vsnprintf(formatted, sizeof formatted, format, args);
        va_end(args);
    }
    // The arguments are read before YlibmsgG is overwritten. Printing it through "%s" keeps any
    // '%' in the formatted text from being read as a conversion.
    memcpy(YlibmsgG, formatted, sizeof formatted);
    // The system error text is added only when errno was non-zero and YSYSERR_NO_SYSTEXT is
    // absent.
    if (err != 0 && !(flags & YSYSERR_NO_SYSTEXT))
        Ymessage_print2(YMSG_ERROR, routine, "%s:\n\t%s\n\n", YlibmsgG, strerror(err));
    else
        Ymessage_print2(YMSG_ERROR, routine, "%s\n\n", YlibmsgG);
    // errno is cleared afterwards, so a later call does not report a stale error.
    if (flags & YSYSERR_EXIT) Yprogram_exit(1);
    errno = 0;
}

// Replaces any message queued earlier without printing it.
void Ymessage_queued(int flags, const char *routine, const char *text) {
    pending = {flags, routine, text};
}

char *Ymessage_print3(int flags, const char *routine, const char *format, ...) {
    // Only the kind and delivery flags pass on to the final print. Layout and header flags are
    // dropped, and so are YMSG_NEWLINE and YMSG_COMPOSE_ONLY.
    const int K = flags & (YMSG_KIND_MASK | YMSG_MEMORY | YMSG_NOTICE | YMSG_TAGGED);
    if (!format) return Ymessage_print(K, routine, nullptr);

    // Per-call margin changes are undone at the end, so the settings of Ymessage_margin and
    // Ymessage_indent persist.
    const int saved_margin = left_margin, saved_indent = hanging_indent;
    if (flags & YMSG_NO_MARGIN) left_margin = 0;
    if (flags & YMSG_NO_INDENT) hanging_indent = 0;
    const int newline = flags & YMSG_NEWLINE;

    // The prefix: on a line of its own, or composed (and counted) to lead the text.
    Ydstring *fmt = ready(&format_ds);
    Ymessage_dstring_setlength(fmt, 0);
    bool has_prefix = false;
    // With YMSG_HEADER_LINE the prefix is printed, and counted, as its own message. The laid-out
    // text then starts at the left margin.
    if (routine && (flags & YMSG_HEADER_LINE)) {
        Ymessage_print(K | newline, routine, "\n");
    } else if (routine) {
        const char *prefix = Ymessage_print(K | newline | YMSG_COMPOSE_ONLY, routine, "");
        Ymessage_dstring_append(fmt, prefix, -1); // composing reuses the buffer it lives in
        has_prefix = true;
    }

    // The compose buffer then holds the prefix followed by the formatted text; this is the text
    // that gets laid out.
    Ydstring *text = compose_buffer(K);
    Ymessage_dstring_setlength(text, 0);
    Ymessage_dstring_append(text, fmt->text, fmt->length);
    va_list args;
    va_start(args, format);
    dstring_vprint(text, format, args);
    va_end(args);
    // fmt is emptied to receive the laid-out lines.
    Ymessage_dstring_setlength(fmt, 0);

    if (window_width < 0) {
        int columns = 80;
        // columns starts at 80, so that width stands when the query leaves it unchanged; a
        // non-positive answer also falls back to 80.
        Ywindow_getSize(STDERR_FILENO, nullptr, &columns);
        window_width = columns > 0 ? columns : 80;
    }

    const int M = left_margin, I = hanging_indent, R = right_margin;
    // A prefix already sits at the start of the text, so the first line gets no margin. Otherwise
    // it starts at M.
    const int offset = has_prefix ? 0 : M;
    int room = window_width - offset - R;
    const char *rest = text->text;
    int rest_len = text->length;
    int lead = offset;
    while (rest_len > (room > 1 ? room : 1)) {
        if (room < 1) room = 1;
        // Starting at index room lets whitespace just past the room count, so a line may use all
        // room characters. The search then walks back to the last whitespace.
        int p = room;
        while (p > 0 && !is_layout_space(rest[p])) p--;
        // Trailing whitespace before the break is trimmed from the line. Newlines are only
        // candidate breaks here; one inside a line stays in it.
        int end = p; // the line is rest[0..end)
        if (is_layout_space(rest[p]))
            while (end > 0 && is_layout_space(rest[end - 1])) end--;
        // end is 0 when no whitespace lies within the room, or only leading whitespace does.
        if (end == 0) {
            // No break within the room: keep the word whole on an overlong
            // line, up to the next whitespace; none left means the rest is the
            // last line.
            end = 0;
            while (end < rest_len && is_layout_space(rest[end])) end++;
            while (end < rest_len && !is_layout_space(rest[end])) end++;
            if (end >= rest_len) break;
        }
        append_line(fmt, lead, rest, end);
        // All whitespace after the break is skipped, so the next line starts at a word.
        int next = end;
        while (next < rest_len && is_layout_space(rest[next])) next++;
        rest += next;
        rest_len -= next;
        // Lines after the first get the hanging indent.
        lead = M + I;
        room = window_width - M - I - R;
    }
    append_line(fmt, lead, rest, rest_len);

    left_margin = saved_margin;
    hanging_indent = saved_indent;
    // The final print passes no routine, so the message is neither prefixed nor counted a second
    // time.
    return Ymessage_print(K, nullptr, fmt->text);
}

// A negative n only queries the value; the same holds for the right margin and the indent below.
int Ymessage_margin(int n) {
    if (n >= 0) left_margin = n;
    return left_margin;
}

int Ymessage_rmargin(int n) {
    if (n >= 0) right_margin = n;
    return right_margin;
}

int Ymessage_indent(int n) {
    if (n >= 0) hanging_indent = n;
    return hanging_indent;
}

// Entries are zeroed by calloc, so prev starts null. close 1 means Ymessage_close will fclose
// client_data as a FILE.
YmsgFuncEntry *Ymessage_func(YmsgFunc function, int type, void *client_data, int options) {
    if (!function) {
        Ymessage_print(YMSG_ERROR, "Ymessage_func", "Message function is NULL\n");
        return nullptr;
    }
    auto *e = static_cast<YmsgFuncEntry *>(Ymalloc_calloc(1, sizeof(YmsgFuncEntry)));
    if (!e) return nullptr;
    e->func = function;
    e->client_data = client_data;
    e->type = type;
    e->memory = (options & YMSG_OPT_MEMORY) ? 1 : 0;
    e->flush = (options & YMSG_OPT_FLUSH) ? 1 : 0;
    e->close = (options & YMSG_OPT_CLOSE) ? 1 : 0;
    e->next = func_head;
    if (func_head) func_head->prev = e;
    func_head = e;
    return e;
}

// Removes only the first entry found for the function, which is the newest one registered.
int Ymessage_func_delete(YmsgFunc function) {
    if (!function) {
        Ymessage_print(YMSG_ERROR, "Ymessage_func_delete", "Message function is NULL\n");
        return 0;
    }
    for (YmsgFuncEntry *e = func_head; e; e = e->next) {
        if (e->func == function) {
            unlink_entry(e);
            return 1;
        }
    }
    return 0;
}

// The entry is freed only if it is found in the list, so a pointer that is not on the list is left
// alone.
int Ymessage_func_objDelete(YmsgFuncEntry *entry) {
    if (!entry) {
        Ymessage_print(YMSG_ERROR, "Ymessage_func_objDelete", "Message object function is NULL\n");
        return 0;
    }
    for (YmsgFuncEntry *e = func_head; e; e = e->next) {
        if (e == entry) {
            unlink_entry(e);
            return 1;
        }
    }
    return 0;
}

// Removes every entry of the type and always returns 0; the clientData variant below works the
// same way.
int Ymessage_func_delete_type(int type) {
    for (YmsgFuncEntry *e = func_head, *next; e; e = next) {
        next = e->next;
        if (e->type == type) unlink_entry(e);
    }
    return 0;
}

int Ymessage_func_delete_clientData(void *client_data) {
    for (YmsgFuncEntry *e = func_head, *next; e; e = next) {
        next = e->next;
        if (e->client_data == client_data) unlink_entry(e);
    }
    return 0;
}

// Errors and warnings go to stderr, all other kinds to stdout.
int Ymessage_stdout_msg(const char *text, int flags, void *) {
    if (!text) return 0;
    int kind = flags & YMSG_KIND_MASK;
    fputs(text, (kind == YMSG_ERROR || kind == YMSG_WARNING) ? stderr : stdout);
    return 0;
}

int Ymessage_file_msg(const char *text, int, void *client_data) {
    if (text && client_data) fputs(text, static_cast<FILE *>(client_data));
    return 0;
}

int Ymessage_stream_msg(const char *text, int, void *client_data) {
    if (!text) return 0;
    // client_data carries a file descriptor as an integer, not a pointer. Only writes interrupted
    // by a signal are retried.
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(client_data));
    ssize_t r;
    do {
        r = write(fd, text, strlen(text));
    } while (r < 0 && errno == EINTR);
    return 0;
}

void Ymessage_mode(int f) {
    int lv = level();
    // The first level bit present wins, in the order verbose, normal, quiet, silent. Without any
    // level bit the current level is kept.
    if (f & YMSG_MODE_VERBOSE) lv = YMSG_MODE_VERBOSE;
    else if (f & YMSG_MODE_NORMAL) lv = YMSG_MODE_NORMAL;
    else if (f & YMSG_MODE_QUIET) lv = YMSG_MODE_QUIET;
    else if (f & YMSG_MODE_SILENT) lv = YMSG_MODE_SILENT;
    host_name = (f & YMSG_MODE_HOSTNAME) ? Yhostname() : nullptr;
    // The HOSTNAME and STDOUT bits are taken from f alone, so leaving them out clears them.
    mode_word = lv | (f & (YMSG_MODE_HOSTNAME | YMSG_MODE_STDOUT));
}

int Ymessage_get_mode(void) { return mode_word; }

char *Ymessage_hostnameSuffix(int n) {
    char text[16];
    snprintf(text, sizeof text, "#%d", n);
    char *suffix = static_cast<char *>(Ymalloc_malloc(static_cast<int>(strlen(text) + 1)));
    // The old suffix is freed only after the new one has been allocated; on failure it stays in
    // place.
    if (!suffix) return host_suffix;
    memcpy(suffix, text, strlen(text) + 1);
    Ymalloc_free(host_suffix);
    host_suffix = suffix;
    return host_suffix;
}

int Ymessage_get_errorcount(void) { return error_counter; }
int Ymessage_get_warncount(void) { return warning_counter; }
void Ymessage_error_count(void) { error_counter++; }
void Ymessage_warn_count(void) { warning_counter++; }
void Ymessage_error_reset(void) { error_counter = 0; }

// Only entries flagged for flushing whose stream is still open are flushed; client_data is taken
// as a FILE.
int Ymessage_flush(void) {
    for (YmsgFuncEntry *e = func_head; e; e = e->next)
        if (e->flush && e->close != kStreamClosed && e->client_data)
            fflush(static_cast<FILE *>(e->client_data));
    return fflush(stdout);
}

void Ymessage_close(void) {
    for (YmsgFuncEntry *e = func_head; e; e = e->next) {
        if (e->close == 1 && e->client_data) {
            fclose(static_cast<FILE *>(e->client_data));
            // The mark makes delivery and Ymessage_flush skip the entry and keeps a second
            // Ymessage_close from closing it again.
            e->close = kStreamClosed;
        }
    }
}

// Points the text at the inline space with no characters.
Ydstring *Ymessage_dstring_init(Ydstring *ds) {
    ds->text = ds->space;
    ds->length = 0;
    ds->capacity = YDSTRING_STATIC_SIZE;
    ds->space[0] = '\0';
    return ds;
}

char *Ymessage_dstring_setlength(Ydstring *ds, int n) {
    if (n < 0) n = 0;
    // Growth allocates exactly n+1 bytes and keeps the current characters; characters between the
    // old length and n are not set. Example: length 5 with setlength(100) gives capacity 101 and
    // text[100]='\0'. Returns null on failure, leaving the string unchanged.
    if (n >= ds->capacity && !move_storage(ds, static_cast<long long>(n) + 1, ds->length)) return nullptr;
    ds->length = n;
    ds->text[n] = '\0';
    return ds->text;
}

char *Ymessage_dstring_append(Ydstring *ds, const char *src, int n) {
    if (!src) n = 0;
    else if (n < 0) n = static_cast<int>(strnlen(src, INT_MAX / 2));
    if (ds->length + n >= ds->capacity) {
        // src may lie in the string's own storage: move_storage copies the
        // characters before releasing the old block, so such a src is found
        // again at the same offset in the new block.
        uintptr_t old = reinterpret_cast<uintptr_t>(ds->text), from = reinterpret_cast<uintptr_t>(src);
        bool inside = from >= old && from < old + static_cast<uintptr_t>(ds->length);
        // Growth doubles the needed length. Example: length 30 plus n 10 against capacity 32 moves
        // the string to 80 bytes.
        if (move_storage(ds, 2LL * (static_cast<long long>(ds->length) + n), ds->length)) {
            if (inside) src = ds->text + (from - old);
        } else {
            // If growth fails, the append is cut to what still fits in the current capacity.
            n = ds->capacity - 1 - ds->length; // keep what fits
        }
    }
    // memmove is used because src may overlap the string itself.
    if (n > 0) memmove(ds->text + ds->length, src, static_cast<size_t>(n));
    ds->length += n;
    ds->text[ds->length] = '\0';
    return ds->text;
}

// Appends to the current contents; it does not reset the string first.
char *Ymessage_dstring_print(Ydstring *ds, const char *format, ...) {
    if (!format) return nullptr;
    va_list args;
    va_start(args, format);
    char *text = dstring_vprint(ds, format, args);
    va_end(args);
    return text;
}

void Ymessage_dstring_free(Ydstring *ds) {
    if (ds->text && ds->text != ds->space) Ymalloc_free(ds->text);
    Ymessage_dstring_init(ds);
}

// Estimates an upper bound of the formatted length from a copy of args, so the caller's list stays
// unread. An undercount costs only a second formatting pass in dstring_vprint. Example: "%.3s"
// with "abcdef" counts 3 for the number and 3 for the characters, 6 in all.
int Ymessage_format_length(va_list args, const char *format) {
    if (!format) return 0;
    va_list ap;
    va_copy(ap, args);
    long long total = 0;
    const char *p = format;
    while (*p) {
        if (*p != '%') {
            total++;
            p++;
            continue;
        }
        p++;
        if (*p == '%') {
            total++;
            p++;
            continue;
        }
        bool precision_given = false;
        long precision = 0;
        if (*p == '-' || *p == '.') {
            precision_given = *p == '.';
            p++;
        }
        char *end;
        long number = strtol(p, &end, 10);
        if (number > 0) total += number;
        if (precision_given) precision = number;
        p = end;
        // Step over flags, width, precision and length modifiers up to the
        // conversion character; the argument is consumed by its real type so
        // that the following conversions see the right arguments.
        int longs = 0;
        bool long_double = false, wide_size = false;
        for (; *p; p++) {
            char c = *p;
            if (c == '.') {
                precision_given = true;
                precision = strtol(p + 1, &end, 10);
                // p is set to end-1 because the loop's p++ then lands just after the digits.
                p = end - 1;
            } else if (c == '*') {
                int v = va_arg(ap, int);
                // A '*' right after '.' supplies the precision; otherwise its value counts as
                // width.
                if (precision_given && p[-1] == '.') precision = v;
                else if (v > 0) total += v;
            } else if (c == 'l') {
                longs++;
            } else if (c == 'L' || c == 'q') {
                long_double = c == 'L';
                longs = 2;
            } else if (c == 'j' || c == 'z' || c == 't') {
                wide_size = true;
            } else if (strchr("FGefgEaA", c)) {
                if (long_double) (void)va_arg(ap, long double);
                else (void)va_arg(ap, double);
                // Each floating conversion is reckoned at 35 characters.
                total += 35;
                break;
            } else if (strchr("Xdiouxc", c)) {
                // j, z and t sizes are read as long long, the same as ll and q.
                if (wide_size || longs >= 2) (void)va_arg(ap, long long);
                else if (longs == 1) (void)va_arg(ap, long);
                else (void)va_arg(ap, int);
                total += c == 'c' ? 1 : 10;
                break;
            } else if (c == 's') {
                if (longs) {
                    const wchar_t *ws = va_arg(ap, const wchar_t *);
                    // Wide strings are reckoned at MB_LEN_MAX bytes per character.
                    if (ws) total += static_cast<long long>(wcslen(ws)) * MB_LEN_MAX;
                } else {
                    const char *s = va_arg(ap, const char *);
                    if (s)
                        total += static_cast<long long>(
                            precision_given && precision >= 0 ? strnlen(s, static_cast<size_t>(precision))
                                                              : strlen(s));
                }
                break;
            } else if (c == 'p') {
                (void)va_arg(ap, void *);
                total += 2 + 2 * static_cast<long long>(sizeof(void *));
                break;
            } else if (c == 'n') {
                (void)va_arg(ap, void *);
                break;
            } else if (c == 'm') {
                // %m consumes no argument; it counts the text for the current errno.
                total += static_cast<long long>(strlen(strerror(errno)));
                break;
            }
        }
        if (*p) p++; // pass the conversion character
    }
    va_end(ap);
    // The estimate is capped at INT_MAX/2.
    return static_cast<int>(total > INT_MAX / 2 ? INT_MAX / 2 : total);
}

} // extern "C"
