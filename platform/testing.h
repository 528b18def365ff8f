// Helpers for window tests: act on controls as the user would, and answer the boxes and
// dialogs. Every action runs the control's handlers as a user action does; a ProgramExit raised
// by end_program() inside a handler is thrown again from the helper, so tests can expect it.
//
//   platform::testing::DialogRecorder boxes;      // records every box, answers from queues
//   boxes.answers.push_back(platform::Answer::Yes);
//   boxes.files.push_back("/tmp/data.fst");
//   type(form->nr_out, "100");  click(form->start);
//   EXPECT_EQ(boxes.last_text(), "Could not open file");
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"

namespace platform {
class Edit;
class UpDown;
class Button;
class CheckBox;
class RadioButton;
class ComboBox;
class TrackBar;
class PageControl;
class Form;
class MenuItem;
} // namespace platform

namespace platform::testing {

enum class BoxKind { Message, Question, Error, Notice };

struct Box {
    BoxKind kind;
    std::string text;
};

struct Launch {
    std::string program;
    std::vector<std::string> args;
};

// While it lives, it replaces every service of platform::services(): boxes are recorded and
// answered, dialogs take their answers from `files`, launches and editor opens are recorded,
// end_program throws ProgramExit. The previous services come back when it is destroyed.
class DialogRecorder {
public:
    DialogRecorder();
    ~DialogRecorder();
    DialogRecorder(const DialogRecorder&) = delete;
    DialogRecorder& operator=(const DialogRecorder&) = delete;

    std::vector<Box> boxes;                 // every message, notice, question and exception box, in order
    std::deque<Answer> answers;             // Yes/No answers, taken in order
    Answer default_answer = Answer::No;     // when `answers` is empty
    std::deque<std::optional<std::string>> files; // dialog results in order; empty or nullopt: cancel
    std::vector<FileRequest> file_requests; // every file/folder dialog asked for
    std::vector<Launch> launches;           // start_program calls
    bool launch_result = true;              // what start_program returns
    std::vector<std::string> editor_opens;  // open_in_text_editor calls
    bool editor_result = true;              // false: no editor opens the file (its failure runs)
    std::vector<int> exits;                 // end_program codes (each also throws ProgramExit)

    std::vector<std::string> texts() const;             // texts of every box
    std::vector<std::string> texts(BoxKind kind) const; // texts of one kind
    std::string last_text() const;                      // "" when none
    int count(BoxKind kind) const;
    void clear();

private:
    Services saved_;
};

// Installed by the GUI test main: boxes go to stderr, questions are answered No, dialogs are
// cancelled, nothing is started; end_program throws ProgramExit. Never a modal box.
void install_headless_services();

// Types each character through the edit's key filter, then into the text at the end
// ('\b' is backspace). Nothing happens on a disabled or read-only edit.
void type(Edit& edit, std::string_view text);
// Replaces the whole text as a user's paste would (not filtered; on_change runs if it differs).
void paste(Edit& edit, const std::string& text);
// An arrow press on the up-down.
void press_up(UpDown& updown);
void press_down(UpDown& updown);

// Clicks as the user; false (and nothing runs) when the control is disabled.
bool click(Button& button);
bool click(CheckBox& box);
bool click(RadioButton& radio);
bool click(MenuItem& item);
// Chooses item `index` of the list as the user; false when disabled or out of range.
bool choose(ComboBox& combo, int index);
// Chooses the item with this text; false when there is none.
bool choose(ComboBox& combo, const std::string& item_text);
// Moves the track bar as the user (it has the focus while its handler runs).
void drag(TrackBar& bar, int position);
// A click on a tab: true when the page changed (false when refused or the same page).
bool change_page(PageControl& pages, int index);
// Drops files on the form (as with drag and drop from a file manager).
void drop_files(Form& form, const std::vector<std::string>& paths);
// Closes the form as the user: true when it closed.
bool close(Form& form);
// Gives the form this outer size; its resize handler runs (on an X server, once the window has it).
void resize(Form& form, int width, int height);

// Saves a picture of the form as it would be drawn on screen (PNG or BMP by the extension);
// false when it cannot be written. Works offscreen.
bool save_window_image(Form& form, const std::string& path);

// Lets Qt handle pending events (timers, deferred redraws) for about `ms` milliseconds.
void process_events(int ms = 0);

} // namespace platform::testing
