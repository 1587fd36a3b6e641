// System services: shell commands with a fixed reading of their status, file
// copy/move/remove, directories with rotation of an old one, environment,
// process and user identity, host and machine names, resource limits.
#include "Dava/system.h"

#include <unistd.h>

extern "C" {

int Ygetpid(void)
{
    return static_cast<int>(getpid());
}

int Ygetppid(void)
{
    return 0;
}

char *Yhostname(void)
{
    static char host[256];
    if (host[0] == '\0') {
        if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
        host[sizeof host - 1] = '\0';
    }
    return host;
}

}  // extern "C"
