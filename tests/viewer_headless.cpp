// The viewer program with the services of the window tests: boxes go to standard error,
// questions are answered No, dialogs are cancelled. The program ends as soon as its message loop
// runs, so a test that starts it as a process sees how its start ended: the exit code of the
// program's entry, and its boxes. Its address space once the message loop runs, and its peak at
// the end, go to standard error.
//
// TOBIR_HEADLESS_THEN names one more command, run once the message loop runs, before the end:
// "drop:PATH" drops the file on the window, "open:PATH" opens it through "Open data file", and
// "reload:PATH" copies the file over the one shown and presses "Reload (F5)". The view before and
// after it goes to standard error ("[headless] before: ..." and "[headless] after: ...").
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include "platform/app.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "platform/testing.h"
#include "viewer/plotwin2.h"
#include "viewer/view_state.h"

namespace {

void print_view(const char* when)
{
    if (!Form3)
        return;
    std::fprintf(stderr, "[headless] %s: rows %d, points %d, bars %d, mean \"%s\"\n", when, view_state.nb_rows,
                 Form3->Serie.count(), Form3->model.count(), Form3->m.text().c_str());
}

void print_status(const char* prefix, const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            std::fprintf(stderr, "[headless] %s%s\n", prefix, line.c_str());
}

void run_then(const std::string& then)
{
    namespace testing = platform::testing;
    const std::size_t colon = then.find(':');
    const std::string what = then.substr(0, colon);
    const std::string path = colon == std::string::npos ? std::string() : then.substr(colon + 1);
    print_view("before");
    try {
        if (what == "drop") {
            testing::drop_files(*Form3, {path});
        } else if (what == "open") {
            platform::services().choose_file = [path](const platform::FileRequest&) {
                return std::optional<std::string>(path);
            };
            testing::click(Form3->Open);
        } else if (what == "reload") {
            std::filesystem::copy_file(path, Form3->data_path, std::filesystem::copy_options::overwrite_existing);
            testing::click(Form3->Refresh1);
        }
    } catch (const platform::ProgramExit&) {
    }
    print_view("after");
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Under a file-size limit the set-up of this wrapper writes nothing that can kill it (Qt may
    // write caches); the program's entry is then to ignore the signal itself.
    std::signal(SIGXFSZ, SIG_IGN);
    // The program's entry asks for the memory of Qt's start before it starts Qt (short of it, Qt
    // ends the program without a word); this wrapper starts Qt before the entry, so it asks first.
    platform::testing::install_headless_services();
    if (!platform::guarded([] { platform::require_memory(std::size_t{8} << 20, 0); }))
        return 1;
    platform::App app(argc, argv);
    platform::testing::install_headless_services();
    const char* then = std::getenv("TOBIR_HEADLESS_THEN");
    // The loads of the command line pump messages, but only the message loop runs an event loop.
    QTimer loop_started;
    QObject::connect(&loop_started, &QTimer::timeout, [then]() mutable {
        if (QThread::currentThread()->loopLevel() == 0)
            return;
        print_status("running ", "VmSize:");
        if (then && *then) {
            const std::string command = then;
            then = nullptr;
            run_then(command);
        }
        QCoreApplication::exit(0);
    });
    loop_started.start(5);
    std::signal(SIGXFSZ, SIG_DFL);
    const int code = viewer_main(argc, argv);
    print_status("", "VmPeak:");
    return code;
}
