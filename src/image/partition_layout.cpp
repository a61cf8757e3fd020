// SPDX-License-Identifier: MIT
// The partition table as the walk uses it: the library's reading, or the walker's own of a
// GPT the library refused, and the stretches of the disk that no partition covers.
#include "partition_layout.h"

#include "gpt_table.h"
#include "image_bytes.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The library's name for the protective entry of a GPT disk's MBR.
constexpr const char* protective_entry_mark = "(0xee)";

// Turns the sector fields into bytes: sector 2048 of 512 bytes gives offset 1048576. The checks
// stop at the first that overflows, so offset and length mean something only when fits is true;
// callers must look at it first.
bool place(TablePartition& partition, unsigned sector_size)
{
    std::uint64_t end = 0;
    partition.fits = bytes_of_units(partition.start_sector, sector_size, partition.offset) &&
                     bytes_of_units(partition.sectors, sector_size, partition.length) &&
                     end_of(partition.offset, partition.length, end);
    return partition.fits;
}

// Looks by slot number, not by position in the list; null when the table holds no entry for that
// slot.
const GptEntry* entry_at(const GptTable& table, std::uint64_t slot)
{
    for (const GptEntry& entry : table.entries)
        if (entry.slot == slot)
            return &entry;
    return nullptr;
}

// Only a DOS table whose entries mark a GPT disk: its real table is the GPT.
bool is_protective(const TSK_VS_INFO* volumes)
{
    if (volumes->vstype != TSK_VS_TYPE_DOS)
        return false;
    for (TSK_PNUM_T index = 0; index < volumes->part_count; ++index) {
        const TSK_VS_PART_INFO* partition = tsk_vs_part_get(volumes, index);
        if (partition && (partition->flags & TSK_VS_PART_FLAG_ALLOC) && partition->desc &&
            std::strstr(partition->desc, protective_entry_mark))
            return true;
    }
    return false;
}

// Copies the library's allocated entries into the layout and puts the table's own structures into
// covered, so that they are not later taken for free space. What is neither allocated nor a
// structure is dropped here; find_unpartitioned works out the gaps itself.
void take_library_table(const TSK_VS_INFO* volumes, const GptTable* gpt, DiskLayout& layout,
                        std::vector<std::pair<std::uint64_t, std::uint64_t>>& covered)
{
    layout.scheme = tsk_vs_type_toname(volumes->vstype);
    layout.sector_size = volumes->block_size;
    std::vector<const TSK_VS_PART_INFO*> allocated;
    for (TSK_PNUM_T index = 0; index < volumes->part_count; ++index) {
        const TSK_VS_PART_INFO* partition = tsk_vs_part_get(volumes, index);
        if (!partition)
            continue;
        if (partition->flags & TSK_VS_PART_FLAG_ALLOC) {
            allocated.push_back(partition);
        } else if (partition->flags & TSK_VS_PART_FLAG_META) {
            TablePartition structure;
            structure.start_sector = partition->start;
            structure.sectors = partition->len;
            if (place(structure, layout.sector_size))
                covered.emplace_back(structure.offset, structure.offset + structure.length);
        }
    }
    // The library lists them by start sector; the walk takes them in the table's order.
    std::stable_sort(allocated.begin(), allocated.end(), [](const TSK_VS_PART_INFO* left, const TSK_VS_PART_INFO* right) {
        // The slot counts only within one table, so the table number is compared first.
        return std::make_pair(left->table_num, left->slot_num) < std::make_pair(right->table_num, right->slot_num);
    });
    for (const TSK_VS_PART_INFO* partition : allocated) {
        TablePartition entry;
        entry.number = static_cast<unsigned>(layout.partitions.size() + 1);
        entry.slot = static_cast<std::uint64_t>(partition->slot_num);
        const GptEntry* typed = gpt ? entry_at(*gpt, entry.slot) : nullptr;
        // The type read from the GPT entry wins over the library's description, which may be null.
        entry.type = typed ? typed->type : partition->desc ? partition->desc : "";
        entry.start_sector = partition->start;
        entry.sectors = partition->len;
        // The result is not needed: an entry that does not fit is still listed, so the numbers of
        // those after it do not shift.
        place(entry, layout.sector_size);
        layout.partitions.push_back(entry);
    }
}

// Used when the library opens no GPT. Both sectors of an entry are inclusive: 2048 to 4095 is 2048
// sectors. Nothing goes into covered here, since the usable range in find_unpartitioned already
// leaves out the headers and entries.
void take_own_table(const GptTable& table, DiskLayout& layout)
{
    layout.scheme = "gpt";
    layout.sector_size = table.sector_size;
    for (const GptEntry& used : table.entries) {
        TablePartition entry;
        entry.number = static_cast<unsigned>(layout.partitions.size() + 1);
        entry.slot = used.slot;
        entry.type = used.type;
        entry.start_sector = used.first_sector;
        // An entry that ends before it starts has no bytes; it keeps its number all the same.
        entry.sectors = used.last_sector >= used.first_sector ? used.last_sector - used.first_sector + 1 : 0;
        place(entry, layout.sector_size);
        layout.partitions.push_back(entry);
    }
}

