// SPDX-License-Identifier: MIT
// vadrek-scan as a person runs it: its output in each format read back, its messages and
// its exit statuses, on fixture trees.
#include "base64.h"
#include "html_report.h"
#include "language_table.h"
#include "records.h"
#include "run_scanner.h"
#include "settings.h"
#include "temp_tree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/opensslv.h>

#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <regex>
#include <sys/time.h>
#include <unistd.h>

namespace {

using nlohmann::json;

// Runs the scanner as a child process on a temporary tree and compares what it prints, writes and
// returns with values worked out here. The fixture builds the tree and keeps the paths that should
// be hits; a test passes these to expected_hit_lines, which puts them in listing order and numbers
// them. Small readers turn the line, JSON and CSV output back into values, and they fail the test
// if the output stops in the middle of a record. Tests that add files must also add the new hits
// to the candidate list, or leave them out on purpose.
std::vector<std::string> split(const std::string& text, char terminator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(terminator, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start + 1));
    EXPECT_EQ(start, text.size()) << "the output ends inside a record";
    return parts;
}

// RFC 3339 in UTC as the scanner writes it: seconds, optional fraction, "Z".
bool is_rfc3339_utc(const std::string& text)
{
    // Each field is checked against its own range, so 2001-02-03T04:05:06Z matches, while month 13
    // or an offset in place of the Z does not. The pattern is static, so it is compiled once for
    // all calls.
    static const std::regex form(R"(\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])T([01]\d|2[0-3]):[0-5]\d:[0-5]\d(\.\d+)?Z)");
    return std::regex_match(text, form);
}

std::string get_current_dir_name_string()
{
    char* name = get_current_dir_name();
    const std::string text = name ? name : "";
    // get_current_dir_name allocates its result with malloc, so the caller frees it after the copy
    // is made.
    std::free(name);
    return text;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += part;
    return text;
}

// RFC 4180 records, CRLF-ended, with quoted fields that may hold line breaks.
std::vector<std::vector<std::string>> csv_records(const std::string& text)
{
    std::vector<std::vector<std::string>> records;
    // A record under construction holds at least one field, because fields.back() is written to
    // before any comma has been seen.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char character = text[at];
        if (quoted) {
            // Inside quotes a doubled quote stands for one quote, and the extra step skips its
            // second half. The field "a ""b""" therefore reads as a "b": the two pairs each add a
            // quote and the last single one ends the quoting. This test must come before the one
            // for a closing quote.
            if (character == '"' && at + 1 < text.size() && text[at + 1] == '"')
                fields.back() += '"', ++at;
            else if (character == '"')
                quoted = false;
            else
                fields.back() += character;
        } else if (character == '"') {
            quoted = true;
        } else if (character == ',') {
            // A comma counts as a separator only outside quotes, since the quoted branch above
            // takes it first. A trailing comma leaves an empty last field.
            fields.emplace_back();
        } else if (character == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
            // Only CR and LF together end a record. Either one alone falls through to the last
            // branch and becomes part of the field, so wrong line ends show up as wrong fields or
            // a wrong record count.
            records.push_back(fields);
            fields.assign(1, "");
            ++at;
        } else {
            fields.back() += character;
        }
    }
    // After the final CRLF the fields are back to one empty entry. Anything else left here is a
    // record without its line end.
    EXPECT_EQ(fields, std::vector<std::string>(1)) << "the CSV ends inside a record";
    return records;
}

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr std::int64_t fixed_time = 981173106;  // 2001-02-03T04:05:06Z

