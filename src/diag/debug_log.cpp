// SPDX-License-Identifier: MIT
// Debug mode test.
#include "debug_log.h"

bool is_debug_mode(const std::string& build_mode)
{
    return build_mode == "debug";
}
