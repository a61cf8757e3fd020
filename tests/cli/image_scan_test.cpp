// SPDX-License-Identifier: MIT
// vadrek-scan --image as a person runs it on images made from trees without root or mounts:
// the tree's hits again, partitions, deleted files, damaged and unreadable images, the
// report and the decision logs, and the image left as it was.
#include "base64.h"
#include "container_fixtures.h"
#include "image_fixture.h"
#include "run_scanner.h"
#include "scanner_records.h"
#include "temp_tree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <tuple>

namespace {

using nlohmann::json;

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
            EXPECT_EQ(object["deleted"], false);
        }
    }
    EXPECT_EQ(fingerprint(disk), before);
}

// One disk: an unreadable first partition, then ext4 with a kept and a deleted candidate.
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
        // Neither a file system nor random: it stays an error (a random one would be a volume).
        write_file("images/damaged.img", std::vector<unsigned char>(1 << 20, 'x'));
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
    ASSERT_EQ(objects.size(), 5u);
    EXPECT_EQ(objects[1]["type"], "error");
    EXPECT_EQ(objects[1]["path"], disk + ":p1");
    EXPECT_EQ(objects[1]["kind"], "partition_unreadable");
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
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[1]["type"], "error");
    EXPECT_EQ(objects[1]["path"], noise);
    EXPECT_EQ(objects[1]["kind"], "image_unreadable");
}

// A disk whose second partition is random and whose third is LUKS2: both are volumes found,
// beside the file system's own hit; their hashes and copies are the partitions' bytes.
TEST_F(ImageScan, EncryptedPartitionsAreVolumeHits)
{
    write_candidate("tree/inside.bin");
    make_image({"ext4", path("tree"), image("linux.img")});
    write_file("images/random.bin", random_bytes(6 << 20, 7));
    make_luks(image("luks.bin"), "luks2", 8 << 20);
    const std::string disk = image("disk.img");
    make_image({"mbr", disk, "83:" + image("linux.img"), "83:" + image("random.bin"), "83:" + image("luks.bin")});
    make_folder("copies");

    const ScannerRun run = run_scanner({"-q", "--headered", "--format=jsonl", "--hash=sha256", "--extract=" +
                                        path("copies") + "/", "--image=" + disk});
    EXPECT_EQ(run.status, 1) << run.err;
    std::map<std::string, json> volumes;
    for (const json& object : json_lines(run.out))
        if (object["type"] == "hit" && object["class"] == "volume")
            volumes[object["path"].get<std::string>()] = object;
    ASSERT_EQ(volumes.size(), 2u) << run.out;
    const json& random = volumes[disk + ":p2"];
    const json& luks = volumes[disk + ":p3"];
    EXPECT_EQ(random["size"], 6 << 20);
    EXPECT_EQ(random["partition"], 2);
    EXPECT_EQ(random["byte_runs"],
              json::array({json{{"file_offset", 0}, {"img_offset", random["partition_offset"]}, {"len", 6 << 20}}}));
    EXPECT_EQ(random["sha256"], fingerprint(image("random.bin")).hash);
    EXPECT_EQ(file_text(random["extracted"].get<std::string>()), file_text(image("random.bin")));
    EXPECT_EQ(random["extracted"], path("copies/") + random["number"].dump()) << "a FOLDER/ is not doubled";
    EXPECT_EQ(luks["size"], 8 << 20);
    EXPECT_EQ(luks["kind"].get<std::string>().rfind("LUKS encrypted file, ver 2", 0), 0u) << luks["kind"];
    EXPECT_EQ(luks["sha256"], fingerprint(image("luks.bin")).hash);

    // Without --headered the LUKS2 header is no hit, and stays a partition that cannot be read.
    const ScannerRun plain = run_scanner({"--image=" + disk});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.out, "1\t" + disk + ":p1:/inside.bin\n2\t" + disk + ":p2\n");
    EXPECT_EQ(plain.err, "vadrek-scan: " + disk + ":p3: no file system that can be read in this partition\n");
}

