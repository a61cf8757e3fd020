// SPDX-License-Identifier: MIT
// The exports for other forensic tools: DFXML and the body file of timeline tools.
//
// Both are written from the same JSON objects as the JSON Lines (scan_record_json, hit_json,
// summary_json), so that a field the records gain reaches them without a second path. Each
// function returns whole elements or lines, for one write each.
#pragma once

#include "json_bytes.h"

#include <string>

// DFXML: the XML declaration, the root element, the scan record as <metadata>, <creator> and
// <source>; one <fileobject> per hit; the summary and the closing tag. Text that is valid
// UTF-8 and holds only characters XML allows goes in as it is (markup escaped, CR and LF as
// character references); anything else goes in as base64 of its bytes, the element marked
// vadrek:encoding="base64". With `ascii_only` (a terminal) every character beyond ASCII is a
// character reference, so that nothing reorders or hides the text around it.
std::string dfxml_start(const ordered_json& scan);
std::string dfxml_file_object(const ordered_json& hit, bool ascii_only);
std::string dfxml_end(const ordered_json& summary);

// The XML namespace of the elements and attributes that DFXML has no name for.
extern const char* const vadrek_xml_namespace;

// One line of the body file (MD5|name|inode|mode_as_string|UID|GID|size|atime|mtime|ctime|crtime),
// times as whole seconds since 1970 (0 when unknown), 0 for what is unknown. The name is
// body_file_name(path), with " (deleted)" after a deleted file's.
std::string body_line(const ordered_json& hit);

// A name for the body file: as terminal_safe shows it (the backslash as \\, control bytes as
// \n, \r, \t or \xHH, characters that reorder text as \u202e), and "|" as \x7c, so that no
// name makes an extra field or line. Bytes that are not UTF-8 stay as they are.
std::string body_file_name(const std::string& bytes);

// Seconds since 1970-01-01 UTC of an RFC 3339 time ("2024-05-01T12:30:00.5Z", or an offset
// "+02:00" in place of Z); false for anything else.
bool seconds_of_rfc3339(const std::string& text, std::int64_t& seconds);
