// Fatal-signal handling. Ycleanup_init installs Ycleanup for the fatal signals
// (and SIGUSR1, which the memory manager raises on allocation failure); the
// handler reports the crash through the message output, gives the application
// its cleanup callback and then exits or dumps core. Ycleanup_graphics adds the
// user interrupts, which consult the application's interrupt function.
#include "Dava/cleanup.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Dava/message.h"
#include "Dava/okmalloc.h"
#include "Dava/program.h"
#include "Dava/system.h"

namespace {

char invocation_name[1024];
YcleanupFunc cleanup_function = nullptr;
YinterruptFunc interrupt_function = nullptr;
int core_mode = YCLEANUP_CORE_NEVER;

bool user_interrupt(int sig) { return sig == SIGINT || sig == SIGQUIT || sig == SIGKILL; }

const char *name_or_empty() {
    const char *name = Yprogram_getName();
    return name ? name : "";
}

// Asks on the terminal whether to dump core; an answer starting with y or Y says yes.
bool core_dump_wanted() {
    fputs("Enter y for core dump.  Default no dump\n", stderr);
    char answer[1024];
    if (scanf("%1023s", answer) != 1) return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

} // namespace

extern "C" {

YsignalHandler Ysignal(int sig, YsignalHandler handler) {
    struct sigaction action, previous;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler ? handler : SIG_DFL;
    sigemptyset(&action.sa_mask);
    // An alarm must interrupt a blocking system call; everything else restarts.
    action.sa_flags = sig == SIGALRM ? 0 : SA_RESTART;
    if (sigaction(sig, &action, &previous) != 0) return SIG_ERR;
    return previous.sa_handler;
}

void Ycleanup_init(const char *invocation, YcleanupFunc cleanup, int mode) {
    static const int fatal[] = {SIGHUP, SIGILL, SIGFPE, SIGSEGV, SIGBUS, SIGSYS, SIGTERM, SIGUSR1};
    for (int sig : fatal) Ysignal(sig, Ycleanup);
    snprintf(invocation_name, sizeof invocation_name, "%s", invocation ? invocation : "");
    cleanup_function = cleanup;
    core_mode = mode;
}

void Ycleanup_graphics(YinterruptFunc interrupt) {
    interrupt_function = interrupt;
    Ysignal(SIGQUIT, Ycleanup);
    Ysignal(SIGKILL, Ycleanup); // refused by the system; harmless
    Ysignal(SIGINT, Ycleanup);
}

void Ycleanup(int sig) {
    if (!user_interrupt(sig)) {
        char line[256];
        Ymessage_print(YMSG_ERROR, nullptr, "\n");
        snprintf(line, sizeof line, "System has detected an error in program:%s!\n", name_or_empty());
        Ymessage_print(YMSG_ERROR, "Ycleanup", line);
        snprintf(line, sizeof line, "The program's process id=%d.\n", Ygetpid());
        Ymessage_print(YMSG_ERROR, nullptr, line);
        Ymessage_print(YMSG_ERROR, nullptr, "Please contact user support.\n\n");
    }
    YcleanupHandler(sig);
}

void YcleanupHandler(int sig) {
    char line[256];
    if (user_interrupt(sig)) {
        int status = 1;
        if (interrupt_function) {
            int answer = interrupt_function(YCLEANUP_INTERRUPT_ASK);
            if (answer == YCLEANUP_INTERRUPT_CONTINUE) return;
            if (answer == YCLEANUP_INTERRUPT_STOP) status = YCLEANUP_INTERRUPT_STOP;
        }
        snprintf(line, sizeof line, "\nProgram %s has been terminated by the user.\n\n", name_or_empty());
        Ymessage_print(YMSG_ERROR, nullptr, line);
        exit(status);
    }

    if (sig == SIGUSR1) {
        Ymalloc_error("memory manager");
    } else {
        const char *description = strsignal(sig);
        snprintf(line, sizeof line, "%s\n", description ? description : "Unknown signal");
        Ymessage_print(YMSG_ERROR, "cleanup handler", line);
    }

    if (cleanup_function) cleanup_function();

    if (core_mode == YCLEANUP_CORE_ASK && core_dump_wanted()) core_mode = YCLEANUP_CORE_ALWAYS;
    if (core_mode != YCLEANUP_CORE_ALWAYS) exit(1);

    fputs("Generating core dump for user traceback...\n", stderr);
    fputs("Use dbx to find where program core dumped...\n\n", stderr);
    fflush(stdout);
    Ysignal(SIGILL, nullptr);
    abort();
}

} // extern "C"
