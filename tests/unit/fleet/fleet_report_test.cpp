// SPDX-License-Identifier: MIT
// The fleet report read back: each host's status, the merged records, the CSV rows and the page.
#include "fleet_report.h"

#include "temp_tree.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

using json = nlohmann::ordered_json;

// The '%' is filled in by with(). It gives the scanned machine a name such as "machine-a", unlike
// the host's file name "alpha", so a test can tell "hostname" from "host". "future" stands for a
// field the report has no use for.
const std::string scan_record =
    R"({"type":"scan","program":"vadrek-scan","version":"1.5","options":{"format":"jsonl"},"folders":["/srv"],)"
    R"("images":[],"host":"machine-%","user":"root","started":"2026-12-14T13:00:00Z","future":1})";
// Here '%' stands without quotes, so with() must be given a number. It is only the count the host
// claims: one hostile case sends a good hit beside a summary of 0 and still expects a total of 1,
// so the report has to count the hit records themselves.
const std::string summary_record =
    R"({"type":"summary","folders":1,"files":30,"entries":33,"hits":%,"errors":0,"elapsed_seconds":0.5,"finished":true})";

// Takes the text by value, so the shared constants stay unchanged. Only the first '%' is replaced,
// and a text without one makes replace() throw std::out_of_range.
std::string with(std::string text, const std::string& value)
{
    return text.replace(text.find('%'), 1, value);
}

// path_json goes in as raw JSON, so the caller brings the quotes of a string, or passes an object
// such as {"bytes":"..."} for a path that is not UTF-8.
std::string hit_record(int number, const std::string& path_json)
{
    return R"({"type":"hit","number":)" + std::to_string(number) + R"(,"path":)" + path_json +
           R"(,"size":5242880,"chi_square":254.5,"modified":"2024-05-01T12:30:00Z"})";
}

// Binary mode keeps CR LF and raw bytes as written, which the CSV checks depend on. A file that
// cannot be opened reads as an empty string, so a report that was not made shows up in the
// caller's size or content checks.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits at each end mark and adds no empty line after a final one: "a\nb\n" and "a\nb" both give
// two lines. It knows nothing of quotes, so on CSV text it suits only rows whose fields hold no CR
// LF; csv_records() handles the others.
std::vector<std::string> lines_of(const std::string& text, const std::string& end = "\n")
{
    std::vector<std::string> lines;
    for (std::size_t at = 0, next; at < text.size(); at = next + end.size()) {
        next = text.find(end, at);
        if (next == std::string::npos)
            next = text.size();
        // For a last line without an end mark, next is the text's size, so the step to next +
        // end.size() lands past the end and stops the loop.
        lines.push_back(text.substr(at, next - at));
    }
    return lines;
}

// Splits RFC 4180 text into records of fields; quoted fields may hold CR LF.
std::vector<std::vector<std::string>> csv_records(const std::string& text)
{
    std::vector<std::vector<std::string>> records;
    // One empty field from the start keeps fields.back() valid, and lets an empty field before a
    // comma or CR LF count as a field.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char character = text[at];
        // The doubled quote has to be tested before the single one. In "a""b" the second and third
        // quotes together add one '"' and the field stays open; taken singly, they would close and
        // reopen it and the character would be lost.
        if (quoted && character == '"' && at + 1 < text.size() && text[at + 1] == '"') {
            fields.back() += '"';
            ++at;
        } else if (character == '"') {
            quoted = !quoted;
        } else if (!quoted && character == ',') {
            fields.emplace_back();
        } else if (!quoted && text.compare(at, 2, "\r\n") == 0) {
            // A record is stored only when its CR LF arrives outside quotes. Text after the last
            // CR LF is dropped, so an unterminated final row shows up as a wrong record count.
            records.push_back(fields);
            fields.assign(1, "");
            ++at;
        } else {
            // Commas and CR LF inside quotes end up here too, as ordinary characters of the field.
            fields.back() += character;
        }
    }
    return records;
}

