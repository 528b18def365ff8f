// Platform services that computation code calls without knowing Qt.
// The window layer installs the real implementations; tests install recorders.
#pragma once

#include <functional>
#include <string>

namespace platform {

enum class Answer { Yes, No };

struct Services {
    // Modal message box with an OK button.
    std::function<void(const std::string& text)> show_message;
    // Yes/No question box.
    std::function<Answer(const std::string& text)> ask_yes_no;
    // Opens a file in the desktop's text editor; failures are quiet.
    std::function<void(const std::string& path)> open_in_text_editor;
    // Ends the program with the given exit code (tests replace it with a throw).
    std::function<void(int code)> end_program;
};

// The installed services. Defaults: messages to stderr, questions answered No,
// no text editor, std::exit.
Services& services();

void show_message(const std::string& text);
Answer ask_yes_no(const std::string& text);
void open_in_text_editor(const std::string& path);
[[noreturn]] void end_program(int code);

} // namespace platform
