// SPDX-License-Identifier: MIT
// vadrek-scan --image finds every container an examiner expects and tells what it could not
// test: deleted NTFS and FAT files, space no partition covers, a cleared inode, a GPT disk
// cut short and a file whose content the library cannot follow. One table of images, each
// row with its hits (class, deleted, table slot and type), what is told and the status; every
// hit's sha256 compared with icat's or with the image's own bytes.
#include "base64.h"
#include "image_fixture.h"
#include "run_scanner.h"
#include "scanner_records.h"
#include "temp_tree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

using nlohmann::json;

// Serves three ends: the size of every file planted, the scan's --min-size, so a planted file sits
// exactly on the bound, and the floor from which an unpartitioned stretch is counted.
constexpr std::uint64_t candidate_size = 1048576;
constexpr std::uint64_t mebibyte = 1048576;
constexpr unsigned sector_size = 512;

// A JSON string is taken as it is; bytes that are no valid UTF-8 come as an object with base64
// under "bytes". A value of neither form makes at() throw, which fails the test.
std::string text_of(const json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    return base64_decoded(value.at("bytes").get<std::string>());
}

// Makes one shell word of the text. A single quote cannot stand inside single quotes, so it closes
// them, adds an escaped quote and opens them again: a'b becomes 'a'\''b'.
std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (char character : text)
        result += character == '\'' ? std::string("'\\''") : std::string(1, character);
    return result + "'";
}

// Takes the digest from a line of sha256sum, which puts spaces and a file name after it. Without a
// space find gives npos and the whole text comes back.
std::string first_word(const std::string& text)
{
    return text.substr(0, text.find(' '));
}

// The sha256 of a file inside the image, as The Sleuth Kit's own icat reads it.
std::string icat_sha256(const std::string& image, std::uint64_t partition_offset, const std::string& address)
{
    // icat's -o counts sectors, not bytes: 1048576 / 512 gives 2048. The offset must be a multiple
    // of 512, as the division drops a remainder. If icat fails, the digest is that of whatever it
    // wrote, so the failure shows as a mismatch in the caller.
    return first_word(command_output("icat -o " + std::to_string(partition_offset / sector_size) + " " +
                                     quoted(image) + " " + quoted(address) + " | sha256sum"));
}

// The sha256 of the image's bytes from `start` on, `length` of them.
std::string bytes_sha256(const std::string& image, std::uint64_t start, std::uint64_t length)
{
    // tail counts bytes from 1, hence start + 1: a start of 0 becomes +1, the whole image. Past
    // the image's end there is nothing to read, so a run that is too long gives the digest of
    // fewer bytes.
    return first_word(command_output("tail -c +" + std::to_string(start + 1) + " " + quoted(image) + " | head -c " +
                                     std::to_string(length) + " | sha256sum"));
}

bool can_mount_with_fuse()
{
    // The helpers are looked for at these fixed paths only; installed elsewhere they count as
    // absent, and the rows that need them are skipped, not failed.
    return geteuid() == 0 && access("/dev/fuse", R_OK | W_OK) == 0 && access("/dev/loop-control", R_OK | W_OK) == 0 &&
           access("/usr/bin/ntfs-3g", X_OK) == 0 && access("/usr/sbin/mount.exfat-fuse", X_OK) == 0;
}

