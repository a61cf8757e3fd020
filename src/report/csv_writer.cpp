// SPDX-License-Identifier: MIT
// Quoting CSV fields and keeping formulas out of spreadsheets.
#include "csv_writer.h"

#include <cstring>

#include "utf8_text.h"

const char* const csv_line_end = "\r\n";

namespace {

// The first characters that make spreadsheets read a cell as a formula, TAB and CR
// included because some strip them first and read what follows.
const char formula_starts[] = "=+-@\t\r";

bool starts_formula(const std::string& field)
{
    return !field.empty() && std::memchr(formula_starts, field[0], sizeof formula_starts - 1) != nullptr;
}

}  // namespace

std::string csv_field(const std::string& field)
{
    std::string quoted = "\"";
    quoted.reserve(field.size() + 3);
    if (starts_formula(field))
        quoted += '\'';
    for (char character : field) {
        if (character == '"')
            quoted += '"';
        quoted += character;
    }
    return quoted + '"';
}

std::string csv_record(const std::vector<std::string>& fields)
{
    std::string record;
    for (const std::string& field : fields) {
        if (!record.empty())
            record += ',';
        record += csv_field(field);
    }
    return record + csv_line_end;
}

std::string fit_spreadsheet_cell(const std::string& text, const std::string& mark, const std::string& boundary)
{
    // Bytes are never fewer than characters: counting bytes keeps within the limit.
    if (text.size() <= spreadsheet_cell_limit)
        return text;
    const std::size_t room = spreadsheet_cell_limit > mark.size() ? spreadsheet_cell_limit - mark.size() : 0;
    std::size_t cut = boundary.empty() ? std::string::npos : text.rfind(boundary, room - boundary.size());
    if (cut != std::string::npos) {
        cut += boundary.size();
    } else {
        cut = 0;
        for (std::size_t length; cut < room; cut += length) {
            length = valid_sequence_length(text, cut);
            if (length == 0)
                length = 1;
            if (cut + length > room)
                break;
        }
    }
    return text.substr(0, cut) + mark;
}

std::string grouped_count(std::uint64_t count)
{
    std::string digits = std::to_string(count);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}