// Lays out what write_fleet_report() reads and writes under one temporary root: hosts/ with one
// JSONL file per host, an optional failures.jsonl, and report/ for the output. A test writes its
// inputs first, then calls run_report(), and only then reads the results.
class FleetReportTest : public TempTree {
protected:
    // The file's name is the name the report uses for the host. Each entry of lines gets a
    // newline, while last is added bare, which is how a test makes a file that was cut in the
    // middle of a record.
    void write_host(const std::string& host, const std::vector<std::string>& lines, const std::string& last = "")
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + '\n';
        text += last;
        write_file("hosts/" + host + ".jsonl", std::vector<unsigned char>(text.begin(), text.end()));
    }

    void write_failures(const std::string& text)
    {
        write_file("failures.jsonl", std::vector<unsigned char>(text.begin(), text.end()));
    }

    // The output folder is made first because write_fleet_report() is expected to fail without it.
    // An empty failures path means there is no failure list, whereas a path to a missing file is
    // an error, so tests that write no failures.jsonl pass false.
    FleetReportResult run_report(bool with_failures = true)
    {
        make_folder("report");
        return write_fleet_report(path("hosts"), with_failures ? path("failures.jsonl") : "", path("report"));
    }

    // The status record of each host in the merged JSONL.
    std::map<std::string, json> host_records()
    {
        // Keyed by host, so a second record for the same host would silently replace the first.
        // The hostile-host test therefore counts the records in the file as well. A line that is
        // not JSON makes parse() throw and fails the test.
        std::map<std::string, json> hosts;
        for (const std::string& line : lines_of(read_file(path("report/fleet.jsonl")))) {
            const json record = json::parse(line);
            if (record["type"] == "host")
                hosts[record["host"]] = record;
        }
        return hosts;
    }
};

