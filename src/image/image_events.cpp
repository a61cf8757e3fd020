// SPDX-License-Identifier: MIT
// The image walker's lines, written and read with nlohmann-json.
#include "image_events.h"

#include "json_bytes.h"

using json = ordered_json;

namespace {

// Text that is valid UTF-8 goes out as a plain JSON string, other bytes as an object holding
// base64. Each path, reason and kind has to pass through here, because nlohmann's dump() throws on
// a string that is not UTF-8 and the line would be lost.
json bytes_value(const std::string& bytes)
{
    return json_bytes(bytes);
}

// Accepts both shapes that bytes_value can write. A value that is not a string must be an object
// with a "bytes" member; otherwise at() throws, and read_request or read_event turns that into
// false.
std::string bytes_of(const json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    return bytes_of_base64(value.at("bytes").get<std::string>());
}

// The keys must stay the same as those gates_of asks for: it requires each of them, so a name
// changed on one side alone makes the whole line unreadable.
json gates_value(const GateCounts& gates)
{
    return {{"below_floor", gates.below_floor},
            {"excluded_size", gates.excluded_size},
            {"not_sector_multiple", gates.not_sector_multiple},
            {"not_random", gates.not_random},
            {"signature", gates.signature}};
}

// A missing key or a value that is not a number throws instead of leaving a zero, so a count
// cannot be lost unnoticed between the two processes.
GateCounts gates_of(const json& value)
{
    GateCounts gates;
    gates.below_floor = value.at("below_floor").get<std::uint64_t>();
    gates.excluded_size = value.at("excluded_size").get<std::uint64_t>();
    gates.not_sector_multiple = value.at("not_sector_multiple").get<std::uint64_t>();
    gates.not_random = value.at("not_random").get<std::uint64_t>();
    gates.signature = value.at("signature").get<std::uint64_t>();
    return gates;
}

// Each string is encoded by itself, so one list may mix plain strings with base64 objects.
// Starting from json::array() makes an empty vector come out as [] and not as null.
json byte_strings(const std::vector<std::string>& strings)
{
    json list = json::array();
    for (const std::string& text : strings)
        list.push_back(bytes_value(text));
    return list;
}

// Keeps the order of the list. One bad element throws and so spoils the whole line; no shortened
// list is returned.
std::vector<std::string> byte_strings_of(const json& value)
{
    std::vector<std::string> strings;
    for (const json& text : value)
        strings.push_back(bytes_of(text));
    return strings;
}

// dump() without an indent puts no line break between members and escapes those inside strings, so
// the line feed added here is the only one. The reader depends on that, since it takes one line as
// one object.
std::string line_of(const json& object)
{
    return object.dump() + '\n';
}

// Holds running totals, not differences: the parent overwrites its own tally with what it reads,
// so a lost or late progress line does no harm to the counts.
json tally_value(const WalkTally& tally)
{
    return {{"folders", tally.folders}, {"files", tally.files}, {"entries", tally.entries},
            {"errors", tally.errors},   {"hits", tally.hits},   {"gates", gates_value(tally.gates)}};
}

// Every count is required, the nested gates too. The hits are an int, like the hit numbers, while
// the other counts are 64 bits wide.
WalkTally tally_of(const json& value)
{
    WalkTally tally;
    tally.folders = value.at("folders").get<std::uint64_t>();
    tally.files = value.at("files").get<std::uint64_t>();
    tally.entries = value.at("entries").get<std::uint64_t>();
    tally.errors = value.at("errors").get<std::uint64_t>();
    tally.hits = value.at("hits").get<int>();
    tally.gates = gates_of(value.at("gates"));
    return tally;
}

// The modification time crosses as two numbers, a signed one and its nanoseconds, so nothing is
// rounded on the way through a text or a floating-point form.
json facts_value(const FileFacts& facts)
{
    return {{"size", facts.size},
            {"modified", facts.modified},
            {"inode", facts.inode},
            {"partition_offset", facts.partition_offset},
            {"deleted", facts.deleted},
            {"modified_nanoseconds", facts.modified_nanoseconds}};
}

// The type asked of get() must match the field in FileFacts: "modified" is signed, unlike the
// sizes and offsets around it.
FileFacts facts_of(const json& value)
{
    FileFacts facts;
    facts.size = value.at("size").get<std::uint64_t>();
    facts.modified = value.at("modified").get<std::int64_t>();
    facts.inode = value.at("inode").get<std::uint64_t>();
    facts.partition_offset = value.at("partition_offset").get<std::uint64_t>();
    facts.deleted = value.at("deleted").get<bool>();
    facts.modified_nanoseconds = value.at("modified_nanoseconds").get<std::uint32_t>();
    return facts;
}

// The two exclude lists go through byte_strings because they may hold names that are not UTF-8. A
// new option needs its line both here and in walk_options_of.
json walk_options_value(const WalkOptions& options)
{
    return {{"min_size", options.min_size},
            {"look_up_link_targets", options.look_up_link_targets},
            {"ask_container_kind", options.ask_container_kind},
            {"exclude", byte_strings(options.exclude)},
            {"exclude_paths", byte_strings(options.exclude_paths)}};
}

// There are no defaults here: an option that is absent makes the request fail, so the walker never
// runs with a setting the parent did not send.
WalkOptions walk_options_of(const json& value)
{
    WalkOptions options;
    options.min_size = value.at("min_size").get<std::uint64_t>();
    options.look_up_link_targets = value.at("look_up_link_targets").get<bool>();
    options.ask_container_kind = value.at("ask_container_kind").get<bool>();
    options.exclude = byte_strings_of(value.at("exclude"));
    options.exclude_paths = byte_strings_of(value.at("exclude_paths"));
    return options;
}

// A pointer means nothing in another process, so the position in known_signatures is sent, and -1
// stands for no signature. The pointer must point into that very array, as the subtraction is
// defined only there: &known_signatures[2] gives 2.
int signature_index(const FileSignature* signature)
{
    return signature ? static_cast<int>(signature - known_signatures) : -1;
}

// Turns the index back into a pointer into this process's own table, so nobody has to free it.
// Both programs must be built with the same table in the same order, or the index names another
// signature.
const FileSignature* signature_at(int index)
{
    if (index < 0)
        return nullptr;
    // The cast is sound only after the negative values have been dealt with above: -1 as a size_t
    // would be a huge number.
    if (static_cast<std::size_t>(index) >= known_signature_count)
        throw std::out_of_range("no such signature");
    return &known_signatures[index];
}

// The decisions travel as their numbers; hit is the last of them.
constexpr int last_decision_kind = static_cast<int>(DecisionKind::hit);

// The range is checked before the cast, so that no number from the pipe becomes a kind that a
// switch does not know. A kind added after hit is refused until last_decision_kind is moved to it.
DecisionKind decision_kind_of(int value)
{
    if (value < 0 || value > last_decision_kind)
        throw std::out_of_range("no such decision");
    return static_cast<DecisionKind>(value);
}

// The position in the list is the number of the enumerator in WalkEnd. end_event indexes with it
// and enum_of casts it back, so the order must follow the enum, and a new enumerator needs a name
// or the index runs past the array.
const char* const end_names[] = {"finished", "stopped"};
// Tied to ImageProblem by position in the same way as end_names is to WalkEnd.
const char* const problem_names[] = {"none", "cannot_open", "nothing_recognised", "library_failed",
                                     "kinds_unavailable"};

// The length is deduced from the array, so a name added to a list is searched without further
// change. With end_names, "stopped" is found at index 1 and becomes the WalkEnd whose number is 1.
// The search is exact and case-sensitive.
template <typename Enum, std::size_t count>
Enum enum_of(const json& value, const char* const (&names)[count])
{
    const std::string name = value.get<std::string>();
    for (std::size_t index = 0; index < count; ++index)
        if (name == names[index])
            return static_cast<Enum>(index);
    throw std::out_of_range("unknown name");
}

}  // namespace

