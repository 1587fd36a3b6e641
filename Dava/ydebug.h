// Debug switches: per-routine debug output steered by the file "dbg" in the
// current directory, a list of routine names with integer values.
#pragma once

#define YDEBUG_FILE "dbg"

extern "C" {

// With on non-zero: create the debug table and read "dbg". In every case the
// debug flag becomes on. Returns on.
int Ydebug_init(int on);

// 1 when debugging is on and routine has a non-zero value in the table, else 0.
// A name not yet in the table is added with value 0.
int Ydebug(const char *routine);

// The debug flag.
int YdebugAssert(void);

// When debugging is on, write the whole table to "dbg" (keeping the previous
// file as dbg.bak).
void YdebugWrite(void);

} // extern "C"