// Every status, each from the smallest set of files that makes it: complete scans with and
// without hits, a scan without its scan record and summary that was cut mid-line, a host
// that could not be reached, an install that failed, a scan stopped at its time limit, and
// a scan whose summary is there but whose playbook task failed.
TEST_F(FleetReportTest, EachHostGetsItsStatus)
{
    make_folder("hosts");
    write_host("alpha", {with(scan_record, "a"), hit_record(1, R"("/srv/vol.hc")"), with(summary_record, "1")});
    write_host("bravo", {with(scan_record, "b"), with(summary_record, "0")});
    write_host("charlie", {hit_record(1, R"("/srv/one")")}, R"({"type":"hit","number":2,"pa)");
    write_host("foxtrot", {with(scan_record, "f"), hit_record(1, R"("/srv/x")"),
                           R"({"type":"summary","hits":1,"files":9,"finished":false})"});
    // The summary claims 0 errors, yet the test expects 1 for golf, so the count must come from
    // the error record.
    write_host("golf", {with(scan_record, "g"), R"({"type":"error","path":"/missing","error":"No such file"})",
                        with(summary_record, "0")});
    // A summary from a scanner that did not write "finished" yet is a scan that ran to its end.
    write_host("hotel", {with(scan_record, "h"), R"({"type":"summary","hits":0,"files":4})"});
    // delta and echo have no file in hosts/, so these lines are all the report knows of them.
    // foxtrot and golf both failed in stage "scan", but foxtrot's summary says "finished":false
    // and becomes "ended early", while golf's says true and becomes "failed". The last line is not
    // JSON and must not make the whole report fail.
    write_failures(R"({"host":"delta","stage":"unreachable","reason":"ssh: connect to host 127.0.0.4 port 22: Connection refused"})"
                   "\n"
                   R"({"host":"echo","stage":"install","reason":"dpkg: dependency problems"})"
                   "\n"
                   R"({"host":"foxtrot","stage":"scan","reason":"the time limit of 60 s was reached"})"
                   "\n"
                   R"({"host":"golf","stage":"scan","reason":"vadrek-scan ended with status 2"})"
                   "\nnot json\n");
    const FleetReportResult result = run_report();
    ASSERT_EQ(result.error, "");

    const std::map<std::string, std::string> expected = {
        {"alpha", "hits"},        {"bravo", "clean"},   {"charlie", "ended early"}, {"delta", "unreachable"},
        {"echo", "failed"},       {"foxtrot", "ended early"}, {"golf", "failed"},
        {"hotel", "clean"}};
    const auto hosts = host_records();
    // Comparing the sizes first catches a host that should not be there; the loop below looks only
    // at the expected names.
    ASSERT_EQ(hosts.size(), expected.size());
    for (const auto& [host, status] : expected)
        EXPECT_EQ(hosts.at(host)["status"], status) << host;
    EXPECT_EQ(hosts.at("alpha")["hostname"], "machine-a");
    // charlie has no summary, so this 1 can only come from its one whole hit record; the cut line
    // counts as unreadable instead.
    EXPECT_EQ(hosts.at("charlie")["hits"], 1);
    EXPECT_EQ(hosts.at("charlie")["unreadable_lines"], 1);
    EXPECT_EQ(hosts.at("charlie")["scan_record"], false);
    EXPECT_EQ(hosts.at("delta")["reason"], "ssh: connect to host 127.0.0.4 port 22: Connection refused");
    EXPECT_EQ(hosts.at("foxtrot")["reason"], "the time limit of 60 s was reached");
    EXPECT_EQ(hosts.at("golf")["errors"], 1);

    // The five status counts add up to the hosts: 1 + 2 + 2 + 1 + 2 = 8. with_hits counts only
    // alpha, whose status is "hits", although charlie and foxtrot also found one each, which is
    // why hits is 3.
    EXPECT_EQ(result.totals.hosts, 8u);
    EXPECT_EQ(result.totals.with_hits, 1u);
    EXPECT_EQ(result.totals.clean, 2u);
    EXPECT_EQ(result.totals.failed, 2u);
    EXPECT_EQ(result.totals.unreachable, 1u);
    EXPECT_EQ(result.totals.ended_early, 2u);
    EXPECT_EQ(result.totals.hits, 3u);

    // The hosts' CSV: one row per host, in name order, the notes naming what went wrong.
    const auto rows = lines_of(read_file(path("report/fleet-hosts.csv")), "\r\n");
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0], R"("host","status","hits","errors","files","hostname","started","elapsed_seconds","notes")");
    EXPECT_EQ(rows[1], R"("alpha","hits","1","0","30","machine-a","2026-12-14T13:00:00Z","0.5","")");
    // Without a scan record and a summary, the counts fall back to 0 and the machine name, start
    // and elapsed time stay empty. The searched text stops inside the notes, which may go on.
    EXPECT_NE(rows[3].find(R"("charlie","ended early","1","0","0","","","","no summary)"), std::string::npos) << rows[3];
    EXPECT_NE(rows[6].find("the scan was stopped before its end"), std::string::npos) << rows[6];
    EXPECT_NE(rows[7].find(R"("golf","failed","0","1","30","machine-g")"), std::string::npos) << rows[7];
    EXPECT_EQ(rows[8].find("stopped"), std::string::npos) << rows[8];
    EXPECT_NE(rows[7].find("/missing: No such file"), std::string::npos) << rows[7];
}

