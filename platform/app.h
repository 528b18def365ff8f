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