// A tree with candidates under awkward names, beside every kind of file the gates turn
// away, links to candidates, and a pipe.
class Scanner : public TempTree {
protected:
    // The base class sets up the tree first, because the calls after it work on paths inside it.
    // Each test gets a fresh fixture, so files and candidates added by one test are not seen by
    // another.
    void SetUp() override
    {
        TempTree::SetUp();
        for (const char* folder : {"sub/deeper", ".hidden"})
            make_folder(folder);
        // The names cover what each output format has to escape or carry through: markup
        // characters, a tab, quotes and a comma, a line feed, a byte that is not valid UTF-8, and
        // valid multi-byte UTF-8.
        const char* const candidate_names[] = {
            "one.bin",          "sub/two & <three>.bin", "sub/deeper/tab\there, \"q\"", "caf\xE9.bin",
            ".hidden/.four.bin", "new\nline.bin",          "sub/\xE7\xB5\x82.hc",
        };
        for (const char* name : candidate_names) {
            write_candidate(name);
            candidates.push_back(path(name));
        }
        // This size is 5368709120 bytes, more than 32 bits can hold, so a size cut short anywhere
        // on the way to the output is noticed.
        write_candidate("huge.bin", 5ull << 30);
        candidates.push_back(path("huge.bin"));
        // The next five files are each turned away for a different reason, and the JSON test
        // expects one count per gate. The sizes sit close to the limits: 5242881 is one byte past
        // a multiple of 512, and 5242368 is one 512-byte sector below the 5242880 floor.
        write_candidate("excluded.bin", 13107200);
        write_candidate("odd.bin", 5242881);
        write_candidate("small.bin", 5242368);
        // The size passes and only the content is wrong: the head is all zeros, which is far from
        // random.
        write_sparse_file("zeros.bin", 5242880, std::vector<unsigned char>(13312, 0));
        std::vector<unsigned char> gzip_head = random_bytes(13312);
        // The rest of the head stays random, so only the leading gzip signature sets this file
        // apart from a candidate.
        gzip_head[0] = 0x1F, gzip_head[1] = 0x8B, gzip_head[2] = 0x08;
        write_sparse_file("sub/packed.gz", 5242880, gzip_head);
        make_symlink(path("one.bin"), "link-to-one");
        make_symlink(path("sub"), "link-to-sub");
        make_symlink(path("missing"), "dangling");
        make_fifo("sub/pipe.bin");
        // The times are set after all the writing, since a later write would change them again. A
        // fixed time lets the JSON and CSV tests compare the modified field with a constant.
        for (const std::string& candidate : candidates) {
            const timeval times[2] = {{fixed_time, 0}, {fixed_time, 0}};
            utimes(candidate.c_str(), times);
        }
    }

    // Full paths of the files that should be hits, in the order they were made. That order does
    // not matter, because expected_hit_lines only looks paths up here and takes the order from the
    // folder listing.
    std::vector<std::string> candidates;
};

// Comparing the whole output at once checks order, numbering and the absence of extra lines.
// Status 1 means that hits were found and every FOLDER could be listed.
TEST_F(Scanner, ListsTheWindowsHitLinesAndEndsWithStatusOne)
{
    const ScannerRun run = run_scanner({path()});
    EXPECT_EQ(run.out, joined(expected_hit_lines({path()}, candidates)));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);

    // With a trailing slash the paths are joined without a second one, as in the window.
    EXPECT_EQ(run_scanner({path() + "/"}).out, run.out);
}

TEST_F(Scanner, NullEndsKeepNamesWithLineFeedsWhole)
{
    const ScannerRun run = run_scanner({"-0", path()});
    std::string expected;
    // The loop takes a copy of each line and replaces only its last character with a NUL. A line
    // feed within a name stays, which is why the replacement goes by position and not by search.
    for (std::string line : expected_hit_lines({path()}, candidates))
        expected += line.replace(line.size() - 1, 1, 1, '\0');
    EXPECT_EQ(run.out, expected);
    EXPECT_NE(run.out.find(path("new\nline.bin") + '\0'), std::string::npos);
}

TEST_F(Scanner, NumbersRunOnAcrossFoldersAndAnUnlistableOneGivesStatusTwo)
{
    make_folder("second");
    write_candidate("second/more.bin");
    candidates.push_back(path("second/more.bin"));
    const std::string missing = path("no such folder");
    // The missing folder stands between two good ones, so the test also shows that the scan goes
    // on after the failure. The folder sub gives three hits, so more.bin must come out as number
    // 4. Status 2 wins over the 1 that the hits alone would give.
    const ScannerRun run = run_scanner({path("sub"), missing, path("second")});
    EXPECT_EQ(run.out, joined(expected_hit_lines({path("sub"), path("second")}, candidates)));
    EXPECT_EQ(run.err, "vadrek-scan: " + missing + ": No such file or directory\n");
    EXPECT_EQ(run.status, 2);

    // -q keeps quiet about entries, not about a FOLDER that cannot be listed.
    EXPECT_EQ(run_scanner({"-q", missing}).err, run.err);
    EXPECT_EQ(run_scanner({path("one.bin")}).status, 2);
}

