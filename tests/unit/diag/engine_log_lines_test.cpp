// SPDX-License-Identifier: MIT
// The lines that the candidate tests and the walk leave in the log files in debug mode, and
// their absence in every other mode.
#include "candidate_check.h"
#include "candidate_tests.h"
#include "debug_log.h"
#include "decision_log.h"
#include "file_access.h"
#include "folder_walk.h"
#include "log_folder.h"

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <cstdint>
#include <sstream>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Each byte value in turn, over and over.
Bytes cycle_bytes(std::size_t count)
{
    Bytes bytes(count);
    for (std::size_t position = 0; position < count; ++position)
        bytes[position] = static_cast<unsigned char>(position % 256);
    return bytes;
}

// 13312 bytes in which the values 0..127 each stand 52 + skew times and 128..255 each
// 52 - skew times: a statistic of exactly 256 * skew² / 52.
Bytes skewed_sample(int skew)
{
    Bytes bytes;
    // The two halves balance: 128 * (52 + skew) + 128 * (52 - skew) = 13312. With skew 6 the
    // counts are 58 and 46, and the statistic is 256 * 36 / 52 = 177.231. A skew beyond 52 either
    // way would turn one count negative, and the cast would make it huge.
    for (int value = 0; value < 256; ++value)
        bytes.insert(bytes.end(), static_cast<std::size_t>(value < 128 ? 52 + skew : 52 - skew),
                     static_cast<unsigned char>(value));
    return bytes;
}

// Overwrites the start of a random block, so the result keeps the given size. The head must not be
// longer than that size, since the copy does not check for the end of the block.
Bytes with_head(Bytes head, std::size_t size)
{
    Bytes bytes = random_bytes(size, 7);
    std::copy(head.begin(), head.end(), bytes.begin());
    return bytes;
}

// Splits a log into lines without their newlines. A missing log gives no lines, just like an empty
// one, so tests that care about the difference compare read_log with nullopt instead.
std::vector<std::string> lines_of(const std::optional<std::string>& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text.value_or(""));
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// What the programs attach in a build mode: the log files in debug mode, nothing otherwise.
DecisionObserver& observer(const std::string& build_mode)
{
    // Both observers live until the process ends, so the returned reference stays valid in
    // LoggedHooks, which keeps it. All debug walks and direct test calls share the one log object.
    static DecisionLog log;
    static DecisionObserver quiet;
    return is_debug_mode(build_mode) ? static_cast<DecisionObserver&>(log) : quiet;
}

// Collects the hits in memory in every mode and passes each decision on to the observer of the
// build mode. That gives the tests a list of hits that does not depend on the log files, to
// compare with report.txt or with a walk in another mode.
class LoggedHooks : public WalkHooks {
public:
    explicit LoggedHooks(const std::string& build_mode) : observer_(observer(build_mode)) {}
    void on_hit(const Hit& hit) override
    {
        // Has to match the report's line format exactly, newline included, because the tests
        // compare these strings with the whole of report.txt.
        hit_lines.push_back(std::to_string(hit.number) + "\t" + hit.path + "\n");
    }
    void on_decision(const Decision& decision) override { observer_.on_decision(decision); }
    std::vector<std::string> hit_lines;

private:
    DecisionObserver& observer_;
};

struct WalkOutcome {
    std::vector<std::string> hit_lines;
    std::string root_failure;
};

// The walk as the window runs it in a build mode.
WalkOutcome walk(const std::string& folder, const std::string& build_mode,
                 std::uint64_t min_size = low_min_size)
{
    LoggedHooks hooks(build_mode);
    WalkOptions options;
    options.min_size = min_size;
    // Link targets are looked up in debug mode alone, so a link that cannot be resolved can leave
    // exception lines there while the other modes do not ask for the lookup.
    options.look_up_link_targets = is_debug_mode(build_mode);
    WalkTally tally;
    const WalkResult result = walk_folder_tree(folder, options, tally, hooks);
    // An empty root_failure means that the chosen folder itself gave no error. Failures further
    // down the tree do not show here; the tests read them from exceptions.txt.
    return {hooks.hit_lines, result.root_error ? describe_error(result.root_error) : ""};
}

// Adds no separator, since each hit line already ends in a newline.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line;
    return text;
}

class CandidateTestLines : public LogFolderTest {};

