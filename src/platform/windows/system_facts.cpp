// SPDX-License-Identifier: MIT
// The system's identity from RtlGetVersion and GetNativeSystemInfo; time zones (UTC only).
#include "system_facts.h"

#include <windows.h>
#include <winternl.h>

#include <cstdlib>
#include <ctime>
#include <string>

const char* const default_time_zone = "UTC";

extern "C" NTSYSAPI NTSTATUS NTAPI RtlGetVersion(PRTL_OSVERSIONINFOW version);

namespace {

struct MachineName {
    WORD architecture;
    const char* name;
};

const MachineName machine_names[] = {
    {PROCESSOR_ARCHITECTURE_AMD64, "x86_64"},
    {PROCESSOR_ARCHITECTURE_INTEL, "i686"},
    {PROCESSOR_ARCHITECTURE_ARM64, "aarch64"},
    {PROCESSOR_ARCHITECTURE_ARM, "arm"},
};

}  // namespace

SystemIdentity system_identity()
{
    SystemIdentity identity;
    identity.os = "Windows";
    // RtlGetVersion tells the true version; GetVersionEx lies to programs without a manifest.
    RTL_OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (RtlGetVersion(&version) == 0)
        identity.kernel = std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) + "." +
                          std::to_string(version.dwBuildNumber);
    SYSTEM_INFO system{};
    GetNativeSystemInfo(&system);
    for (const MachineName& machine : machine_names)
        if (machine.architecture == system.wProcessorArchitecture)
            identity.machine = machine.name;
    return identity;
}

// Windows' C library understands only its own zone rules ("EST5EDT"), not IANA names.
bool time_zone_known(const std::string& name, std::string& error)
{
    if (name == default_time_zone)
        return true;
    error = "time zone '" + name + "': only UTC is supported on Windows";
    return false;
}

bool use_time_zone(const std::string& name, std::string& error)
{
    if (!time_zone_known(name, error))
        return false;
    if (_putenv_s("TZ", "UTC0") != 0) {
        error = "cannot set TZ";
        return false;
    }
    _tzset();
    return true;
}