TEST_F(Scanner, NothingFoundIsStatusZero)
{
    // The folder does hold a candidate that the default floor lets through, so the empty output
    // comes from the raised floor and not from an empty folder.
    const ScannerRun run = run_scanner({path("sub/deeper"), "--min-size=6000000"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 0);
}

TEST_F(Scanner, JsonLinesReadBackToEveryHitByteForByte)
{
    const ScannerRun run = run_scanner({"--format=jsonl", path()});
    ASSERT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> lines = split(run.out, '\n');
    const std::vector<std::string> expected = expected_hit_lines({path()}, candidates);
    // The two extra lines are the scan record in front and the summary at the end, so hit number
    // index is at line index + 1.
    ASSERT_EQ(lines.size(), expected.size() + 2);
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const json hit = json::parse(lines[index + 1]);
        // JSON strings must be valid Unicode, so a path that is not, such as the one with the byte
        // E9, comes as an object with its bytes in base64. Decoding both forms gives the raw bytes
        // to compare with the file system.
        const std::string path_bytes =
            hit["path"].is_string() ? hit["path"].get<std::string>() : base64_decoded(hit["path"]["bytes"]);
        // Number and path are put back into the plain line form, so the same expected lines serve
        // for each format.
        EXPECT_EQ(std::to_string(hit["number"].get<int>()) + "\t" + path_bytes + "\n", expected[index]);
        EXPECT_EQ(hit["type"], "hit");
        EXPECT_EQ(hit["modified"], "2001-02-03T04:05:06Z");
        const double statistic = hit["chi_square"];
        EXPECT_TRUE(statistic >= 163 && statistic <= 373) << statistic;
        struct stat status {};
        lstat(path_bytes.c_str(), &status);
        EXPECT_EQ(hit["size"].get<std::uint64_t>(), static_cast<std::uint64_t>(status.st_size));
    }
    EXPECT_TRUE(json::parse(lines[1])["path"].is_string() || json::parse(lines[1])["path"].is_object());
    const json summary = json::parse(lines.back());
    EXPECT_EQ(summary["type"], "summary");
    EXPECT_EQ(summary["hits"], expected.size());
    EXPECT_EQ(summary["folders"], 4);   // the tree, .hidden, sub, sub/deeper; none through a link
    // Eight candidates and the five files turned away. Links and the pipe are left out.
    EXPECT_EQ(summary["files"], 13);    // regular files only
    // The 13 files, three folders below the root, three links and the pipe. The root itself counts
    // as a folder but not as an entry.
    EXPECT_EQ(summary["entries"], 20);  // every entry listed below the tree
    EXPECT_EQ(summary["errors"], 0);
    EXPECT_EQ(summary["finished"], true);
    EXPECT_GE(summary["elapsed_seconds"].get<double>(), 0);
    EXPECT_TRUE(is_rfc3339_utc(summary["ended"].get<std::string>())) << summary["ended"];
    // small.bin, excluded.bin, odd.bin, zeros.bin and packed.gz, one at each gate.
    EXPECT_EQ(summary["gates"], json::parse(R"({"below_floor":1,"excluded_size":1,"not_sector_multiple":1,
                                                "not_random":1,"signature":1})"));
}

// The evidence report is one page that asks nothing of any server, with the record on top,
// the hits with their hashes, and the errors; --files-from adds FOLDERs from a NUL list.
TEST_F(Scanner, TheEvidenceReportStandsAloneAndFoldersComeFromAList)
{
    // The NUL is added as a character, because a string literal would end at it. It closes each
    // name, the last one included.
    const std::string list = std::string(path("sub/deeper")) + '\0' + path("no such folder") + '\0';
    write_file("list", std::vector<unsigned char>(list.begin(), list.end()));
    const std::string report = path("report.html");
    const ScannerRun run = run_scanner({"--format=jsonl", "--hash=sha256", "--report=" + report,
                                        "--files-from=" + path("list")});
    // The scan itself works, but the second folder on the list does not exist, and that decides
    // the status.
    EXPECT_EQ(run.status, 2) << run.err;
    const std::vector<std::string> lines = split(run.out, '\n');
    // The scan record, one hit, one error and the summary. The hit is at index 1 because its
    // folder comes first in the list.
    ASSERT_EQ(lines.size(), 4u) << run.out;
    // The library that made the hashes, by its own version: the one built against.
    EXPECT_EQ(json::parse(lines[0])["libraries"]["libcrypto"], OPENSSL_FULL_VERSION_STR);
    const json hit = json::parse(lines[1]);
    EXPECT_EQ(hit["path"], path("sub/deeper/tab\there, \"q\""));

    std::ifstream in(report, std::ios::binary);
    const std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("All times are UTC"), std::string::npos);
    // The quotes must appear escaped in the page, while the tab is kept as it is.
    EXPECT_NE(page.find("tab\there, &quot;q&quot;"), std::string::npos);
    EXPECT_NE(page.find(hit["sha256"].get<std::string>()), std::string::npos);
    EXPECT_NE(page.find("folder_unreadable"), std::string::npos);
    // None of these may occur anywhere in the page, since each is a way to point at or load
    // something from outside it.
    for (const char* fetch : {"http:", "https:", "src=", "<script", "<link", "url("})
        EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;
}

