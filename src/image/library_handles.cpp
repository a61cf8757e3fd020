// SPDX-License-Identifier: MIT
// The library's error record, read for the image walk's parts.
#include "library_handles.h"

bool is_image_read_error()
{
    const std::uint32_t error = tsk_error_get_errno();
    return (error & ~TSK_ERR_MASK) == TSK_ERR_IMG;
}

std::string library_error_text()
{
    const char* message = tsk_error_get();
    return message ? message : "";
}
