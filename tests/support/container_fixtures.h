// SPDX-License-Identifier: MIT
// Test fixture files for encrypted containers: made with Debian's own tools, or crafted headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes `bytes` to a new file at `path` and, past them, leaves a hole up to `size`.
void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes, std::uint64_t size = 0);

// A LUKS volume (`type` "luks1" or "luks2") of `size` bytes made by cryptsetup luksFormat on a
// plain file: no root, no device mapper. `size` must leave room for the header (LUKS1 2 MiB
// and a little more, LUKS2 4 MiB and a little more here).
void make_luks(const std::string& path, const char* type, std::uint64_t size);

// `openssl enc` output of random bytes, padded with zeros to `size` bytes (a whole number of
// sectors above the cipher text).
void make_openssl_enc(const std::string& path, std::uint64_t size);

// A boot sector as BitLocker writes it (jump, OEM name, sector size, boot mark), or with
// another OEM name for a near miss.
std::vector<unsigned char> boot_sector(const char* oem_name = "-FVE-FS-");

// A QCOW2 header whose encryption method is `method` (1: AES, 0: none).
std::vector<unsigned char> qcow_header(unsigned char method);
