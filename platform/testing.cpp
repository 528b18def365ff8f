/*
 * Test doubles for the platform services and user-like actions on controls. DialogRecorder copies
 * the installed services, puts in recorders that fill its public queues, and restores the copy
 * when it is destroyed; install_headless_services puts in stderr printers for good. Each action
 * first checks what a user could not do, such as a disabled control or an index out of range, and
 * then drives the control. After that it calls rethrow_exit, so that a ProgramExit which a handler
 * recorded as pending reaches the test as an exception.
 */
#include "platform/testing.h"

#include <chrono>
#include <cstdio>

#include <QCoreApplication>
#include <QAbstractButton>
#include <QEventLoop>
#include <QPixmap>
#include <QWidget>

#include "platform/app.h"
#include "platform/controls.h"

namespace platform::detail {
void set_user_focus(const Control* c);
}

namespace platform::testing {

namespace {

// Hands a ProgramExit that a handler raised back to the test.
void rethrow_exit()
{
    // A negative code means no exit is pending, so nothing is thrown.
    int code = take_pending_exit();
    if (code >= 0)
        throw ProgramExit(code);
}

} // namespace

// saved_ copies the services before any member is replaced, which is what the destructor puts
// back.
DialogRecorder::DialogRecorder() : saved_(services())
{
    Services& s = services();
    s.show_message = [this](const std::string& t) { boxes.push_back({BoxKind::Message, t}); };
    s.show_error = [this](const std::string& t) { boxes.push_back({BoxKind::Error, t}); };
    s.show_notice = [this](const std::string& t) { boxes.push_back({BoxKind::Notice, t}); };
    s.ask_yes_no = [this](const std::string& t) {
        boxes.push_back({BoxKind::Question, t});
        // Every question is recorded, even one answered from default_answer once the queue has run
        // out.
        if (answers.empty())
            return default_answer;
        Answer a = answers.front();
        answers.pop_front();
        return a;
    };
    s.choose_file = [this](const FileRequest& r) -> std::optional<std::string> {
        file_requests.push_back(r);
        // An empty queue and a queued nullopt both act as a cancelled dialog.
        if (files.empty())
            return std::nullopt;
        auto f = files.front();
        files.pop_front();
        return f;
    };
    s.start_program = [this](const std::string& p, const std::vector<std::string>& a) {
        launches.push_back({p, a});
        return launch_result;
    };
    s.open_in_text_editor = [this](const std::string& p, const std::function<void()>& failed) {
        editor_opens.push_back(p);
        // With editor_result false, `failed` runs at once, inside the call, rather than later from
        // the event loop.
        if (!editor_result && failed)
            failed();
    };
    s.end_program = [this](int code) {
        exits.push_back(code);
        // The code is recorded before the throw, so `exits` holds it even when the test catches
        // the ProgramExit.
        throw ProgramExit(code);
    };
}

DialogRecorder::~DialogRecorder() { services() = saved_; }

std::vector<std::string> DialogRecorder::texts() const
{
    std::vector<std::string> out;
    for (const auto& b : boxes)
        out.push_back(b.text);
    return out;
}

std::vector<std::string> DialogRecorder::texts(BoxKind kind) const
{
    std::vector<std::string> out;
    for (const auto& b : boxes)
        if (b.kind == kind)
            out.push_back(b.text);
    return out;
}

// An empty string is returned when no box has been recorded yet.
std::string DialogRecorder::last_text() const { return boxes.empty() ? std::string() : boxes.back().text; }

int DialogRecorder::count(BoxKind kind) const
{
    int n = 0;
    for (const auto& b : boxes)
        n += b.kind == kind;
    return n;
}

// default_answer, launch_result and editor_result keep their values; only the recordings and
// queues are emptied.
void DialogRecorder::clear()
{
    boxes.clear();
    answers.clear();
    files.clear();
    file_requests.clear();
    launches.clear();
    editor_opens.clear();
    exits.clear();
}

void install_headless_services()
{
    Services& s = services();
    s.show_message = [](const std::string& t) { std::fprintf(stderr, "[message box] %s\n", t.c_str()); };
    s.show_error = [](const std::string& t) { std::fprintf(stderr, "[exception box] %s\n", t.c_str()); };
    s.show_notice = [](const std::string& t) { std::fprintf(stderr, "[notice box] %s\n", t.c_str()); };
    s.ask_yes_no = [](const std::string& t) {
        std::fprintf(stderr, "[question, answered No] %s\n", t.c_str());
        return Answer::No;
    };
    s.choose_file = [](const FileRequest&) { return std::optional<std::string>{}; };
    s.start_program = [](const std::string&, const std::vector<std::string>&) { return false; };
    s.open_in_text_editor = [](const std::string&, const std::function<void()>&) {};
    // A throw instead of exiting keeps the test process alive and lets the test expect the code.
    s.end_program = [](int code) { throw ProgramExit(code); };
}

void type(Edit& edit, std::string_view text)
{
    detail::set_user_focus(&edit);
    // rethrow_exit runs after each character, so an exit raised by a handler stops the typing at
    // that character.
    for (char c : text) {
        edit.type_char(c);
        rethrow_exit();
    }
}

void paste(Edit& edit, const std::string& text)
{
    detail::set_user_focus(&edit);
    if (!edit.enabled() || edit.read_only())
        return;
    edit.set_text(text);
    rethrow_exit();
}

void press_up(UpDown& updown)
{
    if (!updown.enabled())
        return;
    // The step runs inside guarded, as a user's press would, and a pending exit is then thrown
    // from here.
    guarded([&] { updown.step(true); });
    rethrow_exit();
}

void press_down(UpDown& updown)
{
    if (!updown.enabled())
        return;
    guarded([&] { updown.step(false); });
    rethrow_exit();
}

namespace {
// A disabled control gets no focus and no click. The widget must be a QAbstractButton, since
// click() goes through that cast.
template <class B>
bool click_widget(B& b)
{
    if (!b.enabled())
        return false;
    detail::set_user_focus(&b);
    b.widget()->setFocus();
    static_cast<QAbstractButton*>(b.widget())->click();
    rethrow_exit();
    return true;
}
} // namespace

bool click(Button& button) { return click_widget(button); }
bool click(CheckBox& box) { return click_widget(box); }
bool click(RadioButton& radio) { return click_widget(radio); }

bool click(MenuItem& item)
{
    bool ran = item.click_as_user();
    rethrow_exit();
    return ran;
}

bool choose(ComboBox& combo, int index)
{
    // For example, with 3 items only indices 0 to 2 are accepted; -1 or 3 returns false and no
    // handler runs.
    if (!combo.enabled() || index < 0 || index >= combo.item_count())
        return false;
    combo.choose_as_user(index);
    rethrow_exit();
    return true;
}

bool choose(ComboBox& combo, const std::string& item_text)
{
    // The first item whose text matches is chosen, so for duplicate texts the lower index wins.
    for (int i = 0; i < combo.item_count(); ++i)
        if (combo.item(i) == item_text)
            return choose(combo, i);
    return false;
}

void drag(TrackBar& bar, int position)
{
    if (!bar.enabled())
        return;
    bar.move_as_user(position);
    rethrow_exit();
}

bool change_page(PageControl& pages, int index)
{
    bool changed = pages.change_as_user(index);
    rethrow_exit();
    return changed;
}

void drop_files(Form& form, const std::vector<std::string>& paths)
{
    if (!form.accepts_files())
        return;
    form.handle_drop(paths);
    rethrow_exit();
}

bool close(Form& form)
{
    bool closed = form.close();
    rethrow_exit();
    return closed;
}

void resize(Form& form, int width, int height)
{
    // The wait can end on three conditions: the window is hidden, the container has reached the
    // client size, or 2 seconds have passed. The do-while makes sure pending events are handled at
    // least once, even for a hidden form.
    form.set_outer_size(width, height);
    // On an X server a shown window may get its size only when the server (or its window
    // manager) has made it: wait, a moment at most, until the client area has it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (form.widget()->isVisible() &&
             (form.container()->width() != form.client_width() ||
              form.container()->height() != form.client_height()) &&
             std::chrono::steady_clock::now() < end);
    rethrow_exit();
}

bool save_window_image(Form& form, const std::string& path)
{
    // Pending events such as deferred redraws are handled first, so the grab shows the form's
    // current state.
    QCoreApplication::processEvents();
    return form.widget()->grab().save(QString::fromStdString(path));
}

// With ms = 0 the loop still handles events once, for up to 5 ms, before it checks the time.
void process_events(int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (std::chrono::steady_clock::now() < end);
    rethrow_exit();
}

} // namespace platform::testing
