// SPDX-License-Identifier: MIT
// What every hash library behind digests.h shares: the algorithms offered and the hex text.
#include "digests.h"

#include <algorithm>

const std::vector<std::string>& digest_algorithms()
{
    static const std::vector<std::string> names = {"sha256", "sha1", "md5"};
    return names;
}

bool is_digest_algorithm(const std::string& name)
{
    const auto& names = digest_algorithms();
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string hex_text(const unsigned char* bytes, std::size_t count)
{
    static const char hex_digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(count * 2);
    for (std::size_t at = 0; at < count; ++at) {
        hex += hex_digits[bytes[at] >> 4];
        hex += hex_digits[bytes[at] & 15];
    }
    return hex;
}
