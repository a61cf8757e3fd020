// SPDX-License-Identifier: MIT
// The system's identity from uname, and time zones from the system's zone descriptions.
#include "system_facts.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

const char* const default_time_zone = "UTC";

namespace {

// Longer than any zone name the IANA database has; a name past it is refused unread.
constexpr std::size_t longest_zone_name = 255;
const char zone_file_magic[] = {'T', 'Z', 'i', 'f'};

// Where the C library looks for zone descriptions, so that the zone checked is the zone
// it will load.
std::string zone_folder()
{
    const char* folder = std::getenv("TZDIR");
    return folder && *folder ? folder : "/usr/share/zoneinfo";
}

// Letters, digits, "_", "+", "-" and "/" between parts that are neither "." nor "..": a
// name that stays inside the zones' folder and is no POSIX rule ("EST5EDT,M3.2.0").
bool zone_name_well_formed(const std::string& name)
{
    if (name.empty() || name.size() > longest_zone_name || name.front() == '/' || name.back() == '/')
        return false;
    std::size_t part_start = 0;
    for (std::size_t at = 0; at <= name.size(); ++at) {
        if (at == name.size() || name[at] == '/') {
            const std::string part = name.substr(part_start, at - part_start);
            if (part.empty() || part == "." || part == "..")
                return false;
            part_start = at + 1;
            continue;
        }
        const char character = name[at];
        const bool allowed = (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
                             (character >= '0' && character <= '9') || character == '_' || character == '+' ||
                             character == '-' || character == '.';
        if (!allowed)
            return false;
    }
    return true;
}

}  // namespace

SystemIdentity system_identity()
{
    utsname names{};
    if (uname(&names) != 0)
        return {};
    return {names.sysname, names.release, names.machine};
}

bool time_zone_known(const std::string& name, std::string& error)
{
    if (name == default_time_zone)
        return true;
    if (!zone_name_well_formed(name)) {
        error = "'" + name + "' is not a time zone name (an IANA name such as America/New_York, or UTC)";
        return false;
    }
    const std::string file = zone_folder() + "/" + name;
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        error = "unknown time zone '" + name + "' (" + file + ": " + std::strerror(errno) + ")";
        return false;
    }
    struct stat facts {};
    char magic[sizeof zone_file_magic] = {};
    const bool described = fstat(descriptor, &facts) == 0 && S_ISREG(facts.st_mode) &&
                           read(descriptor, magic, sizeof magic) == static_cast<ssize_t>(sizeof magic) &&
                           std::memcmp(magic, zone_file_magic, sizeof magic) == 0;
    close(descriptor);
    if (!described) {
        error = "unknown time zone '" + name + "' (" + file + " is no time zone description)";
        return false;
    }
    return true;
}

bool use_time_zone(const std::string& name, std::string& error)
{
    if (!time_zone_known(name, error))
        return false;
    // "UTC0" needs no description on disk; ":NAME" loads NAME's description and nothing else.
    const std::string value = name == default_time_zone ? std::string("UTC0") : ":" + name;
    if (setenv("TZ", value.c_str(), 1) != 0) {
        error = std::strerror(errno);
        return false;
    }
    tzset();
    return true;
}
