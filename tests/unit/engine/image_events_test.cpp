// SPDX-License-Identifier: MIT
// The image walker's lines read back as what was written: every field of a hit, a decision,
// the request and the end, every text among them with bytes that are not UTF-8 (a Latin-1
// --extract folder in a copy's error, a kind); and lines that are no event.
#include "image_events.h"

#include <gtest/gtest.h>

namespace {

// Fills each structure, writes it as one line with hit_event, decision_event, end_event,
// request_line or verification_event, parses that line with read_event or read_request and
// compares the two sides. One event object is read into for the hit, the decision and the end in
// turn, so the checks on each must stand before the next read. The tally filled at the top travels
// with the hit, the end and the request. The second test goes the other way and gives read_event
// lines it has to turn down.
TEST(ImageEvents, EveryFieldCrossesThePipe)
{
    // The newline inside the name would cut the event in two if it were written raw, since an
    // event is one line. A hex escape in C++ takes in every hex digit that follows it, so the
    // character after such a byte must not be 0-9 or a-f.
    const std::string path = "disk.img:p2:/caf\xE9\n\x9b.bin";
    FileFacts facts;
    facts.size = 5242880;
    // One day before 1970, so the sign has to survive; the nanoseconds are the largest value below
    // a full second, and the inode does not fit in 32 bits.
    facts.modified = -86400;
    facts.modified_nanoseconds = 999999999;
    facts.inode = 1234567890123ULL;
    facts.partition_offset = 1048576;
    facts.deleted = true;
    const std::string kind = "LUKS encrypted file, ver 2 \xFF";
    // The first byte is zero, so the length goes along as sizeof sample, which is 5, and not as a
    // string length.
    const unsigned char sample[] = {0, 1, 0xFF, '\n', 0x80};
    WalkTally tally;
    tally.folders = 3, tally.files = 9, tally.entries = 12, tally.errors = 1, tally.hits = 7;
    const Hit hit{7, path, facts, 250.123456789012, HitClass::headered, sample, sizeof sample, kind};

    ImageHit details;
    details.image = "disk.img";
    details.partition = 2;
    details.file_system_path = "/caf\xE9\n\x9b.bin";
    details.address = "64-128-4";
    details.byte_runs_known = true;
    // The flag pairs are true/false, false/true and true/true, so the first two runs would show it
    // if the two flags were swapped on the way.
    details.byte_runs = {{0, 1048576, 4096, true, false}, {4096, 0, 8192, false, true}, {12288, 2097152, 5238784, true, true}};
    details.deleted_at = FileTime{true, 1700000000, 5};
    details.extracted = "/cases/caf\xE9/7";
    details.content_error = "cannot create a copy in /cases/caf\xE9: File exists";

    ImageEvent event;
    ASSERT_TRUE(read_event(hit_event(hit, details, tally), event));
    EXPECT_EQ(event.details.partition, 2u);
    EXPECT_EQ(event.details.file_system_path, details.file_system_path);
    EXPECT_EQ(event.details.address, details.address);
    // This has to be an ASSERT: with fewer runs read back, the loop below would index past the end
    // of the vector.
    ASSERT_EQ(event.details.byte_runs.size(), 3u);
    for (std::size_t index = 0; index < 3; ++index) {
        const ByteRun& sent = details.byte_runs[index];
        const ByteRun& read = event.details.byte_runs[index];
        EXPECT_EQ(read.file_offset, sent.file_offset) << index;
        EXPECT_EQ(read.image_offset, sent.image_offset) << index;
        EXPECT_EQ(read.length, sent.length) << index;
        EXPECT_EQ(read.image_bytes, sent.image_bytes) << index;
        EXPECT_EQ(read.zero_fill, sent.zero_fill) << index;
    }
    EXPECT_EQ(event.details.deleted_at.seconds, 1700000000);
    EXPECT_EQ(event.details.extracted, details.extracted);
    EXPECT_EQ(event.details.content_error, details.content_error);
    EXPECT_EQ(event.type, ImageEventType::hit);
    EXPECT_EQ(event.number, 7);
    EXPECT_EQ(event.path, path);
    EXPECT_EQ(event.facts.size, facts.size);
    EXPECT_EQ(event.facts.modified, facts.modified);
    EXPECT_EQ(event.facts.modified_nanoseconds, facts.modified_nanoseconds);
    EXPECT_EQ(event.facts.inode, facts.inode);
    EXPECT_EQ(event.facts.partition_offset, facts.partition_offset);
    EXPECT_TRUE(event.facts.deleted);
    // Compared exactly, not nearly: the writer must keep enough digits for the same double to come
    // back. Six significant digits would give 250.123 and fail here.
    EXPECT_EQ(event.chi_square, 250.123456789012);
    EXPECT_EQ(event.hit_class, HitClass::headered);
    EXPECT_EQ(event.kind, kind);
    EXPECT_EQ(event.tally.entries, 12u);
    EXPECT_EQ(event.tally.hits, 7);

    Decision decision{DecisionKind::signature_test, path};
    decision.signature = &known_signatures[3];
    decision.error = 5;
    ASSERT_TRUE(read_event(decision_event(decision), event));
    EXPECT_EQ(event.type, ImageEventType::decision);
    EXPECT_EQ(event.decision_kind, DecisionKind::signature_test);
    // Compares addresses, not contents: the signature must come back as a pointer to the same
    // entry of known_signatures.
    EXPECT_EQ(event.signature, &known_signatures[3]);
    EXPECT_EQ(event.error, 5);
    EXPECT_EQ(event.path, path);

    ImageWalkResult result;
    result.end = WalkEnd::stopped;
    result.problem = ImageProblem::nothing_recognised;
    result.detail = "no \xFF table";
    ASSERT_TRUE(read_event(end_event(result, tally), event));
    EXPECT_EQ(event.type, ImageEventType::end);
    EXPECT_EQ(event.result.end, WalkEnd::stopped);
    EXPECT_EQ(event.result.problem, ImageProblem::nothing_recognised);
    EXPECT_EQ(event.result.detail, result.detail);

    ImageRequest request;
    request.image = "ev\xFFidence.E01";
    request.walk.min_size = 19456;
    request.walk.exclude = {"*.tmp", "\xE9*"};
    request.walk.ask_container_kind = true;
    request.image_options.deleted = true;
    request.image_options.unallocated = true;
    request.tally = tally;
    request.every_decision = true;
    request.identify = true;
    ImageRequest read_back;
    ASSERT_TRUE(read_request(request_line(request), read_back));
    EXPECT_EQ(read_back.image, request.image);
    EXPECT_EQ(read_back.walk.min_size, 19456u);
    EXPECT_EQ(read_back.walk.exclude, request.walk.exclude);
    EXPECT_TRUE(read_back.walk.ask_container_kind);
    EXPECT_TRUE(read_back.image_options.deleted);
    EXPECT_TRUE(read_back.image_options.unallocated);
    // Never set in the request, so it shows that the options turned on beside it do not turn on
    // this one too.
    EXPECT_FALSE(read_back.image_options.verify);

    // An EnCase set's verification, its texts bytes of any kind.
    ImageVerification verification;
    verification.read_whole = true;
    // Each digest repeats its own letter: a for the SHA-256, b for the computed MD5, c for the
    // stored one, so none can pass for another.
    verification.sha256 = std::string(64, 'a');
    verification.md5 = std::string(32, 'b');
    verification.media_size = 25165824;
    verification.encase_set = true;
    verification.segments = {"case.E01", "case\xFF.E02"};
    verification.stored_hashes = {{"md5", std::string(32, 'c')}};
    verification.verified = 0;
    verification.acquisition = {{"examiner", "\xE9mile"}, {"notes", ""}};
    verification.problems = {"the md5 stored in the set differs"};
    ImageEvent verified;
    ASSERT_TRUE(read_event(verification_event(verification), verified));
    ASSERT_EQ(verified.type, ImageEventType::verification);
    EXPECT_EQ(verified.verification.sha256, verification.sha256);
    EXPECT_EQ(verified.verification.md5, verification.md5);
    EXPECT_EQ(verified.verification.media_size, 25165824u);
    EXPECT_EQ(verified.verification.segments, verification.segments);
    EXPECT_EQ(verified.verification.stored_hashes, verification.stored_hashes);
    EXPECT_EQ(verified.verification.verified, 0);
    EXPECT_EQ(verified.verification.acquisition, verification.acquisition);
    EXPECT_EQ(verified.verification.problems, verification.problems);
    // The empty note crosses the pipe as an empty string, as the acquisition check shows, and
    // becomes null only in the JSON made by verification_to_json.
    EXPECT_EQ(verification_to_json(verified.verification)["acquisition"]["notes"], nullptr);
    EXPECT_EQ(read_back.tally.hits, 7);
    EXPECT_TRUE(read_back.every_decision);
    EXPECT_TRUE(read_back.identify);
}

TEST(ImageEvents, LinesThatAreNoEventAreRefused)
{
    // First come texts that are no JSON or have no type, then types without further fields. The
    // decision lines carry kind 99 and signature 15: numbers must be checked before they become an
    // enum value or a place in known_signatures. The end line is refused for a word that names no
    // WalkEnd.
    const char* const lines[] = {
        "", "not json", "{}", R"({"type":"launch"})", R"({"type":"progress"})",
        R"({"type":"decision","kind":99,"path":"x","size":0,"statistic":0,"passed":false,"signature":-1,"error":0,"hit_number":0})",
        R"({"type":"decision","kind":0,"path":"x","size":0,"statistic":0,"passed":false,"signature":15,"error":0,"hit_number":0})",
        R"({"type":"end","end":"maybe","problem":"none","detail":"","tally":{"folders":0,"files":0,"entries":0,"errors":0,"hits":0}})",
    };
    for (const char* line : lines) {
        ImageEvent event;
        EXPECT_FALSE(read_event(line, event)) << line;
    }
}

}  // namespace
