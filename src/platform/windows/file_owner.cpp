// SPDX-License-Identifier: MIT
// Owners of files on Windows: GetSecurityInfo and ConvertSidToStringSidW.
#include "file_owner.h"

#include "system_text.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

namespace {

// Asks Windows once for both the owner and the group SID of an open handle and turns each into
// text. The two SID pointers lead into the single descriptor that call allocates, so the texts
// have to be made before it is freed. A null or invalid SID gives an empty text.
std::string sid_text(PSID sid)
{
    if (!sid || !IsValidSid(sid))
        return {};
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return {};
    std::string converted = wtf8_from_utf16(text, wcslen(text));
    LocalFree(text);
    return converted;
}

}  // namespace

int file_owner_sids(void* handle, std::string& owner, std::string& group)
{
    PSID owner_sid = nullptr;
    PSID group_sid = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD result = GetSecurityInfo(static_cast<HANDLE>(handle), SE_FILE_OBJECT,
                                         OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, &owner_sid,
                                         &group_sid, nullptr, nullptr, &descriptor);
    // Leaves before either string is assigned, so on failure they keep what the caller had in
    // them.
    if (result != ERROR_SUCCESS)
        return error_from_win32(result);
    owner = sid_text(owner_sid);
    group = sid_text(group_sid);
    LocalFree(descriptor);
    return 0;
}
