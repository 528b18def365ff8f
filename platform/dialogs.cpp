/*
 * Runs file and folder choices through choose_file and shows messages through the services calls.
 * The Open and Save dialogs and select_folder fill a FileRequest from their fields and read a
 * missing or empty answer as a cancel. The one-off functions set up a dialog object, run execute()
 * and return its file_name. new_qt_file_dialog turns a FileRequest into a QFileDialog, using
 * qt_filter to rewrite the "Desc|patterns" filter into Qt's ";;"-separated form.
 */
#include "platform/dialogs.h"

#include <QFileDialog>
#include <QFileInfo>

#include "platform/convert.h"

namespace platform {

// Both forward their text unchanged and return what the call returns.
void message_box(const std::string& text) { show_message(text); }
Answer yes_no(const std::string& text) { return ask_yes_no(text); }

bool OpenDialog::execute()
{
    FileRequest r;
    r.kind = FileRequest::Kind::Open;
    r.title = title;
    r.filter = filter;
    r.initial = file_name;
    auto chosen = choose_file(r);
    // On cancel file_name keeps its old value, so the next execute() starts on the previous
    // choice.
    if (!chosen || chosen->empty())
        return false;
    file_name = *chosen;
    return true;
}

bool SaveDialog::execute()
{
    FileRequest r;
    r.kind = FileRequest::Kind::Save;
    r.title = title;
    r.filter = filter;
    r.default_ext = default_ext;
    r.initial = file_name;
    auto chosen = choose_file(r);
    if (!chosen || chosen->empty())
        return false;
    // The default extension is added after the choice, so a name typed without one, such as "pic",
    // comes back as "pic.bmp" for ".bmp".
    file_name = apply_default_ext(*chosen, default_ext);
    return true;
}

std::optional<std::string> open_file_dialog(const std::string& filter, const std::string& initial)
{
    // The title is left empty in the one-off forms.
    OpenDialog d;
    d.filter = filter;
    d.file_name = initial;
    if (!d.execute())
        return std::nullopt;
    return d.file_name;
}

std::optional<std::string> save_file_dialog(const std::string& filter, const std::string& default_ext,
                                            const std::string& initial)
{
    SaveDialog d;
    d.filter = filter;
    d.default_ext = default_ext;
    d.file_name = initial;
    if (!d.execute())
        return std::nullopt;
    return d.file_name;
}

std::optional<std::string> select_folder(const std::string& caption, const std::string& root)
{
    FileRequest r;
    r.kind = FileRequest::Kind::Folder;
    r.title = caption;
    r.initial = root;
    auto chosen = choose_file(r);
    if (!chosen || chosen->empty())
        return std::nullopt;
    std::string folder = *chosen;
    // Final slashes are trimmed, but a lone "/" is kept so the root stays a folder path.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string apply_default_ext(const std::string& name, const std::string& default_ext)
{
    // Any existing extension, even one other than the default, leaves the name as it is: "a.txt"
    // with ".bmp" stays "a.txt".
    if (default_ext.empty() || !lower_extension(name).empty())
        return name;
    std::string ext = default_ext;
    // A default written without its dot, such as "bmp", gets one.
    if (ext.front() != '.')
        ext.insert(ext.begin(), '.');
    return name + ext;
}

std::string qt_filter(const std::string& filter)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : filter) {
        if (c == '|') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(cur);
    std::string out;
    // Parts go in pairs of description and patterns; an odd last part without patterns is ignored,
    // and an empty filter gives "".
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns;
        std::string p;
        auto flush = [&] {
            if (p.empty())
                return;
            if (p == "*.*")
                p = "*";
            if (!patterns.empty())
                patterns += ' ';
            patterns += p;
            p.clear();
        };
        for (char c : parts[i + 1]) {
            // Patterns are split on ";" or a space and empty ones are skipped, so "*.a; *.b" gives
            // "*.a *.b".
            if (c == ';' || c == ' ')
                flush();
            else
                p += c;
        }
        flush();
        if (!out.empty())
            out += ";;";
        out += parts[i] + " (" + patterns + ")";
    }
    return out;
}

QFileDialog* new_qt_file_dialog(const FileRequest& r, QWidget* parent)
{
    auto* d = new QFileDialog(parent, QString::fromStdString(r.title));
    switch (r.kind) {
    case FileRequest::Kind::Open:
        d->setFileMode(QFileDialog::ExistingFile);
        break;
    case FileRequest::Kind::Save:
        d->setAcceptMode(QFileDialog::AcceptSave);
        d->setFileMode(QFileDialog::AnyFile);
        break;
    case FileRequest::Kind::Folder:
        d->setFileMode(QFileDialog::Directory);
        d->setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    // Qt reads the patterns from the parentheses at the end of each filter and shows the
    // whole text: the descriptions ("Fst file (*.fst)") already name theirs, so the patterns
    // added for Qt are hidden.
    d->setOption(QFileDialog::HideNameFilterDetails);
    // A folder dialog shows only folders, so it gets no name filter.
    if (r.kind != FileRequest::Kind::Folder && !r.filter.empty())
        d->setNameFilter(QString::fromStdString(qt_filter(r.filter)));
    const QString start = QString::fromStdString(r.initial);
    if (!start.isEmpty()) {
        const QFileInfo info(start);
        // A folder as the start is opened directly; a file path opens its folder when that exists
        // and preselects the file's name, except in a folder dialog.
        if (info.isDir()) {
            d->setDirectory(start);
        } else {
            if (info.dir().exists())
                d->setDirectory(info.absolutePath());
            if (r.kind != FileRequest::Kind::Folder)
                d->selectFile(info.fileName());
        }
    }
    return d;
}

} // namespace platform
