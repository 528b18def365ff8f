#include "platform/app.h"

#include <chrono>
#include <ctime>
#include <clocale>
#include <cstdio>
#include <new>
#include <stdexcept>

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFont>
#include <QFontDatabase>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/services.h"
#include "platform/shell.h"

namespace platform {

namespace {

App* g_app = nullptr;
int g_pending_exit = -1;

// The coarse monotonic clock costs a few nanoseconds (no hardware read); its tick of a few
// milliseconds is fine enough for pumping.
std::int64_t coarse_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The application's title (set_title), else the program's name.
QString box_caption() { return QCoreApplication::applicationName(); }

QWidget* active_parent() { return QApplication::activeWindow(); }

void qt_message(const std::string& text)
{
    QMessageBox box(QMessageBox::NoIcon, box_caption(), QString::fromStdString(text), QMessageBox::Ok,
                    active_parent());
    box.exec();
}

void qt_error(const std::string& text)
{
    QMessageBox box(QMessageBox::Critical, box_caption(), QString::fromStdString(text), QMessageBox::Ok,
                    active_parent());
    box.exec();
}

} // namespace

void show_modeless_message(const std::string& text)
{
    // Owned by the main window, never by the window active now: a question, another message or
    // a file dialog that is up when the notice comes must not take it along when it closes.
    // Deleted when its OK closes it, or with the main window.
    Form* main = main_form();
    auto* box = new QMessageBox(QMessageBox::NoIcon, box_caption(), QString::fromStdString(text), QMessageBox::Ok,
                                main ? main->window() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A box left open must not keep the program alive once its windows are closed.
    box->setAttribute(Qt::WA_QuitOnClose, false);
    box->setWindowModality(Qt::NonModal);
    QWidget* modal = QApplication::activeModalWidget();
    box->show();
    // A box that waits for its answer stays in front, its buttons uncovered.
    if (modal) {
        modal->raise();
        modal->activateWindow();
    }
}

namespace {

Answer qt_yes_no(const std::string& text)
{
    QMessageBox box(QMessageBox::NoIcon, box_caption(), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, active_parent());
    return box.exec() == QMessageBox::No ? Answer::No : Answer::Yes;
}

std::optional<std::string> qt_choose_file(const FileRequest& r)
{
    std::unique_ptr<QFileDialog> dialog(new_qt_file_dialog(r, active_parent()));
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    QString result = dialog->selectedFiles().front();
    if (result.isEmpty())
        return std::nullopt;
    return result.toStdString();
}

} // namespace

void install_qt_services()
{
    Services& s = services();
    s.show_message = qt_message;
    s.show_error = qt_error;
    s.ask_yes_no = qt_yes_no;
    s.choose_file = qt_choose_file;
    s.open_in_text_editor = [](const std::string& path, const std::function<void()>& failed) {
        open_with_desktop(path, failed);
    };
    s.start_program = start_detached;
    s.show_notice = show_modeless_message;
    s.end_program = [](int code) {
        std::fflush(nullptr);
        std::exit(code);
    };
}

App::App(int& argc, char** argv)
{
    if (!QApplication::instance())
        owned_app_ = std::make_unique<QApplication>(argc, argv);
    // Qt sets the C locale from the environment; numbers are always read and written with ".".
    std::setlocale(LC_NUMERIC, "C");
    for (int i = 1; i < argc; ++i)
        args_.emplace_back(argv[i]);

    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setFamily("Sans Serif");
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    QApplication::setFont(font);

    last_check_ns_ = last_pass_ns_ = coarse_ns();
    // A second App (a test's own, beside the test main's) leaves the services and the instance
    // as the first one set them.
    if (g_app)
        return;
    saved_services_ = std::make_unique<Services>(services());
    install_qt_services();
    g_app = this;
}

App::~App()
{
    // Boxes shown after the application is gone must not touch Qt.
    if (saved_services_)
        services() = *saved_services_;
    if (g_app == this)
        g_app = nullptr;
}

App& App::instance() { return *g_app; }
bool App::exists() { return g_app != nullptr; }

void App::set_title(const std::string& title)
{
    title_ = title;
    QCoreApplication::setApplicationName(QString::fromStdString(title));
}

int App::run(Form& main_form)
{
    main_form.show_window();
    return QApplication::exec();
}

void App::process_messages()
{
    ++calls_;
    if (--countdown_ != 0)
        return;
    pump_slow();
}

void App::pump_slow()
{
    // The clock is read every `stride_` calls: the stride doubles (up to 32) while the clock has
    // not moved between readings, and drops to 1 as soon as the calls are slow, so a slow loop
    // still pumps every few milliseconds.
    std::int64_t t = coarse_ns();
    if (t == last_check_ns_) {
        if (stride_ < 32)
            stride_ *= 2;
    } else if (t - last_check_ns_ >= std::int64_t(interval_ms_) * 1'000'000) {
        stride_ = 1;
    } else if (stride_ > 1) {
        stride_ /= 2;
    }
    last_check_ns_ = t;
    countdown_ = stride_;
    if (t - last_pass_ns_ >= std::int64_t(interval_ms_) * 1'000'000) {
        last_pass_ns_ = t;
        ++passes_;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void App::show_exception(const std::exception& e) { show_exception(std::string(e.what())); }

void App::show_exception(const std::string& text) { platform::show_error(text); }

std::string App::exe_folder()
{
    QString dir = QCoreApplication::applicationDirPath();
    std::string s = dir.toStdString();
    if (s.empty() || s.back() != '/')
        s += '/';
    return s;
}

bool guarded(const std::function<void()>& f)
{
    if (!f)
        return true;
    try {
        f();
        return true;
    } catch (const ProgramExit& e) {
        g_pending_exit = e.code();
    } catch (const std::exception& e) {
        // a failed allocation, or a container asked for more than it can ever hold
        const bool memory = dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::length_error*>(&e);
        App::show_exception(memory ? std::string("Not enough memory (") + e.what() + ")" : std::string(e.what()));
    } catch (...) {
        App::show_exception(std::string());
    }
    return false;
}

int take_pending_exit()
{
    int c = g_pending_exit;
    g_pending_exit = -1;
    return c;
}

} // namespace platform
