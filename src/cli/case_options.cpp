// SPDX-License-Identifier: MIT
// --case-number, --examiner, --evidence-item, --notes and --time-zone.
#include "case_options.h"

#include "system_facts.h"
#include "utf8_text.h"

namespace po = boost::program_options;

namespace {

// Each case field: its option, where it goes, and its key in the record's "case" object.
struct CaseOption {
    const char* option;
    std::optional<std::string> CaseFields::*field;
    const char* key;
};

const CaseOption case_options[] = {
    {"case-number", &CaseFields::number, "number"},
    {"examiner", &CaseFields::examiner, "examiner"},
    {"evidence-item", &CaseFields::evidence_item, "evidence_item"},
    {"notes", &CaseFields::notes, "notes"},
};

}  // namespace

void add_case_options(po::options_description& table)
{
    for (const CaseOption& option : case_options)
        table.add_options()(option.option, po::value<std::string>());
    table.add_options()("time-zone", po::value<std::string>());
}

std::string read_case_options(const po::variables_map& values, ScanOptions& options)
{
    for (const CaseOption& option : case_options) {
        if (!values.count(option.option))
            continue;
        const std::string& text = values[option.option].as<std::string>();
        if (text.empty())
            return std::string("--") + option.option + " needs a text";
        // The record and the report are UTF-8; a field is the examiner's words, kept exactly,
        // never bytes to be escaped into something else.
        if (!is_valid_utf8(text))
            return std::string("--") + option.option + " must be UTF-8 text";
        options.case_fields.*option.field = text;
    }
    // Never TZ: the same evidence reads the same on every examiner's machine unless the
    // examiner names the zone the evidence was written in.
    options.time_zone = default_time_zone;
    if (values.count("time-zone")) {
        options.time_zone = values["time-zone"].as<std::string>();
        std::string error;
        if (!time_zone_known(options.time_zone, error))
            return "--time-zone: " + error;
    }
    return {};
}

nlohmann::ordered_json case_json(const CaseFields& fields)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const CaseOption& option : case_options) {
        const std::optional<std::string>& value = fields.*option.field;
        object[option.key] = value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    }
    return object;
}
