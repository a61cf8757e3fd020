// SPDX-License-Identifier: MIT
// vadrek-scan --image as a person runs it on images made from trees without root or mounts:
// the tree's hits again, partitions, deleted files, damaged and unreadable images, the
// report and the decision logs, and the image left as it was.
#include "base64.h"
#include "image_fixture.h"
#include "run_scanner.h"
#include "temp_tree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sys/time.h>
#include <tuple>

namespace {

using nlohmann::json;

std::vector<json> json_lines(const std::string& text)
{
    std::vector<json> objects;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        objects.push_back(json::parse(text.substr(start, end - start)));
    EXPECT_EQ(start, text.size()) << "the output ends inside a line";
    return objects;
}

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The path bytes of a JSON hit: a string, or {"bytes":BASE64} for bytes that are not UTF-8.
std::string path_bytes(const json& path)
{
    if (path.is_string())
        return path.get<std::string>();
    return base64_decoded(path["bytes"].get<std::string>());
}

// (path after `prefix`, size, chi_square, modified) of each hit, sorted, and checks that the
// hits are numbered 1 to n in the order printed.
std::vector<std::tuple<std::string, std::uint64_t, double, std::string>> hits_after(
    const std::vector<json>& objects, const std::string& prefix)
{
    std::vector<std::tuple<std::string, std::uint64_t, double, std::string>> hits;
    for (const json& object : objects) {
        if (object["type"] != "hit")
            continue;
        EXPECT_EQ(object["number"].get<std::size_t>(), hits.size() + 1);
        const std::string path = path_bytes(object["path"]);
        EXPECT_EQ(path.compare(0, prefix.size(), prefix), 0) << path;
        hits.emplace_back(path.substr(prefix.size()), object["size"].get<std::uint64_t>(),
                          object["chi_square"].get<double>(), object["modified"].get<std::string>());
    }
    std::sort(hits.begin(), hits.end());
    return hits;
}

class ImageScan : public TempTree {
protected:
    void SetUp() override
    {
        TempTree::SetUp();
        make_folder("tree");
        make_folder("images");
    }

    std::string image(const std::string& name) const { return path("images/" + name); }
};

TEST_F(ImageScan, TheImageHoldsTheTreesHitsAndIsLeftAsItWas)
{
    make_folder("tree/sub/deeper");
    const char* const candidate_names[] = {"one.bin", "sub/two & <three>.bin", "sub/deeper/tab\there, \"q\"",
                                           "caf\xE9.bin", ".four", "new\nline.bin", "sub/\xE7\xB5\x82.hc"};
    for (const char* name : candidate_names)
        write_candidate(std::string("tree/") + name);
    write_candidate("tree/odd.bin", 5242881);
    write_sparse_file("tree/zeros.bin", 5242880, {});
    for (const char* name : candidate_names) {
        const timeval times[2] = {{981173106, 0}, {981173106, 0}};
        utimes(path(std::string("tree/") + name).c_str(), times);
    }
    const std::string disk = image("tree.img");
    make_image({"ext4", path("tree"), disk});
    const FileFingerprint before = fingerprint(disk);

    const ScannerRun from_folder = run_scanner({"--format=jsonl", path("tree")});
    const ScannerRun from_image = run_scanner({"--format=jsonl", "--image=" + disk});

    EXPECT_EQ(from_image.status, 1) << from_image.err;
    EXPECT_EQ(from_image.err, "");
    const auto image_hits = hits_after(json_lines(from_image.out), disk + ":p0:");
    EXPECT_EQ(image_hits.size(), std::size(candidate_names));
    EXPECT_EQ(image_hits, hits_after(json_lines(from_folder.out), path("tree")));
    for (const json& object : json_lines(from_image.out)) {
        if (object["type"] == "hit") {
            EXPECT_EQ(object["partition_offset"], 0);
            EXPECT_GT(object["inode"].get<std::uint64_t>(), 0u);
            EXPECT_FALSE(object.contains("deleted"));
        }
    }
    EXPECT_EQ(fingerprint(disk), before);
}

// One disk: a damaged first partition, then ext4 with a kept and a deleted candidate.
class PartitionedImage : public ImageScan {
protected:
    void SetUp() override
    {
        ImageScan::SetUp();
        disk = image("disk.img");
        kept = disk + ":p2:/kept.bin";
        gone = disk + ":p2:/sub/gone.bin";
        make_folder("tree/sub");
        write_candidate("tree/kept.bin");
        write_candidate("tree/sub/gone.bin", 6291456);
        make_image({"ext4", path("tree"), image("linux.img")});
        make_image({"delete", image("linux.img"), "/sub/gone.bin"});
        write_file("images/damaged.img", random_bytes(1 << 20, 5));
        make_image({"mbr", disk, "83:" + image("damaged.img"), "83:" + image("linux.img")});
    }

