// Path names: absolute forms with "~" expansion and a PATH search, "./" and
// "../" resolution, working-directory prefixes and upward file searches.
#pragma once

extern "C" {

// Longest name or composed path, in characters.
#define YPATH_MAX 8191

const char *Ypath_abs(const char *name, int want_file);
char *Ypath_rel(const char *directory, const char *name);
char *Ypath_fully_qualified(const char *name, char *buffer);
char *Ypath_adjust_file_name(const char *name, int levels);

}  // extern "C"
