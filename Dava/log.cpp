// Program log: an append-only text file named after the program. Every record
// (start, each message, exit) is written by its own open-append-flush-close
// cycle, so the file is complete up to the last record even when the program
// dies. Also decides in which directory a log belongs and builds the intro text.
#include "Dava/log.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "Dava/file.h"
#include "Dava/message.h"
#include "Dava/system.h"
#include "Dava/time.h"

namespace {

// Working directories and the siting directory are read into buffers this big.
constexpr int kDirSize = 8192;

// Log option bits. kBusy is set while a record is written, so that a message
// produced meanwhile (a failure report of the open, say) is not logged again.
constexpr int kBusy = 1;
constexpr int kCutOptions = YLOG_CUT_MORDO | YLOG_CUT_KIBBE | YLOG_CUT_WISTMORAL;

// Product version written into the start record.
constexpr char kProductVersion[] = "v2.0.0dor41e.2";

constexpr int kSeparatorWidth = 52;

char log_name[YLOG_NAME_MAX + 1];
char log_path[YLOG_PATH_MAX + 1];
int log_options;

const char *or_empty(const char *s) { return s != nullptr ? s : ""; }

// Copies at most cap - 1 characters of src into dst and terminates it.
void copy_cut(char *dst, size_t cap, const char *src)
{
    const size_t n = strnlen(src, cap - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// The working directory, or "unknown path" when it cannot be read.
const char *working_dir(char *buffer, int size)
{
    return Ygetwd(buffer, size) != nullptr ? buffer : "unknown path";
}

// Writes "time %10ld <ctime text>:<text>\n".
void write_timed(FILE *fp, const char *text)
{
    time_t now = 0;
    const char *when = YcurTime(&now);
    fprintf(fp, "time %10ld %s:%s\n", static_cast<long>(now), or_empty(when), or_empty(text));
}

// The message function registered by Ylog_start: every message text it
// receives becomes one untimed record.
int log_message(const char *text, int /*flags*/, void * /*client_data*/)
{
    if (text != nullptr)
        Ylog_msg(text, 0);
    return 0;
}

// Does the path component starting at comp match word, either as "word/..."
// or as the final component "word"?
bool component_is(const char *comp, const char *word)
{
    const size_t n = strlen(word);
    return strncmp(comp, word, n) == 0 && (comp[n] == '/' || comp[n] == '\0');
}

} // namespace

extern "C" void Ylog_start(const char *name, const char *text, int flags, int argc, char **argv)
{
    if (log_options & kBusy)
        return;
    log_options |= kBusy;

    copy_cut(log_name, sizeof log_name, or_empty(name));

    char dir[kDirSize];
    bool have_dir = false;
    if (flags & YLOG_IN_HOME) {
        const char *login = Ygetlogin();
        const char *home = login != nullptr ? Ygethomedir(login) : nullptr;
        if (home != nullptr) {
            snprintf(dir, sizeof dir, "%s/.corvane", home);
            have_dir = true;
        }
    }
    if (!have_dir && Ylog_adjust_full_path(dir) == nullptr && Ygetwd(dir, sizeof dir) == nullptr)
        copy_cut(dir, sizeof dir, ".");

    char path[kDirSize + YLOG_NAME_MAX + 8];
    snprintf(path, sizeof path, "%s/%s.log", dir, log_name);
    copy_cut(log_path, sizeof log_path, path);

    FILE *fp = Yfile_open(log_path, "a", YFILE_ABORT);
    if (fp != nullptr) {
        if (flags & YLOG_SEPARATOR) {
            for (int i = 0; i < kSeparatorWidth; ++i)
                fputc('#', fp);
            fputc('\n', fp);
        }
        write_timed(fp, text);
        fputs("@ ", fp);
        for (int i = 0; argv != nullptr && i < argc; ++i) {
            if (argv[i] == nullptr)
                break;
            fputs(argv[i], fp);
            fputc(' ', fp);
        }
        fputc('\n', fp);
        char cwd[kDirSize];
        fprintf(fp, "@ %s HOST %s PID %d PVERSION %s\n", working_dir(cwd, sizeof cwd),
                or_empty(Yhostname()), Ygetpid(), kProductVersion);
        fflush(fp);
        fclose(fp);
    }

    Ymessage_func(log_message, YMSG_FUNC_LOG, nullptr, 0);
    log_options &= ~kBusy;
}

extern "C" void Ylog_msg(const char *text, int timed)
{
    if ((log_options & kBusy) || log_name[0] == '\0')
        return;
    log_options |= kBusy;
    FILE *fp = Yfile_open(log_path, "a", YFILE_ABORT);
    if (fp != nullptr) {
        if (timed)
            write_timed(fp, text);
        else
            fputs(or_empty(text), fp);
        fflush(fp);
        fclose(fp);
    }
    log_options &= ~kBusy;
}

extern "C" void Ylog_exit(const char *name, int errors, int warnings)
{
    char cwd[kDirSize];
    char text[kDirSize + 512];
    snprintf(text, sizeof text, "%s exits %d errors %d warnings\n@ %s HOST %s PID %d\n",
             name != nullptr ? name : "(null)", errors, warnings, working_dir(cwd, sizeof cwd),
             or_empty(Yhostname()), Ygetpid());
    Ylog_msg(text, 1);
}

extern "C" void Ylog_end(void)
{
    log_name[0] = '\0';
    log_path[0] = '\0';
}

extern "C" char *Ylog_pathname(void) { return log_path; }

extern "C" char *Ylog_new_pathname(const char *path)
{
    if (path != nullptr) {
        copy_cut(log_path, sizeof log_path, path);
        return log_path;
    }
    char dir[kDirSize];
    char full[kDirSize + YLOG_NAME_MAX + 8];
    if (Ylog_adjust_full_path(dir) != nullptr)
        snprintf(full, sizeof full, "%s/%s.log", dir, log_name);
    else
        snprintf(full, sizeof full, "%s.log", log_name);
    copy_cut(log_path, sizeof log_path, full);
    return log_path;
}

extern "C" char *Ylog_adjust_full_path(char *buffer)
{
    if (buffer == nullptr)
        return nullptr;
    if (Ygetwd(buffer, kDirSize) == nullptr) {
        Ymessage_syserr(YSYSERR_EXIT, "Ylog_adjust_full_path", "can't get current working directory.");
        return nullptr;
    }

    const char *suite = strstr(buffer, "corvaned");
    char *s = suite != nullptr ? buffer + (suite - buffer) : buffer;

    // A directory named vantreel, or one inside the suite's own tree, keeps
    // the log right where the program runs.
    const char *last_slash = strrchr(s, '/');
    if (last_slash != nullptr && strcmp(last_slash + 1, "vantreel") == 0)
        return buffer;
    if (last_slash == nullptr && suite != nullptr)
        return buffer;

    // Otherwise the log goes above the first mordo, kibbe or wistmoral
    // component whose siting option is set.
    struct Siting {
        const char *word;
        int option;
    };
    static constexpr Siting kSitings[] = {
        {"mordo", YLOG_CUT_MORDO},
        {"kibbe", YLOG_CUT_KIBBE},
        {"wistmoral", YLOG_CUT_WISTMORAL},
    };
    for (char *p = s; *p != '\0'; ++p) {
        if (*p != '/')
            continue;
        const char *comp = p + 1;
        for (const Siting &site : kSitings) {
            if ((log_options & site.option) && component_is(comp, site.word)) {
                *p = '\0';
                return buffer;
            }
        }
    }
    return nullptr;
}

extern "C" char *Ylog_intro(const char *program_line, char *text, int flags)
{
    if (text == nullptr)
        return nullptr;
    const char *line = or_empty(program_line);
    char *end = text + strlen(text);

    // The buffer's size is the caller's promise; appends are unbounded here.
    auto append = [&end](const char *src, size_t n) {
        memcpy(end, src, n);
        end += n;
        *end = '\0';
    };

    const char *newline = strchr(line, '\n');
    if ((flags & YLOG_INTRO_LONG) || ((flags & YLOG_INTRO_SHORT) && newline == nullptr)) {
        append("\n", 1);
        append(line, strlen(line));
        append("\n", 1);
    } else if (flags & YLOG_INTRO_SHORT) {
        append(line, static_cast<size_t>(newline - line));
        append(" ", 1);
    }

    log_options |= flags & kCutOptions;

    append(YLOG_BANNER, sizeof YLOG_BANNER - 1);
    append("\n", 1);

    if (flags & YLOG_INTRO_PRINT)
        Ymessage_print(YMSG_PLAIN, nullptr, text);
    return text;
}