// The walk's options stay a nested object, while the image options are spread over the top level
// under shorter keys, such as "hashes" for content.algorithms. read_request undoes exactly this
// mapping, so the two must be changed together.
std::string request_line(const ImageRequest& request)
{
    return line_of({{"image", bytes_value(request.image)},
                    {"walk", walk_options_value(request.walk)},
                    {"deleted", request.image_options.deleted},
                    {"unallocated", request.image_options.unallocated},
                    {"verify", request.image_options.verify},
                    {"known_damage", damage_to_json(request.image_options.known_damage)},
                    {"hashes", request.image_options.content.algorithms},
                    {"extract_folder", bytes_value(request.image_options.content.extract_folder)},
                    {"extract_device", request.image_options.content.extract_identity.device},
                    {"extract_inode", request.image_options.content.extract_identity.inode},
                    {"tally", tally_value(request.tally)},
                    {"every_decision", request.every_decision},
                    {"identify", request.identify},
                    {"time_zone", request.image_options.time_zone},
                    {"layout_only", request.layout_only}});
}

// The fields are filled one after the other as they are read. After false the request may be half
// overwritten and must not be used.
bool read_request(const std::string& line, ImageRequest& request)
{
    try {
        const json object = json::parse(line);
        request.image = bytes_of(object.at("image"));
        request.walk = walk_options_of(object.at("walk"));
        request.image_options.deleted = object.at("deleted").get<bool>();
        request.image_options.unallocated = object.at("unallocated").get<bool>();
        request.image_options.verify = object.at("verify").get<bool>();
        request.image_options.known_damage = damage_from_json(object.at("known_damage"));
        request.image_options.content.algorithms = object.at("hashes").get<std::vector<std::string>>();
        request.image_options.content.extract_folder = bytes_of(object.at("extract_folder"));
        // The walker opens the folder again by name and takes it only if it is this one.
        request.image_options.content.extract_identity.device = object.at("extract_device").get<std::uint64_t>();
        // Device and inode belong together: an inode number identifies a folder only within its
        // own device.
        request.image_options.content.extract_identity.inode = object.at("extract_inode").get<std::uint64_t>();
        request.tally = tally_of(object.at("tally"));
        request.every_decision = object.at("every_decision").get<bool>();
        request.identify = object.at("identify").get<bool>();
        request.image_options.time_zone = object.at("time_zone").get<std::string>();
        // The one key that may be absent, which then means an ordinary walk. A value that is there
        // but is not a boolean still throws.
        request.layout_only = object.value("layout_only", false);
        return true;
    } catch (const std::exception&) {
        // Catches the JSON library's parse, type and missing-key errors as well as the
        // out_of_range thrown by the helpers above, since they all derive from std::exception.
        return false;
    }
}

