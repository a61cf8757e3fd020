// SPDX-License-Identifier: MIT
// The output records read back as a consumer reads them: JSON parsed, CSV split, bytes intact.
#include "base64.h"
#include "records.h"
#include "times.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Splits one RFC 4180 record (without its CRLF) into its fields.
std::vector<std::string> csv_fields(const std::string& row)
{
    // Starting with one empty field means that a comma only has to open the next one, and a row
    // that ends in a comma gets its empty last field.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t at = 0; at < row.size(); ++at) {
        const char character = row[at];
        // A doubled quote inside a quoted field stands for one quote. This must be tested before
        // the lone quote, or the pair would close and reopen the field and the character would be
        // lost: "say ""hi""" has to give say "hi".
        if (quoted && character == '"' && at + 1 < row.size() && row[at + 1] == '"') {
            fields.back() += '"';
            ++at;
        } else if (character == '"') {
            // A lone quote only switches the state and is not part of the value.
            quoted = !quoted;
        } else if (character == ',' && !quoted) {
            // Commas split fields only outside quotes, so "/srv/a,b" in quotes stays one field.
            fields.emplace_back();
        } else {
            fields.back() += character;
        }
    }
    return fields;
}

TEST(Records, LinesAreTheWindowsHitLinesWithTheChosenEnd)
{
    const std::string path = "/srv/a\tb\nc.bin";
    const HitRecord hit{12, path, 5242880, 250.5, 0};
    EXPECT_EQ(format_hit(OutputFormat::lines, hit, false), "12\t/srv/a\tb\nc.bin\n");
    // The explicit length of 18 counts the final NUL: 3 for the number and tab, 14 for the path, 1
    // for the terminator. Built from the literal alone, the string would stop before it.
    EXPECT_EQ(format_hit(OutputFormat::lines, hit, true), std::string("12\t/srv/a\tb\nc.bin\0", 18));
    // The lines format has nothing but hits: the start, the end and failures each give an empty
    // string.
    EXPECT_EQ(format_start(OutputFormat::lines, ScanRecord{}), "");
    EXPECT_EQ(format_end(OutputFormat::lines, ScanSummary{}), "");
    EXPECT_EQ(format_failure(OutputFormat::lines, FailureRecord{path, "x"}), "");
}

// The order matters, because later tests take element 0 as a plain text path and element 2 as one
// that is not UTF-8.
const std::string path_cases[] = {
    "/srv/plain.bin",
    "/srv/caf\xC3\xA9 \xE7\xB5\x82 \"q\" \\ \t\n.bin",  // valid UTF-8 with characters JSON escapes
    "/srv/caf\xE9.bin",                                  // Latin-1: not UTF-8
    "/srv/\xFF\xFE\x80",
    std::string("/srv/nul\0inside", 15),
};

TEST(Records, JsonHitsReadBackWithEveryByteOfThePath)
{
    for (const std::string& path : path_cases) {
        // The size is 6 x 2^30, which does not fit 32 bits, and the statistic has enough digits to
        // show any rounding when it is read back as a double.
        const HitRecord hit{3, path, 6442450944, 254.03846153846155, 1700000000};
        const std::string line = format_hit(OutputFormat::jsonl, hit, false);
        ASSERT_EQ(line.back(), '\n');
        // The first line feed must be the last character, so the one inside a path has to be
        // escaped.
        ASSERT_EQ(line.find('\n'), line.size() - 1) << "one object per line";
        const json object = json::parse(line);
        EXPECT_EQ(object["type"], "hit");
        EXPECT_EQ(object["number"], 3);
        EXPECT_EQ(object["size"].get<std::uint64_t>(), 6442450944u);
        EXPECT_EQ(object["chi_square"].get<double>(), 254.03846153846155);
        EXPECT_EQ(object["modified"], "2023-11-14T22:13:20Z");
        // A path is either a JSON string or an object holding its bytes as base64. Both branches
        // must give back the same bytes; the checks after the loop pin which form is used for
        // which path.
        if (object["path"].is_string())
            EXPECT_EQ(object["path"].get<std::string>(), path);
        else
            EXPECT_EQ(base64_decoded(object["path"]["bytes"].get<std::string>()), path);
    }
    EXPECT_TRUE(json::parse(format_hit(OutputFormat::jsonl, {1, path_cases[0], 0, 0, 0}, false))["path"].is_string());
    EXPECT_TRUE(json::parse(format_hit(OutputFormat::jsonl, {1, path_cases[2], 0, 0, 0}, false))["path"].is_object());
    // Neither a UTF-16 surrogate nor an overlong form is UTF-8: both go out as bytes.
    for (const std::string path : {"/srv/\xED\xA0\x80.bin", "/srv/\xC0\xAF.bin", "/srv/\xE0\x80\xAF.bin"}) {
        // A lax decoder would read ED A0 80 as the surrogate D800, and both C0 AF and E0 80 AF as
        // a slash, so the path that came back would differ from the one on disk.
        const json object = json::parse(format_hit(OutputFormat::jsonl, {1, path, 0, 0, 0}, false));
        EXPECT_EQ(base64_decoded(object["path"].value("bytes", "")), path);
    }
}

