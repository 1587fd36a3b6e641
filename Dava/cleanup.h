// Fatal-signal handling: Ycleanup_init installs a handler that reports the
// crash, calls the application's cleanup function and exits or dumps core;
// Ycleanup_graphics adds user interrupts with an interrupt function. Ysignal is
// the library's wrapper for installing a signal action.
#pragma once

// Interrupt-function protocol.
#define YCLEANUP_INTERRUPT_ASK 75      // value passed to the interrupt function
#define YCLEANUP_INTERRUPT_CONTINUE 76 // result: carry on
#define YCLEANUP_INTERRUPT_STOP 77     // result: exit with status 77

// Core-dump modes.
#define YCLEANUP_CORE_NEVER 0
#define YCLEANUP_CORE_ALWAYS 1
#define YCLEANUP_CORE_ASK 2

extern "C" {

typedef void (*YsignalHandler)(int sig);
typedef void (*YcleanupFunc)(void);
typedef int (*YinterruptFunc)(int value);

void Ycleanup_init(const char *invocation, YcleanupFunc cleanup, int core_mode);
void Ycleanup_graphics(YinterruptFunc interrupt);
void Ycleanup(int sig);
void YcleanupHandler(int sig);
// Installs handler (null: default action); returns the previous handler or
// SIG_ERR when sigaction fails.
YsignalHandler Ysignal(int sig, YsignalHandler handler);

} // extern "C"