// An EnCase set with a segment gone, and a raw image cut short: told even with -q, status 2.
TEST_F(ImageScan, DamagedImagesAreStatusTwoWithTheReason)
{
    write_candidate("tree/one.bin", 6291456);
    make_image({"ext4", path("tree"), image("linux.img")});
    make_image({"e01", image("linux.img"), image("set"), "1048576"});
    ASSERT_EQ(std::remove(image("set.E03").c_str()), 0);
    const ScannerRun missing = run_scanner({"-q", "--format=jsonl", "--image=" + image("set.E01")});
    EXPECT_EQ(missing.status, 2);
    // Told first; then the sectors past the gap, which the walk read as damaged.
    const std::string told = "vadrek-scan: " + image("set.E01") + ": the set is incomplete: segment " +
                             image("set.E03") + " is missing\n";
    EXPECT_EQ(missing.err.substr(0, told.size()), told);
    EXPECT_NE(missing.err.find(": read during the walk: sectors "), std::string::npos) << missing.err;
    const std::vector<json> objects = json_lines(missing.out);
    EXPECT_EQ(objects[1]["kind"], "image_damaged");
    EXPECT_EQ(objects.back()["error_kinds"]["image_damaged"], 2);

    const std::string linux_image = file_text(image("linux.img"));
    write_file("images/short.img",
               std::vector<unsigned char>(linux_image.begin(), linux_image.begin() + linux_image.size() / 2));
    const ScannerRun short_image = run_scanner({"-q", "--image=" + image("short.img")});
    EXPECT_EQ(short_image.status, 2);
    EXPECT_NE(short_image.err.find(": the image ends at byte " + std::to_string(linux_image.size() / 2)),
              std::string::npos)
        << short_image.err;

    // A partition table that places its partition past the image's end.
    make_image({"mbr", image("disk.img"), "83:" + image("linux.img")});
    const std::string disk = file_text(image("disk.img"));
    write_file("images/cut.img", std::vector<unsigned char>(disk.begin(), disk.begin() + disk.size() / 2));
    const ScannerRun cut = run_scanner({"-q", "--image=" + image("cut.img")});
    EXPECT_EQ(cut.status, 2);
    // The table's first entry: its first sector and length, at byte 446 + 8.
    const auto word_at = [&disk](std::size_t at) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(disk[at])) |
               static_cast<std::uint64_t>(static_cast<unsigned char>(disk[at + 1])) << 8 |
               static_cast<std::uint64_t>(static_cast<unsigned char>(disk[at + 2])) << 16 |
               static_cast<std::uint64_t>(static_cast<unsigned char>(disk[at + 3])) << 24;
    };
    const std::uint64_t partition_end = (word_at(454) + word_at(458)) * 512;
    EXPECT_NE(cut.err.find(image("cut.img") + ":p1: the image ends at byte " + std::to_string(disk.size() / 2) +
                           ", before this partition's end at byte " + std::to_string(partition_end)),
              std::string::npos)
        << cut.err;
}

// A container in an NTFS alternate data stream: its full address names the stream, and its
// hash and copy are the container's, not the host file's.
TEST_F(ImageScan, AStreamHitIsHashedAndExtractedAsTheStream)
{
    write_candidate("tree/container.bin", 6291456);
    const std::string host_text = "the host file\n";
    write_file("tree/host.txt", std::vector<unsigned char>(host_text.begin(), host_text.end()));
    const std::string disk = image("ntfs.img");
    make_image({"ntfs", disk, "host.txt=" + path("tree/host.txt"), "host.txt:vault=" + path("tree/container.bin")});
    make_folder("copies");
    const std::string already = "already here";
    write_file("copies/1", std::vector<unsigned char>(already.begin(), already.end()));

    const ScannerRun run = run_scanner({"--format=jsonl", "--hash=sha256,md5", "--extract=" + path("copies"),
                                        "--image=" + disk, path("tree")});
    EXPECT_EQ(run.status, 1) << run.err;
    std::map<std::string, json> hits;
    for (const json& object : json_lines(run.out))
        if (object["type"] == "hit")
            hits[object["path"].get<std::string>()] = object;
    ASSERT_EQ(hits.size(), 2u) << run.out;
    const std::string container_hash = fingerprint(path("tree/container.bin")).hash;
    const json& folder_hit = hits[path("tree/container.bin")];
    EXPECT_EQ(folder_hit["sha256"], container_hash);
    EXPECT_EQ(folder_hit["extracted"], path("copies/1.1")) << "the file already there is kept";
    EXPECT_EQ(file_text(path("copies/1")), "already here");

    const json& stream = hits[disk + ":p0:/host.txt:vault"];
    EXPECT_EQ(stream["file_system_path"], "/host.txt:vault");
    EXPECT_EQ(stream["address"].get<std::string>().rfind(stream["inode"].dump() + "-128-", 0), 0u) << stream["address"];
    EXPECT_EQ(stream["sha256"], container_hash);
    EXPECT_EQ(stream["md5"].get<std::string>().size(), 32u);
    EXPECT_EQ(file_text(stream["extracted"].get<std::string>()), file_text(path("tree/container.bin")));
    EXPECT_EQ(stream["byte_runs"][0]["len"], 6291456);
}

