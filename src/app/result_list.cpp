// SPDX-License-Identifier: MIT
// Draws the result list's lines, a line feed inside a line shown as the toolkit shows other control characters.
#include "result_list.h"

#include <FL/fl_draw.H>

#include <cstring>

ResultList::ResultList(int x, int y, int width, int height) : Fl_Browser(x, y, width, height) {}

bool has_inner_line_feed(const char* text)
{
    const char* line_feed = std::strchr(text, '\n');
    return line_feed != nullptr && line_feed[1] != '\0';
}

std::string shown_line(const char* text)
{
    std::string shown;
    for (const char* byte = text; *byte != '\0'; ++byte) {
        if (*byte == '\n' && byte[1] != '\0')
            shown += "^J";
        else
            shown += *byte;
    }
    return shown;
}

// Lines without an inner line feed (all but a rare hit line) are the toolkit's to draw. A
// hit line starts with its number, so it carries no format prefix and no column: drawing
// its text with the list's font and colour is what the toolkit would do.
void ResultList::item_draw(void* item, int x, int y, int width, int height) const
{
    const char* text = item_text(item);
    if (text == nullptr || !has_inner_line_feed(text)) {
        Fl_Browser::item_draw(item, x, y, width, height);
        return;
    }
    Fl_Color colour = textcolor();
    if (item_selected(item))
        colour = fl_contrast(colour, selection_color());
    if (!active_r())
        colour = fl_inactive(colour);
    fl_font(textfont(), textsize());
    fl_color(colour);
    fl_draw(shown_line(text).c_str(), x + 3, y, width - 6, height, FL_ALIGN_LEFT, nullptr, 0);
}