// The folder is read back into ImageEvent::path, the field that other events use for a file's
// path.
std::string progress_event(const WalkProgress& progress)
{
    return line_of({{"type", "progress"}, {"tally", tally_value(progress.tally)}, {"folder", bytes_value(progress.folder)}});
}

// The class is sent as one boolean, "headered", and read_event takes false as HitClass::statistic.
// A further class would need another form here. The tally travels along so that the parent's
// counts are up to date when it tells the hit.
std::string hit_event(const Hit& hit, const ImageHit& details, const WalkTally& tally)
{
    return line_of({{"type", "hit"},
                   {"number", hit.number},
                   {"path", bytes_value(hit.path)},
                   {"facts", facts_value(hit.facts)},
                   {"chi_square", hit.chi_square},
                   {"headered", hit.hit_class == HitClass::headered},
                   {"kind", bytes_value(hit.kind)},
                   {"details", image_hit_to_json(details)},
                   {"tally", tally_value(tally)}});
}

std::string damage_event(const std::string& path, const std::string& reason)
{
    return line_of({{"type", "damage"}, {"path", bytes_value(path)}, {"reason", bytes_value(reason)}});
}

std::string content_event(std::uint64_t bytes)
{
    return line_of({{"type", "content"}, {"bytes", bytes}});
}

// The kind goes as its number and the signature as its index; both are checked for range when
// read. The error is a plain number, not a text.
std::string decision_event(const Decision& decision)
{
    return line_of({{"type", "decision"},
                    {"kind", static_cast<int>(decision.kind)},
                    {"path", bytes_value(decision.path)},
                    {"size", decision.size},
                    {"statistic", decision.statistic},
                    {"passed", decision.passed},
                    {"signature", signature_index(decision.signature)},
                    {"error", decision.error},
                    {"hit_number", decision.hit_number}});
}

std::string verification_event(const ImageVerification& verification)
{
    return line_of({{"type", "verification"}, {"verification", verification_event_json(verification)}});
}

