// The application object: Qt application, title, message loop, throttled message pumping,
// the exception box and the program's own folder.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/pump.h"

class QApplication;
class QWidget;

namespace platform {

class Form;
struct Services;

class App final : public MessagePump {
public:
    // Creates the Qt application (or adopts one that already exists), resets LC_NUMERIC to "C",
    // sets the desktop sans-serif font at 11 pixels and installs the Qt services
    // (message box, Yes/No, file dialogs, text editor, program start, exception box).
    // While an App exists, another one changes neither the services nor instance().
    App(int& argc, char** argv);
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The one App; only valid while it exists.
    static App& instance();
    static bool exists();

    void set_title(const std::string& title);
    const std::string& title() const { return title_; }

    // Shows the main form and runs the message loop until it closes; returns Qt's exit code.
    int run(Form& main_form);

    // Cheap enough for millions of calls: mostly a counter test, sometimes a coarse clock reading.
    // Qt's event processing runs at most once every pump_interval_ms() milliseconds (to the
    // clock's tick of a few milliseconds).
    void process_messages() override;
    void set_pump_interval_ms(int ms) { interval_ms_ = ms; }
    int pump_interval_ms() const { return interval_ms_; }
    std::uint64_t pump_calls() const { return calls_; }
    std::uint64_t event_passes() const { return passes_; }

    // Runs the events that wait now (deferred chart redraws, the drawing of shown windows), as a
    // pass of process_messages() does, whatever the time since the last one.
    void process_pending();

    // The exception box (through services().show_error, so tests record it).
    static void show_exception(const std::exception& e);
    static void show_exception(const std::string& text);

    // The folder of the running program's file, with a final "/".
    static std::string exe_folder();
    // Command-line arguments after the program name.
    std::vector<std::string> arguments() const { return args_; }

private:
    void pump_slow();

    std::unique_ptr<QApplication> owned_app_;
    std::unique_ptr<Services> saved_services_;
    std::string title_;
    std::vector<std::string> args_;
    int interval_ms_ = 4;
    std::uint64_t calls_ = 0;
    std::uint64_t passes_ = 0;
    std::uint32_t countdown_ = 1;
    std::uint32_t stride_ = 1;
    std::int64_t last_check_ns_ = 0;
    std::int64_t last_pass_ns_ = 0;
};

// Installs the Qt implementations of platform::services() (App's constructor does this).
void install_qt_services();

// The Qt box behind platform::show_notice(): shown and not waited for, owned by the main window
// (main_form()); only its own OK closes it.
void show_modeless_message(const std::string& text);

// Runs f; a C++ exception ends it and shows the exception box with its text (anything not
// derived from std::exception shows an empty text). ProgramExit is remembered instead and
// handed back by take_pending_exit(), so that no exception ever crosses Qt's event loop.
// Every handler that the layer dispatches goes through this. True when f ended normally.
bool guarded(const std::function<void()>& f);

// The exit code of a ProgramExit caught by guarded() since the last call, or -1.
int take_pending_exit();

// As guarded(), for the layer's own work that Qt calls back later (a chart's deferred redraw).
// An exception that ends f while a pass of App::process_messages() (or process_pending()) runs
// is thrown again by that call once Qt's event processing has returned: the code that pumped
// fails with it as with one of its own, and a command never goes on over data that did not
// reach its chart. At other times it shows the exception box as guarded() does.
bool guarded_deferred(const std::function<void()>& f);

// Qt spreads some drawing over its global thread pool and waits for it there; a pool thread
// that cannot start (no memory left for its stack) leaves that drawing waiting forever. After
// this the pool keeps one thread, started here, for the program's life, so drawing never waits
// for a thread to start; and threads allocate from the program's heap instead of reserving
// one of their own. Throws std::bad_alloc when there is no memory for that thread.
void keep_one_drawing_thread();

// Drawing when memory is short: keep_one_drawing_thread(), and before each widget of a window
// is drawn, whether the memory for it is there and its window has a surface. A drawing that
// memory does not allow is left out rather than done through null blocks; it is said as
// guarded_deferred() says a failure ("Not enough memory (std::bad_alloc)"), once until a
// drawing succeeds again, and tried again a little later. Boxes and dialogs are left alone.
void guard_drawing_memory();

// A drawing of the layer's own that memory did not allow (a chart whose buffers could not be
// made): said as above, and `redo` runs before the widget is drawn again a little later.
void drawing_skipped(QWidget* widget, std::function<void()> redo);

// Builds a form, then runs its creation handler (on_create), as the framework does after
// a constructor. Errors of the creation handler show the exception box; the form stays.
template <class F, class... A>
std::unique_ptr<F> create_form(A&&... args)
{
    auto form = std::make_unique<F>(std::forward<A>(args)...);
    form->after_construction();
    return form;
}

} // namespace platform
