// SPDX-License-Identifier: MIT
// What the fleet report takes from a host: JSON lines of bounded nesting, and only the
// records a scan writes (scan, hit, error, summary), each known field of the type the scan
// gives it. A host is a machine someone else may control; anything else it sends is refused.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

using json = nlohmann::ordered_json;

// Deeper than any record a scan writes (its deepest, a hit's byte runs, is three), and
// shallow enough that copying and writing a record can recurse through it safely.
constexpr int deepest_nesting = 32;

// The line's JSON value; a discarded value when the line is no JSON or nests deeper than
// `deepest_nesting`, so that a deep line is never held as a tree.
json parse_bounded(const std::string& line);

// Whether `record` is an object of a type a scan writes, with every field the scan writes
// of the type it writes (numbers as numbers, times as text, paths as text or bytes). A
// field the scan does not write stays allowed, for scanners newer than this report, but
// not "hostname", nor "host" outside the scan record: the merged report owns those.
bool has_scan_record_shape(const json& record);
