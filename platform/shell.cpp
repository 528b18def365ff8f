#include "platform/shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

#include "platform/app.h"

namespace platform {

std::string find_program_in(const std::string& folder, const std::string& program)
{
    if (folder.empty() || program.empty())
        return "";
    std::string path = folder;
    if (path.back() != '/')
        path += '/';
    path += program;
    QFileInfo info(QString::fromStdString(path));
    if (info.exists() && info.isFile() && info.isExecutable())
        return info.absoluteFilePath().toStdString();
    return "";
}

bool start_detached(const std::string& program, const std::vector<std::string>& args)
{
    if (program.empty())
        return false;
    std::string path = find_program_in(QCoreApplication::applicationDirPath().toStdString(), program);
    if (path.empty()) {
        QString found = QStandardPaths::findExecutable(QString::fromStdString(program));
        if (found.isEmpty())
            return false;
        path = found.toStdString();
    }
    QStringList list;
    for (const auto& a : args)
        list << QString::fromStdString(a);
    return QProcess::startDetached(QString::fromStdString(path), list);
}

void open_with_desktop(const std::string& path, const std::function<void()>& failed,
                       std::chrono::milliseconds report_within)
{
    // guarded() runs nothing for an empty `failed`
    const std::string opener = QStandardPaths::findExecutable("xdg-open").toStdString();
    if (path.empty() || opener.empty()) {
        guarded(failed);
        return;
    }
    // Our own child, so that its exit code can be read without waiting for it; unlike a QProcess
    // it is not killed when the program ends first.
    std::string arg0 = opener, arg1 = path;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, opener.c_str(), nullptr, nullptr, argv, environ) != 0) {
        guarded(failed);
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    auto* poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(100);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, pid, failed, started, report_within] {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        const bool in_time = std::chrono::steady_clock::now() - started <= report_within;
        if (done == 0) {
            // past the window it is only reaped, so a slower poll does
            if (!in_time)
                poll->setInterval(1000);
            return;
        }
        poll->stop();
        poll->deleteLater();
        // a child reaped elsewhere (done < 0) tells nothing: no message then
        if (done == pid && in_time && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
            guarded(failed);
    });
    poll->start();
}

} // namespace platform
