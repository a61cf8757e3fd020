// libmagic's words for real and crafted containers, and which of them the table takes.
#include "candidate_tests.h"
#include "container_kinds.h"
#include "temp_tree.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <unistd.h>

namespace {

// Debian keeps cryptsetup in /usr/sbin, off an ordinary user's PATH.
const char* const tool_path = "PATH=\"$PATH:/usr/sbin:/sbin\" ";

// Writes `bytes` to a new file and, past them, leaves a hole up to `size`.
void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes,
                 std::uint64_t size = 0)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (size > bytes.size()) {
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0) << path;
    }
}

// Made with Debian's tools on a plain file: no root, no device mapper. A key file and the
// fewest key-derivation rounds keep each format to a fraction of a second.
void make_luks(const std::string& path, const char* type)
{
    const std::string key = path + ".key";
    write_bytes(key, random_bytes(32, 7));
    write_bytes(path, {}, 20 << 20);
    const std::string command = std::string(tool_path) +
        "cryptsetup luksFormat --batch-mode --disable-locks --type " + type + " --key-file '" +
        key + "' --pbkdf pbkdf2 --pbkdf-force-iterations 1000" +
        (std::strcmp(type, "luks2") == 0 ? " --luks2-metadata-size 16k --luks2-keyslots-size 4m" : "") +
        " '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void make_openssl_enc(const std::string& path)
{
    const std::string plain = path + ".plain";
    write_bytes(plain, random_bytes(1 << 16, 3));
    const std::string command = "openssl enc -aes-256-cbc -pbkdf2 -pass pass:vadrek -in '" +
                                plain + "' -out '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A boot sector as BitLocker writes it: a jump, the OEM name that is its signature, a
// sector size and the boot mark; the rest stays zero.
std::vector<unsigned char> boot_sector(const char* oem_name)
{
    std::vector<unsigned char> sector(512, 0);
    const unsigned char jump[] = {0xEB, 0x58, 0x90};
    std::copy(std::begin(jump), std::end(jump), sector.begin());
    std::memcpy(&sector[3], oem_name, 8);
    sector[11] = 0x00;  // 512 bytes a sector
    sector[12] = 0x02;
    sector[13] = 8;     // sectors a cluster
    sector[21] = 0xF8;  // fixed disk
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

// A QCOW2 header (big-endian): magic, version 3, no backing file, 64 KiB clusters, 1 GiB,
// then the encryption method (1: AES).
std::vector<unsigned char> qcow_header(unsigned char encryption_method)
{
    return {'Q', 'F', 'I', 0xFB, 0, 0, 0, 3,  0, 0, 0, 0, 0, 0, 0, 0,
            0, 0, 0, 0,          0, 0, 0, 16, 0, 0, 0, 0, 0x40, 0, 0, 0,
            0, 0, 0, encryption_method};
}

std::vector<unsigned char> text_naming_luks()
{
    std::string text;
    while (text.size() < sample_size)
        text += "LUKS encrypted file, ver 2 [aes, xts-plain64, sha256] - see the keyslots\n";
    return std::vector<unsigned char>(text.begin(), text.end());
}

std::vector<unsigned char> first_bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> bytes(sample_size);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

struct KindCase {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* description_start;  // what libmagic says first
    const char* format;             // the table's entry, or null for none
};

void PrintTo(const KindCase& row, std::ostream* out) { *out << row.name; }

class ContainerKind : public TempTree, public ::testing::WithParamInterface<KindCase> {};

FileKindLookup& lookup()
{
    static FileKindLookup loaded_once;
    return loaded_once;
}

}  // namespace

TEST_P(ContainerKind, DescriptionAndTableEntry)
{
    const KindCase& row = GetParam();
    row.make(path("sample"));
    if (HasFatalFailure())
        return;
    const std::vector<unsigned char> bytes = first_bytes(path("sample"));
    const std::string description = lookup().describe(bytes.data(), bytes.size());

    EXPECT_EQ(description.rfind(row.description_start, 0), 0u) << description;
    const EncryptedContainerKind* kind = find_encrypted_container_kind(description);
    if (row.format == nullptr)
        EXPECT_EQ(kind, nullptr) << kind->format << " for: " << description;
    else
        EXPECT_STREQ(kind ? kind->format : "(none)", row.format) << description;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ContainerKind, ::testing::Values(
    KindCase{"Luks1", [](const std::string& f) { make_luks(f, "luks1"); },
             "LUKS encrypted file, ver 1 [aes, xts-plain64, sha256] UUID: ", "LUKS1"},
    KindCase{"Luks2", [](const std::string& f) { make_luks(f, "luks2"); },
             "LUKS encrypted file, ver 2, header size 16384", "LUKS2"},
    KindCase{"BitLocker",
             [](const std::string& f) { write_bytes(f, boot_sector("-FVE-FS-")); },
             "DOS/MBR boot sector, code offset 0x58+2, OEM-ID \"-FVE-FS-\"", "BitLocker"},
    KindCase{"QcowAes",
             [](const std::string& f) { write_bytes(f, qcow_header(1)); },
             "QEMU QCOW Image (v3)", "QEMU QCOW, AES-encrypted"},
    // Near misses: the same formats without encryption, encrypted data that is no volume,
    // and text that only names one.
    KindCase{"NtfsBootSector",
             [](const std::string& f) { write_bytes(f, boot_sector("NTFS    ")); },
             "DOS/MBR boot sector", nullptr},
    KindCase{"QcowPlain",
             [](const std::string& f) { write_bytes(f, qcow_header(0)); },
             "QEMU QCOW Image (v3)", nullptr},
    // libmagic's weakest rules name about one random start in twenty (the first seed's
    // bytes are a "TTComp archive" to it); this seed's are plain data.
    KindCase{"RandomContainer",
             [](const std::string& f) { write_bytes(f, random_bytes(sample_size, 2)); },
             "data", nullptr},
    KindCase{"OpensslEnc", make_openssl_enc, "openssl enc'd data with salted password", nullptr},
    KindCase{"TextNamingLuks",
             [](const std::string& f) { write_bytes(f, text_naming_luks()); },
             "CSV text", nullptr}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

class HostileHeader : public TempTree {};

TEST_F(HostileHeader, DescriptionStaysOnePrintableLine)
{
    // A LUKS1 header whose cipher name holds a tab, a line feed and bytes that are not UTF-8:
    // libmagic prints that field, and the output formats rely on the text being plain.
    make_luks(path("luks"), "luks1");
    std::vector<unsigned char> bytes = first_bytes(path("luks"));
    const char cipher[] = "a\tb\nc\xff\xc3(";
    std::memcpy(&bytes[8], cipher, sizeof cipher - 1);

    const std::string description = lookup().describe(bytes.data(), bytes.size());
    const EncryptedContainerKind* kind = find_encrypted_container_kind(description);
    ASSERT_NE(kind, nullptr) << description;
    EXPECT_STREQ(kind->format, "LUKS1");
    for (unsigned char byte : description)
        EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "byte " << int(byte) << " in: " << description;
}
