// SPDX-License-Identifier: MIT
// Parsing vadrek-scan's command line into ScanOptions.
#include "options.h"

#include "case_options.h"

#include "digests.h"
#include "folder_walk.h"
#include "json_bytes.h"

#include <boost/program_options.hpp>

#include <algorithm>
#include <thread>

namespace po = boost::program_options;

namespace {

// Turns the command line into ScanOptions in two steps: boost::program_options splits the
// arguments by one option table, then interpret converts the texts to values and applies the rules
// between options. A refused command line comes back as a CommandLine with its error text set,
// including when the library throws one of its own errors. The format table serves both
// directions, for reading --format and for options_json, which writes the settings out as JSON.
// The small parsers for sizes and file lists report through their return values and know nothing
// of the options.
const char* const help_body = R"help(Usage: vadrek-scan [OPTION]... FOLDER...
  or:  vadrek-scan [OPTION]... --image=IMAGE... [FOLDER]...
List the files under each FOLDER that are probably encrypted containers: at least
the size floor, a whole number of 512-byte sectors, first 13312 bytes that pass a
chi-square test for random bytes, and none of the known file-type signatures.
Each hit is printed when found: its number, a tab, its path, a line feed; with
--identify a tab and its kind come before the line feed, and a headered hit's
line ends in " (headered)".

  -0, --null              end each hit line with a NUL byte instead of a line feed
      --format=FORMAT     lines (the default), jsonl, csv, dfxml or body (the
                          body file of timeline tools)
      --html=FILE         also write the HTML report into FILE
  -x, --one-file-system   do not enter folders on another file system
      --exclude=GLOB      skip entries whose name (or, with a "/", whose path
                          below FOLDER) matches GLOB (repeatable)
      --min-size=SIZE     the size floor (default 5242880); SIZE may end in K, M
                          or G (binary: 5M is 5242880)
      --files-from=FILE   also scan the FOLDERs listed in FILE, one a line or
                          NUL-separated ("-": standard input)
  -j, --jobs=N            up to N requests at once, for slow disks and shares
                          (default @JOBS@; 1: one at a time); the output is the same
      --image=IMAGE       also scan every file system inside the disk image IMAGE
                          (raw, split raw by its first segment, E01, VMDK, VHD),
                          read-only and without mounting it (repeatable)
      --deleted           with --image: also test deleted files that can still be read
      --unallocated       with --image: also test each run of unallocated blocks of
                          each file system, at least --min-size long, as one file
      --verify-image      with --image: read each image whole first: its sha256 and
                          md5 and, for an EnCase set, its stored hashes checked
      --debug-logs=DIR    write the six decision logs into the folder DIR
      --progress          show a status line on standard error
      --no-progress       do not (the default unless standard error is a terminal)
  -q, --quiet             no messages about folders and files that cannot be read
      --hash=ALG[,ALG]    hash each hit's whole content: sha256, sha1, md5
      --extract=DIR       copy each hit's content into the existing folder DIR, as
                          NUMBER (NUMBER.1, ... when taken); nothing is overwritten
      --record=FILE       write the scan record and the summary as one JSON document
      --report=FILE       write the scanner's own evidence report (HTML) into FILE
      --identify          add each hit's kind, as libmagic (file) words it
      --headered          also list, as headered hits, files whose header libmagic
                          names as an encrypted volume (LUKS, BitLocker, ...); the
                          chi-square test and the signatures do not apply to them,
                          the size gates do; implies --identify
      --time-zone=ZONE    read the local times that FAT and exFAT keep as times in
                          ZONE, an IANA name such as America/New_York (default
                          UTC, whatever TZ says); written in the scan record
      --case-number=TEXT, --examiner=TEXT, --evidence-item=TEXT, --notes=TEXT
                          the case's number, the examiner, the evidence item and
                          notes (UTF-8), in the scan record and the evidence report
  -h, --help              show this help and exit
      --version           show the version and exit

GLOB is a shell pattern (*, ?, [...]) matched against each entry's name, or, when it
holds a "/", against its path below FOLDER (a leading "/" stands for FOLDER); a
matching folder is not entered. The FOLDERs themselves are always scanned.
The lines format escapes nothing; --format=jsonl is the unambiguous form.

Hits inside an IMAGE are shown as IMAGE:pN:/path/in/fs, N counting the partitions of
its table from 1 (p0: a file system without a partition table); an NTFS alternate data
stream as IMAGE:pN:/path:stream; a deleted file's path is followed by (deleted). A
partition (or an image) without a file system whose first bytes pass the tests is a
hit of the class volume, shown as IMAGE:pN. A run of unallocated blocks that passes
is a hit of the class unallocated, shown as IMAGE:pN:unallocated:OFFSET+LENGTH, in
bytes from the image's start.

Exit status: 0 nothing found, 1 candidates found, 2 a FOLDER could not be listed, an
IMAGE could not be read or is damaged, an output file could not be written or the
command line is wrong (2 wins over 1), 130/143 stopped by SIGINT/SIGTERM.
)help";