TEST(Records, HitsInImagesSayWhereAndWhetherDeleted)
{
    const std::string path = "disk.E01:p2:/Users/x/vault";
    HitRecord hit{4, path, 10485760, 260.25, 1700000000};
    ImageHit details;
    details.image = "disk.E01";
    details.partition = 2;
    details.partition_offset = 1048576;
    details.file_system_path = "/Users/x/vault";
    details.inode = 4242;
    details.address = "4242-128-3";
    // Each run begins where the one before it ends: 0 + 4096 = 4096, then 4096 + 8192 = 12288.
    // Going by the expected text below, the first flag decides whether img_offset is written and
    // the second whether fill is, which is why the hole has no img_offset.
    details.byte_runs_known = true;
    // Data, a sparse hole, then allocated bytes past the initialised size.
    details.byte_runs = {{0, 2097152, 4096, true, false}, {4096, 0, 8192, false, true}, {12288, 8388608, 10481664, true, true}};
    details.accessed = FileTime{true, 1000000000, 0};
    details.changed = FileTime{true, 1100000000, 0};
    details.born = FileTime{true, 900000000, 0};
    // Two flags cover three values: owner_known stands for owner and group together, mode_known
    // for the mode.
    details.owner_known = details.mode_known = true;
    details.owner = 1001;
    details.group = 2002;
    // The mode is an octal literal and is written as octal text with a leading zero, so 0640 reads
    // "0640" and not 416.
    details.mode = 0640;
    // The hit keeps a pointer, not a copy. Later changes to details therefore show in the next
    // format_hit without setting this again, and details must outlive every use of the hit.
    hit.image = &details;
    json object = json::parse(format_hit(OutputFormat::jsonl, hit, false));
    // Each time and id in its own field: a swap of two passes any test of presence.
    EXPECT_EQ(object["accessed"], "2001-09-09T01:46:40Z");
    EXPECT_EQ(object["changed"], "2004-11-09T11:33:20Z");
    EXPECT_EQ(object["born"], "1998-07-09T16:00:00Z");
    // No deletion time was set, so the key is present with null.
    EXPECT_TRUE(object["deleted_at"].is_null());
    EXPECT_EQ(object["owner"], 1001);
    EXPECT_EQ(object["group"], 2002);
    EXPECT_EQ(object["mode"], "0640");
    // The numbers stay in the record and only the flags change, so the nulls below prove that the
    // flags decide, not a zero value.
    details.owner_known = details.mode_known = false;
    object = json::parse(format_hit(OutputFormat::jsonl, hit, false));
    EXPECT_TRUE(object["owner"].is_null() && object["group"].is_null() && object["mode"].is_null());
    EXPECT_EQ(object["image"], "disk.E01");
    EXPECT_EQ(object["partition"], 2);
    EXPECT_EQ(object["partition_offset"].get<std::uint64_t>(), 1048576u);
    EXPECT_EQ(object["file_system_path"], "/Users/x/vault");
    EXPECT_EQ(object["inode"].get<std::uint64_t>(), 4242u);
    EXPECT_EQ(object["address"], "4242-128-3");
    // The exact text, keys in this order, as other tools read it.
    EXPECT_NE(format_hit(OutputFormat::jsonl, hit, false)
                  .find(R"("byte_runs":[{"file_offset":0,"img_offset":2097152,"len":4096},)"
                        R"({"file_offset":4096,"len":8192,"fill":0},)"
                        R"({"file_offset":12288,"img_offset":8388608,"len":10481664,"fill":0}])"),
              std::string::npos);
    EXPECT_EQ(object["deleted"], false);
    // The lines format takes nothing from the image details here, as the path already names the
    // image and the partition.
    EXPECT_EQ(format_hit(OutputFormat::lines, hit, false), "4\t" + path + "\n");

    details.deleted = true;
    object = json::parse(format_hit(OutputFormat::jsonl, hit, false));
    EXPECT_EQ(object["deleted"], true);
    // The mark is part of the line and comes before the terminator, whereas JSON carries the same
    // fact as a boolean and leaves the path alone.
    EXPECT_EQ(format_hit(OutputFormat::lines, hit, false), "4\t" + path + " (deleted)\n");
    EXPECT_EQ(format_hit(OutputFormat::lines, hit, true), "4\t" + path + " (deleted)" + std::string(1, '\0'));

    // A hit in a folder has the image keys too, set to null. The object is const, and its
    // operator[] adds no missing key, so the keys must really be there.
    const json folder_hit = json::parse(format_hit(OutputFormat::jsonl, {1, path_cases[0], 0, 0, 0}, false));
    EXPECT_TRUE(folder_hit["partition_offset"].is_null() && folder_hit["image"].is_null());

    // The details cross a process boundary as JSON and come back the same.
    details.image = "disk\xE9.E01";
    // The nanoseconds are not zero, so a round trip that kept whole seconds only would be noticed.
    details.born = FileTime{true, 1700000000, 500};
    // Both flags were cleared above and must be set again, or the owner and mode would be written
    // as unknown.
    details.owner_known = details.mode_known = true;
    details.owner = 1000;
    // 04755 has a bit above the nine permission bits, so code that kept only those would bring
    // back 0755.
    details.mode = 04755;
    details.hashes = {{"sha256", "ab"}, {"md5", "cd"}};
    const ImageHit back = image_hit_from_json(image_hit_to_json(details));
    // Comparing JSON with JSON misses a field that is lost in writing, since both sides would lack
    // it. The checks after this one therefore read single fields of the struct.
    EXPECT_EQ(image_hit_to_json(back), image_hit_to_json(details));
    EXPECT_EQ(back.image, details.image);
    EXPECT_EQ(back.born.nanoseconds, 500u);
    EXPECT_EQ(back.mode, 04755u);
}

