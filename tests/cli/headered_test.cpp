// SPDX-License-Identifier: MIT
// vadrek-scan --identify and --headered on real LUKS volumes, openssl output and near misses.
#include "container_fixtures.h"
#include "image_events.h"
#include "image_fixture.h"
#include "run_scanner.h"
#include "temp_tree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using nlohmann::json;

// One file a folder, so that a run over chosen folders lists in a known order. Past the
// release floor unless named otherwise; every size a whole number of sectors.
class Headered : public TempTree {
protected:
    void SetUp() override
    {
        TempTree::SetUp();
        for (const char* folder : {"luks1", "luks2", "bitlocker", "random", "openssl", "small-luks1", "text"})
            make_folder(folder);
        make_luks(path("luks1/volume"), "luks1", 6 << 20);
        make_luks(path("luks2/volume"), "luks2", 8 << 20);
        write_bytes(path("bitlocker/volume"), boot_sector(), 6 << 20);
        // libmagic names about one random start in twenty after a weak rule; this seed's
        // first bytes are plain data to it.
        write_bytes(path("random/volume"), random_bytes(13312, 2), 6 << 20);
        make_openssl_enc(path("openssl/volume"), 5 << 20);
        // Near misses: a LUKS volume below the floor, and text past it that names LUKS.
        make_luks(path("small-luks1/volume"), "luks1", 4 << 20);
        std::string text;
        while (text.size() < (5u << 20))
            text += "LUKS encrypted file, ver 1 [aes, xts-plain64, sha256] header\n";
        write_bytes(path("text/notes"), std::vector<unsigned char>(text.begin(), text.end() - (text.size() % 512)));
    }

    // Each hit of a JSON Lines run by its file name: number, class and kind as printed.
    std::map<std::string, json> hits_by_name(const std::vector<std::string>& options)
    {
        std::vector<std::string> arguments = options;
        arguments.push_back("--format=jsonl");
        arguments.push_back(path());
        const ScannerRun run = run_scanner(arguments);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, "");
        std::map<std::string, json> hits;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            const json record = json::parse(line);
            if (record["type"] == "hit")
                hits[record["path"].get<std::string>().substr(path().size() + 1)] = record;
        }
        return hits;
    }
};

const std::string openssl_kind = "openssl enc'd data with salted password";

}  // namespace

TEST_F(Headered, WithoutTheOptionOnlyTheStatisticLists)
{
    const std::map<std::string, json> hits = hits_by_name({});
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_TRUE(hits.count("random/volume") && hits.count("openssl/volume"));
    EXPECT_TRUE(hits.at("random/volume")["kind"].is_null());
    EXPECT_EQ(hits.at("random/volume")["class"], "statistic");
}

TEST_F(Headered, IdentifyNamesEachHit)
{
    const std::map<std::string, json> hits = hits_by_name({"--identify"});
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits.at("random/volume")["kind"], "data");
    EXPECT_EQ(hits.at("openssl/volume")["kind"], openssl_kind);
    EXPECT_EQ(hits.at("openssl/volume")["class"], "statistic");

    const ScannerRun lines = run_scanner({"--identify", path("openssl"), path("random")});
    EXPECT_EQ(lines.out,
              "1\t" + path("openssl/volume") + "\t" + openssl_kind + "\n2\t" + path("random/volume") + "\tdata\n");
}