// A hit's content laid together from its byte runs read in `disk`: each run at its file
// offset, in file order and with no gap, a hole as zeros.
std::string rebuilt_from_runs(const std::string& disk, const json& hit)
{
    std::string content;
    for (const json& run : hit["byte_runs"]) {
        const auto length = run["len"].get<std::uint64_t>();
        EXPECT_EQ(run["file_offset"].get<std::uint64_t>(), content.size()) << run;
        if (run.contains("fill")) {
            EXPECT_EQ(run["fill"], 0) << run;
            content.append(length, '\0');
            continue;
        }
        const auto offset = run["img_offset"].get<std::uint64_t>();
        EXPECT_LE(offset + length, disk.size()) << run;
        if (offset + length <= disk.size())
            content += disk.substr(offset, length);
    }
    EXPECT_EQ(content.size(), hit["size"].get<std::uint64_t>());
    return content;
}

// The moment `seconds` as the scanner writes it, to compare times as strings.
std::string utc_text(std::time_t seconds)
{
    char text[32];
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// A hit's details are its own file's, each in its field, and its byte runs are where its
// bytes lie on the disk: read there, they are the file, to its last byte and no further.
TEST_F(ImageScan, AHitsDetailsAndByteRunsAreItsOwnInsideAPartition)
{
    const std::string started = utc_text(std::time(nullptr) - 2);
    const std::vector<unsigned char> content = random_bytes(5242880 + 512, 7);
    write_file("tree/whole.bin", content);
    // 20 MiB with holes before, between and after two stretches of data.
    write_candidate("tree/sparse.bin", 20971520);
    {
        const std::vector<unsigned char> middle = random_bytes(1048576 + 4096, 11);
        std::fstream out(path("tree/sparse.bin"), std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(6 << 20);
        out.write(reinterpret_cast<const char*>(middle.data()), static_cast<std::streamsize>(middle.size()));
    }
    const std::string whole = path("tree/whole.bin");
    ASSERT_EQ(chmod(whole.c_str(), 0640), 0);
    const bool as_root = geteuid() == 0;
    if (as_root) {
        ASSERT_EQ(chown(whole.c_str(), 4321, 8765), 0);
    }
    const timeval times[2] = {{1000000000, 0}, {981173106, 0}};  // accessed, modified
    ASSERT_EQ(utimes(whole.c_str(), times), 0);
    make_image({"ext4", path("tree"), image("linux.img")});
    const std::string disk = image("disk.img");
    make_image({"mbr", disk, "83:" + image("linux.img")});

    const ScannerRun run = run_scanner({"--format=jsonl", "--image=" + disk});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<json> objects = json_lines(run.out);
    ASSERT_GE(objects.size(), 4u) << run.out;
    EXPECT_EQ(objects[0]["images"][0]["size"], file_text(disk).size());
    std::map<std::string, json> hits;
    for (const json& object : objects)
        if (object["type"] == "hit")
            hits[object["file_system_path"].get<std::string>()] = object;
    ASSERT_EQ(hits.size(), 2u) << run.out;

    const json& hit = hits["/whole.bin"];
    EXPECT_EQ(hit["partition_offset"], 1048576);
    EXPECT_EQ(hit["modified"], "2001-02-03T04:05:06Z");
    EXPECT_EQ(hit["accessed"], "2001-09-09T01:46:40Z");
    // The image's maker sets the change and birth times to when it ran.
    EXPECT_GE(hit["changed"].get<std::string>(), started);
    EXPECT_GE(hit["born"].get<std::string>(), started);
    EXPECT_EQ(hit["mode"], "0640");
    if (as_root) {
        EXPECT_EQ(hit["owner"], 4321);
        EXPECT_EQ(hit["group"], 8765);
    }
    const std::string disk_bytes = file_text(disk);
    EXPECT_TRUE(rebuilt_from_runs(disk_bytes, hit) == std::string(content.begin(), content.end()))
        << "the byte runs hold other bytes";

    // The sparse file's runs cover its size, holes marked, and laid at their offsets they
    // are the file as the library reads it.
    const json& sparse = hits["/sparse.bin"];
    std::uint64_t in_image = 0;
    bool has_hole = false;
    for (const json& run_of_bytes : sparse["byte_runs"]) {
        if (run_of_bytes.contains("img_offset"))
            in_image += run_of_bytes["len"].get<std::uint64_t>();
        else
            has_hole = run_of_bytes["fill"] == 0;
    }
    EXPECT_TRUE(has_hole) << sparse["byte_runs"];
    EXPECT_LT(in_image, 2u << 20) << "a hole is not in the image";
    const std::string rebuilt = rebuilt_from_runs(disk_bytes, sparse);
    ASSERT_EQ(rebuilt.size(), 20971520u);
    write_file("rebuilt.bin", std::vector<unsigned char>(rebuilt.begin(), rebuilt.end()));
    const std::string icat = "icat -o " + std::to_string(1048576 / 512) + " " + disk + " " + sparse["inode"].dump() +
                             " > " + path("icat.bin");
    ASSERT_EQ(std::system(icat.c_str()), 0) << icat;
    EXPECT_EQ(fingerprint(path("rebuilt.bin")).hash, fingerprint(path("icat.bin")).hash);
    EXPECT_EQ(fingerprint(path("rebuilt.bin")).hash, fingerprint(path("tree/sparse.bin")).hash);
}

// A deleted name whose inode now belongs to another file is not that file again; an
// --exclude with a "/" leaves out that path only, in an image as in a folder.
TEST_F(ImageScan, ADeletedNameOfAReusedInodeIsNoHitAndExcludedPathsStayOut)
{
    make_folder("tree/keep");
    make_folder("tree/skip");
    for (const char* name : {"tree/keep/one.bin", "tree/skip/one.bin", "old.bin", "after.bin", "new.bin"})
        write_candidate(name);
    const std::string disk = image("linux.img");
    make_image({"ext4", path("tree"), disk});
    // Written after the tree, in this order: old.bin's slot lies between two names, so that
    // once it is deleted the longer new name cannot take it, and old.bin stays listed as a
    // deleted name of the inode the new file is given.
    make_image({"write", disk, path("old.bin"), "/old.bin"});
    make_image({"write", disk, path("after.bin"), "/after.bin"});
    make_image({"delete", disk, "/old.bin"});
    make_image({"write", disk, path("new.bin"), "/new-and-much-longer-than-the-old-name.bin"});
    // A live name whose inode is marked free is a deleted file: left out without --deleted.
    make_image({"free", disk, "/after.bin"});
    EXPECT_EQ(run_scanner({"-q", "--exclude=/skip/one.bin", "--image=" + disk}).out.find("after.bin"),
              std::string::npos);

    const ScannerRun run = run_scanner({"--deleted", "-q", "--exclude=/skip/one.bin", "--image=" + disk});
    EXPECT_EQ(run.status, 1) << run.err;
    std::vector<std::string> hits;
    for (std::size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1)
        hits.push_back(run.out.substr(run.out.find('\t', start) + 1, end - run.out.find('\t', start) - 1));
    std::sort(hits.begin(), hits.end());
    const std::string prefix = disk + ":p0:/";
    EXPECT_EQ(hits, (std::vector<std::string>{prefix + "after.bin (deleted)", prefix + "keep/one.bin",
                                              prefix + "new-and-much-longer-than-the-old-name.bin"}))
        << run.out;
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

// Images whose bytes would once cost hits or mislead: each row's image, the hits that must
// all come (paths after "IMAGE:"), the status and what must be told. Every output line is
// read as JSON: no text from an image or about it may cut or spoil a record.
class ForgedImages;

struct ForgedImage {
    const char* name;
    // Makes the image `disk`; returns the options the scan takes beyond --format=jsonl.
    std::vector<std::string> (*make)(ForgedImages& test, const std::string& disk);
    std::vector<std::string> hits;
    int status;
    std::string told;               // in the error output
    const char* content_error_start;  // of every hit's content_error; null: none
};

void PrintTo(const ForgedImage& image, std::ostream* out)
{
    *out << image.name;
}

class ForgedImages : public ImageScan, public ::testing::WithParamInterface<ForgedImage> {
public:
    using ImageScan::image;
    using TempTree::make_folder;
    using TempTree::path;
    using TempTree::write_candidate;
    using TempTree::write_file;
};

// A folder named in Latin-1 where every copy fails: each hit's numbered names are taken.
const char latin1_folder[] = "copies caf\xE9";

std::vector<std::string> extract_where_copies_fail(ForgedImages& test, const std::string& disk)
{
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        test.write_candidate(std::string("tree/") + name);
    make_image({"ext4", test.path("tree"), disk});
    test.make_folder(latin1_folder);
    for (int number = 1; number <= 3; ++number)
        for (int attempt = 0; attempt < 1000; ++attempt)
            test.write_file(std::string(latin1_folder) + "/" + std::to_string(number) +
                                (attempt == 0 ? "" : "." + std::to_string(attempt)),
                            {});
    return {"--hash=sha256", "--extract=" + test.path(latin1_folder)};
}

// Sector 2^55 + 2048 times 512 is 2^64 + 1 MiB: wrapped, the entry would be p1 again. The
// library checks only the first two entries against the image's size: this is the third.
constexpr std::uint64_t sector_past_any_offset = (std::uint64_t{1} << 55) + 2048;

std::vector<std::string> gpt_entry_past_any_offset(ForgedImages& test, const std::string& disk)
{
    test.write_candidate("tree/one.bin");
    make_image({"ext4", test.path("tree"), test.image("linux.img")});
    make_image({"gpt", disk, "L:" + test.image("linux.img")});
    set_gpt_entry(disk, 2, sector_past_any_offset, sector_past_any_offset + 30000);
    return {};
}

std::vector<std::string> name_holding_a_slash(ForgedImages& test, const std::string& disk)
{
    test.write_candidate("tree/slashXname%.bin");
    make_image({"ext4", test.path("tree"), disk});
    EXPECT_TRUE(replace_in_image(disk, "slashXname%.bin", "slash/name%.bin"));
    return {};
}

// The library cuts "cut\0.bin" at its NUL: two files named "cut" in one folder.
std::vector<std::string> name_cut_at_a_nul(ForgedImages& test, const std::string& disk)
{
    test.write_candidate("tree/cut");
    test.write_candidate("tree/cutZ.bin");
    make_image({"ext4", test.path("tree"), disk});
    EXPECT_TRUE(replace_in_image(disk, "cutZ.bin", std::string("cut\0.bin", 8)));
    return {};
}

const ForgedImage forged_images[] = {
    {"latin1_extract_folder_and_failing_copies", extract_where_copies_fail,
     {"p0:/a.bin", "p0:/b.bin", "p0:/c.bin"}, 2, "cannot name the copy ", "cannot name the copy "},
    {"gpt_entry_past_any_offset", gpt_entry_past_any_offset, {"p1:/one.bin"}, 2,
     ":p2: the partition table places this partition at sector " + std::to_string(sector_past_any_offset), nullptr},
    {"name_holding_a_slash", name_holding_a_slash, {"p0:/slash%2Fname%25.bin"}, 2,
     ":p0:/slash%2Fname%25.bin: a name that holds \"/\"", nullptr},
    {"name_cut_at_a_nul", name_cut_at_a_nul, {"p0:/cut", "p0:/cut"}, 2,
     ":p0:/cut: more than one entry of its folder has this name", nullptr},
};

TEST_P(ForgedImages, EveryHitComesAndWhatIsWrongIsTold)
{
    const ForgedImage& row = GetParam();
    const std::string disk = image("disk.img");
    std::vector<std::string> arguments = row.make(*this, disk);
    arguments.insert(arguments.end(), {"--format=jsonl", "--image=" + disk});

    const ScannerRun run = run_scanner(arguments);

    EXPECT_EQ(run.status, row.status) << run.err;
    EXPECT_NE(run.err.find(row.told), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("library failed"), std::string::npos) << run.err;
    std::vector<std::string> hits;
    for (const json& object : json_lines(run.out)) {
        if (object["type"] != "hit")
            continue;
        hits.push_back(path_bytes(object["path"]).substr(disk.size() + 1));
        if (row.content_error_start) {
            EXPECT_EQ(path_bytes(object["content_error"]).rfind(row.content_error_start + path(latin1_folder), 0), 0u)
                << object.dump();
            EXPECT_EQ(object["sha256"], nullptr);
        } else {
            EXPECT_EQ(object["content_error"], nullptr);
        }
    }
    std::sort(hits.begin(), hits.end());
    EXPECT_EQ(hits, row.hits) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Rows, ForgedImages, ::testing::ValuesIn(forged_images),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
