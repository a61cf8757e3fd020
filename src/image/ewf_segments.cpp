// SPDX-License-Identifier: MIT
// Whether an EnCase set's segment files make a whole set: their names without a gap, and
// each segment's chain of sections read to its end.
#include "ewf_image.h"

#include "evidence_file.h"
#include "evidence_files.h"
#include "folder_walk.h"

#include <cstring>

namespace {

// An EnCase 1 segment: a 13-byte file header, then sections, each led by a 76-byte
// descriptor: its type (16 bytes), the offset of the next section in the file, its size.
constexpr std::size_t file_header_size = 13;
constexpr std::size_t descriptor_size = 76;
constexpr std::size_t type_size = 16;
constexpr char segment_mark[] = "EVF\x09\x0d\x0a\xff\x00";
constexpr std::size_t segment_mark_size = 8;
// A forged chain could be long; a real segment holds a few dozen sections.
constexpr std::size_t most_sections = 1 << 16;

std::uint64_t little_endian_64(const unsigned char* bytes)
{
    std::uint64_t value = 0;
    for (int index = 7; index >= 0; --index)
        value = (value << 8) | bytes[index];
    return value;
}

// How a segment's section chain ends.
enum class ChainEnd { next, done, cut, unreadable, not_ewf1 };

struct ChainReading {
    ChainEnd end = ChainEnd::unreadable;
    std::uint64_t file_size = 0;
    std::uint64_t cut_at = 0;  // the offset of the section that lies past the end
    std::string error;
};

ChainReading read_chain(const std::string& segment)
{
    ChainReading reading;
    EvidenceFile file;
    if (const int error = open_evidence_file(segment, file)) {
        reading.error = error == evidence_kind_refused ? describe_evidence_kind(file.kind()) : describe_error(error);
        return reading;
    }
    reading.file_size = file.size();
    unsigned char descriptor[descriptor_size];
    int error = 0;
    if (read_evidence_at(file, 0, descriptor, file_header_size, error) != static_cast<long>(file_header_size) ||
        std::memcmp(descriptor, segment_mark, segment_mark_size) != 0) {
        reading.end = error ? ChainEnd::unreadable : ChainEnd::not_ewf1;
        reading.error = error ? describe_error(error) : "";
        return reading;
    }
    std::uint64_t offset = file_header_size;
    for (std::size_t count = 0; count < most_sections; ++count) {
        const long read = read_evidence_at(file, offset, descriptor, descriptor_size, error);
        if (read < 0) {
            reading.error = describe_error(error);
            return reading;
        }
        if (static_cast<std::size_t>(read) < descriptor_size) {
            reading.end = ChainEnd::cut;
            reading.cut_at = offset;
            return reading;
        }
        char type[type_size + 1] = {};
        std::memcpy(type, descriptor, type_size);
        const std::uint64_t next = little_endian_64(descriptor + type_size);
        if (next == offset && (std::strcmp(type, "next") == 0 || std::strcmp(type, "done") == 0)) {
            reading.end = type[0] == 'n' ? ChainEnd::next : ChainEnd::done;
            return reading;
        }
        // A chain that goes back or stands still is forged or damaged: where it stops, the
        // segment's content can no longer be found.
        if (next <= offset || next >= reading.file_size) {
            reading.end = ChainEnd::cut;
            reading.cut_at = next;
            return reading;
        }
        offset = next;
    }
    reading.end = ChainEnd::cut;
    reading.cut_at = offset;
    return reading;
}

std::string segment_name(const std::string& stem, const std::string& first_extension, std::size_t index)
{
    if (index + 1 >= 100)
        return {};
    std::string extension = first_extension;
    extension[1] = static_cast<char>('0' + (index + 1) / 10);
    extension[2] = static_cast<char>('0' + (index + 1) % 10);
    return stem + extension;
}

}  // namespace

std::string missing_segment(const std::vector<std::string>& segments)
{
    if (segments.empty())
        return {};
    const std::string& first = segments[0];
    if (first.size() < 4 || first[first.size() - 4] != '.')
        return {};
    const std::string stem = first.substr(0, first.size() - 3);
    const std::string first_extension = first.substr(first.size() - 3);
    for (std::size_t index = 0; index < segments.size(); ++index) {
        const std::string expected = segment_name(stem, first_extension, index);
        if (expected.empty())
            return {};
        if (segments[index] != expected)
            return expected;
    }
    // The series is looked for up to its first gap: a later segment that is there shows
    // that the one after the last found is missing.
    for (std::size_t index = segments.size() + 1;; ++index) {
        const std::string later = segment_name(stem, first_extension, index);
        if (later.empty())
            return {};
        if (is_regular_file_at(later))
            return segment_name(stem, first_extension, segments.size());
    }
}

std::vector<std::string> incomplete_segments(const std::vector<std::string>& segments)
{
    std::vector<std::string> sentences;
    for (std::size_t index = 0; index < segments.size(); ++index) {
        const std::string& segment = segments[index];
        const ChainReading reading = read_chain(segment);
        const bool last = index + 1 == segments.size();
        switch (reading.end) {
        case ChainEnd::not_ewf1:
            return sentences;
        case ChainEnd::unreadable:
            sentences.push_back("segment " + segment + " cannot be read: " + reading.error);
            return sentences;
        case ChainEnd::cut:
            sentences.push_back("segment " + segment + " is cut short: it is " + std::to_string(reading.file_size) +
                                " bytes long and its sections go on at byte " + std::to_string(reading.cut_at) +
                                "; the media's sectors past what it holds are missing");
            return sentences;
        case ChainEnd::next:
            if (last)
                sentences.push_back("the set's last segment found, " + segment +
                                    ", says that more follow: the segments after it are missing");
            break;
        case ChainEnd::done:
            if (!last)
                sentences.push_back("segment " + segment + " closes the set, yet more segments follow it");
            return sentences;
        }
    }
    return sentences;
}
