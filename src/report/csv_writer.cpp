// SPDX-License-Identifier: MIT
// Quoting CSV fields and keeping formulas out of spreadsheets.
#include "csv_writer.h"

#include <cstring>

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