const char* const version_body = "vadrek-scan " VADREK_VERSION "\n";

// `shift` is how many bits the number moves left: K with 10 multiplies it by 1024.
struct SizeSuffix {
    char letter;
    unsigned shift;
};

// Capital letters only: in "5m" the letter stays on the number, and parse_decimal refuses it.
const SizeSuffix size_suffixes[] = {{'K', 10}, {'M', 20}, {'G', 30}};

constexpr unsigned most_jobs = 256;

// Decimal digits only: a sign, blank, suffix or value beyond 64 bits is refused.
bool parse_decimal(const std::string& text, std::uint64_t& value)
{
    // The largest 64-bit value, 18446744073709551615, has 20 digits. Longer text is refused even
    // when the extra digits are leading zeros.
    if (text.empty() || text.size() > 20)
        return false;
    // From here on `value` changes even if the text proves wrong ("12x" leaves 12), so callers may
    // use it only after true.
    value = 0;
    for (char digit : text) {
        if (digit < '0' || digit > '9')
            return false;
        // Unsigned arithmetic wraps, and dividing back shows it. For 18446744073709551616 the last
        // step has value 1844674407370955161 and digit 6, so next wraps to 0, and 0 / 10 is not
        // the old value.
        const std::uint64_t next = value * 10 + static_cast<std::uint64_t>(digit - '0');
        if (next / 10 != value)
            return false;
        value = next;
    }
    return true;
}

struct FormatName {
    const char* name;
    OutputFormat format;
};

// Read by name in interpret and by format in options_json. A format without a row here cannot be
// chosen, and would be recorded as "lines".
const FormatName format_names[] = {
    {"lines", OutputFormat::lines},
    {"jsonl", OutputFormat::jsonl},
    {"csv", OutputFormat::csv},
    {"dfxml", OutputFormat::dfxml},
    {"body", OutputFormat::body},
};

// Numbers are declared as strings so that interpret can check their range and word the refusal
// itself. A bool_switch has the value false when not given, which is why interpret reads switches
// without a count first; the other options need that count. The library throws when an option with
// a single string value is given twice, while the vector options gather every value.
po::options_description option_table()
{
    po::options_description options;
    options.add_options()
        ("null,0", po::bool_switch())
        ("format", po::value<std::string>())
        ("html", po::value<std::string>())
        ("one-file-system,x", po::bool_switch())
        ("exclude", po::value<std::vector<std::string>>()->composing())
        ("min-size", po::value<std::string>())
        ("hash", po::value<std::string>())
        ("extract", po::value<std::string>())
        ("record", po::value<std::string>())
        ("report", po::value<std::string>())
        ("files-from", po::value<std::string>())
        ("jobs,j", po::value<std::string>())
        ("debug-logs", po::value<std::string>())
        ("image", po::value<std::vector<std::string>>()->composing())
        ("deleted", po::bool_switch())
        ("unallocated", po::bool_switch())
        ("verify-image", po::bool_switch())
        ("progress", po::bool_switch())
        ("no-progress", po::bool_switch())
        ("quiet,q", po::bool_switch())
        ("identify", po::bool_switch())
        ("headered", po::bool_switch())
        ("help,h", po::bool_switch())
        ("version", po::bool_switch())
        ("folder", po::value<std::vector<std::string>>());
    // These options are read back by read_case_options in interpret.
    add_case_options(options);
    return options;
}