// A spreadsheet gets what a JSON reader gets: the CSV header is the JSONL hit's keys, for a
// hit in a folder and a hit in an image alike, and each row has a value for each column.
TEST(Records, CsvAndJsonlCarryTheSameFields)
{
    const std::string path = "/srv/a";
    FileDetails file;
    file.accessed = FileTime{true, 1700000000, 0};
    file.mode = 0600;
    HitRecord folder_hit{1, path, 5242880, 250, 0};
    // A folder hit gets its extra times and mode through file, an image hit through image; either
    // pointer may stay unset.
    folder_hit.file = &file;
    folder_hit.hashes = {{"sha256", "00ff"}};
    ImageHit details;
    details.image = "disk.img";
    // This flag alone makes the class "volume", as the last check of the test shows.
    details.volume = true;
    HitRecord image_hit{2, path, 5242880, 250, 0};
    image_hit.image = &details;

    const std::string header = format_start(OutputFormat::csv, ScanRecord{});
    // The two characters cut off are the CRLF, which csv_fields expects to be gone.
    const std::vector<std::string> columns = csv_fields(header.substr(0, header.size() - 2));
    for (const HitRecord* hit : {&folder_hit, &image_hit}) {
        // ordered_json keeps the keys as they were written. The plain json type sorts them, and
        // the comparison with the column order would then fail.
        const nlohmann::ordered_json object = nlohmann::ordered_json::parse(format_hit(OutputFormat::jsonl, *hit, false));
        std::vector<std::string> keys;
        // "type" is left out because CSV has no column for it; all other keys must match the
        // header by name and by position.
        for (const auto& item : object.items())
            if (item.key() != "type")
                keys.push_back(item.key());
        EXPECT_EQ(keys, columns);
        const std::string row = format_hit(OutputFormat::csv, *hit, false);
        const std::vector<std::string> values = csv_fields(row.substr(0, row.size() - 2));
        ASSERT_EQ(values.size(), columns.size());
        // A cell is empty exactly when the JSON value is null, so neither format may know
        // something that the other leaves out.
        for (std::size_t index = 0; index < columns.size(); ++index)
            EXPECT_EQ(values[index].empty(), object[columns[index]].is_null()) << columns[index];
    }
    EXPECT_EQ(json::parse(format_hit(OutputFormat::jsonl, folder_hit, false))["sha256"], "00ff");
    EXPECT_EQ(json::parse(format_hit(OutputFormat::jsonl, image_hit, false))["class"], "volume");
}

