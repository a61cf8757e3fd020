// Feeds the walk's hits to the toolkit's list and lets the toolkit handle its events.
#include "scan_folder.h"

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>

namespace {

void pump_toolkit_events(void*)
{
    Fl::check();
}

void add_to_browser(void* context, const std::string& line)
{
    static_cast<Fl_Browser*>(context)->add(line.c_str());
}

}  // namespace

std::string scan_folder(const boost::filesystem::path& folder, std::uint32_t min_size,
                        int& hit_count, const std::string& build_mode, Fl_Browser& result_list)
{
    const ScanHooks hooks{pump_toolkit_events, add_to_browser, &result_list};
    return walk_folder_tree(folder, min_size, hit_count, build_mode, hooks);
}
