// SPDX-License-Identifier: MIT
// Byte offsets and lengths made from an image's own numbers (sectors, blocks, runs). A
// forged table or file system may hold any value there: a product or sum that does not fit
// the library's signed 64-bit offsets is damage to tell, never a wrapped value that points
// somewhere else in the image.
#pragma once

#include <cstdint>
#include <limits>

constexpr std::uint64_t largest_image_offset = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// `units` of `unit_size` bytes; false when that many bytes is past any image offset.
inline bool bytes_of_units(std::uint64_t units, std::uint64_t unit_size, std::uint64_t& bytes)
{
    return !__builtin_mul_overflow(units, unit_size, &bytes) && bytes <= largest_image_offset;
}

// `offset` + `length`; false when the sum is past any image offset.
inline bool end_of(std::uint64_t offset, std::uint64_t length, std::uint64_t& end)
{
    return !__builtin_add_overflow(offset, length, &end) && end <= largest_image_offset;
}
