// SPDX-License-Identifier: MIT
// vadrek-scan's record of how a scan was made, run as a person runs it: the zone FAT's
// local times are read in, times to the nanosecond, the command line, system, build and
// image libraries, and the case's fields, which nothing scanned can change.
#include "image_fixture.h"
#include "run_scanner.h"
#include "scanner_records.h"
#include "temp_tree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using nlohmann::json;

// TZ as given for the scope, then as it was.
class ZoneInEnvironment {
public:
    explicit ZoneInEnvironment(const char* zone)
    {
        if (const char* before = std::getenv("TZ"))
            before_ = before, had_ = true;
        if (zone)
            setenv("TZ", zone, 1);
        else
            unsetenv("TZ");
    }
    ~ZoneInEnvironment()
    {
        if (had_)
            setenv("TZ", before_.c_str(), 1);
        else
            unsetenv("TZ");
    }

private:
    std::string before_;
    bool had_ = false;
};

// Sets a file's access and modification times to `seconds` and `nanoseconds`.
void set_times(const std::string& path, std::time_t seconds, long nanoseconds)
{
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Hits by path.
std::map<std::string, json> hits_of(const std::vector<json>& objects)
{
    std::map<std::string, json> hits;
    for (const json& object : objects)
        if (object["type"] == "hit")
            hits[object["path"].get<std::string>()] = object;
    return hits;
}

class RecordFields : public TempTree {
protected:
    void SetUp() override
    {
        TempTree::SetUp();
        make_folder("tree");
    }
};

// 2024-05-01 12:00:00 as FAT keeps it, without a zone: the same output whatever the
// scanner's environment says, and the chosen zone's reading with --time-zone.
TEST_F(RecordFields, FatLocalTimesAreReadInTheChosenZoneOnly)
{
    write_candidate("tree/vault.bin");
    set_times(path("tree/vault.bin"), 1714564800, 0);  // 2024-05-01T12:00:00Z
    {
        // mtools writes the local time of its own zone: UTC, so FAT holds 12:00:00.
        ZoneInEnvironment utc("UTC");
        make_image({"fat", path("tree"), path("fat.img")});
    }
    const std::string fat_image = path("fat.img");
    std::string first;
    for (const char* zone : {"UTC", "America/New_York", "Asia/Tokyo"}) {
        ZoneInEnvironment environment(zone);
        const ScannerRun run = run_scanner({"--format=csv", "--image=" + fat_image});
        EXPECT_EQ(run.status, 1) << zone << run.err;
        EXPECT_NE(run.out.find("\"2024-05-01T12:00:00Z\""), std::string::npos) << zone << "\n" << run.out;
        if (first.empty())
            first = run.out;
        EXPECT_EQ(run.out, first) << "under TZ=" << zone;
    }

    const struct {
        const char* zone;
        const char* modified;  // 12:00 local in the zone, in UTC
    } zones[] = {
        {"Asia/Tokyo", "2024-05-01T03:00:00Z"},
        {"America/New_York", "2024-05-01T16:00:00Z"},  // daylight saving time, UTC-4
        {"UTC", "2024-05-01T12:00:00Z"},
    };
    ZoneInEnvironment elsewhere("Europe/Paris");
    for (const auto& row : zones) {
        const ScannerRun run = run_scanner({"--format=jsonl", "--time-zone=" + std::string(row.zone), "--image=" + fat_image});
        ASSERT_EQ(run.status, 1) << row.zone << run.err;
        const std::vector<json> objects = json_lines(run.out);
        ASSERT_GE(objects.size(), 2u);
        EXPECT_EQ(objects[0]["time_zone"], row.zone);
        const std::map<std::string, json> hits = hits_of(objects);
        ASSERT_EQ(hits.size(), 1u) << run.out;
        EXPECT_EQ(hits.begin()->second["modified"], row.modified) << row.zone;
    }
}

TEST_F(RecordFields, UnknownZonesAndTextThatIsNotUtf8AreRefusedAtTheStart)
{
    write_candidate("tree/vault.bin");
    const struct {
        std::string option;
        const char* said;
    } refused[] = {
        {"--time-zone=Mars/Olympus_Mons", "Mars/Olympus_Mons"},
        {"--time-zone=../../../etc/passwd", "not a time zone name"},
        {"--time-zone=EST5EDT,M3.2.0,M11.1.0", "not a time zone name"},
        {"--time-zone=", "'--time-zone'"},
        {"--examiner=Ana \xE9", "--examiner must be UTF-8"},
        {"--notes=\xC0\x80", "--notes must be UTF-8"},
        {"--case-number=", "'--case-number'"},
    };
    for (const auto& row : refused) {
        const ScannerRun run = run_scanner({"--format=jsonl", row.option, path("tree")});
        EXPECT_EQ(run.status, 2) << row.option;
        EXPECT_TRUE(run.out.empty()) << row.option << ": the scan began\n" << run.out;
        EXPECT_NE(run.err.find(row.said), std::string::npos) << row.option << ": " << run.err;
    }
}

// A folder's and an ext4 image's modification times keep their nanoseconds, as the other
// times do.
TEST_F(RecordFields, ModificationTimesKeepTheirNanoseconds)
{
    write_candidate("tree/vault.bin");
    set_times(path("tree/vault.bin"), 1714564800, 123456789);
    write_candidate("tree/round.bin");
    set_times(path("tree/round.bin"), 1714564800, 500000000);
    make_image({"ext4", path("tree"), path("ext4.img")});
    // mke2fs -d keeps whole seconds only; ext4 holds the nanoseconds shifted past two bits
    // of the epoch.
    for (const auto& [name, nanoseconds] : {std::pair<const char*, long>{"/vault.bin", 123456789},
                                            std::pair<const char*, long>{"/round.bin", 500000000}}) {
        const std::string command = "PATH=$PATH:/sbin:/usr/sbin debugfs -w -R 'sif " + std::string(name) +
                                    " mtime_extra " + std::to_string(nanoseconds << 2) + "' " + path("ext4.img") +
                                    " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    const ScannerRun run = run_scanner({"--format=jsonl", "--image=" + path("ext4.img"), path("tree")});
    ASSERT_EQ(run.status, 1) << run.err;
    const std::map<std::string, json> hits = hits_of(json_lines(run.out));
    const struct {
        std::string path;
        const char* modified;
    } expected[] = {
        {path("tree/vault.bin"), "2024-05-01T12:00:00.123456789Z"},
        {path("tree/round.bin"), "2024-05-01T12:00:00.5Z"},
        {path("ext4.img") + ":p0:/vault.bin", "2024-05-01T12:00:00.123456789Z"},
        {path("ext4.img") + ":p0:/round.bin", "2024-05-01T12:00:00.5Z"},
    };
    for (const auto& row : expected) {
        ASSERT_EQ(hits.count(row.path), 1u) << row.path << "\n" << run.out;
        EXPECT_EQ(hits.at(row.path)["modified"], row.modified) << row.path;
    }
}

// The command line, system, build and image libraries, each against its own source.
TEST_F(RecordFields, TheRecordNamesTheCommandLineSystemBuildAndImageLibraries)
{
    write_candidate("tree/vault.bin");
    make_image({"ext4", path("tree"), path("ext4.img")});
    make_image({"e01", path("ext4.img"), path("evidence")});
    const std::vector<std::string> arguments = {"--format=jsonl", "--image=" + path("evidence.E01"),
                                                "--record=" + path("record.json"), "--exclude=a b"};
    const ScannerRun run = run_scanner(arguments);
    ASSERT_EQ(run.status, 1) << run.err;
    const json scan = json_lines(run.out).at(0);

    json expected_command = json::array({VADREK_SCAN_PROGRAM});
    for (const std::string& argument : arguments)
        expected_command.push_back(argument);
    EXPECT_EQ(scan["command_line"], expected_command);
    EXPECT_EQ(scan["system"]["os"], command_output("uname -s | tr -d '\\n'"));
    EXPECT_EQ(scan["system"]["kernel"], command_output("uname -r | tr -d '\\n'"));
    EXPECT_EQ(scan["system"]["machine"], command_output("uname -m | tr -d '\\n'"));
    EXPECT_EQ(scan["build"]["version"], VADREK_VERSION);
    const std::string commit = scan["build"]["commit"].get<std::string>();
    EXPECT_TRUE(commit == "unknown" || (commit.size() == 40 && commit.find_first_not_of("0123456789abcdef") ==
                                                                   std::string::npos))
        << commit;
    // "ewfinfo 20140813": the tools' version is the library's.
    const std::string ewfinfo = command_output("ewfinfo -V | head -1 | tr -d '\\n'");
    EXPECT_EQ("ewfinfo " + scan["libraries"]["libewf"].get<std::string>(), ewfinfo);
    EXPECT_EQ(scan["time_zone"], "UTC");
    EXPECT_EQ(json::parse(file_text(path("record.json")))["scan"], scan) << "--record holds the same record";

    // Without an image, no image library is asked.
    const ScannerRun folder_only = run_scanner({"--format=jsonl", path("tree")});
    const json folder_scan = json_lines(folder_only.out).at(0);
    EXPECT_TRUE(folder_scan["libraries"]["libewf"].is_null());
    EXPECT_TRUE(folder_scan["libraries"]["sleuthkit"].is_null());
}

// The case's fields, word for word, in the record and the report; a file named like a
// record's text changes none of them.
TEST_F(RecordFields, CaseFieldsAreTheExaminersWordsAndNothingScannedChangesThem)
{
    const std::string forged = "x\",\"case\":{\"number\":\"forged\"},\"y\":\"";
    write_candidate("tree/" + forged);
    const std::string notes = "Seized 2024-05-01 \"in situ\";\nsecond line </td><script>x</script> \xE2\x80\xAE";
    const ScannerRun run = run_scanner({"--format=jsonl", "--case-number=2024-117", "--examiner=Ana Müller",
                                        "--evidence-item=HDD #3", "--notes=" + notes,
                                        "--report=" + path("report.html"), path("tree")});
    ASSERT_EQ(run.status, 1) << run.err;
    const std::vector<json> objects = json_lines(run.out);
    const json& scan = objects.at(0);
    EXPECT_EQ(scan["case"], json({{"number", "2024-117"},
                                  {"examiner", "Ana Müller"},
                                  {"evidence_item", "HDD #3"},
                                  {"notes", notes}}));
    const std::map<std::string, json> hits = hits_of(objects);
    EXPECT_EQ(hits.count(path("tree/" + forged)), 1u) << run.out;
    for (const json& object : objects)
        EXPECT_TRUE(object["type"] == "scan" || !object.contains("case")) << object;

    const std::string report = file_text(path("report.html"));
    EXPECT_NE(report.find("2024-117"), std::string::npos);
    EXPECT_NE(report.find("Ana Müller"), std::string::npos);
    EXPECT_NE(report.find("HDD #3"), std::string::npos);
    EXPECT_NE(report.find("&lt;/td&gt;&lt;script&gt;"), std::string::npos) << "the notes' markup is text";
    EXPECT_EQ(report.find("<script>"), std::string::npos);
    EXPECT_NE(report.find("UTC"), std::string::npos);

    const ScannerRun without = run_scanner({"--format=jsonl", path("tree")});
    EXPECT_EQ(json_lines(without.out).at(0)["case"],
              json({{"number", nullptr}, {"examiner", nullptr}, {"evidence_item", nullptr}, {"notes", nullptr}}));
}

}  // namespace
