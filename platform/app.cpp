#include "platform/app.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <clocale>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include <malloc.h>
#include <pthread.h>

#include <QApplication>
#include <QBackingStore>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFont>
#include <QFontDatabase>
#include <QMainWindow>
#include <QMessageBox>
#include <QPaintDevice>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "platform/shell.h"

namespace platform {

namespace {

App* g_app = nullptr;
int g_pending_exit = -1;
int g_event_passes = 0;                // passes of process_messages() under way
std::exception_ptr g_deferred_failure; // of deferred work during such a pass
bool started_drawing_thread = false;
// Counts the runs of the programs' own code (handlers, deferred work, pumps), after which the
// memory left may have changed: the drawing guard asks again then.
std::uint64_t g_code_runs = 0;

// Counts a run of the programs' own code as it begins and as it ends.
struct CodeRun {
    CodeRun() { ++g_code_runs; }
    ~CodeRun() { ++g_code_runs; }
    CodeRun(const CodeRun&) = delete;
    CodeRun& operator=(const CodeRun&) = delete;
};

// A pass of Qt's event processing for a pump: what failed in deferred work meanwhile is thrown
// here, in the code that pumped.
void event_pass()
{
    ++g_code_runs;
    ++g_event_passes;
    struct Leave {
        ~Leave() { --g_event_passes; }
    } leave;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (g_deferred_failure) {
        std::exception_ptr failure = std::exchange(g_deferred_failure, nullptr);
        std::rethrow_exception(failure);
    }
}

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
        event_pass();
    }
}

void App::process_pending()
{
    last_pass_ns_ = coarse_ns();
    ++passes_;
    event_pass();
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
    const CodeRun run;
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

bool guarded_deferred(const std::function<void()>& f)
{
    if (g_event_passes == 0)
        return guarded(f);
    const CodeRun run;
    try {
        if (f)
            f();
        return true;
    } catch (...) {
        // The first failure of a pass counts; the pass ends with it.
        if (!g_deferred_failure)
            g_deferred_failure = std::current_exception();
    }
    return false;
}

namespace {

// The memory a drawing of a window may take beside what it holds already (the painter's own
// buffers, the style's cached frames, glyphs).
constexpr std::size_t drawing_room = std::size_t{4} << 20;

// Says that memory is short for drawing: a pass of the message pump under way fails with it,
// so that the command that pumped fails; else the exception box shows once the event is over.
void report_short_drawing()
{
    if (g_event_passes > 0) {
        if (!g_deferred_failure)
            g_deferred_failure = std::make_exception_ptr(std::bad_alloc());
        return;
    }
    QTimer::singleShot(0, QCoreApplication::instance(), [] { guarded([] { throw std::bad_alloc(); }); });
}

// Qt draws a widget whose window surface could not be allocated through a painter that is not
// active, and its styles then read through null blocks. Before each widget is drawn the guard
// asks whether the memory for it is there (once until the programs' own code runs again) and
// whether its window has a surface; when not, the drawing is left out, said once, and all of
// it is tried again a little later.
class DrawingGuard final : public QObject {
public:
    DrawingGuard()
    {
        retry_.setSingleShot(true);
        retry_.setInterval(250);
        QObject::connect(&retry_, &QTimer::timeout, this, [this] { again(); });
    }

    void skipped(QWidget* widget, std::function<void()> redo)
    {
        pending_.push_back({QPointer<QWidget>(widget), std::move(redo)});
        if (!short_) {
            short_ = true;
            report_short_drawing();
        }
        if (!retry_.isActive())
            retry_.start();
    }

    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !target->isWidgetType())
            return false;
        QWidget* window = static_cast<QWidget*>(target)->window();
        // Boxes and dialogs are small: they are drawn even when a window cannot be, to say so.
        if (qobject_cast<QDialog*>(window))
            return false;
        if (checked_at_ != g_code_runs) {
            checked_at_ = g_code_runs;
            room_ = memory_available(drawing_room);
        }
        if (room_ && has_surface(window)) {
            short_ = false;
            return false;
        }
        skipped(window, {});
        return true;
    }

private:
    struct Pending {
        QPointer<QWidget> widget;
        std::function<void()> redo;
    };

    static bool has_surface(QWidget* window)
    {
        QBackingStore* store = window->backingStore();
        const QPaintDevice* device = store ? store->paintDevice() : nullptr;
        return !device || (device->width() > 0 && device->height() > 0);
    }

    void again()
    {
        ++g_code_runs;
        std::vector<Pending> pending = std::move(pending_);
        pending_.clear();
        for (Pending& p : pending) {
            if (!p.widget)
                continue;
            if (p.redo)
                p.redo();
            p.widget->update();
        }
    }

    QTimer retry_;
    std::vector<Pending> pending_;
    std::uint64_t checked_at_ = ~std::uint64_t{0};
    bool room_ = true;
    bool short_ = false; // a drawing was left out, and none was done since
};

DrawingGuard& drawing_guard()
{
    static DrawingGuard* guard = new DrawingGuard; // lives as long as the program
    return *guard;
}

} // namespace

void drawing_skipped(QWidget* widget, std::function<void()> redo) { drawing_guard().skipped(widget, std::move(redo)); }

void guard_drawing_memory()
{
    keep_one_drawing_thread();
    static bool installed = false;
    if (!installed) {
        QCoreApplication::instance()->installEventFilter(&drawing_guard());
        installed = true;
    }
}

void keep_one_drawing_thread()
{
#ifdef __GLIBC__
    // Each thread of the C library's allocator would otherwise reserve an address space of
    // 64 MiB for a heap of its own, which then is not there for the data.
    mallopt(M_ARENA_MAX, 1);
#endif
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(1);
    if (started_drawing_thread)
        return;
    // Whether the thread's stack can be had: a thread that fails to start would hold the pool.
    std::size_t stack = 0;
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) == 0) {
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    }
    require_memory(std::max<std::size_t>(stack, std::size_t{8} << 20), std::size_t{1} << 20);
    auto started = std::make_shared<QSemaphore>();
    pool->start([started] { started->release(); });
    if (!started->tryAcquire(1, 30'000))
        throw std::bad_alloc();
    started_drawing_thread = true;
}

} // namespace platform
