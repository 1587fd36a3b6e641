// Debug switches: a routine asks Ydebug with its own name whether its debug
// output is wanted. The answers come from the file "dbg" in the current
// directory (one "name value" pair a line); names asked for that the file
// lacks are collected with value 0, so that YdebugWrite can write a complete
// list back for editing.
#include "Dava/ydebug.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Dava/file.h"
#include "Dava/message.h"
#include "Dava/okmalloc.h"
#include "Dava/rbtree.h"
#include "Dava/string.h"
#include "Dava/system.h"

namespace {

// One routine's switch. Entries live for the whole process.
struct DebugEntry {
    char *name;
    int value;
};

// Lines of the debug file hold at most this many characters.
constexpr int kLineMax = 1022;
// A line of kLineMax characters has at most half as many words (plus the
// vector's null entry).
constexpr int kMaxWords = kLineMax / 2 + 2;

int debug_flag;
int debug_file_missing; // recorded for completeness; nothing reads it
Yrbtree *debug_table;

int compare_entries(const void *a, const void *b)
{
    return strcmp(static_cast<const DebugEntry *>(a)->name, static_cast<const DebugEntry *>(b)->name);
}

void add_entry(const char *name, int value)
{
    auto *entry = static_cast<DebugEntry *>(Ymalloc_malloc(sizeof(DebugEntry)));
    if (entry == nullptr)
        return;
    entry->name = Ystrclone(name);
    if (entry->name == nullptr) {
        Ymalloc_free(entry);
        return;
    }
    entry->value = value;
    Yrbtree_insert(debug_table, entry);
}

// The value word of a debug line: a decimal integer, 0 when it is none.
int parse_value(const char *word)
{
    errno = 0;
    long v = strtol(word, nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

void read_debug_file(FILE *fp)
{
    char line[kLineMax + 1];
    int line_no = 0;
    while (fgets(line, sizeof line, fp) != nullptr) {
        ++line_no;
        char *words[kMaxWords];
        int count = 0;
        Ystrparser2(line, " \t\n", words, &count);
        if (count == 2)
            add_entry(words[0], parse_value(words[1]));
        else
            Ymessage_print2(YMSG_ERROR, "YsetDebug", "Syntax error on line:%d\n", line_no);
    }
}

} // namespace

extern "C" int Ydebug_init(int on)
{
    if (on) {
        debug_table = Yrbtree_init(compare_entries);
        FILE *fp = Yfile_open(YDEBUG_FILE, "r", 0);
        if (fp == nullptr) {
            debug_file_missing = 1;
        } else {
            read_debug_file(fp);
            fclose(fp);
        }
    }
    debug_flag = on;
    return on;
}

extern "C" int Ydebug(const char *routine)
{
    if (!debug_flag)
        return 0;
    if (routine == nullptr) {
        fputs("No debug routine name specified here\n", stderr);
        return 0;
    }
    if (debug_table == nullptr)
        return 0;
    DebugEntry key{const_cast<char *>(routine), 0};
    auto *found = static_cast<DebugEntry *>(Yrbtree_search(debug_table, &key));
    if (found != nullptr)
        return found->value != 0 ? 1 : 0;
    add_entry(routine, 0);
    return 0;
}

extern "C" int YdebugAssert(void) { return debug_flag; }

extern "C" void YdebugWrite(void)
{
    if (!debug_flag)
        return;
    if (YfileExists(YDEBUG_FILE))
        Ysystem("YdebugWrite", 0, "/bin/cp " YDEBUG_FILE " " YDEBUG_FILE ".bak", nullptr);
    FILE *fp = Yfile_open(YDEBUG_FILE, "w", YFILE_ABORT);
    if (fp == nullptr)
        return;
    if (debug_table != nullptr) {
        for (void *item = Yrbtree_enumerate(debug_table, 1); item != nullptr;
             item = Yrbtree_enumerate(debug_table, 0)) {
            const auto *entry = static_cast<const DebugEntry *>(item);
            fprintf(fp, "%s %d\n", entry->name, entry->value);
        }
    }
    fclose(fp);
}
