// The HTML report that the Save button writes from the result list.
#pragma once

class Fl_Widget;

// The Save button's callback; `result_list` is the main window's Fl_Browser.
void save_report(Fl_Widget* button, void* result_list);
