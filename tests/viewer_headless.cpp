// The viewer program with the services of the window tests: boxes go to standard error,
// questions are answered No, dialogs are cancelled. The program ends as soon as its message loop
// runs, so a test that starts it as a process sees how its start ended: the exit code of the
// program's entry, and its boxes. Its peak address space goes to standard error at the end.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include "platform/app.h"
#include "platform/testing.h"
#include "viewer/plotwin2.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Under a file-size limit the set-up of this wrapper writes nothing that can kill it (Qt may
    // write caches); the program's entry is then to ignore the signal itself.
    std::signal(SIGXFSZ, SIG_IGN);
    platform::App app(argc, argv);
    platform::testing::install_headless_services();
    // The loads of the command line pump messages, but only the message loop runs an event loop.
    QTimer loop_started;
    QObject::connect(&loop_started, &QTimer::timeout, [] {
        if (QThread::currentThread()->loopLevel() > 0)
            QCoreApplication::exit(0);
    });
    loop_started.start(5);
    std::signal(SIGXFSZ, SIG_DFL);
    const int code = viewer_main(argc, argv);
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmPeak:", 0) == 0)
            std::fprintf(stderr, "[headless] %s\n", line.c_str());
    return code;
}
