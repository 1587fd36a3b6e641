// Millisecond interval timers.
#pragma once

extern "C" {

// Start moment of a timer; sec 0 means never started.
typedef struct Ytimer {
    int sec;
    int msec;
} Ytimer;

void Ytimer_start(Ytimer *timer);
// Milliseconds since Ytimer_start; 0 for a timer never started.
int Ytimer_elapsed(const Ytimer *timer);

}  // extern "C"