TEST(Records, JsonErrorsAndTheSummary)
{
    const std::string path = "/srv/locked\xE9";
    const std::string reason = "Permission denied";
    const json error = json::parse(format_failure(OutputFormat::jsonl, FailureRecord{path, reason}));
    EXPECT_EQ(error["type"], "error");
    // The path ends in a byte that is not UTF-8, so an error record uses the same base64 object as
    // a hit.
    EXPECT_EQ(base64_decoded(error["path"]["bytes"].get<std::string>()), path);
    EXPECT_EQ(error["error"], reason);

    ScanSummary summary;
    summary.folders = 2;
    summary.files = 30;
    summary.entries = 33;
    summary.hits = 4;
    summary.errors = 1;
    summary.elapsed_seconds = 1.25;
    summary.finished = false;
    summary.ended = FileTime{true, 1700000000, 0};
    // One gate is set and the others keep their start value: the expected object shows that gates
    // with a count of 0 are still written, while error_kinds holds only the kinds that were added.
    summary.gates.not_random = 7;
    summary.error_kinds["folder_unreadable"] = 1;
    const json end = json::parse(format_end(OutputFormat::jsonl, summary));
    // Comparing whole objects means that a missing or an extra key fails as well. Key order does
    // not count, since this json type sorts its keys.
    EXPECT_EQ(end, json::parse(R"({"type":"summary","folders":2,"files":30,"entries":33,"hits":4,"errors":1,
                                  "elapsed_seconds":1.25,"finished":false,"ended":"2023-11-14T22:13:20Z",
                                  "gates":{"below_floor":0,"excluded_size":0,"not_sector_multiple":0,
                                           "not_random":7,"signature":0},
                                  "error_kinds":{"folder_unreadable":1}})"));
}

// An image whose size could not be read has none rather than 0, a library not used no version.
TEST(Records, TheScanRecordTellsWhatWasNotKnown)
{
    ScanRecord record;
    ScanRecord::Image measured;
    measured.path = "/evidence/disk.img";
    measured.size = 8388608;
    measured.size_known = true;
    // Only a path is set here. The known flag keeps its default, and the size must come out as
    // null.
    ScanRecord::Image unknown;
    unknown.path = "/evidence/gone.img";
    record.images = {measured, unknown};
    record.libraries = {{"libmagic", "5.44"}, {"sleuthkit", ""}};
    const json scan = json::parse(format_start(OutputFormat::jsonl, record));
    // Both images carry the same five keys, and whatever was not filled in is null instead of
    // being left out.
    EXPECT_EQ(scan["images"],
              json::parse(R"([{"path":"/evidence/disk.img","size":8388608,"sha256":null,"partition_layout":null,"verification":null},
                              {"path":"/evidence/gone.img","size":null,"sha256":null,"partition_layout":null,"verification":null}])"));
    EXPECT_EQ(scan["libraries"], json::parse(R"({"libmagic":"5.44","sleuthkit":null})"));
}

