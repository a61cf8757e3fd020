// SPDX-License-Identifier: MIT
// The build-time settings, from the generated header.
#include "settings.h"

#include "build_settings.h"

const std::string app_title = VADREK_APP_TITLE_TEXT;
const std::string language_code = VADREK_LANGUAGE_CODE_TEXT;
const std::string build_mode = VADREK_BUILD_MODE_TEXT;
const std::string report_icon_address = VADREK_REPORT_ICON_ADDRESS_TEXT;
const std::string report_footer = VADREK_REPORT_FOOTER_TEXT;
const std::string app_id = VADREK_APP_ID_TEXT;