// Cuts the FAT16 cluster chain of the first file written: the entry of cluster 2 marked free
// in both tables, so that the file's metadata promises more than its chain holds.
void cut_first_fat_chain(const std::string& image)
{
    // Both in and out are needed: opened for output alone, the image would be truncated.
    std::fstream disk(image, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char boot[64] = {};
    disk.read(reinterpret_cast<char*>(boot), sizeof boot);
    // The boot sector's numbers are little-endian, low byte first: 0x00 at 11 and 0x02 at 12 give
    // 0x0200, 512. The shift binds tighter than the bitwise or.
    const unsigned bytes_per_sector = boot[11] | boot[12] << 8;
    const unsigned reserved = boot[14] | boot[15] << 8;
    const unsigned tables = boot[16];
    // The 16-bit count of sectors in one table. FAT32 leaves it zero and keeps its count
    // elsewhere, so the offsets worked out below would be wrong there.
    const unsigned table_sectors = boot[22] | boot[23] << 8;
    // A failed ASSERT leaves this helper alone, not its caller: the row's scan still runs, with
    // the failure recorded.
    ASSERT_NE(table_sectors, 0u) << "not FAT16";
    const char free_entry[2] = {0, 0};
    for (unsigned table = 0; table < tables; ++table) {
        // FAT16 entries take two bytes, so cluster 2, the first one that holds data, has its entry
        // 4 bytes into each table. With 4 reserved sectors, 32 sectors a table and 512 bytes a
        // sector, the second table's entry is at (4 + 32) * 512 + 4 = 18436.
        disk.seekp(static_cast<std::streamoff>((reserved + table * table_sectors) * bytes_per_sector + 2 * 2));
        disk.write(free_entry, sizeof free_entry);
    }
    // A stream keeps its failed state, so this one check covers the opening, the read and every
    // seek and write.
    ASSERT_TRUE(disk.good());
}

// Declared ahead because the two types need each other: a row's maker takes the fixture, and the
// fixture is parameterized by the row.
class CompletenessImages;

// One hit a row expects. The path is compared as a prefix, so an unpartitioned stretch can be
// named without its byte range, which the test checks separately.
struct ExpectedHit {
    std::string path;  // after "IMAGE:"; "unpartitioned@" alone matches any stretch
    const char* hit_class;
    bool deleted;
    int slot;          // -1: null
    const char* type;  // null: null
};

struct CompletenessImage {
    const char* name;
    bool needs_fuse;
    // Makes the image `disk`; returns the options the scan takes beyond --format=jsonl.
    std::vector<std::string> (*make)(CompletenessImages& test, const std::string& disk);
    // The order here is free, since the test sorts both sides by path. An empty list demands that
    // there be no hit at all.
    std::vector<ExpectedHit> hits;
    std::vector<std::pair<std::string, std::string>> errors;  // kind, words of its reason
    // In these rows a deleted name that could not be tested leaves the status at 1, while a
    // damaged image or an unreadable file makes it 2, even beside a hit.
    int status;
    const char* scheme;  // of the scan record's partition_layout; null: no table
    // Like the count below, read only when scheme is set; rows without a table put 0.
    std::uint64_t first_start;  // the first partition's first byte
    std::size_t unpartitioned_stretches;  // in the layout, of at least the floor
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the row type's namespace.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const CompletenessImage& image, std::ostream* out)
{
    *out << image.name;
}

// The makers in the table are free functions that get the fixture by reference, so what they call
// has to be public here.
class CompletenessImages : public TempTree, public ::testing::WithParamInterface<CompletenessImage> {
public:
    void SetUp() override
    {
        TempTree::SetUp();
        // Files to be packed go into "tree" and finished images into "images", so that no image is
        // packed into another.
        make_folder("tree");
        make_folder("images");
    }
    // Only builds the path; nothing is created.
    std::string image(const std::string& name) const { return path("images/" + name); }
    using TempTree::make_folder;
    using TempTree::path;
    using TempTree::write_candidate;
};

std::vector<std::string> ntfs_deleted(CompletenessImages& test, const std::string& disk)
{
    test.write_candidate("keep.bin", candidate_size);
    test.write_candidate("gone.bin", candidate_size);
    // Both files go in first and one is deleted afterwards, so gone.bin has real metadata and
    // content on the disk for --deleted to find.
    make_image({"ntfs", disk, "keep.bin=" + test.path("keep.bin"), "gone.bin=" + test.path("gone.bin")});
    make_image({"ntfs-delete", disk, "gone.bin"});
    return {"--deleted"};
}

// Deleting hundreds of small files through ntfs-3g leaves some of their names marked live in
// index nodes: each is a deleted file, neither an unreadable entry nor another file's.
std::vector<std::string> ntfs_stale_names(CompletenessImages& test, const std::string& disk)
{
    test.write_candidate("keep.bin", candidate_size);
    make_image({"ntfs", disk, "keep.bin=" + test.path("keep.bin")});
    // The row expects keep.bin alone and no error, so none of the churned names may come up as a
    // hit or as unreadable.
    make_image({"ntfs-churn", disk, "400"});
    return {"--deleted"};
}

std::vector<std::string> exfat_deleted(CompletenessImages& test, const std::string& disk)
{
    test.write_candidate("keep.bin", candidate_size);
    test.write_candidate("gone.bin", candidate_size);
    // The file after "--" is the one the row expects to be deleted; no separate delete step
    // follows, unlike for NTFS and FAT.
    make_image({"exfat", disk, test.path("keep.bin"), "--", test.path("gone.bin")});
    return {"--deleted"};
}

std::vector<std::string> fat_deleted(CompletenessImages& test, const std::string& disk)
{
    test.write_candidate("tree/keep.bin", candidate_size);
    test.write_candidate("tree/gone.bin", candidate_size);
    make_image({"fat", test.path("tree"), disk});
    // FAT deletes by overwriting the first byte of the name, so that letter is lost: the row
    // expects "_one.bin", not "gone.bin".
    make_image({"fat-delete", disk, "gone.bin"});
    return {"--deleted"};
}

std::vector<std::string> two_ext4(CompletenessImages& test)
{
    test.write_candidate("tree/keep.bin", candidate_size);
    make_image({"ext4", test.path("tree"), test.image("one.img")});
    // The same image twice: both partitions then hold the same file at the same inode, and only
    // the partition's number and offset tell the hits apart.
    return {test.image("one.img"), test.image("one.img")};
}

// 2 MiB, twice the scan's minimum size, so each gap is large enough to be a volume hit.
const std::string random_gap = "gap:" + std::to_string(2 * mebibyte);

std::vector<std::string> mbr_random_outside(CompletenessImages& test, const std::string& disk)
{
    const std::vector<std::string> file_systems = two_ext4(test);
    make_image({"mbr", disk, "83:" + file_systems[0], random_gap, "83:" + file_systems[1], random_gap});
    return {};
}

std::vector<std::string> gpt_random_outside(CompletenessImages& test, const std::string& disk)
{
    const std::vector<std::string> file_systems = two_ext4(test);
    // The leading gap pushes the first partition from 1 MiB to 3 MiB, the row's first_start, and
    // the three gaps give its three volume hits.
    make_image({"gpt", disk, random_gap, "L:" + file_systems[0], random_gap, "L:" + file_systems[1], random_gap});
    return {};
}

std::vector<std::string> ext4_cleared_inode(CompletenessImages& test, const std::string& disk)
{
    test.write_candidate("tree/keep.bin", candidate_size);
    test.write_candidate("tree/gone.bin", candidate_size);
    make_image({"ext4", test.path("tree"), disk});
    // The name stays in its folder but its inode no longer leads to any content, so the row
    // expects a "deleted_untested" error in place of a second hit.
    make_image({"clear", disk, "/gone.bin"});
    return {"--deleted"};
}

// The second partition begins past the cut: the library then drops the whole table.
std::vector<std::string> gpt_cut_midway(CompletenessImages& test, const std::string& disk)
{
    const std::vector<std::string> file_systems = two_ext4(test);
    make_image({"gpt", disk, "L:" + file_systems[0], random_gap, "L:" + file_systems[1]});
    std::ifstream first(file_systems[0], std::ios::binary | std::ios::ate);
    // The first partition starts at 1 MiB and the file is opened at its end, so tellg is its size;
    // the last term keeps 1 MiB of the 2 MiB gap. An 8 MiB file system would be cut at 10 MiB. The
    // backup partition table, at the disk's end, goes too.
    const auto cut = static_cast<off_t>(mebibyte + static_cast<std::uint64_t>(first.tellg()) + mebibyte);
    EXPECT_EQ(truncate(disk.c_str(), cut), 0);
    return {};
}

std::vector<std::string> fat_chain_cut(CompletenessImages& test, const std::string& disk)
{
    test.write_candidate("tree/keep.bin", candidate_size);
    make_image({"fat", test.path("tree"), disk});
    // Must follow the making of the image, and relies on keep.bin being its only file, so that
    // cluster 2 is its own.
    cut_first_fat_chain(disk);
    return {};
}

const CompletenessImage completeness_images[] = {
    {"ntfs_deleted_container", true, ntfs_deleted,
     {{"p0:/keep.bin", "statistic", false, -1, nullptr}, {"p0:/gone.bin", "statistic", true, -1, nullptr}},
     {}, 1, nullptr, 0, 0},
    {"ntfs_live_index_names_of_deleted_files", true, ntfs_stale_names,
     {{"p0:/keep.bin", "statistic", false, -1, nullptr}}, {}, 1, nullptr, 0, 0},
    {"exfat_deleted_container", true, exfat_deleted,
     {{"p0:/keep.bin", "statistic", false, -1, nullptr}, {"p0:/gone.bin", "statistic", true, -1, nullptr}},
     {}, 1, nullptr, 0, 0},
    {"fat_deleted_container", false, fat_deleted,
     {{"p0:/keep.bin", "statistic", false, -1, nullptr}, {"p0:/_one.bin", "statistic", true, -1, nullptr}},
     {}, 1, nullptr, 0, 0},
    {"mbr_random_outside_the_partitions", false, mbr_random_outside,
     {{"p1:/keep.bin", "statistic", false, 0, "Linux (0x83)"},
      {"p2:/keep.bin", "statistic", false, 1, "Linux (0x83)"},
      {"unpartitioned@", "volume", false, -1, nullptr},
      {"unpartitioned@", "volume", false, -1, nullptr}},
     {}, 1, "dos", mebibyte, 2},
    {"gpt_random_before_between_and_after", false, gpt_random_outside,
     {{"p1:/keep.bin", "statistic", false, 0, "Linux filesystem data"},
      {"p2:/keep.bin", "statistic", false, 1, "Linux filesystem data"},
      {"unpartitioned@", "volume", false, -1, nullptr},
      {"unpartitioned@", "volume", false, -1, nullptr},
      {"unpartitioned@", "volume", false, -1, nullptr}},
     {}, 1, "gpt", 3 * mebibyte, 3},
    {"ext4_deleted_name_with_a_cleared_inode", false, ext4_cleared_inode,
     {{"p0:/keep.bin", "statistic", false, -1, nullptr}},
     {{"deleted_untested", "was cleared"}}, 1, nullptr, 0, 0},
    {"gpt_cut_midway", false, gpt_cut_midway,
     {{"p1:/keep.bin", "statistic", false, 0, "Linux filesystem data"}},
     {{"image_damaged", "does not read the GUID partition table whole"},
      {"image_damaged", ":p2: this partition lies wholly past the image's end"}},
     2, "gpt", mebibyte, 1},
    {"fat_file_whose_chain_is_cut", false, fat_chain_cut, {},
     {{"file_unreadable", "its content's runs end early"}}, 2, nullptr, 0, 0},
};

TEST_P(CompletenessImages, EveryContainerIsFoundAndWhatCannotBeTestedIsTold)
{
    const CompletenessImage& row = GetParam();
    if (row.needs_fuse && !can_mount_with_fuse())
        GTEST_SKIP() << "deleting inside NTFS and exFAT needs ntfs-3g, exfat-fuse, /dev/fuse, loop devices and root";
    const std::string disk = image("disk.img");
    std::vector<std::string> arguments = row.make(*this, disk);
    // Hashes are asked for in every row because the checks below read a sha256 from each hit.
    arguments.insert(arguments.end(), {"--format=jsonl", "--hash=sha256",
                                       "--min-size=" + std::to_string(candidate_size), "--image=" + disk});

    const ScannerRun run = run_scanner(arguments);

    EXPECT_EQ(run.status, row.status) << run.err;
    std::vector<json> hits;
    // Each error's path and reason are joined with ": ", so a row's words can span both, as ":p2:
    // this partition lies wholly past the image's end" does.
    std::vector<std::pair<std::string, std::string>> errors;
    json layout;
    // Walks the output line by line; text after the last newline is not parsed.
    for (std::size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
        const json object = json::parse(run.out.substr(start, end - start));
        if (object["type"] == "hit")
            hits.push_back(object);
        else if (object["type"] == "error")
            errors.emplace_back(object["kind"].get<std::string>(),
                                text_of(object["path"]) + ": " + object["error"].get<std::string>());
        else if (object["type"] == "scan")
            layout = object["images"].at(0)["partition_layout"];
    }
    // Has to stop the test on a mismatch: the loop below indexes both lists with one index.
    ASSERT_EQ(hits.size(), row.hits.size()) << run.out << run.err;
    // The library lists a folder in its own order: hits and rows are compared by path.
    std::vector<ExpectedHit> expected_hits = row.hits;
    // The scanned paths all share the "IMAGE:" prefix that the rows leave out, so both sorts
    // agree: "_one.bin" comes before "keep.bin" in each. Unpartitioned rows compare equal, and any
    // order of them will do.
    std::sort(hits.begin(), hits.end(),
              [](const json& one, const json& other) { return text_of(one["path"]) < text_of(other["path"]); });
    std::sort(expected_hits.begin(), expected_hits.end(),
              [](const ExpectedHit& one, const ExpectedHit& other) { return one.path < other.path; });
    for (std::size_t index = 0; index < hits.size(); ++index) {
        const json& hit = hits[index];
        const ExpectedHit& expected = expected_hits[index];
        const std::string path = text_of(hit["path"]);
        // rfind from position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(path.rfind(disk + ":" + expected.path, 0), 0u) << path;
        EXPECT_EQ(hit["class"], expected.hit_class) << path;
        EXPECT_EQ(hit["deleted"], expected.deleted) << path;
        EXPECT_EQ(hit["partition_slot"], expected.slot < 0 ? json(nullptr) : json(expected.slot)) << path;
        EXPECT_EQ(hit["partition_type"], expected.type ? json(expected.type) : json(nullptr)) << path;
        const std::string sha256 = hit["sha256"].get<std::string>();
        // The cast to std::string compares the text; two char pointers would compare addresses.
        if (expected.hit_class == std::string("volume")) {
            // Its path and its byte run name the same bytes, which lie in no partition.
            const std::uint64_t start = hit["byte_runs"][0]["img_offset"], length = hit["byte_runs"][0]["len"];
            EXPECT_EQ(path, disk + ":unpartitioned@" + std::to_string(start) + "-" + std::to_string(start + length));
            EXPECT_EQ(hit["partition"], nullptr);
            EXPECT_EQ(sha256, bytes_sha256(disk, start, length)) << path;
            // At least, not exactly, the gap's length: space around the gap that no partition
            // covers may belong to the same stretch.
            EXPECT_GE(length, 2 * mebibyte);
        } else {
            EXPECT_EQ(hit["size"], candidate_size) << path;
            // icat is given the metadata address, not the name, so a deleted file is read the same
            // way as a live one.
            EXPECT_EQ(sha256, icat_sha256(disk, hit["partition_offset"], text_of(hit["address"]))) << path;
        }
    }
    // The count rules out errors the row does not name; the search below then finds each one it
    // does, in whatever order they came.
    EXPECT_EQ(errors.size(), row.errors.size()) << run.out;
    for (const auto& [kind, words] : row.errors)
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                                [&](const auto& error) {
                                    return error.first == kind && error.second.find(words) != std::string::npos;
                                }))
            << kind << ": " << words << "\n" << run.out;
    if (!row.scheme) {
        EXPECT_EQ(layout["scheme"], nullptr);
        return;
    }
    EXPECT_EQ(layout["scheme"], row.scheme);
    EXPECT_EQ(layout["partitions"].at(0)["slot"], 0);
    EXPECT_EQ(layout["partitions"].at(0)["start"], row.first_start);
    EXPECT_EQ(layout["partitions"].at(0)["file_system"], "ext4");
    // Each comparison adds 0 or 1. Stretches under the floor are left out, so small remains beside
    // the partitions do not upset the count.
    std::size_t large = 0;
    for (const json& stretch : layout["unpartitioned"])
        large += stretch["length"].get<std::uint64_t>() >= candidate_size;
    EXPECT_EQ(large, row.unpartitioned_stretches) << layout.dump();
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, CompletenessImages, ::testing::ValuesIn(completeness_images),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
