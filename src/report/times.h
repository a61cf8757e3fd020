// SPDX-License-Identifier: MIT
// Moments as RFC 3339 text in UTC, the same on every system and for every year from 0000 to
// 9999 (no gmtime_r or timegm, which the Windows build lacks): for the records and the
// details of image hits alike.
#pragma once

#include <cstdint>
#include <string>

// A moment as RFC 3339 in UTC ("2024-05-01T12:30:00Z"), or an empty text for one outside
// the years 0000 to 9999.
std::string rfc3339_utc(std::int64_t seconds);
// Seconds since 1970-01-01 UTC of a calendar date and time of day, UTC.
std::int64_t seconds_of_utc(int year, int month, int day, int hour, int minute, int second);