// End and problem are sent as names from the two lists above. This must be the last line written:
// the parent stops reading at it and waits for the process to exit.
std::string end_event(const ImageWalkResult& result, const WalkTally& tally)
{
    return line_of({{"type", "end"},
                    {"end", end_names[static_cast<int>(result.end)]},
                    {"problem", problem_names[static_cast<int>(result.problem)]},
                    {"detail", bytes_value(result.detail)},
                    {"tally", tally_value(tally)}});
}

// Has the same shape as untested_event, and read_event reads both in one branch, so a field added
// to one is needed in the other.
std::string unreadable_event(const std::string& path, const std::string& reason)
{
    return line_of({{"type", "unreadable"}, {"path", bytes_value(path)}, {"reason", bytes_value(reason)}});
}

std::string untested_event(const std::string& path, const std::string& reason)
{
    return line_of({{"type", "untested"}, {"path", bytes_value(path)}, {"reason", bytes_value(reason)}});
}

// The layout is put in as it is, not turned into a string, so its own texts must already be valid
// UTF-8 for dump() to accept them.
std::string layout_event(const ordered_json& layout)
{
    return line_of({{"type", "layout"}, {"layout", layout}});
}

// Sets only the fields that belong to the event's type. run_walker uses one ImageEvent for all
// lines, so the other fields still hold values of earlier events: look at `type` first. After
// false the event may be half filled.
bool read_event(const std::string& line, ImageEvent& event)
{
    try {
        const json object = json::parse(line);
        const std::string type = object.at("type").get<std::string>();
        if (type == "progress") {
            event.type = ImageEventType::progress;
            event.tally = tally_of(object.at("tally"));
            event.path = bytes_of(object.at("folder"));
        } else if (type == "hit") {
            event.type = ImageEventType::hit;
            event.number = object.at("number").get<int>();
            event.path = bytes_of(object.at("path"));
            event.facts = facts_of(object.at("facts"));
            event.chi_square = object.at("chi_square").get<double>();
            // The comparison made in hit_event, turned round.
            event.hit_class = object.at("headered").get<bool>() ? HitClass::headered : HitClass::statistic;
            event.kind = bytes_of(object.at("kind"));
            event.details = image_hit_from_json(object.at("details"));
            event.tally = tally_of(object.at("tally"));
        } else if (type == "damage") {
            event.type = ImageEventType::damage;
            event.path = bytes_of(object.at("path"));
            event.reason = bytes_of(object.at("reason"));
        } else if (type == "unreadable" || type == "untested") {
            event.type = type == "unreadable" ? ImageEventType::unreadable : ImageEventType::untested;
            event.path = bytes_of(object.at("path"));
            event.reason = bytes_of(object.at("reason"));
        } else if (type == "layout") {
            event.type = ImageEventType::layout;
            event.layout = object.at("layout");
            // Null is let through as a layout that holds nothing; an array, a number or a string
            // counts as a broken line.
            if (!event.layout.is_object() && !event.layout.is_null())
                return false;
        } else if (type == "content") {
            event.type = ImageEventType::content;
            event.content_bytes = object.at("bytes").get<std::uint64_t>();
        } else if (type == "decision") {
            event.type = ImageEventType::decision;
            event.decision_kind = decision_kind_of(object.at("kind").get<int>());
            event.path = bytes_of(object.at("path"));
            event.size = object.at("size").get<std::uint64_t>();
            event.statistic = object.at("statistic").get<double>();
            event.passed = object.at("passed").get<bool>();
            // An index of -1 gives a null pointer, so whoever uses the decision must expect one.
            event.signature = signature_at(object.at("signature").get<int>());
            event.error = object.at("error").get<int>();
            event.hit_number = object.at("hit_number").get<int>();
        } else if (type == "verification") {
            event.type = ImageEventType::verification;
            event.verification = verification_from_event_json(object.at("verification"));
        } else if (type == "end") {
            event.type = ImageEventType::end;
            event.result.end = enum_of<WalkEnd>(object.at("end"), end_names);
            event.result.problem = enum_of<ImageProblem>(object.at("problem"), problem_names);
            event.result.detail = bytes_of(object.at("detail"));
            event.tally = tally_of(object.at("tally"));
        } else {
            // An unknown type is refused, not skipped, so a new event has to be known to the
            // parent before the walker may send it.
            return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
