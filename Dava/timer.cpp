// Millisecond interval timers taken from the time of day.
#include "Dava/timer.h"

#include <sys/time.h>

extern "C" {

void Ytimer_start(Ytimer *timer)
{
    if (!timer) return;
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    timer->sec = static_cast<int>(tv.tv_sec);
    timer->msec = static_cast<int>(tv.tv_usec / 1000);
}

int Ytimer_elapsed(const Ytimer *timer)
{
    if (!timer || timer->sec == 0) return 0;
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // Compute in 64 bits so that a long interval cannot overflow midway.
    long long ms = (static_cast<long long>(tv.tv_sec) - timer->sec) * 1000LL
                   + tv.tv_usec / 1000 - timer->msec;
    return static_cast<int>(ms);
}

}  // extern "C"
