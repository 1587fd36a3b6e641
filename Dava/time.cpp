// Time of day as text and as a broken-down record.
#include "Dava/time.h"

#include <cstring>
#include <ctime>

extern "C" {

char *YcurTime(time_t *now)
{
    time_t t = time(nullptr);
    if (now) *now = t;
    char *text = ctime(&t);
    if (!text) return nullptr;
    // ctime gives "Www Mmm dd hh:mm:ss yyyy\n"; drop the newline in place.
    if (strlen(text) >= 24) text[24] = '\0';
    return text;
}

char *Ytime_human_date(time_t t, int full)
{
    static char date[32];
    if (t == 0) {
        strcpy(date, "never");
        return date;
    }
    const char *text = ctime(&t);
    if (!text || strlen(text) < 24) {
        strcpy(date, "unknown");
        return date;
    }
    if (full) {
        memcpy(date, text, 24);
        date[24] = '\0';
        return date;
    }
    // Day of month (space-padded), month abbreviation and year of the ctime text.
    date[0] = text[8];
    date[1] = text[9];
    date[2] = '-';
    memcpy(date + 3, text + 4, 3);
    date[6] = '-';
    memcpy(date + 7, text + 20, 4);
    date[11] = '\0';
    return date;
}

int Ytime_info(time_t t, Ytime_rec *rec)
{
    if (!rec) return 1;
    struct tm tm;
    if (!localtime_r(&t, &tm)) return 1;
    rec->year = tm.tm_year + 1900;
    rec->month = tm.tm_mon + 1;
    rec->day = tm.tm_mday;
    rec->hour = tm.tm_hour;
    rec->min = tm.tm_min;
    rec->sec = tm.tm_sec;
    return 0;
}

}  // extern "C"
