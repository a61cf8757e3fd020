// SPDX-License-Identifier: MIT
// The fleet report read back: each host's status, the merged records, the CSV rows and the page.
#include "fleet_report.h"

#include "temp_tree.h"

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

using json = nlohmann::ordered_json;

const std::string scan_record =
    R"({"type":"scan","program":"vadrek-scan","version":"1.5","options":{"format":"jsonl"},"folders":["/srv"],)"
    R"("images":[],"host":"machine-%","user":"root","started":"2026-12-14T13:00:00Z","future":1})";
const std::string summary_record =
    R"({"type":"summary","folders":1,"files":30,"entries":33,"hits":%,"errors":0,"elapsed_seconds":0.5,"finished":true})";

std::string with(std::string text, const std::string& value)
{
    return text.replace(text.find('%'), 1, value);
}

std::string hit_record(int number, const std::string& path_json)
{
    return R"({"type":"hit","number":)" + std::to_string(number) + R"(,"path":)" + path_json +
           R"(,"size":5242880,"chi_square":254.5,"modified":"2024-05-01T12:30:00Z"})";
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text, const std::string& end = "\n")
{
    std::vector<std::string> lines;
    for (std::size_t at = 0, next; at < text.size(); at = next + end.size()) {
        next = text.find(end, at);
        if (next == std::string::npos)
            next = text.size();
        lines.push_back(text.substr(at, next - at));
    }
    return lines;
}

class FleetReportTest : public TempTree {
protected:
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

    FleetReportResult run_report(bool with_failures = true)
    {
        make_folder("report");
        return write_fleet_report(path("hosts"), with_failures ? path("failures.jsonl") : "", path("report"));
    }

    // The status record of each host in the merged JSONL.
    std::map<std::string, json> host_records()
    {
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
    write_host("golf", {with(scan_record, "g"), R"({"type":"error","path":"/missing","error":"No such file"})",
                        with(summary_record, "0")});
    // A summary from a scanner that did not write "finished" yet is a scan that ran to its end.
    write_host("hotel", {with(scan_record, "h"), R"({"type":"summary","hits":0,"files":4})"});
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
    ASSERT_EQ(hosts.size(), expected.size());
    for (const auto& [host, status] : expected)
        EXPECT_EQ(hosts.at(host)["status"], status) << host;
    EXPECT_EQ(hosts.at("alpha")["hostname"], "machine-a");
    EXPECT_EQ(hosts.at("charlie")["hits"], 1);
    EXPECT_EQ(hosts.at("charlie")["unreadable_lines"], 1);
    EXPECT_EQ(hosts.at("charlie")["scan_record"], false);
    EXPECT_EQ(hosts.at("delta")["reason"], "ssh: connect to host 127.0.0.4 port 22: Connection refused");
    EXPECT_EQ(hosts.at("foxtrot")["reason"], "the time limit of 60 s was reached");
    EXPECT_EQ(hosts.at("golf")["errors"], 1);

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
    EXPECT_EQ(rows[0], "host,status,hits,errors,files,hostname,started,elapsed_seconds,notes");
    EXPECT_EQ(rows[1], "alpha,hits,1,0,30,machine-a,2026-12-14T13:00:00Z,0.5,");
    EXPECT_NE(rows[3].find("charlie,ended early,1,0,0,,,,no summary"), std::string::npos) << rows[3];
    EXPECT_NE(rows[6].find("the scan was stopped before its end"), std::string::npos) << rows[6];
    EXPECT_NE(rows[7].find("golf,failed,0,1,30,machine-g"), std::string::npos) << rows[7];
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
    ASSERT_EQ(lines.size(), 5u);
    const json scan = json::parse(lines[0]);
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
    EXPECT_EQ(rows[0], "host,number,path,size,chi_square,modified,class,kind");
    EXPECT_EQ(rows[1], "<b>host&,1,\"\xE9t\xE9,\"\"x\"\"\",5242880,254.5,2024-05-01T12:30:00Z,,");

    const std::string page = read_file(path("report/fleet.html"));
    EXPECT_NE(page.find("<td>&lt;b&gt;host&amp;</td><td>hits</td>"), std::string::npos);
    EXPECT_NE(page.find("\xC3\xA9t\xC3\xA9,&quot;x&quot;"), std::string::npos);
    EXPECT_NE(page.find("/srv/&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    for (const char* external : {"src=\"", "href=", "url(", "@import", "<script"})
        EXPECT_EQ(page.find(external), std::string::npos) << external;
    EXPECT_NE(page.find("1 hosts: 1 with hits"), std::string::npos);
    EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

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