// Sets only the reason and leaves the action at CommandLine's default, which must be the refusing
// one for main to print the reason. Options read so far are dropped.
CommandLine refuse(std::string reason)
{
    CommandLine refused;
    refused.error = std::move(reason);
    return refused;
}

// Stops at the first rule broken, so of several mistakes only one is told. It must run inside the
// try block of parse_command_line, because store can throw.
CommandLine interpret(const po::parsed_options& parsed)
{
    po::variables_map values;
    // Fills in the switches' defaults and converts the values; a bad or repeated one throws a
    // po::error.
    po::store(parsed, values);
    CommandLine command;
    // Help and version come before the checks below, so "--help --jobs=0" still shows the help. An
    // unknown option has already failed in the parser by then.
    if (values["help"].as<bool>()) {
        command.action = CommandAction::show_help;
        return command;
    }
    if (values["version"].as<bool>()) {
        command.action = CommandAction::show_version;
        return command;
    }
    ScanOptions& options = command.options;
    options.null_terminated = values["null"].as<bool>();
    options.one_file_system = values["one-file-system"].as<bool>();
    options.quiet = values["quiet"].as<bool>();
    options.headered = values["headered"].as<bool>();
    // A headered hit is listed for its kind, and a line without it would leave the class
    // hanging off the path.
    options.identify = values["identify"].as<bool>() || options.headered;
    if (values.count("format")) {
        const std::string& name = values["format"].as<std::string>();
        bool known = false;
        for (const FormatName& entry : format_names) {
            if (name == entry.name) {
                options.format = entry.format;
                known = true;
            }
        }
        if (!known)
            return refuse("unknown format '" + name + "' (lines, jsonl, csv, dfxml or body)");
    }
    if (options.null_terminated && options.format != OutputFormat::lines)
        return refuse("-0 applies to the lines format only");
    if (values.count("html")) {
        options.html_file = values["html"].as<std::string>();
        // An empty string stands for an option not given (options_json writes null for it), so an
        // empty name has to be refused here or the request would vanish without a word.
        if (options.html_file.empty())
            return refuse("--html needs a file name");
    }
    if (values.count("exclude"))
        options.exclude = values["exclude"].as<std::vector<std::string>>();
    options.min_size = release_min_size;
    if (values.count("min-size")) {
        const std::string& text = values["min-size"].as<std::string>();
        if (!parse_size(text, options.min_size))
            return refuse("--min-size wants a number of bytes, with K, M or G if you like, not '" + text + "'");
    }
    options.jobs = default_jobs();
    if (values.count("jobs")) {
        const std::string& text = values["jobs"].as<std::string>();
        std::uint64_t jobs = 0;
        // The range is checked on the 64-bit number, before the cast: 4294967297 would otherwise
        // narrow to 1 where unsigned has 32 bits, and pass.
        if (!parse_decimal(text, jobs) || jobs < 1 || jobs > most_jobs)
            return refuse("--jobs wants a number from 1 to " + std::to_string(most_jobs) + ", not '" +
                          text + "'");
        options.jobs = static_cast<unsigned>(jobs);
    }
    if (values.count("debug-logs")) {
        options.debug_logs_folder = values["debug-logs"].as<std::string>();
        if (options.debug_logs_folder.empty())
            return refuse("--debug-logs needs a folder");
    }
    // Of --progress and --no-progress, the last one given counts.
    for (const po::option& option : parsed.options) {
        // The FOLDERs travel as an option named "folder", which is not one to type.
        if (option.string_key == "folder" && option.position_key < 0)
            return refuse("unrecognised option '--folder'");
        // parsed.options keeps the order of typing, which the variables map does not: "--progress
        // --no-progress" ends as never.
        if (option.string_key == "progress")
            options.progress = ProgressChoice::always;
        else if (option.string_key == "no-progress")
            options.progress = ProgressChoice::never;
    }
    if (values.count("hash")) {
        const std::string& text = values["hash"].as<std::string>();
        // For "sha256,md5" the first round takes characters 0 to 5 and sets start to 7; the second
        // finds no comma, takes the text up to its size of 10 and sets start to 11, which ends the
        // loop. The test is <= so that a trailing comma yields one more, empty name to be checked
        // instead of being ignored.
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t comma = std::min(text.find(',', start), text.size());
            const std::string name = text.substr(start, comma - start);
            if (!is_digest_algorithm(name))
                return refuse("--hash knows sha256, sha1 and md5, not '" + name + "'");
            // A repeated name is dropped and the first order kept: "md5,sha1,md5" gives md5, sha1.
            if (std::find(options.hashes.begin(), options.hashes.end(), name) == options.hashes.end())
                options.hashes.push_back(name);
            start = comma + 1;
        }
    }
    // Each row points at the field it fills, so one loop does the copying and the test for empty
    // names. A new option needs its row here as well as its declaration in option_table.
    const struct {
        const char* option;
        std::string* value;
        const char* needs;
    } named_files[] = {
        {"extract", &options.extract_folder, "--extract needs a folder"},
        {"record", &options.record_file, "--record needs a file name"},
        {"report", &options.report_file, "--report needs a file name"},
        {"files-from", &options.files_from, "--files-from needs a file name"},
    };
    for (const auto& named : named_files) {
        if (!values.count(named.option))
            continue;
        *named.value = values[named.option].as<std::string>();
        if (named.value->empty())
            return refuse(named.needs);
    }
    if (values.count("folder"))
        options.folders = values["folder"].as<std::vector<std::string>>();
    if (values.count("image"))
        options.images = values["image"].as<std::vector<std::string>>();
    for (const std::string& image : options.images)
        if (image.empty())
            return refuse("--image needs a file name");
    // An empty string means that the case options were accepted; other text is the reason for
    // refusing them.
    const std::string case_refusal = read_case_options(values, options);
    if (!case_refusal.empty())
        return refuse(case_refusal);
    options.deleted = values["deleted"].as<bool>();
    // This check and the two like it below rely on options.images being filled already; moved
    // above that step, they would refuse every use of their options.
    if (options.deleted && options.images.empty())
        return refuse("--deleted applies to --image only");
    options.unallocated = values["unallocated"].as<bool>();
    options.verify_image = values["verify-image"].as<bool>();
    if (options.unallocated && options.images.empty())
        return refuse("--unallocated applies to --image only");
    if (options.verify_image && options.images.empty())
        return refuse("--verify-image applies to --image only");
    // A --files-from list counts as something to scan without being opened here, so it may still
    // turn out to name no folder.
    if (options.folders.empty() && options.images.empty() && options.files_from.empty())
        return refuse("no FOLDER or IMAGE to scan");
    command.action = CommandAction::scan;
    return command;
}

}  // namespace