TEST_F(CandidateTestLines, SectorTestWritesItsOutcomeAndTheFullSize)
{
    // Multiples of 512, zero included, count as true. The two large sizes are 2^32 + 512 and one
    // byte more: cut to 32 bits they would keep their verdicts but be logged as 512 and 513, so
    // the logged size is what exposes a narrowing.
    const struct {
        std::uint64_t size;
        const char* label;
    } cases[] = {
        {0, "true:\t"}, {512, "true:\t"}, {4294967808u, "true:\t"},
        {511, "false:\t"}, {1000, "false:\t"}, {4294967809u, "false:\t"},
    };
    std::vector<std::string> expected;
    make_folder("tree");
    for (const auto& row : cases) {
        const std::string name = "tree/size " + std::to_string(row.size);
        write_sparse_file(name, row.size, {});
        expected.push_back(row.label + path(name) + "\t" + std::to_string(row.size));
    }
    // A minimum size of 0 lets the empty file and the 511-byte file reach the sector test; the
    // default minimum could keep them out.
    walk(path("tree"), "debug", 0);
    std::vector<std::string> lines = lines_of(read_log("modulo.txt"));
    // The listing order of a folder is not fixed, so both sides are sorted before they are
    // compared.
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

TEST_F(CandidateTestLines, ChiSquareLineCarriesTheVerdictAndTheStatistic)
{
    // 13312 bytes over 256 values make 52 expected per bin. The first 13312 bytes of the cycle
    // hold each value exactly 52 times, hence 0 although the file is longer. All zeros give 13260²
    // / 52 + 255 * 52 = 3394560. Statistics of 123.077 and 832 both fail while 177.231 passes, so
    // too even a spread is refused as well as too uneven a one.
    const struct {
        const char* name;
        Bytes bytes;
        const char* line_end;
    } cases[] = {
        {"cycle", cycle_bytes(20000), "Nandom:\t%\t0"},
        {"zeros", Bytes(13312, 0), "Nandom:\t%\t3.39456e+06"},
        {"in band", skewed_sample(6), "Random:\t%\t177.231"},
        {"below band", skewed_sample(5), "Nandom:\t%\t123.077"},
        {"above band", skewed_sample(13), "Nandom:\t%\t832"},
        // Half a sample holding every value 26 times: each bin 26 short of 52.
        {"short file", cycle_bytes(6656), "Nandom:\t%\t3328"},
    };
    std::string expected;
    for (const auto& row : cases) {
        const std::string file = path(std::string(row.name) + " &<%.bin");
        write_file(std::string(row.name) + " &<%.bin", row.bytes);
        looks_random(file, observer("debug"));
        std::string line = row.line_end;
        // Replaces the first percent sign, which is the placeholder. The file name holds a percent
        // sign of its own, but it comes in with the replacement and is not searched.
        line.replace(line.find('%'), 1, file);
        expected += line + "\n";
    }
    EXPECT_EQ(read_log("chi.txt"), expected);
    EXPECT_EQ(read_log("exceptions.txt"), std::nullopt);
}

TEST_F(CandidateTestLines, SignatureLineNamesTheMatchingEntryOrNone)
{
    // Each label is the full start of the line, tab included, and the path completes it. The last
    // head matches no entry, which still has to leave a line.
    const struct {
        Bytes head;
        const char* label;
    } cases[] = {
        {{0x1F, 0x8B, 0x08, 0x00}, "header_GZIP:\t"},
        {{0x56, 0x69, 0x72, 0x75}, "header_ZIP:\t"},
        {{0xFD, 0x86, 0xA4, 0xC9}, "header_EPI:\t"},
        {{0x49, 0x44, 0x33, 0x04}, "no_header:\t"},
    };
    std::string expected;
    int number = 0;
    for (const auto& row : cases) {
        const std::string name = "head " + std::to_string(++number);
        write_file(name, with_head(row.head, 13312));
        has_known_signature(path(name), observer("debug"));
        expected += row.label + path(name) + "\n";
    }
    // Short files: three bytes are enough for GZIP, nothing is enough for anything else.
    write_file("gzip3", {0x1F, 0x8B, 0x08});
    write_file("empty", {});
    // These two calls come after the loop, and the log is compared unsorted, so their lines must
    // be added to the expected text in the same order.
    has_known_signature(path("gzip3"), observer("debug"));
    has_known_signature(path("empty"), observer("debug"));
    expected += "header_GZIP:\t" + path("gzip3") + "\n" + "no_header:\t" + path("empty") + "\n";
    EXPECT_EQ(read_log("header.txt"), expected);
}

TEST_F(CandidateTestLines, AFileThatCannotBeOpenedGoesToTheExceptionLog)
{
    write_file("locked.bin", random_bytes(13312));
    set_mode("locked.bin", 0);
    const std::string locked = path("locked.bin");
    // Runs without privileges because root may open a file whatever its mode bits say. The two
    // verdicts travel back as digits, so "00" means that both tests answered no.
    const std::string results = run_unprivileged([&] {
        const bool random = looks_random(locked, observer("debug"));
        const bool known = has_known_signature(locked, observer("debug"));
        return std::to_string(random) + std::to_string(known);
    });
    EXPECT_EQ(results, "00");

    const std::string missing = path("gone.bin");
    looks_random(missing, observer("debug"));
    has_known_signature(missing, observer("debug"));

    // Each test logs its own failure under its own prefix, so one unreadable file gives two lines.
    // A file without permission and a file that does not exist are worded alike.
    EXPECT_EQ(read_log("exceptions.txt"), "X2:\tcannot open file:\t" + locked + "\n" +
                                              "header:\tcannot open file:\t" + locked + "\n" +
                                              "X2:\tcannot open file:\t" + missing + "\n" +
                                              "header:\tcannot open file:\t" + missing + "\n");
    // A file that could not be opened gets no verdict line; neither result log is even created.
    EXPECT_EQ(read_log("chi.txt"), std::nullopt);
    EXPECT_EQ(read_log("header.txt"), std::nullopt);
}

TEST_F(CandidateTestLines, NoOtherModeWritesAnything)
{
    write_file("sample.bin", random_bytes(13312));
    make_folder("tree");
    write_candidate("tree/candidate.bin", low_min_size);
    // The modes differ from "debug" in case, by a trailing newline or altogether. Each one meets a
    // readable file, a missing file and a walk with a candidate, so result lines and exception
    // lines would both have a chance to appear.
    for (const char* mode : {"release", "Debug", "DEBUG", "debug\n", ""}) {
        looks_random(path("sample.bin"), observer(mode));
        has_known_signature(path("sample.bin"), observer(mode));
        looks_random(path("gone.bin"), observer(mode));
        has_known_signature(path("gone.bin"), observer(mode));
        walk(path("tree"), mode);
    }
    EXPECT_TRUE(log_folder_is_empty());
}

class WalkLogLines : public LogFolderTest {
protected:
    // A tree under "tree" with hits at two depths, files that stop at each test, and
    // entries that are never tested.
    void make_mixed_tree()
    {
        make_folder("tree/sub/deeper");
        write_candidate("tree/first.bin", low_min_size);
        write_candidate("tree/sub/second.bin", 5242880);
        write_candidate("tree/sub/deeper/third.bin", low_min_size + 512);
        // One byte past a sector boundary, so this file stops at the sector test. The zeros below
        // pass that test and stop at the chi-square test, and the PDF head passes both and stops
        // at the signature test.
        write_file("tree/odd.bin", random_bytes(low_min_size + 1));
        write_file("tree/zeros.bin", Bytes(low_min_size, 0));
        write_file("tree/pdf.bin", with_head({0x25, 0x50, 0x44, 0x46}, low_min_size));
        write_file("tree/small.bin", random_bytes(low_min_size - 512));
        write_sparse_file("tree/excluded.bin", excluded_size, random_bytes(13312));
        make_symlink(path("tree/first.bin"), "tree/link.bin");
        // Opening a pipe for reading blocks until a writer comes, so a walk that tried to test
        // this entry would hang.
        make_fifo("tree/pipe");
    }
};

TEST_F(WalkLogLines, ReportHoldsTheHitLinesAndEachTestItsOwnLines)
{
    make_mixed_tree();
    const WalkOutcome outcome = walk(path("tree"), "debug");
    // The files thin out from test to test: six reach the sector test, five the chi-square test,
    // four the signature test, and three are hits. The small file, the file of the excluded size,
    // the link and the pipe leave no line in any of these logs.
    ASSERT_EQ(outcome.hit_lines.size(), 3u);
    // Compared without sorting: the hits and the report come from the same walk and must agree in
    // order and numbering too.
    EXPECT_EQ(read_log("report.txt"), joined(outcome.hit_lines));

    // The lines of one file belong together; their order across files is the listing's.
    auto sorted = [this](const char* name) {
        std::vector<std::string> lines = lines_of(read_log(name));
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    const std::string tree = path("tree");
    const std::string block = std::to_string(low_min_size);
    // The expected lines have to stand in byte order to match the sorted log, so "false" comes
    // before "true" and "/sub/deeper" before "/sub/second".
    EXPECT_EQ(sorted("modulo.txt"),
              (std::vector<std::string>{
                  "false:\t" + tree + "/odd.bin\t" + std::to_string(low_min_size + 1),
                  "true:\t" + tree + "/first.bin\t" + block,
                  "true:\t" + tree + "/pdf.bin\t" + block,
                  "true:\t" + tree + "/sub/deeper/third.bin\t" + std::to_string(low_min_size + 512),
                  "true:\t" + tree + "/sub/second.bin\t5242880",
                  "true:\t" + tree + "/zeros.bin\t" + block,
              }));
    const std::vector<std::string> chi = sorted("chi.txt");
    // Stops here on a wrong count, because the checks below index into the list.
    ASSERT_EQ(chi.size(), 5u);
    // rfind with position 0 asks whether the line starts with the text. The statistic is left out
    // because it depends on the random content. "Nandom" sorts before "Random", which puts the
    // zeros file first.
    EXPECT_EQ(chi[0].rfind("Nandom:\t" + tree + "/zeros.bin\t", 0), 0u) << chi[0];
    for (std::size_t line = 1; line < chi.size(); ++line)
        EXPECT_EQ(chi[line].rfind("Random:\t" + tree + "/", 0), 0u) << chi[line];
    EXPECT_EQ(sorted("header.txt"), (std::vector<std::string>{
                                        "header_PDF:\t" + tree + "/pdf.bin",
                                        "no_header:\t" + tree + "/first.bin",
                                        "no_header:\t" + tree + "/sub/deeper/third.bin",
                                        "no_header:\t" + tree + "/sub/second.bin",
                                    }));
    EXPECT_EQ(read_log("exceptions.txt"), std::nullopt);
    EXPECT_EQ(read_log("random.txt"), std::nullopt);
}

TEST_F(WalkLogLines, AnUnlistableSubfolderGivesOneLineWithItsPath)
{
    make_folder("tree/locked");
    write_candidate("tree/locked/inside.bin", low_min_size);
    write_candidate("tree/after.bin", low_min_size);
    set_mode("tree/locked", 0);
    const std::string tree = path("tree");
    const std::string hits = run_unprivileged([&] { return joined(walk(tree, "debug").hit_lines); });
    // The hit beside the locked folder is still found and gets number 1, so the failure neither
    // ends the walk nor uses up a number.
    EXPECT_EQ(hits, "1\t" + tree + "/after.bin\n");
    EXPECT_EQ(read_log("exceptions.txt"),
              "boost::filesystem directory exception: " + tree + "/locked\n");
}

TEST_F(WalkLogLines, AnUnlistableChosenFolderGivesOneLineWithItsPath)
{
    make_folder("tree");
    write_candidate("tree/inside.bin", low_min_size);
    set_mode("tree", 0);
    const std::string tree = path("tree");
    const std::string outcome = run_unprivileged([&] {
        const WalkOutcome walked = walk(tree, "debug");
        // Packs two facts into the one string that the runner hands back: the number of hits, then
        // a plus sign if the root reported an error. "0+" is no hits and a failure.
        return std::to_string(walked.hit_lines.size()) + (walked.root_failure.empty() ? "" : "+");
    });
    EXPECT_EQ(outcome, "0+");
    EXPECT_EQ(read_log("exceptions.txt"), "boost::filesystem directory exception: " + tree + "\n");
}

TEST_F(WalkLogLines, EntriesOfAFolderThatCannotBeSearchedFailTheirOwnStep)
{
    // Listed, but nothing more can be had of its entries: a file fails its size query (one
    // file line), a subfolder its listing (one directory line). Where the listing does not
    // tell types, each entry's type query fails both steps.
    make_folder("tree/closed/inner");
    write_candidate("tree/closed/file.bin", low_min_size);
    // Read permission without search permission: the names can be listed, but nothing can be
    // looked up beneath the folder.
    set_mode("tree/closed", 0444);
    const std::string tree = path("tree");
    const std::string directory = "boost::filesystem directory exception: " + tree;
    const std::string file = "boost::filesystem file exception: " + tree;
    const struct {
        bool types_told;
        std::vector<std::string> lines;
    } cases[] = {
        {true, {directory + "/closed/inner", file + "/closed/file.bin"}},
        {false,
         {directory + "/closed/file.bin", directory + "/closed/inner", file + "/closed/file.bin",
          file + "/closed/inner"}},
    };
    for (const auto& listing : cases) {
        // Log lines are appended, so the second round would otherwise still see those of the
        // first.
        renew_log_folder();
        mask_listing_types(!listing.types_told);
        const std::string hits = run_unprivileged([&] { return joined(walk(tree, "debug").hit_lines); });
        // Switched off straight after the walk, so that the masking does not reach later listings
        // or the next round.
        mask_listing_types(false);
        EXPECT_EQ(hits, "");
        std::vector<std::string> lines = lines_of(read_log("exceptions.txt"));
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, listing.lines) << (listing.types_told ? "typed listing" : "untyped listing");
        // The size query failed, so there was no size to give to the sector test.
        EXPECT_EQ(read_log("modulo.txt"), std::nullopt);
    }
}

TEST_F(WalkLogLines, ALinkWhoseTargetCannotBeLookedUpFailsBothSteps)
{
    make_folder("tree");
    // A relative target is resolved from the link's own folder, so this link points at itself and
    // can never be resolved. The dangling link merely has no target, which leaves no line, and the
    // alias does not make its target a second hit.
    make_symlink("loop", "tree/loop");
    make_symlink("nowhere", "tree/dangling");
    write_candidate("tree/real.bin", low_min_size);
    make_symlink("real.bin", "tree/alias.bin");
    const WalkOutcome outcome = walk(path("tree"), "debug");
    EXPECT_EQ(joined(outcome.hit_lines), "1\t" + path("tree/real.bin") + "\n");
    EXPECT_EQ(read_log("exceptions.txt"),
              "boost::filesystem directory exception: " + path("tree/loop") + "\n" +
                  "boost::filesystem file exception: " + path("tree/loop") + "\n");
}

TEST_F(WalkLogLines, NoOtherModeCreatesALogFile)
{
    make_mixed_tree();
    make_symlink("loop", "tree/loop");
    const std::vector<std::string> debug_hits = walk(path("tree"), "debug").hit_lines;
    // Shows that this tree does produce log lines in debug mode; without that, the empty folder at
    // the end would prove nothing.
    ASSERT_FALSE(log_folder_is_empty());
    renew_log_folder();
    for (const char* mode : {"release", "Debug", "test"}) {
        EXPECT_EQ(walk(path("tree"), mode).hit_lines, debug_hits) << mode;
        // The reset is called as well, since it creates files of its own in debug mode.
        reset_debug_logs(mode);
    }
    EXPECT_TRUE(log_folder_is_empty());
}

TEST_F(WalkLogLines, LogsThatCannotBeWrittenChangeNothingElse)
{
    make_mixed_tree();
    // The walk in release mode serves as the reference: blocked logs must not change the hits,
    // their numbers or their order.
    const std::vector<std::string> release_hits = walk(path("tree"), "release").hit_lines;

    // One log file blocked by a folder: the others are still written.
    make_folder("logs/chi.txt");
    EXPECT_EQ(walk(path("tree"), "debug").hit_lines, release_hits);
    EXPECT_TRUE(boost::filesystem::is_directory(log_folder() + "/chi.txt"));
    EXPECT_EQ(read_log("report.txt"), joined(release_hits));

    // A working directory that cannot be written at all.
    renew_log_folder();
    // Has to follow the renewal, which gives the folder mode 0777 again. The walk then runs
    // without privileges, because root could write here regardless.
    set_mode("logs", 0555);
    const std::string tree = path("tree");
    const std::string hits = run_unprivileged([&] {
        reset_debug_logs("debug");
        return joined(walk(tree, "debug").hit_lines);
    });
    EXPECT_EQ(hits, joined(release_hits));
    EXPECT_TRUE(log_folder_is_empty());
}

}  // namespace
