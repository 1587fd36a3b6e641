// Time of day as text and as a broken-down record.
#pragma once

#include <sys/types.h>

extern "C" {

// Broken-down local time filled by Ytime_info.
typedef struct Ytime_rec {
    int year;   // four digits
    int month;  // 1-12
    int day;    // 1-31
    int hour;   // 0-23
    int min;
    int sec;
} Ytime_rec;

// Current time as the 24-character ctime text (no newline); stores the
// seconds since the epoch in *now when now is not null.
char *YcurTime(time_t *now);
// "never" for 0; the full ctime text with the flag; else "dd-Mon-yyyy".
char *Ytime_human_date(time_t t, int full);
// 0 on success, 1 when the conversion fails or rec is null.
int Ytime_info(time_t t, Ytime_rec *rec);

}  // extern "C"