// argv[0] must be the program's name, since the parser skips it. Errors of the library's own type
// become refusals; other exceptions, such as running out of memory, pass to the caller.
CommandLine parse_command_line(int argc, const char* const argv[])
{
    // The parsed options point into the table, so it outlives them.
    const po::options_description table = option_table();
    po::positional_options_description folders;
    // The -1 lets any number of positional arguments go to "folder".
    folders.add("folder", -1);
    try {
        // No guessing: an abbreviated option would change meaning when options are added.
        const auto style = po::command_line_style::default_style & ~po::command_line_style::allow_guessing;
        const po::parsed_options parsed = po::command_line_parser(argc, argv)
                                              .options(table)
                                              .positional(folders)
                                              .style(style)
                                              .run();
        CommandLine command = interpret(parsed);
        // Keeps every argument, the program's name included. A command that interpret refused gets
        // it too, but one that failed in the parser does not.
        command.options.command_line.assign(argv, argv + argc);
        return command;
    } catch (const po::error& error) {
        return refuse(error.what());
    }
}

// The processor count may be 0 when the system cannot tell, and the lower bound then gives 8. With
// 6 processors the result is 24; with 16 the product is 64 and is cut to 32.
unsigned default_jobs()
{
    constexpr unsigned per_processor = 4, fewest = 8, most = 32;
    return std::clamp(per_processor * std::thread::hardware_concurrency(), fewest, most);
}

std::string help_text()
{
    std::string text = help_body;
    const std::string mark = "@JOBS@";
    // Replaces one mark only. The help text must contain it: if find came back with npos, replace
    // would throw.
    text.replace(text.find(mark), mark.size(), std::to_string(default_jobs()));
    return text;
}

