// Terminal size query and column-tracked progress output on standard error.
#pragma once

extern "C" {

// Store the number of lines and columns of the terminal on descriptor fd.
// A descriptor that is not a terminal gives 24 lines and 80 columns; on a
// terminal, positive LINES/COLUMNS in the environment win over the window size
// request; anything still unknown becomes 24 lines / 80 columns. Either out
// pointer may be null. The result is always 0 and carries no meaning.
int Ywindow_getSize(int fd, int *lines, int *columns);

// Write text to standard error, starting a new line first when the text would
// run past the terminal width. Returns the number of characters written.
int Ywindow_msg(const char *text);

} // extern "C"