// Expects covered to hold the table's structures already and adds the partitions to it, so it must
// run after the table is taken.
void find_unpartitioned(const GptTable* gpt, std::uint64_t image_size, DiskLayout& layout,
                        std::vector<std::pair<std::uint64_t, std::uint64_t>>& covered)
{
    for (const TablePartition& partition : layout.partitions)
        if (partition.fits)
            covered.emplace_back(partition.offset, partition.offset + partition.length);
    std::uint64_t cursor = 0;
    std::uint64_t upper = image_size;
    // A GPT says which sectors may hold partitions: the rest are its own headers and entries.
    if (gpt) {
        std::uint64_t first = 0, last_end = 0;
        if (bytes_of_units(gpt->first_usable, gpt->sector_size, first))
            cursor = first;
        // The comparison comes first so that adding 1 to the last usable sector cannot wrap to 0.
        // When either check fails, the image's size stays the upper limit.
        if (gpt->last_usable < largest_image_offset &&
            bytes_of_units(gpt->last_usable + 1, gpt->sector_size, last_end))
            upper = std::min(upper, last_end);
    } else if (layout.scheme == "dos") {
        cursor = layout.sector_size;  // the MBR itself
    }
    // Sorted by start, the ranges need one pass, with cursor at the furthest end so far. From
    // cursor 512 and upper 6000, the ranges 1000-3000, 2000-2500 and 4000-5000 leave 512-1000,
    // 3000-4000 and 5000-6000; taking the maximum keeps the nested range from moving cursor back.
    std::sort(covered.begin(), covered.end());
    for (const auto& [start, end] : covered) {
        // A range may start past upper, as in an image cut short: the gap is then cut at upper,
        // and cursor < upper keeps the unsigned subtraction from wrapping.
        if (start > cursor && cursor < upper)
            layout.unpartitioned.push_back({cursor, std::min(start, upper) - cursor});
        cursor = std::max(cursor, end);
    }
    if (cursor < upper)
        layout.unpartitioned.push_back({cursor, upper - cursor});
}

}  // namespace

// Picks one table: the library's as detected, the library's opened again as a GPT when a
// protective MBR or nothing was detected, or the entries read by read_gpt_table when that fails
// too. The unpartitioned stretches are then worked out the same way for each.
DiskLayout read_disk_layout(TSK_IMG_INFO* image, const TSK_VS_INFO* volumes)
{
    DiskLayout layout;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> covered;
    GptTable gpt;
    std::string gpt_reason;
    // A plain DOS table or another scheme is never searched for a GPT. When a protective MBR has
    // no readable GPT behind it, gpt_read is false and the DOS table is used as it stands.
    const bool gpt_read = (!volumes || volumes->vstype == TSK_VS_TYPE_GPT || is_protective(volumes)) &&
                          read_gpt_table(image, gpt, gpt_reason);
    if (volumes && !(gpt_read && is_protective(volumes))) {
        take_library_table(volumes, gpt_read ? &gpt : nullptr, layout, covered);
    } else if (gpt_read) {
        tsk_error_reset();
        Volumes as_gpt(tsk_vs_open(image, 0, TSK_VS_TYPE_GPT));
        if (as_gpt) {
            take_library_table(as_gpt.get(), &gpt, layout, covered);
        } else {
            // Taken at once, while the error record still holds the reason for the failed open.
            const std::string library_reason = library_error_text();
            take_own_table(gpt, layout);
            layout.damage = "the library does not read the GUID partition table whole (" +
                            (library_reason.empty() ? std::string("no reason given") : library_reason) + "); its " +
                            (gpt.backup ? "backup" : "primary") + " entries were read instead";
        }
    } else {
        // No table at all: no partitions and no unpartitioned stretches, which leaves the walk to
        // try the image as a whole.
        return layout;
    }
    find_unpartitioned(layout.scheme == "gpt" && gpt_read ? &gpt : nullptr, static_cast<std::uint64_t>(image->size),
                       layout, covered);
    return layout;
}

// The end is exclusive: start 1048576 and length 1048576 give "@1048576-2097152". The walk calls
// this after skip_alignment_slack, so the name shows the trimmed start.
std::string unpartitioned_path(const std::string& image, const ByteStretch& stretch)
{
    return image + ":unpartitioned@" + std::to_string(stretch.start) + "-" +
           std::to_string(stretch.start + stretch.length);
}
