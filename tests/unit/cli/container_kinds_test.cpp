// SPDX-License-Identifier: MIT
// libmagic's words for real and crafted containers, and which of them the table takes.
#include "candidate_tests.h"
#include "container_fixtures.h"
#include "container_kinds.h"
#include "temp_tree.h"

#include <cstring>
#include <fstream>
#include <functional>

namespace {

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
    KindCase{"Luks1", [](const std::string& f) { make_luks(f, "luks1", 4 << 20); },
             "LUKS encrypted file, ver 1 [aes, xts-plain64, sha256] UUID: ", "LUKS1"},
    KindCase{"Luks2", [](const std::string& f) { make_luks(f, "luks2", 8 << 20); },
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
    // libmagic 5.44 does not tell LUKS encryption inside a QCOW2 image (method 2).
    KindCase{"QcowLuks",
             [](const std::string& f) { write_bytes(f, qcow_header(2)); },
             "QEMU QCOW Image (v3)", nullptr},
    // libmagic's weakest rules name about one random start in twenty (the first seed's
    // bytes are a "TTComp archive" to it); this seed's are plain data.
    KindCase{"RandomContainer",
             [](const std::string& f) { write_bytes(f, random_bytes(sample_size, 2)); },
             "data", nullptr},
    KindCase{"OpensslEnc", [](const std::string& f) { make_openssl_enc(f, 1 << 16); }, "openssl enc'd data with salted password", nullptr},
    KindCase{"TextNamingLuks",
             [](const std::string& f) { write_bytes(f, text_naming_luks()); },
             "CSV text", nullptr}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

class HostileHeader : public TempTree {};

TEST_F(HostileHeader, DescriptionStaysOnePrintableLine)
{
    // A LUKS1 header whose cipher name holds a tab, a line feed and bytes that are not UTF-8:
    // libmagic prints that field, and the output formats rely on the text being plain.
    make_luks(path("luks"), "luks1", 4 << 20);
    std::vector<unsigned char> bytes = first_bytes(path("luks"));
    const char cipher[] = "\xff\xc3(a\tb\nc";
    std::memcpy(&bytes[8], cipher, sizeof cipher - 1);

    const std::string description = lookup().describe(bytes.data(), bytes.size());
    const EncryptedContainerKind* kind = find_encrypted_container_kind(description);
    ASSERT_NE(kind, nullptr) << description;
    EXPECT_STREQ(kind->format, "LUKS1");
    for (unsigned char byte : description)
        EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "byte " << int(byte) << " in: " << description;
}

namespace {

struct WordingCase {
    const char* description;
    const char* format;  // the table's entry, or null for none
};

// What libmagic 5.44 (Debian 12) and 5.32 (the Windows build's, from mmmagic) say of the same
// volumes: the 5.32 lines are its words for the fixtures that cryptsetup makes.
const WordingCase wordings[] = {
    {"LUKS encrypted file, ver 1 [aes, xts-plain64, sha256] UUID: 130fae00-1d68-4763-bd84-43799b311be0", "LUKS1"},
    {"LUKS encrypted file, ver 2, header size 16384, ID 3, algo sha256, salt 0x2c4f..., UUID: 1c14..., crc 0x5a...",
     "LUKS2"},
    {"LUKS encrypted file, ver 2 [, , sha256] UUID: 1c143ce0-decc-4a1e-ab83-b413c92c8519", "LUKS2"},
    {"LUKS encrypted file, ver 3 [aes, xts-plain64, sha256]", nullptr},
    {"LUKS encrypted file, ver 20 [", nullptr},
};

}  // namespace

TEST(ContainerKindWording, BothLibmagicVersions)
{
    for (const WordingCase& row : wordings) {
        const EncryptedContainerKind* kind = find_encrypted_container_kind(row.description);
        if (row.format == nullptr)
            EXPECT_EQ(kind, nullptr) << row.description;
        else
            EXPECT_STREQ(kind ? kind->format : "(none)", row.format) << row.description;
    }
}
