// SPDX-License-Identifier: MIT
// The sector test, the chi-square statistic and its band, and the signature table.
#include "candidate_check.h"
#include "candidate_tests.h"
#include "recording_hooks.h"
#include "temp_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// A sample of 13312 bytes whose histogram is 52 for every value except, for each amplitude
// a at position k, 52 + a for value 2k and 52 - a for value 2k + 1. The squared deviations
// therefore add up to twice the sum of the squared amplitudes.
std::vector<unsigned char> sample_with_deviations(const std::vector<int>& amplitudes)
{
    // Amplitudes {52, 39, 3, 2} give the counts 104, 0, 91, 13, 55, 49, 54, 50 and then 52
    // throughout. The squares sum to 2 * (2704 + 1521 + 9 + 4) = 8476. An amplitude may not exceed
    // 52, or the odd value's count falls below zero and can no longer offset the even one.
    int counts[256];
    std::fill(std::begin(counts), std::end(counts), 52);
    for (std::size_t k = 0; k < amplitudes.size(); ++k) {
        counts[2 * k] += amplitudes[k];
        counts[2 * k + 1] -= amplitudes[k];
    }
    // Spread the values round-robin so that the file does not look like a run of equal bytes.
    std::vector<unsigned char> bytes;
    // Each pair of changes cancels out, so the counts still add up to 256 * 52 = 13312 and the
    // loop ends with them used up. A pass runs from 255 down and skips spent values.
    while (bytes.size() < sample_size) {
        for (int value = 255; value >= 0; --value) {
            if (counts[value] > 0) {
                bytes.push_back(static_cast<unsigned char>(value));
                --counts[value];
            }
        }
    }
    return bytes;
}

std::vector<unsigned char> cycling_bytes(std::size_t count)
{
    std::vector<unsigned char> bytes(count);
    // 13312 bytes are 52 full cycles, so each value meets its expected count exactly; 6656 bytes
    // are 26 cycles, half of it.
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(i % 256);
    return bytes;
}

std::vector<unsigned char> joined(std::vector<unsigned char> head, const std::vector<unsigned char>& tail)
{
    // The head is taken by value, so appending leaves the caller's vector unchanged.
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

double statistic_of_prefix(const std::vector<unsigned char>& bytes)
{
    // A short input is passed with its real length, never padded; a longer one is cut at the
    // sample size.
    return chi_square_statistic(bytes.data(), std::min(bytes.size(), sample_size));
}

class CandidateFiles : public TempTree {};

// Shared by the calls whose reported details are not checked.
DecisionObserver quiet;

}  // namespace

// --- is_sector_multiple -------------------------------------------------------------------

struct SizeCase {
    const char* name;
    std::uint64_t size;
    bool whole_sectors;
};

// GoogleTest finds PrintTo through the argument's namespace, so a failure shows the row's name and
// not a dump of its bytes.
void PrintTo(const SizeCase& row, std::ostream* out) { *out << row.name; }

class SectorMultiple : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SectorMultiple, LooksAtTheLowNineBitsOnly)
{
    EXPECT_EQ(is_sector_multiple(GetParam().size), GetParam().whole_sectors);
}

