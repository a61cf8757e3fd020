// SPDX-License-Identifier: MIT
// A GUID partition table read from the image's bytes, every number bounded before use.
#include "gpt_table.h"

#include "image_bytes.h"

#include <cstdio>
#include <cstring>

namespace {

// Accepts a GUID partition table only once its bytes have passed a fixed chain of checks.
// read_gpt_table tries sector 1 and then the image's last sector, each with both sector sizes, and
// hands every attempt to read_at. That function checks signature, header size, header checksum,
// array bounds and entry checksum in this order, so each number is used only after the check it
// depends on. The little-endian readers, the CRC and the GUID text serve those steps, and the
// reason for the last failure goes back to the caller.
constexpr unsigned sector_sizes[] = {512, 4096};
// The last header field read is the entry array's CRC at bytes 88 to 91, so a shorter header would
// leave a field that is used outside the header's checksum.
constexpr std::size_t header_minimum = 92;
// The entry array read whole at most: 128 entries of 128 bytes is the usual table; a forged
// count times size beyond this is refused, never allocated.
constexpr std::uint64_t entry_array_limit = 1 << 20;
// Entry fields are read up to byte 47, so this floor keeps each of them inside its own slot.
constexpr std::uint32_t entry_size_minimum = 128;

// The guid must be in upper case with hyphens, exactly as guid_text prints it, because type_name
// compares the two as plain text.
struct TypeName {
    const char* guid;
    const char* name;
};

// The type GUIDs an examiner meets most; any other is shown as the GUID itself.
const TypeName type_names[] = {
    {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI system partition"},
    {"21686148-6449-6E6F-744E-656564454649", "BIOS boot partition"},
    {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved partition"},
    {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Microsoft basic data"},
    {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows recovery environment"},
    {"5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", "Windows LDM metadata"},
    {"AF9B60A0-1431-4F62-BC68-3311714A69AD", "Windows LDM data"},
    {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem data"},
    {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
    {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
    {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
    {"CA7D7CCB-63ED-4C53-861C-1742536059CC", "Linux LUKS"},
    {"933AC7E1-2EB4-4F13-B844-0E14E2AEF915", "Linux /home"},
    {"4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", "Linux root (x86-64)"},
    {"48465300-0000-11AA-AA11-00306543ECAC", "Apple HFS+"},
    {"7C3457EF-0000-11AA-AA11-00306543ECAC", "Apple APFS"},
    {"516E7CB6-6ECF-11D6-8FF8-00022D09712B", "FreeBSD UFS"},
};

// Bitwise CRC-32 with the low bit first, as GPT uses it. The mask is all ones when the low bit is
// set and zero otherwise, so the polynomial is applied without a branch. The ASCII text
// "123456789" gives CBF43926, and a length of zero gives 0.
std::uint32_t crc32_of(const unsigned char* bytes, std::size_t length)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t index = 0; index < length; ++index) {
        crc ^= bytes[index];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::uint32_t little32(const unsigned char* at)
{
    // Each byte is widened before its shift: a plain byte becomes a signed int, and 0x80 or more
    // shifted by 24 would reach its sign bit.
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::uint64_t little64(const unsigned char* at)
{
    return static_cast<std::uint64_t>(little32(at)) | static_cast<std::uint64_t>(little32(at + 4)) << 32;
}

bool read_exactly(TSK_IMG_INFO* image, std::uint64_t offset, unsigned char* into, std::size_t length)
{
    // The range is checked before the cast to the library's signed offset type. After that a short
    // read fails just as an error does, so callers never see a partly filled buffer as good.
    if (offset > largest_image_offset)
        return false;
    tsk_error_reset();
    const ssize_t read = tsk_img_read(image, static_cast<TSK_OFF_T>(offset), reinterpret_cast<char*>(into), length);
    return read == static_cast<ssize_t>(length);
}

std::string type_name(const unsigned char* guid)
{
    const std::string text = guid_text(guid);
    for (const TypeName& known : type_names)
        if (text == known.guid)
            return known.name;
    return text;
}

// One header at `sector` and its entries; false with the reason when any check fails.
bool read_at(TSK_IMG_INFO* image, unsigned sector_size, std::uint64_t sector, GptTable& table, std::string& reason)
{
    std::vector<unsigned char> header(sector_size);
    std::uint64_t offset = 0;
    if (!bytes_of_units(sector, sector_size, offset) || !read_exactly(image, offset, header.data(), sector_size)) {
        reason = "its header at sector " + std::to_string(sector) + " cannot be read";
        return false;
    }
    // This also tells the sector sizes apart: sector 1 is byte 512 with the small size and byte
    // 4096 with the large one, so a wrong guess normally finds no signature here.
    if (std::memcmp(header.data(), "EFI PART", 8) != 0) {
        reason = "no GPT header at sector " + std::to_string(sector);
        return false;
    }
    const std::uint32_t header_size = little32(&header[12]);
    if (header_size < header_minimum || header_size > sector_size) {
        reason = "its header at sector " + std::to_string(sector) + " gives an impossible size";
        return false;
    }
    // The header's checksum is defined with its own field as zero, so the stored value must be
    // saved before those four bytes are cleared.
    const std::uint32_t stored_crc = little32(&header[16]);
    std::memset(&header[16], 0, 4);
    if (crc32_of(header.data(), header_size) != stored_crc) {
        reason = "its header at sector " + std::to_string(sector) + " fails its checksum";
        return false;
    }
    const std::uint64_t entries_sector = little64(&header[72]);
    const std::uint32_t count = little32(&header[80]);
    const std::uint32_t entry_size = little32(&header[84]);
    std::uint64_t array_bytes = 0, array_offset = 0;
    // The product is computed before it is compared with the limit, so the order of these tests
    // matters. The usual 128 entries of 128 bytes take 16384 bytes; with that entry size the limit
    // admits 8192 entries.
    if (entry_size < entry_size_minimum || entry_size % 8 != 0 ||
        !bytes_of_units(count, entry_size, array_bytes) || array_bytes > entry_array_limit ||
        !bytes_of_units(entries_sector, sector_size, array_offset)) {
        reason = "its header at sector " + std::to_string(sector) + " gives an impossible entry array";
        return false;
    }
    std::vector<unsigned char> entries(static_cast<std::size_t>(array_bytes));
    if (!read_exactly(image, array_offset, entries.data(), entries.size())) {
        reason = "its entries at sector " + std::to_string(entries_sector) + " cannot be read";
        return false;
    }
    if (crc32_of(entries.data(), entries.size()) != little32(&header[88])) {
        reason = "its entries at sector " + std::to_string(entries_sector) + " fail their checksum";
        return false;
    }
    // The table is filled only from here on, after both checksums have matched, so a refused
    // header leaves no entries behind.
    table.sector_size = sector_size;
    table.first_usable = little64(&header[40]);
    table.last_usable = little64(&header[48]);
    static const unsigned char unused[16] = {};
    for (std::uint32_t slot = 0; slot < count; ++slot) {
        const unsigned char* entry = &entries[static_cast<std::size_t>(slot) * entry_size];
        // An all-zero type GUID marks an unused entry. It is skipped but still counted: with slots
        // 0 and 2 in use, the list holds two entries whose slot values are 0 and 2.
        if (std::memcmp(entry, unused, sizeof unused) == 0)
            continue;
        GptEntry used;
        used.slot = slot;
        used.type = type_name(entry);
        used.first_sector = little64(entry + 32);
        used.last_sector = little64(entry + 40);
        table.entries.push_back(used);
    }
    return true;
}

}  // namespace

// Needs 16 readable bytes and writes 36 characters and the final null. Bytes that begin 28 73 2A
// C1 1F F8 D2 11 BA 4B become C12A7328-F81F-11D2-BA4B and so on: the last two groups keep their
// stored order.
std::string guid_text(const unsigned char* bytes)
{
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", little32(bytes),
                  static_cast<unsigned>(bytes[4] | bytes[5] << 8), static_cast<unsigned>(bytes[6] | bytes[7] << 8),
                  bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

bool read_gpt_table(TSK_IMG_INFO* image, GptTable& table, std::string& reason)
{
    std::string primary_reason;
    for (unsigned sector_size : sector_sizes) {
        table = GptTable{};
        if (read_at(image, sector_size, 1, table, primary_reason))
            return true;
    }
    std::string backup_reason;
    for (unsigned sector_size : sector_sizes) {
        const std::uint64_t size = static_cast<std::uint64_t>(image->size);
        // With less than two sectors the last one would be sector 0, or the subtraction below
        // would wrap around. If both sizes are skipped, the backup reason stays empty and is told
        // as "none".
        if (size < 2 * std::uint64_t{sector_size})
            continue;
        table = GptTable{};
        table.backup = true;
        // The division drops a partial sector at the end. An image of 1048576 bytes is tried at
        // sector 2047 with 512-byte sectors, then at sector 255 with 4096-byte ones.
        if (read_at(image, sector_size, size / sector_size - 1, table, backup_reason))
            return true;
    }
    reason = "primary: " + primary_reason + "; backup: " + (backup_reason.empty() ? "none" : backup_reason);
    return false;
}