TEST(Records, CsvRowsSplitBackIntoTheirFields)
{
    EXPECT_EQ(csv_fields(format_start(OutputFormat::csv, ScanRecord{})).front(), "number");
    // The fifth entry, the one with a bare CR, is used again by index at the end of this test, so
    // its position must not change.
    const std::string awkward[] = {"/srv/plain.bin", "/srv/a,b", "/srv/say \"hi\"", "/srv/two\nlines",
                                   "/srv/cr\rhere", "/srv/caf\xE9"};
    for (const std::string& path : awkward) {
        const std::string row = format_hit(OutputFormat::csv, HitRecord{9, path, 5242880, 251, 0}, false);
        // The record ends in CRLF whatever the path holds, even a line feed or CR of its own.
        ASSERT_EQ(row.substr(row.size() - 2), "\r\n");
        const std::vector<std::string> fields = csv_fields(row.substr(0, row.size() - 2));
        // Only the leading fields are compared, so columns added at the end do not break this. A
        // whole statistic keeps one decimal, 251 giving "251.0", and time 0 gives the first second
        // of 1970.
        EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.begin() + 5),
                  (std::vector<std::string>{"9", path, "5242880", "251.0", "1970-01-01T00:00:00Z"}));
    }
    // Every field quoted, empty ones too; a path a spreadsheet would run becomes text.
    const std::string row = format_hit(OutputFormat::csv, HitRecord{1, "=cmd|' /C calc'!A0", 1, 1, 0}, false);
    // An apostrophe goes in front of the leading equals sign, and the apostrophes already in the
    // text stay single. The match is on the start of the row only.
    EXPECT_EQ(row.rfind(R"("1","'=cmd|' /C calc'!A0","1","1.0","1970-01-01T00:00:00Z","statistic","",)", 0), 0u) << row;
    EXPECT_EQ(format_start(OutputFormat::csv, ScanRecord{}).rfind(R"("number","path",)", 0), 0u);
    // A reader that takes a bare CR for the end of a record splits an unquoted one.
    EXPECT_NE(format_hit(OutputFormat::csv, HitRecord{9, awkward[4], 1, 1, 0}, false).find("\"/srv/cr\rhere\""),
              std::string::npos);
}

TEST(Records, ClassAndKindFollowTheFixedFieldsInEveryFormat)
{
    // A LUKS2 kind holds quotes and commas from its header; tabs arrive escaped by libmagic.
    const std::string path = "/srv/vol,1";
    // The text ends in the middle of the JSON on purpose for this test: unbalanced braces and
    // quotes must pass through every format unchanged.
    const std::string kind = "LUKS encrypted file, ver 2, at 0x1000 {\"keyslots\":{\"0\"";
    HitRecord headered{7, path, 8388608, 2958023, 0};
    // The hit points to the kind string, which therefore has to live as long as the hit is used.
    headered.kind = &kind;
    headered.with_class = true;
    headered.hit_class = HitClass::headered;
    // This hit has a kind but leaves with_class and hit_class at their defaults, to show what each
    // format does without them.
    HitRecord identified{8, path, 8388608, 250, 0};
    identified.kind = &kind;

    EXPECT_EQ(format_hit(OutputFormat::lines, headered, false), "7\t" + path + "\t" + kind + " (headered)\n");
    // The kind follows a tab and there is no class mark. The NUL is appended as a single
    // character, because a string literal would end at it.
    EXPECT_EQ(format_hit(OutputFormat::lines, identified, true), "8\t" + path + "\t" + kind + '\0');

    const json object = json::parse(format_hit(OutputFormat::jsonl, headered, false));
    EXPECT_EQ(object["class"], "headered");
    EXPECT_EQ(object["kind"], kind);
    // JSON names the class even though with_class was not set; the default is "statistic".
    EXPECT_EQ(json::parse(format_hit(OutputFormat::jsonl, identified, false))["class"], "statistic");

    const std::string row = format_hit(OutputFormat::csv, headered, false);
    // The commas in both the path and the kind would give too many fields if either were written
    // without quotes.
    const std::vector<std::string> fields = csv_fields(row.substr(0, row.size() - 2));
    EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.begin() + 7),
              (std::vector<std::string>{"7", path, "8388608", "2958023.0", "1970-01-01T00:00:00Z", "headered", kind}));
    // A deleted file in a disk image: its mark stays with the path, the kind comes after.
    ImageHit deleted;
    // Only the deleted flag is set, which is enough for the mark in the line.
    deleted.deleted = true;
    headered.image = &deleted;
    EXPECT_EQ(format_hit(OutputFormat::lines, headered, false),
              "7\t" + path + " (deleted)\t" + kind + " (headered)\n");
    // Without this the last line would still carry the deleted mark.
    headered.image = nullptr;
    // with_class is still true, yet the line gets no mark: only the headered class is spelled out
    // there, while JSON names both.
    headered.hit_class = HitClass::statistic;
    EXPECT_EQ(json::parse(format_hit(OutputFormat::jsonl, headered, false))["class"], "statistic");
    EXPECT_EQ(format_hit(OutputFormat::lines, headered, false), "7\t" + path + "\t" + kind + "\n");
}