// Zero counts as whole sectors. 5242880 is 10240 * 512, so adding 256 leaves half a sector over.
// The rows above 4 GiB and the one with only bit 63 set need the full 64-bit size to be accepted.
INSTANTIATE_TEST_SUITE_P(Sizes, SectorMultiple,
    ::testing::Values(SizeCase{"Zero", 0, true},
                      SizeCase{"OneSector", 512, true},
                      SizeCase{"TwoSectors", 1024, true},
                      SizeCase{"OneShort", 511, false},
                      SizeCase{"OneOver", 513, false},
                      SizeCase{"Thousand", 1000, false},
                      SizeCase{"HalfSector", 256, false},
                      SizeCase{"FiveMiBAndHalfASector", 5242880 + 256, false},
                      SizeCase{"Above4GiB", 5368709120ULL + 512, true},
                      SizeCase{"Above4GiBPlusOne", 5368709120ULL + 513, false},
                      SizeCase{"HighBitOnly", 0x8000000000000000ULL, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- chi-square statistic and looks_random -----------------------------------------------

struct SampleCase {
    const char* name;
    std::vector<unsigned char> bytes;  // the whole file
    // The sum over the 256 byte values of (count - 52) squared, divided by 52.
    double statistic;                  // of its first 13312 bytes
    bool random;
};

void PrintTo(const SampleCase& row, std::ostream* out) { *out << row.name; }

// TempTree already brings the GoogleTest base class, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class RandomnessOfSample : public CandidateFiles, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(RandomnessOfSample, StatisticAndBandDecide)
{
    const SampleCase& sample = GetParam();
    // The statistic is checked on bytes in memory first, then the decision on a file with the same
    // bytes, so a failure shows whether the arithmetic or the reading and the band went wrong.
    EXPECT_DOUBLE_EQ(statistic_of_prefix(sample.bytes), sample.statistic);
    write_file("sample.bin", sample.bytes);
    EXPECT_EQ(looks_random(path("sample.bin"), quiet), sample.random);
}

// The band edges: 8476 / 52 = 163 and 19396 / 52 = 373, with the nearest reachable
// neighbours two squared units away on either side.
INSTANTIATE_TEST_SUITE_P(Samples, RandomnessOfSample,
    ::testing::Values(
        SampleCase{"CycleGivesZero", cycling_bytes(sample_size), 0, false},
        SampleCase{"AllZeros", std::vector<unsigned char>(sample_size, 0), 255.0 * 52 + 13260.0 * 13260 / 52, false},
        SampleCase{"JustBelowLowEdge", sample_with_deviations({52, 39, 2, 2, 2}), 8474.0 / 52, false},
        SampleCase{"AtLowEdge", sample_with_deviations({52, 39, 3, 2}), 163, true},
        SampleCase{"JustAboveLowEdge", sample_with_deviations({52, 39, 3, 2, 1}), 8478.0 / 52, true},
        SampleCase{"JustBelowHighEdge", sample_with_deviations({52, 52, 52, 39, 8}), 19394.0 / 52, true},
        SampleCase{"AtHighEdge", sample_with_deviations({52, 52, 52, 39, 8, 1}), 373, true},
        SampleCase{"JustAboveHighEdge", sample_with_deviations({52, 52, 52, 39, 8, 1, 1}), 19398.0 / 52, false},
        // Only the first 13312 bytes count, whatever follows them.
        SampleCase{"RandomHeadZeroTail", joined(sample_with_deviations({52, 39, 3, 2}),
                                                std::vector<unsigned char>(40000, 0)), 163, true},
        SampleCase{"CycleHeadRandomTail", joined(cycling_bytes(sample_size), random_bytes(40000, 7)), 0, false},
        // Short files: the missing bytes fall in no bin, the expectation stays 52.
        SampleCase{"HalfSampleEachValue26Times", cycling_bytes(6656), 256.0 * 26 * 26 / 52, false},
        SampleCase{"EmptyFile", {}, 256.0 * 52, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CandidateFiles, RandomBytesLandNearTheMiddleOfTheBand)
{
    for (std::uint32_t seed : {1u, 2u, 3u, 99u}) {
        const std::vector<unsigned char> bytes = random_bytes(sample_size, seed);
        const double statistic = statistic_of_prefix(bytes);
        // With 256 bins the statistic has 255 degrees of freedom, hence mean 255 and standard
        // deviation sqrt(510), about 22.6. The tolerance of 90 is about four deviations, and 165
        // to 345 lies inside the band of 163 to 373.
        EXPECT_NEAR(statistic, 255, 90) << "seed " << seed;
        write_file("random.bin", bytes);
        EXPECT_TRUE(looks_random(path("random.bin"), quiet)) << "seed " << seed << ": " << statistic;
    }
}

// Debian's ent prints the same statistic for the same bytes (with six decimals).
TEST_F(CandidateFiles, StatisticAgreesWithEnt)
{
    std::string text;
    // Growing past 20000 bytes guarantees that the slice of sample_size bytes taken below exists.
    for (int line = 0; text.size() < 20000; ++line)
        text += "Line " + std::to_string(line) + " of a plain text file, with words & numbers.\n";
    std::vector<unsigned char> skewed = random_bytes(sample_size, 5);
    // Every third byte becomes the same value, 4438 of the 13312, so one bin holds at least that
    // many where 52 are expected and the statistic becomes very large.
    for (std::size_t i = 0; i < skewed.size(); i += 3)
        skewed[i] = 0x41;
    const std::vector<std::pair<const char*, std::vector<unsigned char>>> samples = {
        {"random", random_bytes(sample_size, 11)},
        {"skewed", skewed},
        {"text", std::vector<unsigned char>(text.begin(), text.begin() + sample_size)},
        {"low edge", sample_with_deviations({52, 39, 3, 2})},
    };
    for (const auto& [name, bytes] : samples) {
        // ent takes its expected count from the file's length, while the statistic here keeps 52,
        // so the two can agree only on a full sample.
        ASSERT_EQ(bytes.size(), sample_size);
        write_file("ent.bin", bytes);
        // The -t option makes ent print comma-separated values, which the parsing below relies on.
        FILE* output = popen(("ent -t '" + path("ent.bin") + "'").c_str(), "r");
        ASSERT_NE(output, nullptr);
        std::string report;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, output))
            report += buffer;
        // The output has been read to its end before the pipe is closed, so ent is not cut off
        // while writing. A shell that cannot find the program exits with 127, which fails here
        // too.
        ASSERT_EQ(pclose(output), 0) << "ent failed; is it installed?";
        // Second line, fourth comma-separated field: the chi-square statistic.
        std::istringstream lines(report);
        std::string header, values, field;
        std::getline(lines, header);
        std::getline(lines, values);
        std::istringstream fields(values);
        // Each pass overwrites field, so after the fourth it holds the fourth column.
        for (int column = 0; column < 4; ++column)
            std::getline(fields, field, ',');
        ASSERT_FALSE(field.empty()) << report;
        const double from_ent = std::strtod(field.c_str(), nullptr);
        const double ours = chi_square_statistic(bytes.data(), bytes.size());
        // Six printed decimals are off by up to 5e-7, which the fixed part covers; the relative
        // part allows for floating-point rounding in large statistics.
        EXPECT_NEAR(ours, from_ent, 1e-6 + from_ent * 1e-12) << name;
    }
}

// --- has_known_signature -------------------------------------------------------------------

struct HeadCase {
    const char* name;
    std::vector<unsigned char> head;  // the whole file
    const char* label;                // the matching entry's log label, "" for none
};

void PrintTo(const HeadCase& row, std::ostream* out) { *out << row.name; }

class Signature : public CandidateFiles, public ::testing::WithParamInterface<HeadCase> {};

// The first matching entry decides, and its label is the one the log is given.
TEST_P(Signature, MatchesTheTableInOrder)
{
    write_file("head.bin", GetParam().head);
    SignatureLabel observed;
    // An empty label in the row stands for no match, so it also gives the expected return value.
    EXPECT_EQ(has_known_signature(path("head.bin"), observed), *GetParam().label != 0);
    EXPECT_EQ(observed.label, GetParam().label);
    const std::vector<unsigned char>& head = GetParam().head;
    // The table lookup is repeated without a file. It gets at most four bytes and the true length
    // of a shorter head, so a pattern longer than the head must not match.
    const FileSignature* match = matching_signature(head.data(), std::min<std::size_t>(head.size(), 4));
    // With std::string on one side the texts are compared, not two pointers.
    EXPECT_EQ(match ? match->debug_label : "", std::string(GetParam().label));
}

std::vector<unsigned char> with_tail(std::vector<unsigned char> head)
{
    return joined(std::move(head), random_bytes(64, 3));
}

// GZIP matches on three bytes, so its fourth may vary and a three-byte file is enough, while two
// bytes are not. Two different heads share the ZIP label. Near misses such as 49 44 33 04 beside
// 49 44 33 03 differ in the last byte only and must give no label.
INSTANTIATE_TEST_SUITE_P(Heads, Signature,
    ::testing::Values(
        HeadCase{"Gzip", with_tail({0x1F, 0x8B, 0x08, 0x00}), "header_GZIP:\t"},
        HeadCase{"GzipAnyFourthByte", with_tail({0x1F, 0x8B, 0x08, 0xFF}), "header_GZIP:\t"},
        HeadCase{"GzipThreeByteFile", {0x1F, 0x8B, 0x08}, "header_GZIP:\t"},
        HeadCase{"Rar", with_tail({0x52, 0x61, 0x72, 0x21}), "header_RAR:\t"},
        HeadCase{"Gif", with_tail({0x47, 0x49, 0x46, 0x38}), "header_GIF:\t"},
        HeadCase{"Zip", with_tail({0x50, 0x4B, 0x03, 0x04}), "header_ZIP:\t"},
        HeadCase{"Viru", with_tail({0x56, 0x69, 0x72, 0x75}), "header_ZIP:\t"},
        HeadCase{"Ar", with_tail({0x21, 0x3C, 0x61, 0x72}), "header_AR:\t"},
        HeadCase{"Cab", with_tail({0x4D, 0x53, 0x43, 0x46}), "header_CAB:\t"},
        HeadCase{"Png", with_tail({0x89, 0x50, 0x4E, 0x47}), "header_PNG:\t"},
        HeadCase{"Jpg", with_tail({0xFF, 0xD8, 0xFF, 0xE0}), "header_JPG:\t"},
        HeadCase{"Xex", with_tail({0x58, 0x45, 0x58, 0x32}), "header_XEX:\t"},
        HeadCase{"Id3", with_tail({0x49, 0x44, 0x33, 0x03}), "header_ID3:\t"},
        HeadCase{"Riff", with_tail({0x52, 0x49, 0x46, 0x46}), "header_RIFF:\t"},
        HeadCase{"Pdf", with_tail({0x25, 0x50, 0x44, 0x46}), "header_PDF:\t"},
        HeadCase{"Bz2", with_tail({0x42, 0x5A, 0x68, 0x39}), "header_BZ2:\t"},
        HeadCase{"Epi", {0xFD, 0x86, 0xA4, 0xC9}, "header_EPI:\t"},
        HeadCase{"Id3OtherVersion", with_tail({0x49, 0x44, 0x33, 0x04}), ""},
        HeadCase{"JpgExif", with_tail({0xFF, 0xD8, 0xFF, 0xE1}), ""},
        HeadCase{"Bz2OtherBlockSize", with_tail({0x42, 0x5A, 0x68, 0x31}), ""},
        HeadCase{"ZipEndRecord", with_tail({0x50, 0x4B, 0x05, 0x06}), ""},
        HeadCase{"GzipTwoByteFile", {0x1F, 0x8B}, ""},
        HeadCase{"RarThreeByteFile", {0x52, 0x61, 0x72}, ""},
        HeadCase{"Random", random_bytes(64, 4), ""},
        HeadCase{"EmptyFile", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- files the tests cannot open -------------------------------------------------------------

TEST_F(CandidateFiles, MissingFileFailsBothReadingTests)
{
    EXPECT_FALSE(looks_random(path("missing.bin"), quiet));
    EXPECT_FALSE(has_known_signature(path("missing.bin"), quiet));
}

TEST_F(CandidateFiles, UnreadableFileFailsBothReadingTests)
{
    // Readable, these bytes would pass the chi-square test and match GZIP.
    std::vector<unsigned char> bytes = sample_with_deviations({52, 39, 3, 2});
    // The sample opens with 255, 254, 253, so the change takes one from each of those counts and
    // adds one to 31, 139 and 8. Six bins now deviate by 1, the squares sum to 8482, and 8482 /
    // 52, about 163.1, is still in the band.
    bytes[0] = 0x1F, bytes[1] = 0x8B, bytes[2] = 0x08;
    write_file("locked.bin", bytes);
    // Both tests must pass while the file is readable, or the refusals below could come from its
    // content and not from its mode.
    ASSERT_TRUE(looks_random(path("locked.bin"), quiet));
    ASSERT_TRUE(has_known_signature(path("locked.bin"), quiet));
    set_mode("locked.bin", 0);
    // Root may open a file whatever its mode, so the reads have to run without privileges. Both
    // answers come back as one string and are compared outside the lambda.
    const std::string outcome = run_unprivileged([&] {
        return std::string(looks_random(path("locked.bin"), quiet) ? "random" : "not random") + "," +
               (has_known_signature(path("locked.bin"), quiet) ? "known" : "unknown");
    });
    EXPECT_EQ(outcome, "not random,unknown");
}