// The first record tells how the scan was made, and --record writes the same record with the
// summary as one document.
TEST_F(Scanner, TheScanRecordHoldsVersionsOptionsAndTimes)
{
    const std::string record_file = path("record.json");
    // There is no shell between the test and the scanner, so the star in the pattern arrives
    // unexpanded. The suffix M counts in units of 1024 * 1024, so 5M has to be recorded as
    // 5242880.
    const ScannerRun run = run_scanner({"--format=jsonl", "--min-size=5M", "--identify", "--record=" + record_file,
                                        "--exclude=*.txt", path("sub")});
    ASSERT_EQ(run.status, 1) << run.err;
    const json scan = json::parse(split(run.out, '\n').front());
    EXPECT_EQ(scan["type"], "scan");
    EXPECT_EQ(scan["program"], "vadrek-scan");
    EXPECT_EQ(scan["version"], VADREK_VERSION);
    // A library has a version in the record only if the scan used it. Here --identify calls for
    // libmagic, and the other two stay null.
    EXPECT_TRUE(scan["libraries"]["libmagic"].is_string());
    EXPECT_TRUE(scan["libraries"]["sleuthkit"].is_null()) << "no image in this scan";
    EXPECT_TRUE(scan["libraries"]["libcrypto"].is_null()) << "no hash in this scan";
    EXPECT_EQ(scan["options"]["min_size"], 5242880);
    EXPECT_EQ(scan["options"]["identify"], true);
    EXPECT_EQ(scan["options"]["exclude"], json::array({"*.txt"}));
    EXPECT_EQ(scan["folders"], json::array({path("sub")}));
    EXPECT_FALSE(scan["host"].get<std::string>().empty());
    EXPECT_FALSE(scan["user"].get<std::string>().empty());
    EXPECT_TRUE(is_rfc3339_utc(scan["started"].get<std::string>())) << scan["started"];

    std::ifstream in(record_file);
    const json document = json::parse(in);
    // Both sides are parsed before they are compared, so layout and key order may differ between
    // the file and the output line.
    EXPECT_EQ(document["scan"], scan);
    EXPECT_EQ(document["summary"], json::parse(split(run.out, '\n').back()));
}

// A relative FOLDER is recorded as an absolute path; a FOLDER that is a file gets a hint.
TEST_F(Scanner, RelativeFoldersAreRecordedAbsoluteAndAFileHintsAtImages)
{
    const std::string here = get_current_dir_name_string();
    // The child inherits the working directory, so the relative names resolve inside the tree. The
    // old directory is restored before the results are checked, so a failed check cannot leave
    // later tests running in a folder that is about to go away.
    ASSERT_EQ(chdir(path().c_str()), 0);
    const ScannerRun run = run_scanner({"--format=jsonl", "sub", "one.bin"});
    ASSERT_EQ(chdir(here.c_str()), 0);
    EXPECT_EQ(json::parse(split(run.out, '\n').front())["folders"], json::array({path("sub"), path("one.bin")}));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("one.bin is a file; to scan it as a disk image, use --image=one.bin"), std::string::npos)
        << run.err;
}

TEST_F(Scanner, CsvReadsBackWithAHeaderAndOneRecordPerHit)
{
    const ScannerRun run = run_scanner({"--format=csv", path()});
    const auto records = csv_records(run.out);
    const std::vector<std::string> expected = expected_hit_lines({path()}, candidates);
    ASSERT_EQ(records.size(), expected.size() + 1);
    // Only the first five columns are fixed here. Further columns may follow, as long as each
    // record has as many fields as the header.
    const std::vector<std::string> first_columns(records[0].begin(), records[0].begin() + 5);
    EXPECT_EQ(first_columns, (std::vector<std::string>{"number", "path", "size", "chi_square", "modified"}));
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const auto& record = records[index + 1];
        ASSERT_EQ(record.size(), records[0].size());
        EXPECT_EQ(record[0] + "\t" + record[1] + "\n", expected[index]);
        EXPECT_EQ(record[4], "2001-02-03T04:05:06Z");
        // 268 plus or minus 105 is the range from 163 to 373, the same one the JSON test uses.
        EXPECT_NEAR(std::stod(record[3]), 268, 105);
    }
}

