// SPDX-License-Identifier: MIT
// Disk-image fixtures: the image maker run as a child process, and file fingerprints.
#include "image_fixture.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs `program` with `arguments` and returns its standard output; the exit status must be 0.
std::string run(const std::string& program, const std::vector<std::string>& arguments)
{
    // The pointers borrow the caller's strings, which outlive the call; execvp takes non-const
    // pointers but does not write through them, and it needs the closing null to find the end of
    // the list.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int channel[2];
    if (pipe(channel) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        // Standard output goes into the pipe while standard error stays as inherited, so the
        // program's own messages still show up in the test log.
        dup2(channel[1], STDOUT_FILENO);
        close(channel[0]);
        close(channel[1]);
        execvp(argv[0], argv.data());
        // Reached when execvp fails. _exit skips the exit handlers and stdio buffers copied from
        // the test program, and the non-zero status makes the parent's check fail.
        _exit(127);
    }
    // The parent's copy of the write end has to go before reading, or read_to_end would wait
    // forever for an end of file. Reading comes before waitpid because a child with more output
    // than the pipe holds blocks until someone drains it.
    close(channel[1]);
    const std::string output = read_to_end(channel[0]);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program << " failed";
    return output;
}

}  // namespace

void make_image(const std::vector<std::string>& arguments)
{
    run(VADREK_MAKE_IMAGE, arguments);
}

FileFingerprint fingerprint(const std::string& path)
{
    FileFingerprint result;
    const std::string output = run("sha256sum", {path});
    // sha256sum prints the hash, then a space and the file name. Empty output from a failed run
    // gives an empty hash, and run has already failed the test.
    result.hash = output.substr(0, output.find(' '));
    struct stat facts {};
    EXPECT_EQ(stat(path.c_str(), &facts), 0) << path;
    result.modified_seconds = facts.st_mtim.tv_sec;
    result.modified_nanoseconds = facts.st_mtim.tv_nsec;
    return result;
}

namespace {

constexpr std::size_t partition_table_offset = 446;
constexpr std::size_t partition_entry_size = 16;
constexpr std::size_t boot_mark_offset = 510;
constexpr std::size_t mft_record_size = 1024;
constexpr std::uint32_t ntfs_file_name_type = 0x30;
constexpr std::uint32_t ntfs_end_of_attributes = 0xFFFFFFFF;
constexpr std::size_t sector_bytes = 512;
constexpr std::size_t gpt_header_offset = sector_bytes;  // LBA 1

// Lowest byte first: 0x1234 is stored as 34 12 00 00. The four bytes from `at` must already exist,
// since indexing does not grow the string.
void put_le32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int index = 0; index < 4; ++index)
        bytes[at + index] = static_cast<char>((value >> (8 * index)) & 0xFF);
}

std::uint32_t le32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    // Starts at the highest byte and shifts it up. The cast to unsigned char keeps a byte of 0x80
    // or more from being sign-extended over the bytes gathered before it.
    for (int index = 3; index >= 0; --index)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + index]);
    return value;
}

