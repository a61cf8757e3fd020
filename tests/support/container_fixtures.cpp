// SPDX-License-Identifier: MIT
// Encrypted-container fixtures: cryptsetup and openssl on plain files, and crafted headers.
#include "container_fixtures.h"
#include "temp_tree.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace {

// Debian keeps cryptsetup in /usr/sbin, off an ordinary user's PATH.
const std::string tool_path = "PATH=\"$PATH:/usr/sbin:/sbin\" ";

void run(const std::string& command)
{
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace

void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes, std::uint64_t size)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    ASSERT_TRUE(file) << path;
    if (size > bytes.size()) {
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0) << path;
    }
}

void make_luks(const std::string& path, const char* type, std::uint64_t size)
{
    // A key file and the fewest key-derivation rounds keep each volume to a fraction of a
    // second; small LUKS2 areas keep it to a few MiB written.
    const std::string key = path + ".key";
    write_bytes(key, random_bytes(32, 7));
    write_bytes(path, {}, size);
    run(tool_path + "cryptsetup luksFormat --batch-mode --disable-locks --type " + type + " --key-file '" + key +
        "' --pbkdf pbkdf2 --pbkdf-force-iterations 1000" +
        (std::strcmp(type, "luks2") == 0 ? " --luks2-metadata-size 16k --luks2-keyslots-size 4m" : "") + " '" +
        path + "'");
    std::remove(key.c_str());
}

void make_openssl_enc(const std::string& path, std::uint64_t size)
{
    const std::string plain = path + ".plain";
    write_bytes(plain, random_bytes(size - 4096, 3));
    run("openssl enc -aes-256-cbc -pbkdf2 -pass pass:vadrek -in '" + plain + "' -out '" + path + "'");
    std::remove(plain.c_str());
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0) << path;
}

std::vector<unsigned char> boot_sector(const char* oem_name)
{
    std::vector<unsigned char> sector(512, 0);
    const unsigned char jump[] = {0xEB, 0x58, 0x90};
    std::memcpy(&sector[0], jump, sizeof jump);
    std::memcpy(&sector[3], oem_name, 8);
    sector[11] = 0x00;  // 512 bytes a sector
    sector[12] = 0x02;
    sector[13] = 8;     // sectors a cluster
    sector[21] = 0xF8;  // fixed disk
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

std::vector<unsigned char> qcow_header(unsigned char method)
{
    // Big-endian: magic, version 3, no backing file, 64 KiB clusters, 1 GiB, then the method.
    return {'Q', 'F', 'I', 0xFB, 0, 0, 0, 3,  0, 0, 0, 0, 0, 0, 0, 0,
            0, 0, 0, 0,          0, 0, 0, 16, 0, 0, 0, 0, 0x40, 0, 0, 0,
            0, 0, 0, method};
}