    std::string disk;
    std::string kept;
    std::string gone;
};

TEST_F(PartitionedImage, ADamagedPartitionIsToldAndDeletedFilesComeOnRequest)
{
    const std::string damaged_message = "vadrek-scan: " + disk + ":p1: no file system that can be read in this partition\n";
    const ScannerRun allocated = run_scanner({"--image", disk});
    EXPECT_EQ(allocated.out, "1\t" + kept + "\n");
    EXPECT_EQ(allocated.err, damaged_message);
    EXPECT_EQ(allocated.status, 1);  // a partition that cannot be read is like an unreadable entry

    const std::string report = path("report.html");
    const ScannerRun with_deleted = run_scanner({"--deleted", "--html=" + report, "--image", disk});
    EXPECT_TRUE(with_deleted.out == "1\t" + kept + "\n2\t" + gone + " (deleted)\n" ||
                with_deleted.out == "1\t" + gone + " (deleted)\n2\t" + kept + "\n")
        << with_deleted.out;
    EXPECT_NE(file_text(report).find(gone + " (deleted)"), std::string::npos);

    const std::vector<json> objects = json_lines(run_scanner({"--deleted", "--format=jsonl", "--image", disk}).out);
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(objects[0]["type"], "error");
    EXPECT_EQ(objects[0]["path"], disk + ":p1");
    for (const json& object : objects) {
        if (object["type"] != "hit")
            continue;
        const bool deleted = object["path"] == gone;
        // The maker puts the partitions at whole MiB: 1 MiB of damage from 1 MiB on.
        EXPECT_EQ(object["partition_offset"], 2097152);
        EXPECT_EQ(object.value("deleted", false), deleted);
        EXPECT_EQ(object["size"], deleted ? 6291456 : 5242880);
    }
    EXPECT_EQ(objects.back()["errors"], 1);
}

TEST_F(PartitionedImage, TheDecisionLogsTellTheDamagedPartitionAsAnUnlistableFolder)
{
    make_folder("logs");
    const ScannerRun run = run_scanner({"--debug-logs=" + path("logs"), "--min-size=19456", "--image", disk});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(file_text(path("logs/exceptions.txt")), "boost::filesystem directory exception: " + disk + ":p1\n");
    EXPECT_EQ(file_text(path("logs/report.txt")), "1\t" + kept + "\n");
}

TEST_F(ImageScan, AnImageWithNothingToReadIsStatusTwoAndTheOthersAreStillScanned)
{
    write_file("images/noise.img", random_bytes(1 << 20, 3));
    write_candidate("tree/one.bin");
    make_image({"fat", path("tree"), image("fat.img")});
    const std::string noise = image("noise.img");
    const std::string missing = image("missing.img");

    const ScannerRun run = run_scanner({"-q", "--image=" + noise, "--image=" + missing, "--image=" + image("fat.img")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "1\t" + image("fat.img") + ":p0:/one.bin\n");
    EXPECT_EQ(run.err.rfind("vadrek-scan: " + noise + ": holds neither a partition table nor a file system", 0), 0u)
        << run.err;
    EXPECT_NE(run.err.find("vadrek-scan: " + missing + ": cannot be opened as a disk image (No such file or directory)\n"),
              std::string::npos)
        << run.err;

    const std::vector<json> objects = json_lines(run_scanner({"--format=jsonl", "--image=" + noise}).out);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["type"], "error");
    EXPECT_EQ(objects[0]["path"], noise);
}

// Hand-made images that lie: each row's hits (after "IMAGE:") and status, through -q, and
// whether the table's disagreement with the disk is told all the same.
struct HostileImage {
    const char* name;
    std::vector<PartitionEntry> table;  // planted over an ext4 image; empty: left alone
    bool ntfs;                          // an NTFS image with a forged attribute type instead
    std::vector<std::string> hits;
    bool disagreement_told;
};

void PrintTo(const HostileImage& image, std::ostream* out)
{
    *out << image.name;
}

const HostileImage hostile_images[] = {
    {"plain_ext4", {}, false, {"p0:/one.bin"}, false},
    {"planted_mbr_beside_the_file_system", {{0x83, 6000, 2000}}, false, {"p0:/one.bin"}, true},
    {"overlapping_entries", {{0x83, 0, 30000}, {0x83, 0, 30000}}, false, {"p1:/one.bin", "p2:/one.bin"}, false},
    {"extended_partition_linking_to_itself", {{0x05, 0, 30000}}, false, {"p0:/one.bin"}, false},
    {"entry_at_sector_0", {{0x83, 0, 30000}}, false, {"p1:/one.bin"}, false},
    {"ntfs_with_a_forged_attribute_type", {}, true, {"p0:/one.bin"}, false},
};

class HostileImages : public ImageScan, public ::testing::WithParamInterface<HostileImage> {};

TEST_P(HostileImages, EveryFileSystemOnTheDiskIsWalkedWhateverTheTableSays)
{
    const HostileImage& row = GetParam();
    write_candidate("tree/one.bin");
    const std::string disk = image("disk.img");
    if (row.ntfs) {
        make_image({"ntfs", disk, "one.bin=" + path("tree/one.bin")});
        ASSERT_TRUE(set_ntfs_file_name_type(disk, "one.bin", 0x20000030));
    } else {
        make_image({"ext4", path("tree"), disk});
        if (!row.table.empty())
            plant_partition_table(disk, row.table);
    }

    const ScannerRun run = run_scanner({"-q", "--image=" + disk});

    std::string expected;
    for (std::size_t index = 0; index < row.hits.size(); ++index)
        expected += std::to_string(index + 1) + "\t" + disk + ":" + row.hits[index] + "\n";
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.find("leaves out the file system at the start of the image") != std::string::npos,
              row.disagreement_told)
        << run.err;
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileImages, ::testing::ValuesIn(hostile_images),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
