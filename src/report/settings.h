// SPDX-License-Identifier: MIT
// The build-time settings as strings that live as long as the process.
#pragma once

#include <string>

// The toolkit keeps pointers to these as labels: they never change after start-up.
extern const std::string app_title;
extern const std::string language_code;
extern const std::string build_mode;
extern const std::string report_icon_address;
extern const std::string report_footer;
// The reverse-DNS application id, which names the desktop entry and the icon.
extern const std::string app_id;
