// Message boxes and file dialogs. All of them go through platform::services(), so tests answer
// them with platform::testing::DialogRecorder instead of a modal box.
#pragma once

#include <optional>
#include <string>

#include "platform/services.h"

class QFileDialog;
class QWidget;

namespace platform {

// Message box with OK (services().show_message).
void message_box(const std::string& text);
// Yes/No question without icon (services().ask_yes_no).
Answer yes_no(const std::string& text);

// The shared open dialog of a window: set the filter before each use, then execute().
// Filters are written "Desc|*.ext|Desc2|*.a;*.b"; "*.*" means every file.
class OpenDialog {
public:
    std::string filter;
    std::string title;
    // The chosen file's full path after execute() returned true; the dialog starts on it.
    std::string file_name;
    bool execute();
};

class SaveDialog {
public:
    std::string filter;
    std::string title;
    // ".bmp"-like: appended to a chosen name that has no extension.
    std::string default_ext;
    std::string file_name;
    // The Qt dialog asks before overwriting an existing file.
    bool execute();
};

// One-off forms of the dialogs: the chosen path, or nothing when cancelled.
std::optional<std::string> open_file_dialog(const std::string& filter, const std::string& initial = "");
std::optional<std::string> save_file_dialog(const std::string& filter, const std::string& default_ext,
                                            const std::string& initial = "");

// The folder dialog: the chosen folder (without a final "/"), or nothing when cancelled.
std::optional<std::string> select_folder(const std::string& caption, const std::string& root = "/");

// The Qt dialog that a file or folder request shows (the caller owns it). Each filter shows
// its description as written, without the patterns added again.
QFileDialog* new_qt_file_dialog(const FileRequest& request, QWidget* parent = nullptr);

// Applies a default extension (".bmp") to a name that has none.
std::string apply_default_ext(const std::string& name, const std::string& default_ext);
// "Desc|*.a;*.b|All|*.*" -> "Desc (*.a *.b);;All (*)" (for Qt's dialogs).
std::string qt_filter(const std::string& filter);

} // namespace platform
