/*
 * Converts between dates and day counts by starting the year in March, so the leap day falls last,
 * and working in 400-year eras of 146097 days. Both directions shift by 719468, the days from
 * 0000-03-01 to 1970-01-01.
 */
#include "posix/civil_time.h"

int64_t Days_From_Civil(int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    // Division truncates toward zero, so negative years are lowered first: -1 gives era -1 and
    // year_of_era 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
    const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<int64_t>(day_of_era) - 719468;
}

void Civil_From_Days(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned day_of_era = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing: day 1460, a 29 February, gives 1459 / 365 = 3, not
    // 4.
    const unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned month_index = (5 * day_of_year + 2) / 153;
    *day = day_of_year - (153 * month_index + 2) / 5 + 1;
    *month = month_index < 10 ? month_index + 3 : month_index - 9;
    *year = static_cast<int64_t>(year_of_era) + era * 400 + (*month <= 2);
}

unsigned Days_In_Month(int64_t year, unsigned month) {
    static const unsigned DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}
