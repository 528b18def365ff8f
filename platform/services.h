// Platform services that computation code calls without knowing Qt.
// The window layer (platform::App) installs the real implementations; tests install recorders
// (see platform/testing.h: DialogRecorder).
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

enum class Answer { Yes, No };

// What a file or folder dialog was asked for; handed to the choose_file service.
struct FileRequest {
    enum class Kind { Open, Save, Folder };
    Kind kind = Kind::Open;
    std::string title;       // caption of the dialog (folder dialogs) or empty
    std::string filter;      // "Desc|*.ext|Desc2|*.a;*.b" as the windows give it
    std::string default_ext; // save dialog: ".bmp"-like, appended when the name has none
    std::string initial;     // file or folder the dialog starts on
};

// Thrown by replacements of end_program (tests) so that the caller's handler stops;
// the layer's handler guard lets it through to the test instead of showing a box.
class ProgramExit : public std::exception {
public:
    explicit ProgramExit(int code);
    int code() const noexcept { return code_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    int code_;
    std::string text_;
};

struct Services {
    // Modal message box with an OK button.
    std::function<void(const std::string& text)> show_message;
    // Yes/No question box.
    std::function<Answer(const std::string& text)> ask_yes_no;
    // Opens a file in the desktop's text editor, not waiting for it. `failed` runs when no editor
    // could open it: at once, or later from the event loop.
    std::function<void(const std::string& path, const std::function<void()>& failed)> open_in_text_editor;
    // Ends the program with the given exit code (tests replace it with a throw of ProgramExit).
    std::function<void(int code)> end_program;
    // The exception box: an error that ended a handler. Empty: show_message is used.
    std::function<void(const std::string& text)> show_error;
    // File and folder dialogs: the chosen path, or nothing when cancelled.
    std::function<std::optional<std::string>(const FileRequest& request)> choose_file;
    // Starts a program detached with an argument list; false when it could not start.
    std::function<bool(const std::string& program, const std::vector<std::string>& args)> start_program;
    // A message box with an OK button that does not hold the caller: it is shown and stays up
    // while the program goes on (a run keeps running behind it).
    std::function<void(const std::string& text)> show_notice;
};

// The installed services. Defaults: messages, notices and errors to stderr, questions answered No,
// dialogs cancelled, no text editor, no program started, std::exit.
Services& services();

void show_message(const std::string& text);
void show_notice(const std::string& text);
void show_error(const std::string& text);
Answer ask_yes_no(const std::string& text);
void open_in_text_editor(const std::string& path, const std::function<void()>& failed = {});
std::optional<std::string> choose_file(const FileRequest& request);
bool start_program(const std::string& program, const std::vector<std::string>& args);
[[noreturn]] void end_program(int code);

} // namespace platform
