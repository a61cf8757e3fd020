// SPDX-License-Identifier: MIT
// The Save button: the report chooser, then the HTML report written from the result list.
#pragma once

#include "html_report.h"

class Fl_Widget;

// The Save button's callback; `result_list` is the main window's Fl_Browser. Asks for a
// file name, writes the report and leaves the list's last line selected; an unwritable
// file is reported in an alert.
void save_report(Fl_Widget* button, void* result_list);