std::string version_text(const std::vector<std::pair<std::string, std::string>>& libraries)
{
    std::string text = version_body;
    for (const auto& [name, version] : libraries)
        text += name + " " + (version.empty() ? "(not available)" : version) + "\n";
    return text;
}

// `bytes` is written only on success, so a refused text leaves the caller's value alone. "5M"
// loses its letter, gives shift 20 and value 5, and becomes 5242880.
bool parse_size(const std::string& text, std::uint64_t& bytes)
{
    unsigned shift = 0;
    std::string digits = text;
    for (const SizeSuffix& suffix : size_suffixes) {
        if (!digits.empty() && digits.back() == suffix.letter) {
            shift = suffix.shift;
            digits.pop_back();
            // At most one suffix is taken off: "5KM" leaves "5K", and a lone "K" leaves nothing,
            // which parse_decimal refuses in both cases.
            break;
        }
    }
    std::uint64_t value = 0;
    if (!parse_decimal(digits, value))
        return false;
    // Refuses a number whose high bits the shift would push out. With G the largest one accepted
    // is 17179869183, which is 64 one-bits shifted right by 30. Without a suffix every value
    // parsed fits.
    if (shift > 0 && value > (~std::uint64_t{0} >> shift))
        return false;
    bytes = value << shift;
    return true;
}

std::vector<std::string> split_file_list(const std::string& text)
{
    // A single NUL anywhere makes NUL the separator of the whole text, so that line feeds can be
    // part of names: "a", line feed, "b", NUL, "c" gives two names, the first holding the line
    // feed.
    const char separator = text.find('\0') != std::string::npos ? '\0' : '\n';
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(separator, start);
        // The last name needs no separator after it.
        if (end == std::string::npos)
            end = text.size();
        std::string name = text.substr(start, end - start);
        // Takes off the carriage return of lines that end in CR LF. In a NUL-separated list it
        // stays, as it belongs to the name.
        if (separator == '\n' && !name.empty() && name.back() == '\r')
            name.pop_back();
        // Blank lines and doubled separators yield no name, so the result never holds an empty
        // one.
        if (!name.empty())
            names.push_back(std::move(name));
        start = end + 1;
    }
    return names;
}

// Records the settings in effect, defaults included, in the order written below. The folders, the
// images and the command line itself are not among them.
nlohmann::ordered_json options_json(const ScanOptions& options)
{
    const char* format = "lines";
    for (const FormatName& entry : format_names)
        if (entry.format == options.format)
            format = entry.name;
    const char* progress = options.progress == ProgressChoice::always  ? "always"
                           : options.progress == ProgressChoice::never ? "never"
                                                                       : "when_terminal";
    // A file name may hold bytes that are not UTF-8, and nlohmann's dump throws by default on such
    // a string, so names and patterns pass through json_bytes.
    auto file_or_null = [](const std::string& name) {
        return name.empty() ? nlohmann::ordered_json(nullptr) : json_bytes(name);
    };
    nlohmann::ordered_json excluded = nlohmann::ordered_json::array();
    for (const std::string& pattern : options.exclude)
        excluded.push_back(json_bytes(pattern));
    // Every inner list is a pair that begins with a string, which makes nlohmann build an object;
    // one entry of another shape would turn the whole into an array.
    return {{"format", format},
            {"null", options.null_terminated},
            {"min_size", options.min_size},
            {"one_file_system", options.one_file_system},
            {"exclude", excluded},
            {"jobs", options.jobs},
            {"identify", options.identify},
            {"headered", options.headered},
            {"deleted", options.deleted},
            {"unallocated", options.unallocated},
            {"verify_image", options.verify_image},
            {"hash", options.hashes},
            {"extract", file_or_null(options.extract_folder)},
            {"quiet", options.quiet},
            {"progress", progress},
            {"html", file_or_null(options.html_file)},
            {"report", file_or_null(options.report_file)},
            {"record", file_or_null(options.record_file)},
            {"files_from", file_or_null(options.files_from)},
            {"debug_logs", file_or_null(options.debug_logs_folder)}};
}
