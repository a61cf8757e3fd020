// SPDX-License-Identifier: MIT
// vadrek-scan on damaged EnCase sets (a chunk that fails its checksum, a segment cut short,
// the last segment missing), on a sound set verified, and on a container whose metadata is
// gone, found in the file system's unallocated blocks.
#include "image_fixture.h"
#include "run_scanner.h"
#include "scanner_records.h"
#include "temp_tree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using nlohmann::json;

constexpr std::uint64_t container_size = 6 << 20;
constexpr std::uint64_t segment_size = 1 << 20;
constexpr std::uint64_t sector = 512;
constexpr std::uint64_t sectors_per_chunk = 64;  // ewfacquire's default
constexpr std::size_t flipped_bytes = 64;

std::vector<json> of_type(const std::vector<json>& objects, const char* type)
{
    std::vector<json> found;
    for (const json& object : objects)
        if (object["type"] == type)
            found.push_back(object);
    return found;
}

// The value after "LABEL:" and its tabs on a line of ewfinfo's output.
std::string ewfinfo_value(const std::string& info, const std::string& label)
{
    const std::size_t at = info.find("\t" + label + ":");
    if (at == std::string::npos)
        return {};
    const std::size_t start = info.find_first_not_of('\t', at + label.size() + 2);
    return info.substr(start, info.find('\n', start) - start);
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class ImageDamage : public TempTree {
protected:
    void SetUp() override
    {
        TempTree::SetUp();
        make_folder("tree");
        std::mt19937 random(26);
        container.resize(container_size);
        for (unsigned char& byte : container)
            byte = static_cast<unsigned char>(random());
        write_file("tree/container.bin", container);
        raw = path("linux.img");
        make_image({"ext4", path("tree"), raw});
    }

public:
    // Used by the damage table's rows too.
    std::string segment(int number) const
    {
        char name[16];
        std::snprintf(name, sizeof name, ".E%02d", number);
        return path("set") + name;
    }

    int last_segment() const
    {
        int number = 1;
        while (access(segment(number + 1).c_str(), F_OK) == 0)
            ++number;
        return number;
    }

    // Flips 64 bytes of the container, 1 MiB into it, in the segment that stores them; the
    // first sector of their chunk in the media.
    std::uint64_t flip_a_chunk()
    {
        const std::string needle(container.begin() + (1 << 20), container.begin() + (1 << 20) + flipped_bytes);
        const std::uint64_t media_offset = file_text(raw).find(needle);
        for (int number = 1; number <= last_segment(); ++number) {
            std::string bytes = file_text(segment(number));
            const std::size_t at = bytes.find(needle);
            if (at == std::string::npos)
                continue;
            for (std::size_t index = at; index < at + flipped_bytes; ++index)
                bytes[index] = static_cast<char>(~bytes[index]);
            std::ofstream(segment(number), std::ios::binary | std::ios::trunc) << bytes;
            return media_offset / sector / sectors_per_chunk * sectors_per_chunk;
        }
        ADD_FAILURE() << "the container's bytes are in no segment";
        return 0;
    }

    std::vector<unsigned char> container;
    std::string raw;
};

// Each damage: its error, status 2, and the set never verified.
TEST_F(ImageDamage, EachDamageIsAnErrorAndStatusTwo)
{
    struct Case {
        const char* name;
        std::function<std::string(ImageDamage&)> damage;  // returns an error the scan must give
        bool hit_expected;
    };
    const Case cases[] = {
        {"flipped chunk",
         [](ImageDamage& set) {
             const std::uint64_t first = set.flip_a_chunk();
             return "sectors " + std::to_string(first) + "-" + std::to_string(first + sectors_per_chunk - 1) +
                    " of the set fail their checksum";
         },
         true},
        {"cut middle segment",
         [](ImageDamage& set) {
             EXPECT_EQ(truncate(set.segment(3).c_str(), segment_size / 2), 0);
             return "the set is incomplete: segment " + set.segment(3) + " is cut short";
         },
         false},
        {"missing last segment",
         [](ImageDamage& set) {
             const int last = set.last_segment();
             EXPECT_EQ(std::remove(set.segment(last).c_str()), 0);
             return "the set is incomplete: the set's last segment found, " + set.segment(last - 1) +
                    ", says that more follow";
         },
         false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        make_image({"e01", raw, path("set"), std::to_string(segment_size)});
        const std::string expected = row.damage(*this);
        // Hashed, the walk reads every byte of the hit; verified without hashes, it reads only
        // the first ones, and the hit is told from what the verification read.
        for (const auto& [verify, hash] : {std::pair{false, true}, std::pair{true, true}, std::pair{true, false}}) {
            std::vector<std::string> arguments = {"--format=jsonl", "--image=" + segment(1)};
            if (verify)
                arguments.push_back("--verify-image");
            if (hash)
                arguments.push_back("--hash=sha256");
            const ScannerRun run = run_scanner(arguments);
            EXPECT_EQ(run.status, 2) << run.err;
            EXPECT_TRUE(contains(run.err, expected)) << run.err;
            const std::vector<json> objects = json_lines(run.out);
            const std::vector<json> hits = of_type(objects, "hit");
            if (row.hit_expected) {
                ASSERT_EQ(hits.size(), 1u);
                // The hit's own error and its hash's: the bytes hashed are not the media's.
                EXPECT_TRUE(contains(run.err, hits[0]["path"].get<std::string>() + ": its bytes lie in damaged "
                                                                                  "sectors: " + expected))
                    << run.err;
                if (hash)
                    EXPECT_TRUE(contains(hits[0]["content_error"].get<std::string>(), expected));
                else
                    EXPECT_TRUE(hits[0]["content_error"].is_null());
            }
            const json& verification = objects.front()["images"][0]["verification"];
            // The media's size, as the set states it, never its first segment's.
            EXPECT_EQ(objects.front()["images"][0]["size"], file_text(raw).size());
            if (!verify) {
                EXPECT_TRUE(verification.is_null());
                continue;
            }
            // The flipped set stores its hash, which no longer matches; the others lost theirs.
            EXPECT_EQ(verification["verified"], row.hit_expected ? json(false) : json(nullptr));
        }
    }
}

TEST_F(ImageDamage, ASoundSetVerifiesWithItsHashesAndAcquisitionFields)
{
    command_output("ewfacquire -u -q -c none -S " + std::to_string(segment_size) +
              " -C 'CASE 26' -E 'EV-3' -e 'Ann Examiner' -D 'a test disk' -N 'notes & more' -t '" + path("set") +
              "' '" + raw + "' </dev/null");
    const ScannerRun run =
        run_scanner({"--format=jsonl", "--verify-image", "--report=" + path("report.html"), "--image=" + segment(1)});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "");
    const json image = json_lines(run.out).front()["images"][0];
    const json& verification = image["verification"];
    EXPECT_EQ(verification["verified"], true);
    EXPECT_EQ(verification["sha256"], fingerprint(raw).hash);
    EXPECT_EQ(image["sha256"], fingerprint(raw).hash);
    const std::string md5 = command_output("md5sum '" + raw + "'").substr(0, 32);
    EXPECT_EQ(verification["md5"], md5);
    EXPECT_EQ(verification["stored_hashes"]["md5"], md5);
    EXPECT_EQ(verification["media_size"], file_text(raw).size());
    EXPECT_EQ(image["size"], file_text(raw).size());
    json segments = json::array();
    for (int number = 1; number <= last_segment(); ++number)
        segments.push_back(segment(number));
    EXPECT_EQ(verification["segments"], segments);

    const std::string info = command_output("ewfinfo '" + segment(1) + "'");
    const json& acquisition = verification["acquisition"];
    EXPECT_EQ(acquisition["case_number"], "CASE 26");
    EXPECT_EQ(acquisition["notes"], "notes & more");
    EXPECT_EQ(acquisition["case_number"], ewfinfo_value(info, "Case number"));
    EXPECT_EQ(acquisition["evidence_number"], ewfinfo_value(info, "Evidence number"));
    EXPECT_EQ(acquisition["examiner"], ewfinfo_value(info, "Examiner name"));
    EXPECT_EQ(acquisition["description"], ewfinfo_value(info, "Description"));
    EXPECT_EQ(acquisition["notes"], ewfinfo_value(info, "Notes"));
    EXPECT_EQ(acquisition["acquisition_software_version"], ewfinfo_value(info, "Software version used"));
    std::tm date{};
    ASSERT_NE(strptime(ewfinfo_value(info, "Acquisition date").c_str(), "%a %b %d %H:%M:%S %Y", &date), nullptr);
    char iso[32];
    std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%S", &date);
    EXPECT_EQ(acquisition["acquisition_date"], iso);
    // The evidence report lists the same under the image.
    const std::string report = file_text(path("report.html"));
    EXPECT_TRUE(contains(report, "<th>SHA-256 of the media</th><td class=\"mono\">" + fingerprint(raw).hash + "</td>"))
        << report;
    EXPECT_TRUE(contains(report, "<th>Verified</th><td>yes: "));
    EXPECT_TRUE(contains(report, "notes: notes &amp; more"));

    // A raw image: its hashes, and nothing of a set.
    const json raw_image = json_lines(run_scanner({"--format=jsonl", "--verify-image", "--image=" + raw}).out)
                               .front()["images"][0]["verification"];
    EXPECT_EQ(raw_image["md5"], md5);
    EXPECT_EQ(raw_image["verified"], nullptr);
    EXPECT_EQ(raw_image["segments"], nullptr);
}

// A container deleted and its inode cleared: --deleted cannot find it, --unallocated finds
// the run of free blocks that holds it.
TEST_F(ImageDamage, AContainerWithoutMetadataIsFoundInUnallocatedSpace)
{
    make_image({"clear", raw, "/container.bin"});
    const ScannerRun deleted = run_scanner({"--deleted", "--image=" + raw});
    EXPECT_EQ(deleted.status, 0) << deleted.out << deleted.err;

    const ScannerRun run = run_scanner({"--format=jsonl", "--unallocated", "--image=" + raw});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<json> hits = of_type(json_lines(run.out), "hit");
    ASSERT_EQ(hits.size(), 1u);
    const json& hit = hits[0];
    EXPECT_EQ(hit["class"], "unallocated");
    EXPECT_EQ(hit["partition"], 0);
    const std::uint64_t offset = hit["byte_runs"][0]["img_offset"];
    const std::uint64_t length = hit["byte_runs"][0]["len"];
    EXPECT_EQ(hit["byte_runs"].size(), 1u);
    EXPECT_EQ(hit["size"], length);
    EXPECT_EQ(hit["path"], raw + ":p0:unallocated@" + std::to_string(offset) + "-" + std::to_string(offset + length));
    EXPECT_TRUE(hit["inode"].is_null());
    // The run holds the container's bytes whole.
    const std::size_t at = file_text(raw).find(std::string(container.begin(), container.end()));
    ASSERT_NE(at, std::string::npos);
    EXPECT_LE(offset, at);
    EXPECT_GE(offset + length, at + container_size);
}

}  // namespace
