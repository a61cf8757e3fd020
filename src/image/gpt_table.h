// SPDX-License-Identifier: MIT
// A GUID partition table read from the image's bytes by the walker itself: for the type of
// each entry (the library gives only the entry's name), and for a table the library refuses
// whole (an image cut short: one partition past its end makes it drop every one).
#pragma once

#include <tsk/libtsk.h>

#include <cstdint>
#include <string>
#include <vector>

struct GptEntry {
    std::uint32_t slot = 0;  // the entry's index in the table, from 0
    std::string type;        // the type GUID's common name, or the GUID itself
    std::uint64_t first_sector = 0;
    std::uint64_t last_sector = 0;  // inclusive, as the table keeps it
};

struct GptTable {
    unsigned sector_size = 0;
    bool backup = false;  // read from the backup header at the image's last sector
    std::uint64_t first_usable = 0;
    std::uint64_t last_usable = 0;
    std::vector<GptEntry> entries;  // the used entries, in slot order
};

// Reads the primary header and entries (sectors of 512 then 4096 bytes), else the backup at
// the image's last sector; each header and entry array must match its CRC-32. False, with
// the reason, when neither can be read.
bool read_gpt_table(TSK_IMG_INFO* image, GptTable& table, std::string& reason);

// The canonical text of a GUID as GPT stores it (the first three fields little-endian).
std::string guid_text(const unsigned char* bytes);
