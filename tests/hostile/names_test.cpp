// SPDX-License-Identifier: MIT
// Names the walk must carry byte for byte: control characters, markup, bytes that are not
// UTF-8, the toolkit's "@" format prefix.
#include "walk_in_child.h"

#include "temp_tree.h"

class HostileNames : public TempTree {};

TEST_F(HostileNames, EveryNameIsListedExactlyAsItIs)
{
    const std::vector<std::string> names{
        "line\nfeed",
        "tab\there",
        "@C1@bformat prefix",
        "@",
        "\xff\xfe not \xc3\x28 UTF-8 \x80",
        "<b>markup<\\b>&amp;&lt;\"'",
        " blanks ",
        ".hidden",
        "..secret.bin",  // not ".."
        "...",
        "-dash",
        "\\back\\slash",
        "trailing\r",
    };
    std::vector<std::string> expected;
    for (const std::string& name : names) {
        write_candidate(name);
        expected.push_back(path(name));
        // The same name as a folder, holding a candidate of its own.
        make_folder("folder " + name);
        write_candidate("folder " + name + "/" + name);
        expected.push_back(path("folder " + name + "/" + name));
    }
    expect_listed_once(walk_in_child(path()), expected);
}