// The merged JSONL keeps every record whole, with "host" after "type"; the scan record's own
// host name moves to "hostname", and fields the report does not know stay.
TEST_F(FleetReportTest, MergedRecordsCarryTheirHost)
{
    make_folder("hosts");
    write_host("web-1", {with(scan_record, "1"), hit_record(1, R"("/srv/a")"), with(summary_record, "1")});
    ASSERT_EQ(run_report(false).error, "");
    const auto lines = lines_of(read_file(path("report/fleet.jsonl")));
    // The five lines are the scan, hit and summary records, then the host's status record and the
    // fleet totals.
    ASSERT_EQ(lines.size(), 5u);
    const json scan = json::parse(lines[0]);
    // ordered_json keeps the keys in the order of the text, so begin() really is the first key
    // written.
    EXPECT_EQ(scan.begin().key(), "type");
    EXPECT_EQ(std::next(scan.begin()).key(), "host");
    EXPECT_EQ(scan["host"], "web-1");
    EXPECT_EQ(scan["hostname"], "machine-1");
    EXPECT_EQ(scan["future"], 1);
    EXPECT_EQ(json::parse(lines[1]), json::parse(R"({"type":"hit","host":"web-1","number":1,"path":"/srv/a",)"
                                                 R"("size":5242880,"chi_square":254.5,"modified":"2024-05-01T12:30:00Z"})"));
    EXPECT_EQ(json::parse(lines[3])["status"], "hits");
    EXPECT_EQ(json::parse(lines[4]), json::parse(R"({"type":"fleet","hosts":1,"with_hits":1,"clean":0,"failed":0,)"
                                                 R"("unreachable":0,"ended_early":0,"hits":1})"));
}

