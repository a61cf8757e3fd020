// SPDX-License-Identifier: MIT
// An image's verification as JSON, for the walker's line and the scan record.
#include "image_verification.h"

namespace {

// An empty value is written as null and comes back through text_pairs_of as an empty string, so
// the pair itself is not lost. Names become keys: if a name occurs twice, the later value replaces
// the earlier one.
ordered_json text_pairs(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    ordered_json object = ordered_json::object();
    for (const auto& [name, value] : pairs)
        object[name] = value.empty() ? ordered_json(nullptr) : json_bytes(value);
    return object;
}

// Anything but an object gives an empty list, which covers the null written for an image that is
// no EnCase set.
std::vector<std::pair<std::string, std::string>> text_pairs_of(const ordered_json& object)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    if (object.is_object())
        for (const auto& [name, value] : object.items())
            pairs.emplace_back(name, value.is_null() ? std::string() : bytes_from_json(value));
    return pairs;
}

// Each range is an array of two numbers, first sector then count: sectors 64 to 71 become [64,8].
// ranges_of reads them by position, so the order must stay the same in both.
ordered_json ranges_json(const std::vector<SectorRange>& ranges)
{
    ordered_json list = ordered_json::array();
    for (const SectorRange& range : ranges)
        list.push_back(ordered_json::array({range.first, range.count}));
    return list;
}

std::vector<SectorRange> ranges_of(const ordered_json& list)
{
    std::vector<SectorRange> ranges;
    for (const ordered_json& range : list)
        ranges.push_back({range.at(0).get<std::uint64_t>(), range.at(1).get<std::uint64_t>()});
    return ranges;
}

}  // namespace

ordered_json damage_to_json(const DamagedSectors& damage)
{
    return {{"checksum", ranges_json(damage.checksum)}, {"unreadable", ranges_json(damage.unreadable)}};
}

DamagedSectors damage_from_json(const ordered_json& object)
{
    return {ranges_of(object.at("checksum")), ranges_of(object.at("unreadable"))};
}

// Null and empty differ here: an EnCase set without acquisition fields gives {}, any other image
// gives null.
ordered_json verification_to_json(const ImageVerification& verification)
{
    const ordered_json null = nullptr;
    ordered_json segments = null;
    if (verification.encase_set) {
        segments = ordered_json::array();
        for (const std::string& segment : verification.segments)
            segments.push_back(json_bytes(segment));
    }
    // The hashes depend on read_whole and not on being empty, because verify_disk_image also fills
    // them after a failed read, when they cover only the bytes before the failure. A verified of
    // -1 becomes null, 0 false and 1 true.
    return {{"sha256", verification.read_whole ? ordered_json(verification.sha256) : null},
            {"md5", verification.read_whole ? ordered_json(verification.md5) : null},
            {"media_size", verification.media_size},
            {"segments", segments},
            {"stored_hashes", verification.encase_set ? text_pairs(verification.stored_hashes) : null},
            {"verified", verification.verified < 0 ? null : ordered_json(verification.verified == 1)},
            {"acquisition", verification.encase_set ? text_pairs(verification.acquisition) : null}};
}

ordered_json verification_event_json(const ImageVerification& verification)
{
    ordered_json problems = ordered_json::array();
    for (const std::string& problem : verification.problems)
        problems.push_back(json_bytes(problem));
    ordered_json object = verification_to_json(verification);
    // The two flags are sent as such, so the reader need not infer them from which fields are
    // null.
    object["encase_set"] = verification.encase_set;
    object["read_whole"] = verification.read_whole;
    object["problems"] = problems;
    object["damage"] = damage_to_json(verification.damage);
    return object;
}

// Restores what verification_event_json wrote. Each key is fetched with at(), which throws when it
// is missing, so a key added here must also be written there. Hashes of a partial read do not
// cross: they stay empty on this side.
ImageVerification verification_from_event_json(const ordered_json& object)
{
    ImageVerification verification;
    verification.read_whole = object.at("read_whole").get<bool>();
    verification.encase_set = object.at("encase_set").get<bool>();
    // Without a whole read both hashes are null, and get<std::string>() throws on null, so the
    // flag has to be read first.
    if (verification.read_whole) {
        verification.sha256 = object.at("sha256").get<std::string>();
        verification.md5 = object.at("md5").get<std::string>();
    }
    verification.media_size = object.at("media_size").get<std::uint64_t>();
    if (object.at("segments").is_array())
        for (const ordered_json& segment : object.at("segments"))
            verification.segments.push_back(bytes_from_json(segment));
    verification.stored_hashes = text_pairs_of(object.at("stored_hashes"));
    const ordered_json& verified = object.at("verified");
    verification.verified = verified.is_null() ? -1 : verified.get<bool>() ? 1 : 0;
    verification.acquisition = text_pairs_of(object.at("acquisition"));
    for (const ordered_json& problem : object.at("problems"))
        verification.problems.push_back(bytes_from_json(problem));
    verification.damage = damage_from_json(object.at("damage"));
    return verification;
}