TEST(Records, Rfc3339InUtcWithinFourDigitYears)
{
    // The rows stand on the edges. 253402300799 is the last second of year 9999 and the next would
    // need five digits; -62167219201 is one second before year 0 begins. Outside this range the
    // text is empty. February 29 in 2000 tests the rule that a century year divisible by 400 is a
    // leap year.
    const struct {
        std::int64_t seconds;
        const char* text;
    } moments[] = {
        {0, "1970-01-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
        {253402300800, ""},
        {-62167219201, ""},
        {INT64_MAX, ""},
    };
    for (const auto& moment : moments) {
        EXPECT_EQ(rfc3339_utc(moment.seconds), moment.text) << moment.seconds;
        // Read back as an image hit's time is: the same moment.
        if (*moment.text) {
            EXPECT_EQ(time_from_json(moment.text).seconds, moment.seconds) << moment.text;
        }
    }
    // A time that cannot be written becomes null, and the rest of the record still parses.
    EXPECT_TRUE(json::parse(format_hit(OutputFormat::jsonl, {1, path_cases[0], 0, 0, INT64_MAX}, false))["modified"]
                    .is_null());
}

TEST(Records, Base64AsRfc4648)
{
    // The inputs grow by one byte to go through the padding: one byte left over gives two equals
    // signs, two give one, and a full group of three gives none.
    const char* const vectors[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                      {"foobar", "Zm9vYmFy"}};
    for (const auto& vector : vectors)
        EXPECT_EQ(base64(vector[0]), vector[1]);
    // All three bytes have the top bit set, which goes wrong if char is signed and gets widened.
    // In groups of six bits they are 63, 63, 58 and 0, hence "//6A".
    EXPECT_EQ(base64("\xFF\xFE\x80"), "//6A");
}

TEST(Records, FailureMessagesKeepBytesExceptControlsOnATerminal)
{
    // The path mixes an escape sequence, a line feed and a byte that is not UTF-8; the last must
    // come through both forms as it is.
    const std::string path = "/srv/\x1b[31mred\n\xE9";
    const std::string reason = "Permission denied";
    // Without a terminal the bytes stay exact, so this message may span two lines. With one, the
    // escape and line feed become visible text.
    EXPECT_EQ(failure_message(FailureRecord{path, reason}, false), "vadrek-scan: " + path + ": Permission denied\n");
    EXPECT_EQ(failure_message(FailureRecord{path, reason}, true),
              "vadrek-scan: /srv/\\x1b[31mred\\n\xE9: Permission denied\n");
}

// What a terminal receives of a name: controls of every kind escaped, everything else as is.
TEST(Records, TerminalSafeEscapesEveryControlAndNothingElse)
{
    // Some literals are split, as in "\x9B" "31m", because a hex escape takes every hex digit that
    // follows: in one piece, 3 and 1 would join the number. The pairs with raw bytes fix the edge:
    // 80 to 9F are escaped, A0 and above are kept.
    const std::pair<std::string, std::string> cases[] = {
        {"plain name.bin", "plain name.bin"},
        {"\x1b[2J\x1b[8mhidden", "\\x1b[2J\\x1b[8mhidden"},  // clear screen, conceal
        {"a\n99\tFAKE-HIT\r", "a\\n99\\tFAKE-HIT\\r"},     // a forged record
        {std::string("nul\0bel\a\x7f", 9), "nul\\x00bel\\x07\\x7f"},
        {"csi\xC2\x9B" "31m nel\xC2\x85", "csi\\u009b31m nel\\u0085"},  // C1 as UTF-8
        {"first\xC2\x80 last\xC2\x9F", "first\\u0080 last\\u009f"},
        {"raw\x9B" "31m\x80", "raw\\x9b31m\\x80"},                     // C1 as raw bytes
        {"raw last\x9F after\xA0", "raw last\\x9f after\xA0"},
        {"caf\xC3\xA9 \xE7\xB5\x82 nbsp\xC2\xA0", "caf\xC3\xA9 \xE7\xB5\x82 nbsp\xC2\xA0"},  // UTF-8 kept
        {"latin1 caf\xE9 \xFF", "latin1 caf\xE9 \xFF"},  // other invalid bytes kept
        {"back\\slash\\x1b", "back\\\\slash\\\\x1b"},  // reads back one way only
        // Characters that reorder or hide what follows them, at both ends of each range.
        {"rlo\u202Egnp.exe", "rlo\\u202egnp.exe"},
        {"\u202A\u202D \u200E\u200F \u061C", "\\u202a\\u202d \\u200e\\u200f \\u061c"},
        {"\u2066a\u2069 \u2028\u2029", "\\u2066a\\u2069 \\u2028\\u2029"},
        {"z\u200Bw\u200Cj\u200D \uFEFFbom \u2060\u206F", "z\\u200bw\\u200cj\\u200d \\ufeffbom \\u2060\\u206f"},
        {"tag\U000E0000\U000E007F", "tag\\U000e0000\\U000e007f"},
        // Their neighbours show themselves and stay.
        {"\u061B\u200A\u2010\u2027\u202F\u205F\u2070\uFEFE\uFF00\U000E0080",
         "\u061B\u200A\u2010\u2027\u202F\u205F\u2070\uFEFE\uFF00\U000E0080"},
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(terminal_safe(name), shown) << name;
}

TEST(Records, HitsForATerminalCarryNoControlByte)
{
    // The path holds a title sequence, a C1 control in UTF-8, and a line feed with a number and
    // tab that would look like a second hit.
    const std::string path = "/srv/\x1b]0;title\x07\xC2\x9B" "2J\n1\tFAKE";
    HitRecord hit{1, path, 5242880, 250.5, 0};
    // Escaping depends on this flag of the hit, not on the format, so one hit serves all three.
    hit.for_terminal = true;
    for (OutputFormat format : {OutputFormat::lines, OutputFormat::csv, OutputFormat::jsonl}) {
        std::string record = format_hit(format, hit, false);
        // The terminator is a control itself and would be counted. CSV ends in two such bytes, the
        // other formats in one.
        record.pop_back();  // the terminator
        if (format == OutputFormat::csv)
            record.pop_back();
        // Only the lines format's own tab, after the number, is left.
        const auto controls = std::count_if(record.begin(), record.end(), [](unsigned char byte) {
            // Everything from 7F up counts, not just controls. The only such bytes in this path
            // belong to the C1 control, so a correct record has none left.
            return byte < 0x20 || byte >= 0x7F;
        });
        // For CSV and JSONL the count must be 0. In the lines format a count of 2 or more would
        // mean that something from the path got through.
        EXPECT_EQ(controls, format == OutputFormat::lines ? 1 : 0) << record;
    }
}

}  // namespace
