#include "platform/shell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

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

void open_with_desktop(const std::string& path)
{
    if (path.empty())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

} // namespace platform
