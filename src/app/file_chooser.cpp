// One modal run of the toolkit's file chooser.
#include "file_chooser.h"

#include "languages.h"

#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>

std::optional<std::string> run_file_chooser(const char* folder, const char* pattern, int type,
                                            const char* title,
                                            const char* file_name_caption)
{
    bind_chooser_labels(file_name_caption);
    auto* chooser = new Fl_File_Chooser(folder, pattern, type, title);
    chooser->ok_label(interface_strings.label_ok);
    chooser->preview(0);

    chooser->show();
    while (chooser->shown())
        Fl::wait();
    const char* chosen = chooser->value(1);
    std::optional<std::string> result;
    if (chosen)
        result = chosen;
    delete chooser;
    return result;
}