TEST_F(Scanner, UnreadableEntriesAreToldButKeepTheStatus)
{
    make_folder("locked");
    // Neither this file nor unreadable.bin is added to the candidates: the child cannot get at
    // them, so they must not be listed.
    write_candidate("locked/inside.bin");
    set_mode("locked", 0);
    write_candidate("sub/unreadable.bin");
    set_mode("sub/unreadable.bin", 0);
    const std::string locked = path("locked"), unreadable = path("sub/unreadable.bin");

    // Root may read files whatever their mode, so the child has to give up root for the two
    // refusals to happen.
    const ScannerRun run = run_scanner({path()}, true);
    // Entries that fail below a FOLDER that can be listed do not raise the status to 2; the hits
    // still decide it.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("vadrek-scan: " + locked + ": Permission denied\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("vadrek-scan: " + unreadable + ": Permission denied\n"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    EXPECT_EQ(run.out, joined(expected_hit_lines({path()}, candidates)));

    // With -q the messages on the error stream go away, but the error records and their count in
    // the summary remain.
    const ScannerRun quiet = run_scanner({"-q", "--format=jsonl", path()}, true);
    EXPECT_EQ(quiet.err, "");
    std::vector<std::string> failed;
    for (const std::string& line : split(quiet.out, '\n')) {
        const json object = json::parse(line);
        if (object["type"] == "error") {
            EXPECT_EQ(object["error"], "Permission denied");
            failed.push_back(object["path"]);
        }
        if (object["type"] == "summary") {
            EXPECT_EQ(object["errors"], 2);
        }
    }
    // The errors come in listing order, which depends on the file system, so they are sorted
    // before the comparison.
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, (std::vector<std::string>{locked, unreadable}));
}

TEST_F(Scanner, ExcludeSkipsEntriesByNameAtEveryDepth)
{
    // Each case pairs patterns with the candidates they should remove. A pattern without a slash
    // is held against the name of each entry, and one that matches a folder takes everything below
    // it away: sub alone removes three candidates.
    const struct {
        std::vector<std::string> patterns;
        std::vector<std::string> skipped;
    } cases[] = {
        // A leading dot is matched like any other character.
        {{"*.bin"}, {"one.bin", "sub/two & <three>.bin", "caf\xE9.bin", ".hidden/.four.bin", "new\nline.bin", "huge.bin"}},
        {{"sub"}, {"sub/two & <three>.bin", "sub/deeper/tab\there, \"q\"", "sub/\xE7\xB5\x82.hc"}},
        {{".h*", "deep?r", "[ho]*"}, {".hidden/.four.bin", "sub/deeper/tab\there, \"q\"", "one.bin", "huge.bin"}},
        {{"ONE.BIN", "*/one.bin"}, {}},  // case counts; a "/" matches the path below FOLDER
        {{"sub/deeper"}, {"sub/deeper/tab\there, \"q\""}},
        {{"/sub/*.hc", "/one.bin"}, {"sub/\xE7\xB5\x82.hc", "one.bin"}},
    };
    for (const auto& exclusion : cases) {
        std::vector<std::string> arguments;
        for (const std::string& pattern : exclusion.patterns)
            arguments.push_back("--exclude=" + pattern);
        arguments.push_back(path());
        std::vector<std::string> kept;
        // What is kept follows from the skipped names, and the expected lines are numbered over
        // the kept ones only, so an excluded file must not use up a number.
        for (const std::string& candidate : candidates) {
            bool skipped = false;
            for (const std::string& name : exclusion.skipped)
                skipped = skipped || candidate == path(name);
            if (!skipped)
                kept.push_back(candidate);
        }
        EXPECT_EQ(run_scanner(arguments).out, joined(expected_hit_lines({path()}, kept)))
            << exclusion.patterns.front();
    }
    // The named FOLDER itself is scanned whatever its name.
    EXPECT_EQ(run_scanner({"--exclude=sub", path("sub")}).status, 1);
}