std::uint16_t le16(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::string whole_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void overwrite(const std::string& path, std::size_t at, const std::string& bytes)
{
    // Opening for both reading and writing keeps the rest of the image; writing alone would cut it
    // to nothing. This mode does not create a missing file, so a wrong path fails the check below.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(at));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << path;
}

void put_le64(std::string& bytes, std::size_t at, std::uint64_t value)
{
    put_le32(bytes, at, static_cast<std::uint32_t>(value));
    put_le32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

// The CRC-32 of zlib and the GPT (reflected, polynomial 0xEDB88320).
std::uint32_t crc32_of(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (char byte : bytes) {
        crc ^= static_cast<unsigned char>(byte);
        // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch. The text "123456789" gives 0xCBF43926, a quick
        // check after any change.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

}  // namespace

void plant_partition_table(const std::string& image, const std::vector<PartitionEntry>& entries)
{
    // 66 bytes: four slots of 16 and the mark. Starting from zeros clears slots without an entry,
    // as well as the fields not set below; entries past the fourth are ignored.
    std::string table(4 * partition_entry_size + 2, '\0');
    for (std::size_t slot = 0; slot < entries.size() && slot < 4; ++slot) {
        const std::size_t at = slot * partition_entry_size;
        table[at + 4] = static_cast<char>(entries[slot].type);
        put_le32(table, at + 8, entries[slot].start);
        put_le32(table, at + 12, entries[slot].sectors);
    }
    table[table.size() - 2] = '\x55';
    table[table.size() - 1] = '\xAA';
    overwrite(image, partition_table_offset, table);
    static_assert(partition_table_offset + 4 * partition_entry_size == boot_mark_offset);
}

bool set_ntfs_file_name_type(const std::string& image, const std::string& name, std::uint32_t type)
{
    const std::string bytes = whole_file(image);
    // NTFS keeps names as UTF-16LE, so each ASCII letter gets a zero byte after it: "ab" becomes
    // 61 00 62 00.
    std::string utf16;
    for (char character : name)
        utf16 += std::string{character, '\0'};
    // Records are looked for at multiples of 1024 bytes from the image's start, without reading
    // the boot sector or the MFT's own location.
    for (std::size_t record = 0; record + mft_record_size <= bytes.size(); record += mft_record_size) {
        if (bytes.compare(record, 4, "FILE") != 0)
            continue;
        // The 16-bit value at 0x14 is the offset of the record's first attribute. The loop
        // condition keeps the type and length, 8 bytes together, inside the record before they are
        // read.
        for (std::size_t at = record + le16(bytes, record + 0x14); at + 8 <= record + mft_record_size;) {
            const std::uint32_t attribute_type = le32(bytes, at);
            const std::uint32_t length = le32(bytes, at + 4);
            // A zero length would keep the loop on the same attribute forever, and one reaching
            // past the record cannot be followed; either way the search moves on to the next
            // record.
            if (attribute_type == ntfs_end_of_attributes || length == 0 || at + length > record + mft_record_size)
                break;
            // The name may match anywhere in the attribute, and the first match in image order
            // wins, so `name` should not also be part of an earlier file's name.
            if (attribute_type == ntfs_file_name_type && bytes.substr(at, length).find(utf16) != std::string::npos) {
                std::string patched(4, '\0');
                put_le32(patched, 0, type);
                overwrite(image, at, patched);
                return true;
            }
            at += length;
        }
    }
    return false;
}

void set_gpt_entry(const std::string& image, std::uint32_t slot, std::uint64_t first, std::uint64_t last)
{
    const std::string bytes = whole_file(image);
    std::string header = bytes.substr(gpt_header_offset, sector_bytes);
    ASSERT_EQ(header.compare(0, 8, "EFI PART"), 0) << image << " has no GPT";
    const std::uint32_t header_size = le32(header, 12);
    // Takes the low half of the table's 64-bit sector number: sector 2 gives byte 1024.
    const std::size_t entries_at = static_cast<std::size_t>(le32(header, 72)) * sector_bytes;
    const std::uint32_t entry_count = le32(header, 80);
    const std::uint32_t entry_size = le32(header, 84);
    ASSERT_LT(slot, entry_count);
    // The whole array is loaded, not just one slot, because its checksum covers every entry: 128
    // entries of 128 bytes make 16384.
    std::string entries = bytes.substr(entries_at, static_cast<std::size_t>(entry_count) * entry_size);
    std::string entry = entries.substr(0, entry_size);
    entry[16] = static_cast<char>(entry[16] ^ 0x5A);  // another unique GUID
    put_le64(entry, 32, first);
    put_le64(entry, 40, last);
    entries.replace(static_cast<std::size_t>(slot) * entry_size, entry_size, entry);
    // The order matters: the header's checksum covers the entries' checksum, so that one is stored
    // first. The header's own field must be zero while its sum is taken, over header_size bytes
    // and not the full sector.
    put_le32(header, 88, crc32_of(entries));
    put_le32(header, 16, 0);
    put_le32(header, 16, crc32_of(header.substr(0, header_size)));
    overwrite(image, entries_at, entries);
    overwrite(image, gpt_header_offset, header);
}

bool replace_in_image(const std::string& image, const std::string& from, const std::string& to)
{
    // Equal lengths keep everything after the match at its offset. A mismatch fails the test but
    // does not stop the call.
    EXPECT_EQ(from.size(), to.size());
    const std::size_t at = whole_file(image).find(from);
    if (at == std::string::npos)
        return false;
    overwrite(image, at, to);
    return true;
}
