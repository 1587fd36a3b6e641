// Fuzz target: splitting a command into an argument vector. Callers keep
// commands within YEXEC_MAXCMD characters; longer ones are fed too, since the
// splitter cuts overlong arguments. The vector must be null-terminated, its
// arguments non-empty, free of tabs and newlines, and together no longer than
// the command.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "Dava/exec.h"
#include "Dava/okmalloc.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Ymalloc_init(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string command(reinterpret_cast<const char *>(data), size);
    char **argv = Yexec_build_arg_vector(command.c_str());
    if (argv == nullptr) abort();
    size_t total = 0;
    for (char **a = argv; *a != nullptr; a++) {
        size_t n = strlen(*a);
        if (n == 0) abort(); // the library's clone never gives an empty string
        if (strchr(*a, '\t') != nullptr || strchr(*a, '\n') != nullptr) abort();
        total += n;
    }
    if (total > strlen(command.c_str())) abort();
    Yexec_free_arg_vector(argv);
    return 0;
}
