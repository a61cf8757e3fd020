// SPDX-License-Identifier: MIT
// The main window's result list: a text list that draws a line feed inside a line as ^J.
#pragma once

#include <FL/Fl_Browser.H>

#include <string>

// The list keeps every line exactly as it was added (the report and the logs are made from
// it); only drawing differs from the toolkit's own list. The toolkit draws control
// characters as ^X, but a line feed breaks the line and draws the rest over the lines
// around it. A file name may hold one, so a hit line's path can.
class ResultList : public Fl_Browser {
public:
    ResultList(int x, int y, int width, int height);

protected:
    void item_draw(void* item, int x, int y, int width, int height) const override;
};

// The text drawn for a stored line: each line feed before its last byte as "^J"; a line
// feed that ends the line stays, as the toolkit draws every line that ends so.
std::string shown_line(const char* text);
// Whether `text` holds a line feed before its last byte.
bool has_inner_line_feed(const char* text);
