// SPDX-License-Identifier: MIT
// Facts of the system a scan runs on, for its record, and the time zone that local times
// on evidence (FAT's) are read in.
#pragma once

#include <string>

// The operating system's name, its kernel's release and the machine's architecture, as the
// system tells them (uname on POSIX); a field it does not tell is empty.
struct SystemIdentity {
    std::string os;
    std::string kernel;
    std::string machine;
};

SystemIdentity system_identity();

// The zone every scan reads local times in unless told otherwise, whatever TZ says.
extern const char* const default_time_zone;

// Whether `name` is a time zone this system can read times in: "UTC", or an IANA name
// ("America/New_York") whose description the system holds. False with `error` saying why.
bool time_zone_known(const std::string& name, std::string& error);

// Makes this process read local times in the zone `name` from now on, whatever its
// environment said. For a process that reads evidence with a library using the C library's
// local time; false with `error` when the zone is not known.
bool use_time_zone(const std::string& name, std::string& error);
