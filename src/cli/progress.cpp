// SPDX-License-Identifier: MIT
// Drawing the status line with a carriage return and an erase-to-end-of-line.
#include "progress.h"

#include "console.h"
#include "records.h"

namespace {

constexpr double redraw_interval = 0.2;  // seconds
const char* const erase_line = "\r\x1b[K";

}  // namespace

std::string progress_text(const ProgressCounts& counts, double entries_per_second, const std::string& folder,
                          std::size_t columns)
{
    const std::string counts_text = std::to_string(counts.entries) + " entries, " + std::to_string(counts.folders) +
                                    " folders, " + std::to_string(counts.hits) + " hits, " +
                                    std::to_string(static_cast<std::uint64_t>(entries_per_second)) + "/s" +
                                    (counts.hashed_bytes ? ", " + std::to_string(counts.hashed_bytes >> 20) + " MiB of hits read" : "") +
                                    ": ";
    std::string shown_folder = terminal_safe(folder);
    // One column stays free: a line that fills the terminal's width wraps on some terminals.
    if (columns > 0) {
        const std::size_t room = columns - 1 > counts_text.size() ? columns - 1 - counts_text.size() : 0;
        // Cut by bytes, never inside a UTF-8 character: a byte is at least as wide as its
        // share of any character, so the text never runs past the room.
        if (shown_folder.size() > room) {
            std::size_t cut = room > 3 ? shown_folder.size() - (room - 3) : shown_folder.size();
            while (cut < shown_folder.size() && (static_cast<unsigned char>(shown_folder[cut]) & 0xC0) == 0x80)
                ++cut;
            shown_folder = room > 3 ? "..." + shown_folder.substr(cut) : "";
        }
        if (counts_text.size() > columns - 1)
            return counts_text.substr(0, columns - 1);
    }
    return counts_text + shown_folder;
}

ProgressLine::ProgressLine(int descriptor, bool shown)
    : descriptor_(descriptor), shown_(shown), started_(monotonic_seconds()), next_draw_(started_)
{
}

void ProgressLine::update(const ProgressCounts& counts, const std::string& folder)
{
    if (!shown_)
        return;
    const double now = monotonic_seconds();
    if (now < next_draw_)
        return;
    next_draw_ = now + redraw_interval;
    const double elapsed = now - started_;
    const double rate = elapsed > 0 ? static_cast<double>(counts.entries) / elapsed : 0;
    const int columns = terminal_columns(descriptor_);
    int error = 0;
    write_all(descriptor_,
              erase_line + progress_text(counts, rate, folder, columns > 0 ? static_cast<std::size_t>(columns) : 0),
              error);
    drawn_ = true;
}

void ProgressLine::clear()
{
    if (!drawn_)
        return;
    int error = 0;
    write_all(descriptor_, erase_line, error);
    drawn_ = false;
}