// Paths hold whatever the scanned disks hold: bytes that are not UTF-8 come back from
// base64 as raw bytes in the CSV, and markup never reaches the page as markup. The page
// loads nothing from elsewhere.
TEST_F(FleetReportTest, AwkwardPathsInCsvAndPage)
{
    make_folder("hosts");
    // "\xE9t\xE9,\"x\"" in base64.
    write_host("<b>host&", {hit_record(1, R"({"bytes":"6XTpLCJ4Ig=="})"),
                               hit_record(2, R"("/srv/<img src=x onerror=alert(1)>")"), with(summary_record, "2")});
    ASSERT_EQ(run_report(false).error, "");
    const auto rows = lines_of(read_file(path("report/fleet.csv")), "\r\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], R"("host","number","path","size","chi_square","modified","class","kind")");
    // The seven decoded bytes arrive unchanged except for the CSV quoting, which doubles each '"'.
    // "class" and "kind" are missing from the hit and become empty fields.
    EXPECT_EQ(rows[1], "\"<b>host&\",\"1\",\"\xE9t\xE9,\"\"x\"\"\",\"5242880\",\"254.5\",\"2024-05-01T12:30:00Z\",\"\",\"\"");

    const std::string page = read_file(path("report/fleet.html"));
    EXPECT_NE(page.find("<td>&lt;b&gt;host&amp;</td><td>hits</td>"), std::string::npos);
    // The page is UTF-8, so the byte E9 appears there as the character U+00E9, written C3 A9,
    // where the CSV keeps the raw byte.
    EXPECT_NE(page.find("\xC3\xA9t\xC3\xA9,&quot;x&quot;"), std::string::npos);
    EXPECT_NE(page.find("/srv/&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    // The quote in src=" matters: the escaped path above legitimately leaves the text src=x in the
    // page.
    for (const char* external : {"src=\"", "href=", "url(", "@import", "<script"})
        EXPECT_EQ(page.find(external), std::string::npos) << external;
    EXPECT_NE(page.find("1 hosts: 1 with hits"), std::string::npos);
    EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

// A host sends what it likes. Each row is one hostile host beside a clean one, "good":
// the report is made, the hostile lines are counted for their host, no row of fleet.csv
// speaks for another host, and "good" stays clean with one host record.
TEST_F(FleetReportTest, HostileHostsCannotCrashTheReportOrForgeAnotherHost)
{
    // The brackets balance, so the line is valid JSON and its depth is the only ground for not
    // reading it.
    const std::string deep = std::string(60000, '[') + std::string(60000, ']');
    // Left without its closing brace so that each case can add its own fields and close it. Two
    // cases cut it just before a value to put a bad one in its place.
    const std::string hit_head = R"({"type":"hit","number":1,"path":"/p","size":5242880,"chi_square":254.5)";
    // unreadable counts lines not taken in as JSON at all, refused counts records that parsed but
    // were turned down, and hits counts those accepted. Each case sets exactly one of the three to
    // 1.
    const struct {
        const char* name;
        std::string line;
        int unreadable, refused, hits;
    } cases[] = {
        {"nested 60000 deep", hit_head + R"(,"kind":)" + deep + "}", 1, 0, 0},
        {"nested deep in a field a scan does not write", hit_head + R"(,"future":)" + deep + "}", 1, 0, 0},
        {"byte runs as deep as a scan writes them", hit_head + R"(,"byte_runs":[{"file_offset":0,"img_offset":8192,"len":4096},{"file_offset":4096,"len":512,"fill":0}]})", 0, 0, 1},
        {"a Windows host's owner and group as security identifiers", hit_head + R"(,"owner":"S-1-5-21-1-2-3-1001","group":"S-1-5-21-1-2-3-513","mode":null})", 0, 0, 1},
        {"an owner that is an object", hit_head + R"(,"owner":{"uid":0}})", 0, 1, 0},
        {"a copy's error naming a folder that is not UTF-8", hit_head + R"(,"content_error":{"bytes":"6Q=="}})", 0, 0, 1},
        {"a number that is text forging a row", R"({"type":"hit","number":"1,/x,5,250,,statistic,\r\ngood,7","path":"/p"})", 0, 1, 0},
        {"a negative size", hit_head.substr(0, hit_head.find("5242880")) + R"(-5,"chi_square":1})", 0, 1, 0},
        {"a chi-square that is text", hit_head.substr(0, hit_head.find("254.5")) + R"("=1+1"})", 0, 1, 0},
        {"a path that is neither text nor bytes", R"({"type":"hit","number":1,"path":{"bytes":"AA==","x":1}})", 0, 1, 0},
        {"a host record of its own", R"({"type":"host","host":"good","status":"hits","hits":9})", 0, 1, 0},
        {"a fleet record of its own", R"({"type":"fleet","hosts":1,"with_hits":1,"hits":9})", 0, 1, 0},
        {"a hit naming another host", hit_head + R"(,"host":"good"})", 0, 1, 0},
        {"a hit naming another machine", hit_head + R"(,"hostname":"good"})", 0, 1, 0},
        {"a summary whose finished is text", R"({"type":"summary","hits":0,"finished":"yes"})", 0, 1, 0},
        {"a record without a type", R"({"number":1,"path":"/p"})", 0, 1, 0},
    };
    for (const auto& hostile : cases) {
        SCOPED_TRACE(hostile.name);
        make_folder("hosts");
        write_host("evil", {with(scan_record, "e"), hostile.line, with(summary_record, "0")});
        write_host("good", {with(scan_record, "g"), with(summary_record, "0")});
        const FleetReportResult result = run_report(false);
        ASSERT_EQ(result.error, "");
        EXPECT_EQ(result.totals.hosts, 2u);
        EXPECT_EQ(result.totals.hits, static_cast<std::uint64_t>(hostile.hits));

        const auto hosts = host_records();
        EXPECT_EQ(hosts.at("good")["status"], "clean");
        EXPECT_EQ(hosts.at("evil")["unreadable_lines"], hostile.unreadable);
        EXPECT_EQ(hosts.at("evil")["refused_records"], hostile.refused);
        EXPECT_EQ(hosts.at("evil")["hits"], hostile.hits);
        const auto lines = lines_of(read_file(path("report/fleet.jsonl")));
        // Two host records and one fleet record make 3. A forged "host" or "fleet" record let
        // through would make it 4, even where host_records() hides the duplicate.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return json::parse(line)["type"] != "scan" &&
                                                                     json::parse(line)["type"] != "summary" &&
                                                                     json::parse(line)["type"] != "hit"; }),
                  3);
        EXPECT_EQ(json::parse(lines.back())["type"], "fleet");

        // Parsed with quotes in mind, because one case puts CR LF inside a value to start a row
        // for "good"; splitting at CR LF alone could not tell such a field from a real row.
        const auto hit_rows = csv_records(read_file(path("report/fleet.csv")));
        ASSERT_EQ(hit_rows.size(), 1u + hostile.hits);
        for (std::size_t row = 1; row < hit_rows.size(); ++row)
            EXPECT_EQ(hit_rows[row], (std::vector<std::string>{"evil", "1", "/p", "5242880", "254.5", "", "", ""}));
        const auto host_rows = csv_records(read_file(path("report/fleet-hosts.csv")));
        ASSERT_EQ(host_rows.size(), 3u);
        EXPECT_EQ(host_rows[2][0], "good");
        EXPECT_EQ(host_rows[2][1], "clean");
        // No case sets both counts, so one note is enough to look for, and it must stand in evil's
        // row, which sorts before good's.
        if (hostile.unreadable + hostile.refused > 0) {
            EXPECT_NE(host_rows[1].back().find(hostile.unreadable ? "1 unreadable lines" : "1 records refused"),
                      std::string::npos)
                << host_rows[1].back();
        }
    }
}

// What a spreadsheet would run, from a host's name, a path, a kind or the playbook's reason,
// reaches both CSV files as text; the merged JSONL keeps the exact value.
TEST_F(FleetReportTest, FormulaCellsBecomeText)
{
    make_folder("hosts");
    // The delimiter j is needed because the path "@SUM(A1)" contains )" and would end a plain raw
    // string.
    write_host("=cmd", {R"j({"type":"hit","number":1,"path":"@SUM(A1)","size":1,"chi_square":1,)j"
                        R"j("kind":"+HYPERLINK(\"http://x\")","class":"-2"})j"});
    // In a raw string \t stays two characters, and the JSON parser turns it into a real tab, one
    // of the first characters that make a cell a formula.
    write_failures(R"({"host":"=cmd","stage":"","reason":"\tfailed"})" "\n");
    ASSERT_EQ(run_report().error, "");
    const auto hit_rows = csv_records(read_file(path("report/fleet.csv")));
    ASSERT_EQ(hit_rows.size(), 2u);
    // csv_records() removes the quoting but not the leading apostrophe, so each one seen here was
    // written into the cell itself.
    EXPECT_EQ(hit_rows[1], (std::vector<std::string>{"'=cmd", "1", "'@SUM(A1)", "1", "1", "", "'-2",
                                                     "'+HYPERLINK(\"http://x\")"}));
    const auto host_rows = csv_records(read_file(path("report/fleet-hosts.csv")));
    ASSERT_EQ(host_rows.size(), 2u);
    EXPECT_EQ(host_rows[1][0], "'=cmd");
    // The notes start with the playbook's reason and may go on, so only the first 8 characters are
    // compared: the apostrophe, the tab and "failed".
    EXPECT_EQ(host_rows[1].back().substr(0, 8), "'\tfailed");
    const json hit = json::parse(lines_of(read_file(path("report/fleet.jsonl")))[0]);
    EXPECT_EQ(hit["host"], "=cmd");
    EXPECT_EQ(hit["path"], "@SUM(A1)");
}

// The order matters: the first call fails for want of failures.jsonl but has already made report/,
// so the second has only its hosts folder missing. The third has a good, empty hosts folder and
// lacks just the output folder.
TEST_F(FleetReportTest, InputsAndOutputsThatFail)
{
    make_folder("hosts");
    EXPECT_NE(run_report(true).error.find("failures.jsonl"), std::string::npos);
    EXPECT_NE(write_fleet_report(path("none"), "", path("report")).error.find("none"), std::string::npos);
    EXPECT_NE(write_fleet_report(path("hosts"), "", path("missing-output")).error, "");
    // An empty fleet still makes a whole page.
    EXPECT_EQ(run_report(false).error, "");
    EXPECT_NE(read_file(path("report/fleet.html")).find("0 hosts"), std::string::npos);
}

}  // namespace
