// SPDX-License-Identifier: MIT
// The options that describe the case and the zone local times are read in: what the scan
// record says of a scan beyond the options of the walk itself.
#pragma once

#include "options.h"

#include <boost/program_options.hpp>
#include <string>

void add_case_options(boost::program_options::options_description& table);

// Takes the case fields and --time-zone from `values` into `options`. Returns the reason to
// refuse the command line (text that is not UTF-8, an empty field, an unknown zone), or
// an empty text.
std::string read_case_options(const boost::program_options::variables_map& values, ScanOptions& options);

// {"number":…,"examiner":…,"evidence_item":…,"notes":…}, each null when not given.
nlohmann::ordered_json case_json(const CaseFields& fields);
