// SPDX-License-Identifier: MIT
// Headered hits: which files the engine asks about, which gates still apply, and numbering.
#include "candidate_check.h"
#include "temp_tree.h"

#include <cstring>

namespace {

// The bytes a test hands to check_candidate in place of a file.
class BytesSource : public SampleSource {
public:
    explicit BytesSource(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
    long read_sample(unsigned char* buffer, std::size_t count, int&) override
    {
        // No read position is kept: each call starts again at the first byte and returns fewer
        // bytes than asked when the source is shorter. The error argument is left untouched.
        const std::size_t length = std::min(count, bytes_.size());
        std::memcpy(buffer, bytes_.data(), length);
        return static_cast<long>(length);
    }

private:
    std::vector<unsigned char> bytes_;
};

// Names a container whose bytes hold "HEADERED" at offset 8, as a header would; keeps
// what it was asked and what it was told.
class NamingHooks : public WalkHooks {
public:
    std::string container_kind(const unsigned char* bytes, std::size_t length) override
    {
        // Counted before the bytes are looked at, so a question answered with no name counts as
        // well.
        ++asked;
        // The marker takes bytes 8 to 15, so at least 16 must be there before they are compared.
        const bool named = length >= 16 && std::memcmp(bytes + 8, "HEADERED", 8) == 0;
        return named ? "test container" : "";
    }
    void on_hit(const Hit& hit) override
    {
        // The number comes from the hit itself, not from a count kept here, so the texts also
        // check the numbering. The kind is added for headered hits only.
        hits.push_back(std::to_string(hit.number) + " " +
                       (hit.hit_class == HitClass::headered ? "headered " + hit.kind : "statistic"));
    }
    int asked = 0;
    std::vector<std::string> hits;
};

std::vector<unsigned char> with_header(std::vector<unsigned char> bytes)
{
    // Overwrites eight bytes in place, so the input must hold at least 16.
    std::memcpy(&bytes[8], "HEADERED", 8);
    return bytes;
}

std::vector<unsigned char> zeros() { return std::vector<unsigned char>(sample_size, 0); }

std::vector<unsigned char> pdf_with_header()
{
    std::vector<unsigned char> bytes = with_header(random_bytes(sample_size));
    // The signature takes bytes 0 to 3 and the marker 8 to 15, so neither overwrites the other.
    std::memcpy(bytes.data(), "%PDF", 4);
    return bytes;
}

struct KindCase {
    const char* name;
    std::uint64_t size;
    std::vector<unsigned char> bytes;
    int asked;         // times container_kind was asked
    const char* hit;   // the hit told, or "" for none
};

void PrintTo(const KindCase& row, std::ostream* out) { *out << row.name; }

class HeaderedHit : public ::testing::TestWithParam<KindCase> {};

}  // namespace

TEST_P(HeaderedHit, OnlyTheStatisticAndTheSignaturesAreSkipped)
{
    const KindCase& row = GetParam();
    BytesSource source(row.bytes);
    NamingHooks hooks;
    WalkOptions options;
    // Without this option container_kind is not asked at all, as the last test shows.
    options.ask_container_kind = true;
    WalkTally tally;
    check_candidate("file", FileFacts{row.size}, source, options, tally, hooks);

    EXPECT_EQ(hooks.asked, row.asked);
    // Builds a list of one text when a hit is expected and an empty list when the row's text is
    // "".
    EXPECT_EQ(hooks.hits, std::vector<std::string>(*row.hit ? 1 : 0, row.hit));
}

// Zeros fail the statistic and the PDF head meets a signature, yet both become hits once named.
// Random bytes are a hit already, so their header is never asked about. The last three rows fail a
// size gate, which must turn them away before the question.
INSTANTIATE_TEST_SUITE_P(Files, HeaderedHit, ::testing::Values(
    KindCase{"NamedAfterTheStatistic", release_min_size, with_header(zeros()), 1, "1 headered test container"},
    KindCase{"NamedAfterTheSignatures", release_min_size, pdf_with_header(), 1, "1 headered test container"},
    KindCase{"UnnamedIsNoHit", release_min_size, zeros(), 1, ""},
    KindCase{"RandomIsAskedNothing", release_min_size, with_header(random_bytes(sample_size)), 0, "1 statistic"},
    KindCase{"BelowTheFloor", release_min_size - sector_size, with_header(zeros()), 0, ""},
    KindCase{"ExcludedSize", excluded_size, with_header(zeros()), 0, ""},
    KindCase{"NotWholeSectors", release_min_size + 1, with_header(zeros()), 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeaderedHits, NumbersRunOnAcrossBothClassesAndNeedTheOption)
{
    NamingHooks hooks;
    WalkOptions options;
    options.ask_container_kind = true;
    // One tally serves the three calls and carries the number from one to the next; a fresh one
    // for each file would start again at 1.
    WalkTally tally;
    for (const auto& bytes : {random_bytes(sample_size), with_header(zeros()), random_bytes(sample_size, 2)}) {
        BytesSource source(bytes);
        check_candidate("file", FileFacts{release_min_size}, source, options, tally, hooks);
    }
    // The outer parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(hooks.hits, (std::vector<std::string>{"1 statistic", "2 headered test container", "3 statistic"}));

    // Fresh hooks start with a count of zero and no hits, so what they hold afterwards comes from
    // the call with the option off.
    NamingHooks unasked;
    options.ask_container_kind = false;
    BytesSource source(with_header(zeros()));
    check_candidate("file", FileFacts{release_min_size}, source, options, tally, unasked);
    EXPECT_EQ(unasked.asked, 0);
    EXPECT_TRUE(unasked.hits.empty());
}
