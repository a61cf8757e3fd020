// SPDX-License-Identifier: MIT
// One modal run of the toolkit's file chooser.
#include "file_chooser.h"

#include "languages.h"

#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The chooser's file-name field. The chooser keeps it private, so it is found in the
// chooser's window, where it is the only field of its kind.
Fl_File_Input* file_name_field(Fl_Group& group)
{
    for (int index = 0; index < group.children(); ++index) {
        Fl_Widget* child = group.child(index);
        if (auto* field = dynamic_cast<Fl_File_Input*>(child))
            return field;
        if (Fl_Group* inner = child->as_group())
            if (Fl_File_Input* field = file_name_field(*inner))
                return field;
    }
    return nullptr;
}

// The field's own callback, run first by keep_typed_folder.
struct FieldCallback {
    Fl_Callback* callback;
    void* data;
};

// A typed folder that ends in "/" and holds no subfolder lists only "../" in the chooser,
// which completes the empty name after the "/" to that one entry, ".." selected; Enter
// would then step up and choose the parent. Undoing just that completion leaves the folder
// as typed, so Enter chooses it, as it does a folder with subfolders.
void keep_typed_folder(Fl_Widget* widget, void* own_callback)
{
    const FieldCallback& own = *static_cast<FieldCallback*>(own_callback);
    own.callback(widget, own.data);

    auto& field = *static_cast<Fl_File_Input*>(widget);
    const int start = std::min(field.position(), field.mark());
    const int end = std::max(field.position(), field.mark());
    const char* text = field.value();
    const bool completed_to_parent = end == field.size() && end - start == 2 && start > 0 &&
                                     text[start - 1] == '/' &&
                                     std::strncmp(text + start, "..", 2) == 0;
    if (completed_to_parent) {
        const std::string typed(text, static_cast<std::size_t>(start));
        field.value(typed.c_str(), start);
        field.position(start);
    }
}

}  // namespace

std::optional<std::string> run_file_chooser(const char* folder, const char* pattern, int type,
                                            const char* title,
                                            const char* file_name_caption)
{
    bind_chooser_labels(file_name_caption);
    auto* chooser = new Fl_File_Chooser(folder, pattern, type, title);
    chooser->ok_label(interface_strings.label_ok);
    chooser->preview(0);

    // Lives as long as the chooser, whose field calls back with it.
    FieldCallback own_callback{};
    if (Fl_File_Input* field = file_name_field(*chooser->newButton->window())) {
        own_callback = {field->callback(), field->user_data()};
        field->callback(keep_typed_folder, &own_callback);
    }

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
