// SPDX-License-Identifier: MIT
// Text files on Windows: the UTF-8 name opened through the wide-character API, in text mode.
#include "text_output.h"

namespace {

// The length of the sequence that `lead` starts, or 0 for a byte that starts none.
int sequence_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead < 0xE0)
        return 2;
    if (lead >= 0xE0 && lead < 0xF0)
        return 3;
    if (lead >= 0xF0 && lead < 0xF5)
        return 4;
    return 0;
}

// UTF-8 to UTF-16. A lone surrogate carried as WTF-8 comes back as itself, so a name read
// from the disk opens again; a byte that starts no sequence becomes U+FFFD.
std::wstring wide_name(const std::string& utf8)
{
    constexpr char32_t lead_bits[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    std::wstring wide;
    wide.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        const int length = sequence_length(lead);
        bool valid = length > 0 && at + static_cast<std::size_t>(length) <= utf8.size();
        char32_t code_point = valid ? lead & lead_bits[length] : 0;
        for (int index = 1; valid && index < length; ++index) {
            const auto next = static_cast<unsigned char>(utf8[at + static_cast<std::size_t>(index)]);
            valid = (next & 0xC0) == 0x80;
            code_point = (code_point << 6) | (next & 0x3F);
        }
        if (!valid) {
            wide += L'\xFFFD';
            ++at;
            continue;
        }
        if (code_point >= 0x10000) {
            code_point -= 0x10000;
            wide += static_cast<wchar_t>(0xD800 + (code_point >> 10));
            wide += static_cast<wchar_t>(0xDC00 + (code_point & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(code_point);
        }
        at += static_cast<std::size_t>(length);
    }
    return wide;
}

}  // namespace

std::ofstream open_text_output(const std::string& path, std::ios::openmode mode)
{
    // Without ios::binary the runtime opens the file in text mode, which writes each line
    // feed as a carriage return and a line feed.
    return std::ofstream(wide_name(path).c_str(), mode & ~std::ios::binary);
}