TEST_F(Headered, HeaderedListsTheVolumesWithTheirClassAndKind)
{
    const std::map<std::string, json> hits = hits_by_name({"--headered"});
    const struct {
        const char* name;
        const char* hit_class;
        std::string kind_start;
    } expected[] = {
        {"luks1/volume", "headered", "LUKS encrypted file, ver 1 [aes, xts-plain64, sha256] UUID: "},
        {"luks2/volume", "headered", "LUKS encrypted file, ver 2, header size 16384, "},
        {"bitlocker/volume", "headered", "DOS/MBR boot sector, code offset 0x58+2, OEM-ID \"-FVE-FS-\""},
        {"random/volume", "statistic", "data"},
        {"openssl/volume", "statistic", openssl_kind},
    };
    ASSERT_EQ(hits.size(), std::size(expected)) << "the near misses stay unlisted";
    std::vector<int> numbers;
    for (const auto& row : expected) {
        ASSERT_TRUE(hits.count(row.name)) << row.name;
        const json& hit = hits.at(row.name);
        EXPECT_EQ(hit["class"], row.hit_class) << row.name;
        EXPECT_EQ(hit["kind"].get<std::string>().rfind(row.kind_start, 0), 0u) << hit["kind"];
        numbers.push_back(hit["number"]);
    }
    // One count over both classes, in the order the walk met the files.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(Headered, LinesAndCsvCarryTheClass)
{
    const ScannerRun lines = run_scanner({"--headered", path("luks2"), path("random")});
    const std::string luks_line = lines.out.substr(0, lines.out.find('\n') + 1);
    EXPECT_EQ(luks_line.rfind("1\t" + path("luks2/volume") + "\tLUKS encrypted file, ver 2, ", 0), 0u) << luks_line;
    EXPECT_EQ(luks_line.substr(luks_line.size() - 12), " (headered)\n");
    EXPECT_EQ(lines.out.substr(luks_line.size()), "2\t" + path("random/volume") + "\tdata\n");

    const ScannerRun csv = run_scanner({"--headered", "--format=csv", path("luks1")});
    EXPECT_EQ(csv.out.rfind(R"("number","path","size","chi_square","modified","class","kind",)", 0), 0u) << csv.out;
    EXPECT_NE(csv.out.find("\r\n\"1\",\"" + path("luks1/volume") + "\",\"6291456\","), std::string::npos)
        << csv.out;
    EXPECT_NE(csv.out.find(",\"headered\",\"LUKS encrypted file, ver 1 ["), std::string::npos) << csv.out;
}

class NoMagicDatabase : public TempTree {};

TEST_F(NoMagicDatabase, TheScanDoesNotStartAndSaysWhy)
{
    // libmagic takes its database from MAGIC when it is set, as `file` does.
    setenv("MAGIC", path("nothing here").c_str(), 1);
    const ScannerRun run = run_scanner({"--headered", path()});
    unsetenv("MAGIC");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("vadrek-scan: libmagic: ", 0), 0u) << run.err;
}

class HeaderedInImage : public TempTree {
protected:
    // An ext4 image holding a LUKS2 volume and a random file, both past the size gates.
    std::string make_disk()
    {
        make_folder("tree");
        make_luks(path("tree/volume"), "luks2", 8 << 20);
        write_bytes(path("tree/random"), random_bytes(13312, 2), 6 << 20);
        const std::string disk = path("disk.img");
        make_image({"ext4", path("tree"), disk});
        return disk;
    }
};

TEST_F(HeaderedInImage, VolumesInsideADiskImageAreNamedToo)
{
    const std::string disk = make_disk();

    const ScannerRun run = run_scanner({"--format=jsonl", "--headered", "--image=" + disk});
    EXPECT_EQ(run.status, 1) << run.err;
    std::map<std::string, json> hits;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const json record = json::parse(line);
        if (record["type"] == "hit")
            hits[record["path"].get<std::string>()] = record;
    }
    ASSERT_EQ(hits.size(), 2u) << run.out;
    const json& volume = hits.at(disk + ":p0:/volume");
    EXPECT_EQ(volume["class"], "headered");
    EXPECT_EQ(volume["kind"].get<std::string>().rfind("LUKS encrypted file, ver 2, ", 0), 0u) << volume["kind"];
    EXPECT_GT(volume["inode"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(hits.at(disk + ":p0:/random")["class"], "statistic");
    EXPECT_EQ(hits.at(disk + ":p0:/random")["kind"], "data");
}

#ifdef VADREK_IMAGE_WALKER
// libmagic reads an image's bytes in the walker only: given its request and then nothing
// more on its input (a parent that answers no question), the walker names both hits itself.
TEST_F(HeaderedInImage, TheWalkerNamesTheKindsWithoutAskingItsParent)
{
    const std::string disk = make_disk();
    ImageRequest request;
    request.image = disk;
    request.walk.ask_container_kind = true;
    request.identify = true;
    std::ofstream(path("request")) << request_line(request);

    const std::string command = std::string("'") + VADREK_IMAGE_WALKER + "' <'" + path("request") + "' >'" +
                                path("events") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::map<std::string, ImageEvent> hits;
    std::ifstream events(path("events"));
    for (std::string line; std::getline(events, line);) {
        ImageEvent event;
        ASSERT_TRUE(read_event(line + "\n", event)) << line;
        if (event.type == ImageEventType::hit)
            hits[event.path] = event;
    }
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits.at(disk + ":p0:/volume").hit_class, HitClass::headered);
    EXPECT_EQ(hits.at(disk + ":p0:/volume").kind.rfind("LUKS encrypted file, ver 2, ", 0), 0u);
    EXPECT_EQ(hits.at(disk + ":p0:/random").kind, "data");

    // Without a database the walker says so, and the image is not taken as scanned.
    setenv("MAGIC", path("nothing here").c_str(), 1);
    const ScannerRun run = run_scanner({"--headered", "--image=" + disk});
    unsetenv("MAGIC");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(disk + ": file kinds cannot be named in it (libmagic: "), std::string::npos) << run.err;
}
#endif
