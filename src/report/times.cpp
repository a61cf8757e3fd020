// SPDX-License-Identifier: MIT
// Moments as RFC 3339 text in UTC, by plain calendar arithmetic.
#include "times.h"

#include <cstdio>

std::string rfc3339_utc(std::int64_t seconds)
{
    // The proleptic Gregorian calendar from days since 1970-01-01, counted in eras of 400
    // years (146,097 days) from 0000-03-01, so that leap days come at the end of a year;
    // plain arithmetic, the same on every system and for every year.
    constexpr std::int64_t seconds_per_day = 86400;
    constexpr std::int64_t days_per_era = 146097;
    constexpr std::int64_t days_0000_03_01_to_1970 = 719468;
    std::int64_t days = seconds / seconds_per_day;
    std::int64_t second_of_day = seconds % seconds_per_day;
    if (second_of_day < 0) {
        second_of_day += seconds_per_day;
        --days;
    }
    if (days > 4000000 || days < -1000000)  // far outside 0000 to 9999
        return {};
    days += days_0000_03_01_to_1970;
    const std::int64_t era = (days >= 0 ? days : days - days_per_era + 1) / days_per_era;
    const std::int64_t day_of_era = days - era * days_per_era;
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
    const std::int64_t day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
    const std::int64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 0 || year > 9999)
        return {};
    char text[64];  // room for any int the compiler cannot rule out
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(year), static_cast<int>(month),
                  static_cast<int>(day), static_cast<int>(second_of_day / 3600),
                  static_cast<int>(second_of_day / 60 % 60), static_cast<int>(second_of_day % 60));
    return text;
}

std::int64_t seconds_of_utc(int year, int month, int day, int hour, int minute, int second)
{
    // The inverse of rfc3339_utc's calendar: days since 0000-03-01 in eras of 400 years.
    constexpr std::int64_t days_per_era = 146097;
    constexpr std::int64_t days_0000_03_01_to_1970 = 719468;
    const std::int64_t march_year = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = (march_year >= 0 ? march_year : march_year - 399) / 400;
    const std::int64_t year_of_era = march_year - era * 400;
    const std::int64_t month_from_march = month > 2 ? month - 3 : month + 9;
    const std::int64_t day_of_year = (153 * month_from_march + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    const std::int64_t days = era * days_per_era + day_of_era - days_0000_03_01_to_1970;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}