TEST_F(Scanner, MinSizeMovesOnlyTheFloor)
{
    make_folder("low");
    write_candidate("low/floor.bin", 19456);
    // 19455 % 512 is 511, so the size is 18944, the last multiple of 512 below the floor of 19456.
    // The file therefore fails on the floor alone and not for being an uneven size.
    write_candidate("low/below.bin", 19455 - 19455 % 512);
    // A lower floor must not let in the one size that is excluded outright.
    write_candidate("low/excluded.bin", 13107200);
    const ScannerRun run = run_scanner({"--min-size=19456", path("low")});
    EXPECT_EQ(run.out, "1\t" + path("low/floor.bin") + "\n");
    // Without the option floor.bin is below the default floor too, so nothing is listed.
    EXPECT_EQ(run_scanner({path("low")}).out, "");
}

TEST_F(Scanner, HtmlIsTheWindowsReportOfTheSameLines)
{
    const std::string report = path("report.html");
    // The HTML file is written beside the JSON lines, so the report does not depend on the format
    // chosen for the output.
    const ScannerRun run = run_scanner({"--html=" + report, "--format=jsonl", path("sub"), path(".hidden")});
    ASSERT_EQ(run.status, 1) << run.err;
    const std::string written = file_text(report);

    // The start time is the only line the writer cannot know: take it from the file.
    const std::string time_marker = "<hr>\n";
    const std::size_t time_start = written.find(time_marker) + time_marker.size();
    const std::string start_time = written.substr(time_start, 19);
    const LanguageEntry* language = find_language(language_code);
    // The list is rebuilt in the order the report needs: start time, searching text, blank line,
    // hits, blank line, finished text with the folders. write_report then renders it in this
    // process, and the two pages must be equal byte for byte.
    std::vector<std::string> list = {start_time, language ? language->texts.text_searching : "", "\n"};
    for (const std::string& line : expected_hit_lines({path("sub"), path(".hidden")}, candidates))
        list.push_back(line);
    list.push_back("\n");
    list.push_back(std::string(language ? language->texts.text_finished : "") + " " + path("sub") + " " + path(".hidden"));
    std::ostringstream expected;
    write_report(expected, list);
    EXPECT_EQ(written, expected.str());
    EXPECT_EQ(list.size(), 9u);  // four hits between the five framing lines
}

TEST_F(Scanner, AReportOrLogFolderThatCannotBeWrittenStopsBeforeTheScan)
{
    // The cases cover both a folder that is missing and a log folder that is really a file. The
    // tree has hits, so an empty output shows that the scan never began.
    for (const auto& arguments : {std::vector<std::string>{"--html=" + path("missing/report.html"), path()},
                                  std::vector<std::string>{"--debug-logs=" + path("missing"), path()},
                                  std::vector<std::string>{"--debug-logs=" + path("one.bin"), path()},
                                  std::vector<std::string>{"--extract=" + path("missing"), path()},
                                  std::vector<std::string>{"--record=" + path("missing/record.json"), path()},
                                  std::vector<std::string>{"--report=" + path("missing/report.html"), path()}}) {
        const ScannerRun run = run_scanner(arguments);
        EXPECT_EQ(run.status, 2) << arguments.front();
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST(ScannerCommandLine, AWrongCommandLineIsOneLineAndStatusTwo)
{
    // No arguments at all, an unknown option, an unknown format and an unknown size suffix. The
    // root folder is named in three of them, so a scanner that accepted the bad option would start
    // walking the whole system.
    for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"--bogus", "/"},
                                  std::vector<std::string>{"--format=xml", "/"},
                                  std::vector<std::string>{"--min-size=5T", "/"}}) {
        const ScannerRun run = run_scanner(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix.
        EXPECT_EQ(run.err.rfind("vadrek-scan: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    const ScannerRun help = run_scanner({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--one-file-system"), std::string::npos);
    const ScannerRun version = run_scanner({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("vadrek-scan " VADREK_VERSION "\n", 0), 0u);
    // The leading line feed ties the name to the start of a line. Only the major version is fixed,
    // so other releases within it pass as well.
    EXPECT_NE(version.out.find("\nlibmagic 5."), std::string::npos) << version.out;
    EXPECT_NE(version.out.find("\nsleuthkit 4."), std::string::npos) << version.out;
}

}  // namespace
