/*
 * Wraps Qt widgets as platform controls. Each control builds one widget under its parent's
 * container(). The Control base deletes that widget unless Qt already has, and holds a context
 * object that every signal connection is tied to. Form wraps a main window around a client widget
 * and tracks the client size apart from the menu bar's height. Captions wider than the room the
 * layouts gave them get condensed fonts. Simulated focus, which test helpers set and any real
 * focus change clears, lets focused() work on offscreen windows. Menu items wrap actions and keep
 * sibling lists so that radio groups and teardown can reach each other.
 */
#include "platform/controls.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/condense.h"

#include <algorithm>
#include <cstdint>

#include "platform/app.h"
#include "platform/convert.h"
#include "platform/rtf.h"

namespace platform {

namespace detail {
// The control a test helper last acted on as the user (offscreen windows never get focus).
const Control* g_user_focus = nullptr;

// Makes focused() true for c even where the window never gets real focus. The record is cleared by
// the next real focus change or by c's destructor.
void set_user_focus(const Control* c) { g_user_focus = c; }

// Every Control constructor calls this. It connects at most once per process, and only once an
// application object exists; without one, installed stays false and a later constructor tries
// again.
void watch_real_focus()
{
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    // Tied to qApp, so it lasts as long as the application. A focus move in either direction drops
    // the simulated focus, so a real user's focus always wins.
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget*) { g_user_focus = nullptr; });
}
} // namespace detail

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
// Color has no alpha: the conversions drop it one way and give an opaque colour the other.
QColor qc(Color c) { return QColor(c.r, c.g, c.b); }
Color from_qc(const QColor& c) { return Color::rgb(c.red(), c.green(), c.blue()); }

// Children are built on the parent's container(). Form overrides container() with its client
// widget, so controls on a form sit below its menu bar.
QWidget* host(Control& parent) { return parent.container(); }

// The layouts were drawn with a narrower font than the desktop's: a caption wider than the room
// it was given gets a condensed font (down to 70 %) so that it fits instead of being clipped.
// Room far too small for the text (a placeholder width) is left alone.
void fit_caption(QWidget* w, const QString& text, int available)
{
    QFont f = w->font();
    const int current = f.stretch();
    f.setStretch(QFont::Unstretched);
    // The natural width is measured at 100 % stretch whatever the widget's current stretch is, so
    // a caption set earlier does not skew the test.
    int natural = QFontMetrics(f).horizontalAdvance(text);
    // Condenses only when the text is too wide but still needs at most 10/6 of the room. Natural
    // 150, room 100: 900 <= 1000, so it is condensed. Room 80: 900 > 800, so it is left at full
    // width. condensed_to stops at 70 %, so such text can still be clipped.
    if (available > 0 && natural > available && natural * 6 <= available * 10)
        f = condensed_to(f, text, available);
    // Stretch 0 means any stretch, so only values from 1 to 99 count as an earlier condensing.
    // That font is then replaced, which lets a caption that has become shorter go back to full
    // width.
    bool was_condensed = current > 0 && current < 100;
    if (f.stretch() < 100 || was_condensed)
        w->setFont(f); // otherwise the font stays inherited from the parent
}

// The pixels the check or radio indicator and its label gap take from the control's width, plus 2.
// With an indicator of 13 and a gap of 4 it gives 19, and the caption has width - 19 to fit in.
int indicator_room(const QWidget* w, bool radio)
{
    const QStyle* st = w->style();
    int ind = st->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, w);
    int gap = st->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing,
                              nullptr, w);
    return ind + gap + 2;
}

} // namespace

// ---------------------------------------------------------------- Control

struct Control::Guard {
    // Becomes null if Qt has already deleted the widget, for instance with its parent, so the
    // destructor does not delete it a second time.
    QPointer<QWidget> widget;
    // Context of every connection the control makes. Deleting it cuts those lambdas, which capture
    // this, before the widget goes.
    QObject* ctx = nullptr;
};

// The first parameter is not used. The widget already has its Qt parent, given where it was
// created through host(parent).
Control::Control(Control*, QWidget* w) : widget_(w), guard_(std::make_unique<Guard>())
{
    guard_->widget = w;
    guard_->ctx = new QObject();
    detail::watch_real_focus();
}

Control::~Control()
{
    // Deleted first, so no connected handler can run on this object while its widget emits signals
    // during deletion.
    delete guard_->ctx;
    if (detail::g_user_focus == this)
        detail::g_user_focus = nullptr;
    // Checked through the QPointer: when a parent widget went first, this widget is already gone.
    if (guard_->widget)
        delete guard_->widget.data();
}

QObject* Control::context() const { return guard_->ctx; }
QWidget* Control::container() const { return widget_; }

// Coordinates are relative to the parent widget (for a control on a form, the client widget).
void Control::place(int left, int top, int width, int height) { widget_->setGeometry(left, top, width, height); }
void Control::set_bounds(int left, int top, int width, int height) { place(left, top, width, height); }
int Control::left() const { return widget_->x(); }
int Control::top() const { return widget_->y(); }
int Control::width() const { return widget_->width(); }
int Control::height() const { return widget_->height(); }
// Keeps the current position and changes only the size.
void Control::set_size(int width, int height) { set_bounds(left(), top(), width, height); }

bool Control::enabled() const { return widget_->isEnabled(); }
void Control::set_enabled(bool on) { widget_->setEnabled(on); }
// Uses isHidden, not isVisible: a control not hidden itself reads as visible even while its window
// is not yet shown.
bool Control::visible() const { return !widget_->isHidden(); }
void Control::set_visible(bool on) { widget_->setVisible(on); }

// setFocus does nothing on a hidden or offscreen window. The simulated focus makes focused()
// report this control anyway.
void Control::set_focus()
{
    widget_->setFocus(Qt::OtherFocusReason);
    detail::g_user_focus = this;
}

bool Control::focused() const { return detail::g_user_focus == this || widget_->hasFocus(); }

// An empty family or a pixel height of 0 or less keeps the current value. Bold is always set, so
// false clears an earlier bold.
void Control::set_font(const std::string& family, int pixel_height, bool bold)
{
    QFont f = widget_->font();
    if (!family.empty())
        f.setFamily(qs(family));
    if (pixel_height > 0)
        f.setPixelSize(pixel_height);
    f.setBold(bold);
    widget_->setFont(f);
}

void Control::set_hint(const std::string& text) { widget_->setToolTip(qs(text)); }

// With a custom context menu policy the widget reports right clicks at a widget-local point. The
// lambda maps it to screen coordinates for PopupMenu::popup. The connection ends with the
// control's context.
void Control::set_popup_menu(PopupMenu& menu)
{
    widget_->setContextMenuPolicy(Qt::CustomContextMenu);
    QWidget* w = widget_;
    PopupMenu* m = &menu;
    QObject::connect(w, &QWidget::customContextMenuRequested, context(), [w, m](const QPoint& p) {
        QPoint g = w->mapToGlobal(p);
        m->popup(g.x(), g.y());
    });
}

// Both are read from the application palette at call time, so they follow the desktop's theme.
Color window_color() { return from_qc(QApplication::palette().color(QPalette::Base)); }
Color button_face_color() { return from_qc(QApplication::palette().color(QPalette::Button)); }

// ---------------------------------------------------------------- Form

namespace {
// Passes close, resize and drag-and-drop events to its Form. ~Form clears owner before the window
// is deleted, so events raised during teardown see no Form.
class FormWindow : public QMainWindow {
public:
    Form* owner = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override
    {
        // With no owner the close always goes ahead; otherwise the Form's close query can veto it.
        if (!owner || owner->handle_close_query())
            e->accept();
        else
            e->ignore();
    }
    void resizeEvent(QResizeEvent* e) override
    {
        QMainWindow::resizeEvent(e);
        if (owner)
            owner->handle_resize();
    }
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        // Enter and move must both accept a proposed drop before the desktop will deliver it. Only
        // URL payloads on a form that accepts files qualify.
        if (owner && owner->accepts_files() && e->mimeData()->hasUrls())
            e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override
    {
        if (owner && owner->accepts_files() && e->mimeData()->hasUrls())
            e->acceptProposedAction();
    }
    // Keeps local files only. The drop is accepted even when nothing local is left, but the
    // handler runs only for at least one path.
    void dropEvent(QDropEvent* e) override
    {
        if (!owner || !owner->accepts_files())
            return;
        std::vector<std::string> paths;
        for (const QUrl& u : e->mimeData()->urls())
            if (u.isLocalFile())
                paths.push_back(u.toLocalFile().toStdString());
        e->acceptProposedAction();
        if (!paths.empty())
            owner->handle_drop(paths);
    }
};
} // namespace

namespace {
// The first Form built becomes the main form. When it is destroyed the slot goes empty and is not
// passed on to another form.
Form* g_main_form = nullptr;
} // namespace

Form* main_form() { return g_main_form; }

struct Form::Impl {
    FormWindow* window = nullptr;
    QWidget* client = nullptr;
    QMenuBar* menu_bar = nullptr;
    BorderStyle style = BorderStyle::Fixed;
    // Client area size without the menu bar. It is the size the layouts use.
    int client_w = 0, client_h = 0;
    // Border sizes given by set_designed_frame. Only the outer-size conversions use them.
    int frame_w = 0, frame_h = 0;
    bool stay_on_top = false;
    bool accept_files = false;

    // The menu bar's height in a window of this width, as the window's layout gives it.
    int menu_height(int width) const
    {
        if (!menu_bar)
            return 0;
        int h = menu_bar->heightForWidth(std::max(width, menu_bar->minimumWidth()));
        return h >= 0 ? h : menu_bar->sizeHint().height();
    }
};

Form::Form(const std::string& caption, int client_width, int client_height, BorderStyle style)
    : Control(nullptr, new FormWindow()), impl_(std::make_unique<Impl>())
{
    // This cast holds because the widget Control received is the FormWindow built in the
    // initializer.
    impl_->window = static_cast<FormWindow*>(widget());
    impl_->window->owner = this;
    impl_->client = new QWidget(impl_->window);
    impl_->window->setCentralWidget(impl_->client);
    impl_->style = style;
    impl_->client_w = client_width;
    impl_->client_h = client_height;
    impl_->window->setWindowTitle(qs(caption));
    // A fixed form gets a title bar, system menu, minimize and close buttons, but no maximize
    // button.
    if (style == BorderStyle::Fixed)
        impl_->window->setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                                      Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                      Qt::WindowCloseButtonHint);
    apply_size();
    if (!g_main_form)
        g_main_form = this;
}

Form::~Form()
{
    if (g_main_form == this)
        g_main_form = nullptr;
    if (impl_->window)
        impl_->window->owner = nullptr;
}

// Children go in the central widget, below the menu bar, so y = 0 is the first row under the menu.
QWidget* Form::container() const { return impl_->client; }
QMainWindow* Form::window() const { return impl_->window; }

std::string Form::caption() const { return impl_->window->windowTitle().toStdString(); }
void Form::set_caption(const std::string& text) { impl_->window->setWindowTitle(qs(text)); }

void Form::apply_size()
{
    // The window height adds the menu bar's height at the client width. A 400 x 300 client with a
    // 22-pixel menu gives a 400 x 322 window.
    int w = impl_->client_w, h = impl_->client_h + impl_->menu_height(impl_->client_w);
    // A fixed form gets equal minimum and maximum sizes, so the user cannot resize it.
    if (impl_->style == BorderStyle::Fixed)
        impl_->window->setFixedSize(w, h);
    else
        impl_->window->resize(w, h);
}

int Form::client_width() const { return impl_->client_w; }
int Form::client_height() const { return impl_->client_h; }

void Form::set_client_size(int width, int height)
{
    impl_->client_w = width;
    impl_->client_h = height;
    apply_size();
}

void Form::set_designed_frame(int width, int height)
{
    impl_->frame_w = width;
    impl_->frame_h = height;
}

// The outer size is the client size plus the designed frame. It stays 0 + client until
// set_designed_frame is called.
int Form::outer_width() const { return impl_->client_w + impl_->frame_w; }
int Form::outer_height() const { return impl_->client_h + impl_->frame_h; }

void Form::set_outer_size(int width, int height)
{
    // Frame 16 x 39 and outer 420 x 350 give a 404 x 311 client. Outer sizes smaller than the
    // frame give 0, never a negative size.
    impl_->client_w = std::max(width - impl_->frame_w, 0);
    impl_->client_h = std::max(height - impl_->frame_h, 0);
    bool shown = impl_->window->isVisible();
    apply_size();
    // A hidden window gets its resize event only when shown; the handler runs now as well.
    if (!shown)
        handle_resize();
}

void Form::set_position(int left, int top) { impl_->window->move(left, top); }

void Form::center_on_screen()
{
    // Falls back to the primary screen for a window that has no screen yet; with no screen at all
    // the position is kept.
    QScreen* screen = impl_->window->screen() ? impl_->window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect avail = screen->availableGeometry();
    // frameGeometry includes the title bar once the window is shown, so the whole window is
    // centred, not only the client.
    QRect frame = impl_->window->frameGeometry();
    impl_->window->move(avail.center() - QPoint(frame.width() / 2, frame.height() / 2));
}

void Form::set_stay_on_top(bool on)
{
    // Returning on no change avoids the hide-and-rebuild that changing flags causes.
    if (on == impl_->stay_on_top)
        return;
    impl_->stay_on_top = on;
    FormWindow* w = impl_->window;
    bool shown = w->isVisible();
    // Read before the flag change, because setWindowFlag hides the window and takes away its
    // active state.
    bool was_active = shown && QApplication::activeWindow() == w;
    // The focused child is held in a QPointer, so one deleted while the window is rebuilt is
    // skipped.
    QPointer<QWidget> focus = w->focusWidget();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (!shown)
        return;
    // Changing the flags hides the window and rebuilds it: show it again and give it back the
    // keyboard, or its shortcuts stay dead until the user clicks it.
    w->show();
    // Also reactivates when no window of the application is active at all, as after the rebuild.
    if (was_active || QApplication::activeWindow() == nullptr) {
        w->raise();
        w->activateWindow();
        // Where the desktop kept its focus on the window through the rebuild, no activation
        // arrives: the window gets its active state back directly.
        if (QGuiApplication::focusWindow() == w->windowHandle() && QApplication::activeWindow() != w)
            QApplication::setActiveWindow(w);
    }
    if (focus)
        focus->setFocus(Qt::ActiveWindowFocusReason);
}

bool Form::stay_on_top() const { return impl_->stay_on_top; }

void Form::set_accept_files(bool on)
{
    impl_->accept_files = on;
    impl_->window->setAcceptDrops(on);
}

bool Form::accepts_files() const { return impl_->accept_files; }

void Form::show_window()
{
    impl_->window->show();
    // The offscreen platform has no stacking order to raise within.
    if (QGuiApplication::platformName() != "offscreen")
        impl_->window->raise();
    // A constructor that shows its window (to load files with it on screen) gets the layout of
    // its resize handler from that show on, as the window gets it later at creation.
    if (!created_) {
        // created_ is still false here, so handle_resize would not call on_resize: the size is
        // synced and the handler called directly.
        sync_client_size();
        guarded(on_resize);
    }
}

void Form::hide_window() { impl_->window->hide(); }

bool Form::close() { return impl_->window->close(); }

void Form::after_construction()
{
    // Runs once. on_create comes before the first on_resize, and from then on handle_resize
    // forwards resizes.
    if (created_)
        return;
    created_ = true;
    guarded(on_create);
    // The first resize handler runs at creation, shown or not, so that every start lays the
    // window out the same way.
    handle_resize();
}

void Form::handle_drop(const std::vector<std::string>& paths)
{
    if (!on_drop_files)
        return;
    guarded([&] { on_drop_files(paths); });
}

// The window closes unless on_close_query sets its argument to false. With no handler it closes.
bool Form::handle_close_query()
{
    bool can_close = true;
    if (on_close_query)
        guarded([&] { on_close_query(can_close); });
    return can_close;
}

void Form::sync_client_size()
{
    // The window's own size: a user's resize, or the desktop's, changes it behind our back.
    int w = impl_->window->width();
    impl_->client_w = w;
    // The client height is the window height less the menu bar at that width, never below 0.
    impl_->client_h = std::max(impl_->window->height() - impl_->menu_height(w), 0);
}

void Form::handle_resize()
{
    sync_client_size();
    // Before after_construction only the size is tracked; resize events from building the window
    // reach no handler.
    if (created_)
        guarded(on_resize);
}

void Form::attach_menu_bar(QMenuBar* bar)
{
    impl_->menu_bar = bar;
    impl_->window->setMenuBar(bar);
    // The window grows by the menu's height so that the client keeps the size the layout asked
    // for.
    apply_size();
}

// ---------------------------------------------------------------- Label

namespace {
QLabel* make_label(Control& parent, const std::string& caption)
{
    auto* l = new QLabel(qs(caption), host(parent));
    // Plain text, so a caption that looks like markup is shown as written.
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}
} // namespace

Label::Label(Control& parent, int left, int top, int width, int height, const std::string& caption)
    : Control(&parent, make_label(parent, caption))
{
    place(left, top, width, height);
    // An empty caption gets no fit and no auto-size pass; the label keeps its placed size.
    if (!caption.empty()) {
        fit_caption(widget(), qs(caption), width);
        show_caption(caption);
    }
}

std::string Label::caption() const { return static_cast<QLabel*>(widget())->text().toStdString(); }

void Label::set_caption(const std::string& text)
{
    // A later caption has the room up to its parent's right edge (the layouts give such labels
    // a placeholder width); one wider than that is condensed like the start-up captions.
    auto* l = static_cast<QLabel*>(widget());
    // Room runs from the label's left edge to the parent's right edge. Parent 300 wide and left 40
    // give 260.
    if (auto_size_ && l->parentWidget()) {
        const int room = l->parentWidget()->width() - left();
        fit_caption(l, qs(text), room);
        // The label may need a pixel more than the text's advance: fit once more to that.
        l->setText(qs(text));
        // The label's own size hint can exceed the text advance. A hint of 262 against room 260
        // gives over = 2, and the caption is fitted again to 258.
        const int over = l->sizeHint().width() - room;
        if (over > 0)
            fit_caption(l, qs(text), room - over);
    }
    show_caption(text);
}

void Label::show_caption(const std::string& text)
{
    auto* l = static_cast<QLabel*>(widget());
    l->setText(qs(text));
    if (auto_size_) {
        // Auto-size takes the hint's width, with at least 1 pixel so that empty text gives a
        // 1-pixel label, and never shrinks the height below its current value.
        int w = text.empty() ? 0 : l->sizeHint().width();
        l->resize(std::max(w, 1), std::max(l->height(), l->sizeHint().height()));
    }
}

void Label::set_auto_size(bool on) { auto_size_ = on; }

void Label::set_color(Color text_color)
{
    QPalette p = widget()->palette();
    p.setColor(QPalette::WindowText, qc(text_color));
    widget()->setPalette(p);
}

// ---------------------------------------------------------------- Edit

namespace {

// Whether the key event types one character (printable or backspace); its filter byte.
bool typed_char(const QKeyEvent* e, char& key, bool& beyond_latin1)
{
    beyond_latin1 = false;
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (e->key() == Qt::Key_Backspace) {
        key = 8;
        return true;
    }
    QString t = e->text();
    // Two UTF-16 units starting with a high surrogate are one character outside the BMP; any other
    // multi-unit text is rejected.
    if (t.size() != 1 && !(t.size() == 2 && t[0].isHighSurrogate()))
        return false;
    char16_t u = t[0].unicode();
    if (u < 0x20 || u == 0x7F)
        return false;
    if (t.size() == 2 || u > 0xFF) {
        beyond_latin1 = true;
        key = '?';
    } else {
        key = static_cast<char>(static_cast<unsigned char>(u));
    }
    return true;
}

// on_key_press gets the filter byte by reference. Setting it to 0 swallows the key, leaving it as
// it was lets the editor type the key itself, and any other value is typed in its place.
class LineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    Edit* owner = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        char key = 0;
        bool beyond = false;
        // With no handler, a read-only field or a key that types no character, the key gets the
        // editor's usual handling.
        if (!owner || !owner->on_key_press || isReadOnly() || !typed_char(e, key, beyond)) {
            QLineEdit::keyPressEvent(e);
            return;
        }
        const char original = key;
        bool ok = guarded([&] { owner->on_key_press(key); });
        e->accept();
        // If the handler fails, as guarded reports, the key is swallowed like a 0.
        if (!ok || key == 0)
            return;
        // An unchanged byte hands the real event on, so a character beyond Latin-1 that reached
        // the handler as '?' is typed as itself.
        if (key == original) {
            QLineEdit::keyPressEvent(e);
            return;
        }
        // A replacement byte is typed as the Latin-1 character of that value; 8 deletes as
        // backspace does.
        if (key == 8)
            backspace();
        else
            insert(QString(QChar(static_cast<unsigned char>(key))));
    }
};

} // namespace

Edit::Edit(Control& parent, int left, int top, int width, int height, const std::string& text)
    : Control(&parent, new LineEdit(qs(text), host(parent)))
{
    auto* le = static_cast<LineEdit*>(widget());
    le->owner = this;
    place(left, top, width, height);
    // Fires for every text change, programmatic ones included, so set_text with a new value also
    // runs on_change.
    QObject::connect(le, &QLineEdit::textChanged, context(), [this](const QString&) { guarded(on_change); });
}

std::string Edit::text() const { return static_cast<QLineEdit*>(widget())->text().toStdString(); }

void Edit::set_text(const std::string& text)
{
    auto* le = static_cast<QLineEdit*>(widget());
    QString t = qs(text);
    // Equal text is not set again, so no textChanged and no on_change follow.
    if (le->text() == t)
        return;
    le->setText(t);
}

bool Edit::read_only() const { return static_cast<QLineEdit*>(widget())->isReadOnly(); }
void Edit::set_read_only(bool on) { static_cast<QLineEdit*>(widget())->setReadOnly(on); }
void Edit::set_border(bool on) { static_cast<QLineEdit*>(widget())->setFrame(on); }

void Edit::type_char(char key)
{
    auto* le = static_cast<QLineEdit*>(widget());
    // The cursor goes to the end without selecting, so the character is appended.
    le->end(false);
    if (key == 8) {
        // The synthetic event goes through LineEdit::keyPressEvent, so on_key_press filters it as
        // it would a real key.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QString(QChar(8)));
        QApplication::sendEvent(le, &press);
        return;
    }
    // The byte is read as a Latin-1 character.
    QString t(QChar(static_cast<unsigned char>(key)));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, t);
    QApplication::sendEvent(le, &press);
}

// ---------------------------------------------------------------- UpDown

namespace {
// Two arrow buttons stacked in equal halves. They repeat while held and take no focus, so the
// associated edit keeps it. The constructor finds them by object name.
QWidget* make_updown(Control& parent)
{
    auto* w = new QWidget(host(parent));
    auto* lay = new QVBoxLayout(w);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto* up = new QToolButton(w);
    auto* down = new QToolButton(w);
    up->setObjectName("up");
    down->setObjectName("down");
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up, down}) {
        b->setAutoRepeat(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->setFocusPolicy(Qt::NoFocus);
        lay->addWidget(b);
    }
    return w;
}
} // namespace

UpDown::UpDown(Control& parent, int left, int top, int width, int height, Edit& associate, int min, int max,
               int position, int increment)
    : Control(&parent, make_updown(parent)), associate_(associate), min_(min), max_(max), position_(position),
      increment_(increment)
{
    place(left, top, width, height);
    auto* up = widget()->findChild<QToolButton*>("up");
    auto* down = widget()->findChild<QToolButton*>("down");
    QObject::connect(up, &QToolButton::clicked, context(), [this] { guarded([this] { step(true); }); });
    QObject::connect(down, &QToolButton::clicked, context(), [this] { guarded([this] { step(false); }); });
    set_position(position);
}

void UpDown::set_position(int value)
{
    // Cut to a signed 16-bit value before clamping: 70000 becomes 4464 and 40000 becomes -25536.
    // The clamp then accepts min and max in either order.
    value = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    value = std::clamp(value, std::min(min_, max_), std::max(min_, max_));
    position_ = value;
    // Writes the position into the edit, which runs the edit's on_change when the text differs.
    associate_.set_text(std::to_string(value));
}

void UpDown::set_range(int min, int max)
{
    min_ = min;
    max_ = max;
    // A position still inside the new range is kept as it is; one outside is clamped.
    if (position_ < std::min(min_, max_) || position_ > std::max(min_, max_))
        set_position(position_);
}

void UpDown::step(bool up)
{
    // The step starts from the edit's text, so a number the user typed counts. Text that
    // str_to_int cannot read falls back to the last position.
    int current = position_;
    try {
        current = str_to_int(associate_.text());
    } catch (const ConversionError&) {
    }
    // Summed in long long, so a large increment cannot overflow before the clamp.
    long long v = static_cast<long long>(current) + (up ? increment_ : -increment_);
    v = std::clamp<long long>(v, std::min(min_, max_), std::max(min_, max_));
    set_position(static_cast<int>(v));
}

} // namespace platform

namespace platform {

// ---------------------------------------------------------------- CheckBox, RadioButton, Button

CheckBox::CheckBox(Control& parent, int left, int top, int width, int height, const std::string& caption,
                   bool checked)
    : Control(&parent, new QCheckBox(qs(caption), host(parent)))
{
    auto* b = static_cast<QCheckBox*>(widget());
    b->setChecked(checked);
    place(left, top, width, height);
    // The caption's room is the width less the indicator and its gap.
    fit_caption(b, b->text(), width - indicator_room(b, false));
    // clicked fires only for user clicks; set_checked calls on_click itself.
    QObject::connect(b, &QCheckBox::clicked, context(), [this](bool) { guarded(on_click); });
}

bool CheckBox::checked() const { return static_cast<QCheckBox*>(widget())->isChecked(); }

void CheckBox::set_checked(bool on)
{
    auto* b = static_cast<QCheckBox*>(widget());
    // on_click runs only on a real change of state.
    if (b->isChecked() == on)
        return;
    b->setChecked(on);
    guarded(on_click);
}

std::string CheckBox::caption() const { return static_cast<QCheckBox*>(widget())->text().toStdString(); }
void CheckBox::set_caption(const std::string& text)
{
    static_cast<QCheckBox*>(widget())->setText(qs(text));
    fit_caption(widget(), qs(text), width() - indicator_room(widget(), false));
}

RadioButton::RadioButton(Control& parent, int left, int top, int width, int height, const std::string& caption,
                         bool checked)
    : Control(&parent, new QRadioButton(qs(caption), host(parent)))
{
    auto* b = static_cast<QRadioButton*>(widget());
    b->setChecked(checked);
    place(left, top, width, height);
    fit_caption(b, b->text(), width - indicator_room(b, true));
    // toggled fires for the button that is checked and for the one unchecked in its exclusive
    // group, whether by the user or by code. Only the checked one runs on_click, so
    // set_checked(true) runs it too.
    QObject::connect(b, &QRadioButton::toggled, context(), [this](bool on) {
        if (on)
            guarded(on_click);
    });
}

bool RadioButton::checked() const { return static_cast<QRadioButton*>(widget())->isChecked(); }

void RadioButton::set_checked(bool on)
{
    auto* b = static_cast<QRadioButton*>(widget());
    if (b->isChecked() == on)
        return;
    // Exclusive buttons refuse to uncheck alone. Exclusivity is lifted for the change, so the
    // group can end with none checked, and no on_click runs.
    if (!on) {
        // auto-exclusive buttons cannot be unchecked one by one
        b->setAutoExclusive(false);
        b->setChecked(false);
        b->setAutoExclusive(true);
        return;
    }
    b->setChecked(true);
}

std::string RadioButton::caption() const { return static_cast<QRadioButton*>(widget())->text().toStdString(); }

Button::Button(Control& parent, int left, int top, int width, int height, const std::string& caption)
    : Control(&parent, new QPushButton(qs(caption), host(parent)))
{
    auto* b = static_cast<QPushButton*>(widget());
    // Not auto-default, so Enter in the form does not press it.
    b->setAutoDefault(false);
    place(left, top, width, height);
    // 6 pixels of the width are left for the button's frame.
    fit_caption(b, b->text(), width - 6);
    QObject::connect(b, &QPushButton::clicked, context(), [this](bool) { guarded(on_click); });
}

std::string Button::caption() const { return static_cast<QPushButton*>(widget())->text().toStdString(); }
void Button::set_caption(const std::string& text)
{
    static_cast<QPushButton*>(widget())->setText(qs(text));
    fit_caption(widget(), qs(text), width() - 6);
}

// ---------------------------------------------------------------- ComboBox

ComboBox::ComboBox(Control& parent, int left, int top, int width, int height)
    : Control(&parent, new QComboBox(host(parent)))
{
    auto* c = static_cast<QComboBox*>(widget());
    c->setEditable(false);
    place(left, top, width, height);
    // activated is raised only by user choices, not by setCurrentIndex. choose_as_user calls
    // on_change itself.
    QObject::connect(c, &QComboBox::activated, context(), [this](int) { guarded(on_change); });
}

namespace {
QComboBox* combo(const Control* c) { return static_cast<QComboBox*>(c->widget()); }

// The width that the closed list gives its item's text (beside the arrow, inside the frame).
int item_room(const QComboBox* c)
{
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = false;
    opt.frame = c->hasFrame();
    // The edit-field rectangle the style gives the closed box, that is, the room left beside the
    // arrow.
    QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    return field.width() - 2; // the label is drawn one pixel inside the field on each side
}

// Items wider than the closed list's room get a condensed font, like the captions.
void fit_items(QComboBox* c)
{
    // The widest item is measured in the current font, then fit_caption measures it again
    // unstretched. With no items the widest is empty, and only an earlier condensing is undone.
    QString widest;
    QFontMetrics fm(c->font());
    for (int i = 0; i < c->count(); ++i)
        if (fm.horizontalAdvance(c->itemText(i)) > fm.horizontalAdvance(widest))
            widest = c->itemText(i);
    fit_caption(c, widest, item_room(c));
}
} // namespace

void ComboBox::clear()
{
    combo(this)->clear();
    fit_items(combo(this));
}

void ComboBox::add_item(const std::string& text)
{
    QComboBox* c = combo(this);
    c->addItem(qs(text));
    // The font fits the other items already: only a wider one needs a new fit.
    if (QFontMetrics(c->font()).horizontalAdvance(qs(text)) > item_room(c))
        fit_items(c);
}

void ComboBox::set_items(const std::vector<std::string>& items)
{
    combo(this)->clear();
    for (const auto& i : items)
        combo(this)->addItem(qs(i));
    fit_items(combo(this));
}

int ComboBox::item_count() const { return combo(this)->count(); }

std::string ComboBox::item(int index) const
{
    // An index out of range gives an empty string rather than failing.
    if (index < 0 || index >= item_count())
        return "";
    return combo(this)->itemText(index).toStdString();
}

std::vector<std::string> ComboBox::items() const
{
    std::vector<std::string> out;
    for (int i = 0; i < item_count(); ++i)
        out.push_back(item(i));
    return out;
}

int ComboBox::item_index() const { return combo(this)->currentIndex(); }

void ComboBox::set_item_index(int index)
{
    // Any out-of-range index clears the selection (-1). As this is not a user choice, on_change
    // does not run.
    if (index < 0 || index >= item_count())
        index = -1;
    combo(this)->setCurrentIndex(index);
}

std::string ComboBox::text() const { return combo(this)->currentText().toStdString(); }
// At least one row is shown.
void ComboBox::set_drop_down_count(int rows) { combo(this)->setMaxVisibleItems(std::max(rows, 1)); }

void ComboBox::choose_as_user(int index)
{
    if (index < 0 || index >= item_count())
        return;
    // The simulated focus comes first, so handlers that test focused() see this box as the user's.
    detail::set_user_focus(this);
    combo(this)->setCurrentIndex(index);
    guarded(on_change);
}

// ---------------------------------------------------------------- TrackBar

namespace {
QSlider* slider(const Control* c) { return static_cast<QSlider*>(c->widget()); }
} // namespace

TrackBar::TrackBar(Control& parent, int left, int top, int width, int height, int min, int max, int position)
    : Control(&parent, new QSlider(Qt::Horizontal, host(parent)))
{
    auto* s = slider(this);
    s->setRange(min, max);
    s->setValue(position);
    s->setTickPosition(QSlider::TicksBelow);
    s->setTickInterval(1);
    // A page is a fifth of the range, at least 1: 0 to 10 gives a page of 2.
    s->setPageStep(std::max(1, (max - min) / 5));
    s->setFocusPolicy(Qt::WheelFocus); // the wheel gives the focus first, as a click does
    place(left, top, width, height);
    // valueChanged fires for set_position and move_as_user too, so both run on_change.
    QObject::connect(s, &QSlider::valueChanged, context(), [this](int) { guarded(on_change); });
}

int TrackBar::position() const { return slider(this)->value(); }
void TrackBar::set_position(int value) { slider(this)->setValue(value); }
int TrackBar::min() const { return slider(this)->minimum(); }
int TrackBar::max() const { return slider(this)->maximum(); }
void TrackBar::set_range(int min, int max) { slider(this)->setRange(min, max); }
// A step below 1 becomes 1.
void TrackBar::set_frequency(int step) { slider(this)->setTickInterval(std::max(step, 1)); }

void TrackBar::move_as_user(int value)
{
    detail::set_user_focus(this);
    slider(this)->setValue(value);
}

// ---------------------------------------------------------------- GroupBox

namespace {
// The inner widget covers the whole group box, title band included, and follows its size.
class GroupWidget : public QGroupBox {
public:
    using QGroupBox::QGroupBox;
    QWidget* inner = nullptr;

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QGroupBox::resizeEvent(e);
        if (inner)
            inner->setGeometry(0, 0, width(), height());
    }
};
} // namespace

GroupBox::GroupBox(Control& parent, int left, int top, int width, int height, const std::string& caption)
    : Control(&parent, new GroupWidget(qs(caption), host(parent)))
{
    auto* g = static_cast<GroupWidget*>(widget());
    // The font is taken before the title is condensed and given to the inner widget, so child
    // controls keep the normal font while only the title may be condensed.
    QFont normal = g->font();
    inner_ = new QWidget(g);
    inner_->setFont(normal);
    g->inner = inner_;
    place(left, top, width, height);
    // The inner widget is sized at once because the resize event may not come before children are
    // placed.
    inner_->setGeometry(0, 0, width, height);
    // only the title is condensed when it is too wide
    fit_caption(g, qs(caption), width - 16);
}

std::string GroupBox::caption() const { return static_cast<QGroupBox*>(widget())->title().toStdString(); }

// ---------------------------------------------------------------- Memo

namespace {
QPlainTextEdit* memo(const Control* c) { return static_cast<QPlainTextEdit*>(c->widget()); }
} // namespace

Memo::Memo(Control& parent, int left, int top, int width, int height)
    : Control(&parent, new QPlainTextEdit(host(parent)))
{
    place(left, top, width, height);
}

void Memo::clear() { memo(this)->clear(); }
void Memo::add_line(const std::string& line) { memo(this)->appendPlainText(qs(line)); }

std::vector<std::string> Memo::lines() const
{
    std::vector<std::string> out;
    QString t = memo(this)->toPlainText();
    // Empty text with at most one block yields no lines rather than one empty line. A trailing
    // newline still yields a trailing empty line.
    if (t.isEmpty() && memo(this)->document()->blockCount() <= 1)
        return out;
    for (const QString& l : t.split(QChar('\n')))
        out.push_back(l.toStdString());
    return out;
}

// Builds the whole list of lines just to count it.
int Memo::line_count() const { return static_cast<int>(lines().size()); }
std::string Memo::text() const { return memo(this)->toPlainText().toStdString(); }
void Memo::set_text(const std::string& text) { memo(this)->setPlainText(qs(text)); }
bool Memo::read_only() const { return memo(this)->isReadOnly(); }
void Memo::set_read_only(bool on) { memo(this)->setReadOnly(on); }
// The border is the styled panel frame; off means no frame at all.
void Memo::set_border(bool on) { memo(this)->setFrameShape(on ? QFrame::StyledPanel : QFrame::NoFrame); }

void Memo::set_word_wrap(bool on)
{
    memo(this)->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

// ---------------------------------------------------------------- RichText

namespace {
QTextEdit* rich(const Control* c) { return static_cast<QTextEdit*>(c->widget()); }
} // namespace

RichText::RichText(Control& parent, int left, int top, int width, int height)
    : Control(&parent, new QTextEdit(host(parent)))
{
    // Read-only by default, with the vertical scroll bar always shown.
    rich(this)->setReadOnly(true);
    rich(this)->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    place(left, top, width, height);
}

void RichText::load_file(const std::string& path)
{
    // The control is emptied before the file is read.
    clear();
    set_document(read_rtf_file(path));
}

void RichText::set_document(const RtfDocument& doc)
{
    QTextEdit* te = rich(this);
    te->clear();
    QTextCursor cur(te->document());
    QTextCharFormat base = cur.charFormat();
    bool first = true;
    for (const RtfParagraph& p : doc.paragraphs) {
        // The first paragraph fills the document's initial empty block; each later one opens a new
        // block.
        if (!first)
            cur.insertBlock();
        first = false;
        for (const RtfRun& r : p.runs) {
            QTextCharFormat f = base;
            // Each run sets bold, italic and underline explicitly, so a run never inherits them
            // from the one before. A size of 0 or less keeps the default size.
            f.setFontWeight(r.bold ? QFont::Bold : QFont::Normal);
            f.setFontItalic(r.italic);
            f.setFontUnderline(r.underline);
            if (r.font_size_pt > 0)
                f.setFontPointSize(r.font_size_pt);
            cur.insertText(qs(r.text), f);
        }
    }
    // The view goes back to the top after loading.
    te->moveCursor(QTextCursor::Start);
}

void RichText::clear() { rich(this)->clear(); }
std::string RichText::text() const { return rich(this)->toPlainText().toStdString(); }
void RichText::set_border(bool on) { rich(this)->setFrameShape(on ? QFrame::StyledPanel : QFrame::NoFrame); }
void RichText::set_read_only(bool on) { rich(this)->setReadOnly(on); }
bool RichText::read_only() const { return rich(this)->isReadOnly(); }

// ---------------------------------------------------------------- PageControl, TabSheet

namespace {
// The tab row's height. The frame and page area are laid out from it.
constexpr int tab_height = 22;

class PagesWidget : public QWidget {
public:
    using QWidget::QWidget;
    PageControl* owner = nullptr;

protected:
    // Every resize lays out the tab bar, frame and pages again. The owner is cleared in
    // ~PageControl before the widget goes.
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        if (owner)
            owner->set_bounds_changed();
    }
};
} // namespace

struct PageControl::Impl {
    QTabBar* bar = nullptr;
    QFrame* frame = nullptr;
    QStackedWidget* stack = nullptr;
    // Entries of destroyed sheets become null and their tabs stay, so the indices of the other
    // pages stay valid.
    std::vector<TabSheet*> pages;
    // Set while code moves the current tab, so the currentChanged handler ignores that move.
    bool programmatic = false;
};

PageControl::PageControl(Control& parent, int left, int top, int width, int height)
    : Control(&parent, new PagesWidget(host(parent))), impl_(std::make_unique<Impl>())
{
    auto* w = static_cast<PagesWidget*>(widget());
    impl_->frame = new QFrame(w);
    impl_->frame->setFrameShape(QFrame::StyledPanel);
    impl_->bar = new QTabBar(w);
    impl_->bar->setDrawBase(false);
    impl_->bar->setExpanding(false);
    impl_->stack = new QStackedWidget(w);
    QObject::connect(impl_->bar, &QTabBar::currentChanged, context(), [this](int index) {
        if (impl_->programmatic || index < 0)
            return;
        change_as_user(index);
    });
    w->owner = this;
    place(left, top, width, height);
    // Lays the parts out at once, since a widget not yet shown may get no resize event.
    set_bounds_changed();
}

PageControl::~PageControl()
{
    // Cleared before the base destructor deletes the widget, so resize events during teardown do
    // not call back.
    static_cast<PagesWidget*>(widget())->owner = nullptr;
}

void PageControl::set_bounds_changed()
{
    int w = width(), h = height();
    // A 300 x 200 control gives a 296 x 22 bar at x 2, a frame at y 21 of 300 x 179 that overlaps
    // the bar by a pixel, and a page area at (4, 24) of 292 x 172.
    impl_->bar->setGeometry(2, 0, std::max(w - 4, 0), tab_height);
    impl_->frame->setGeometry(0, tab_height - 1, w, std::max(h - tab_height + 1, 0));
    impl_->stack->setGeometry(4, tab_height + 2, std::max(w - 8, 0), std::max(h - tab_height - 6, 0));
    // the stack lays its pages out only once shown; the sizes are needed before
    for (TabSheet* page : impl_->pages)
        if (page)
            page->widget()->setGeometry(0, 0, impl_->stack->width(), impl_->stack->height());
}

int PageControl::page_count() const { return static_cast<int>(impl_->pages.size()); }

TabSheet* PageControl::active_page() const
{
    // Null when no page exists yet or when the active sheet has been destroyed.
    if (active_ < 0 || active_ >= page_count())
        return nullptr;
    return impl_->pages[static_cast<std::size_t>(active_)];
}

QWidget* PageControl::page_area() const { return impl_->stack; }

int PageControl::add_page(TabSheet& page, const std::string& caption)
{
    // Flagged because adding the first tab makes the bar raise currentChanged, which must not
    // count as a user change.
    impl_->programmatic = true;
    impl_->pages.push_back(&page);
    impl_->stack->addWidget(page.widget());
    impl_->bar->addTab(qs(caption));
    page.widget()->setGeometry(0, 0, impl_->stack->width(), impl_->stack->height());
    // The first page becomes active; adding later ones does not move the selection.
    if (active_ < 0)
        active_ = 0;
    impl_->bar->setCurrentIndex(active_);
    impl_->stack->setCurrentIndex(active_);
    impl_->programmatic = false;
    return page_count() - 1;
}

void PageControl::set_active_page(int index)
{
    if (index < 0 || index >= page_count())
        return;
    // Switches pages without asking on_changing and without running on_change.
    active_ = index;
    impl_->programmatic = true;
    impl_->bar->setCurrentIndex(index);
    impl_->stack->setCurrentIndex(index);
    impl_->programmatic = false;
}

bool PageControl::change_as_user(int index)
{
    // Puts the tab bar back on the active page after the bar has already moved to a refused tab.
    auto resync = [this] {
        impl_->programmatic = true;
        impl_->bar->setCurrentIndex(active_);
        impl_->programmatic = false;
    };
    if (index < 0 || index >= page_count() || index == active_ || !enabled()) {
        resync();
        return false;
    }
    bool allow = true;
    // A handler that fails, as guarded reports, vetoes the change just as allow = false does.
    if (on_changing && !guarded([&] { on_changing(allow); }))
        allow = false;
    if (!allow) {
        resync();
        return false;
    }
    set_active_page(index);
    guarded(on_change);
    return true;
}

namespace {
QWidget* make_sheet(PageControl& pages)
{
    // Pages are children of the page area (the stacked widget) and do not paint a background of
    // their own.
    auto* w = new QWidget(pages.page_area());
    w->setAutoFillBackground(false);
    return w;
}
} // namespace

TabSheet::TabSheet(PageControl& pages, const std::string& caption)
    : Control(&pages, make_sheet(pages)), pages_(pages), index_(pages.add_page(*this, caption))
{
}

TabSheet::~TabSheet() { pages_.forget_page(*this); }

void PageControl::forget_page(TabSheet& page)
{
    auto& v = impl_->pages;
    // The entry becomes null in place rather than being erased, which keeps the later pages'
    // indices.
    std::replace(v.begin(), v.end(), &page, static_cast<TabSheet*>(nullptr));
}

std::string TabSheet::caption() const
{
    // the tab bar holds the caption
    return pages_.widget()->findChild<QTabBar*>()->tabText(index_).toStdString();
}

// ---------------------------------------------------------------- Gauge

namespace {
// A bar in a gray frame on white; the percentage in the middle is drawn in black over the empty
// part and in a colour that stands out from the bar over the filled part.
class GaugeBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;
    QColor fore = Qt::blue;

protected:
    // Filled width = inner width x (value - minimum) / range: inner 200, range 0 to 100, value 35
    // gives 70. The percentage is drawn twice, in black clipped to the whole inside, then in the
    // contrast colour clipped to the bar, so each part of the text has the right colour.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QRect outer = rect();
        p.fillRect(outer, QColor(128, 128, 128));
        QRect inner = outer.adjusted(1, 1, -1, -1);
        p.fillRect(inner, Qt::white);
        int span = maximum() - minimum();
        int filled = span > 0 ? inner.width() * (value() - minimum()) / span : 0;
        QRect bar(inner.left(), inner.top(), std::clamp(filled, 0, inner.width()), inner.height());
        p.fillRect(bar, fore);
        if (!isTextVisible())
            return;
        QString t = text();
        p.setFont(font());
        p.setClipRect(inner);
        p.setPen(Qt::black);
        p.drawText(inner, Qt::AlignCenter, t);
        p.setClipRect(bar);
        p.setPen(contrast_to(fore));
        p.drawText(inner, Qt::AlignCenter, t);
    }

private:
    static QColor contrast_to(const QColor& c)
    {
        // Weighted brightness on a 0 to 255 scale. Pure blue gives 114 x 255 / 1000 = 29, below
        // 128, so the text on it is white; yellow gives 225, so black.
        int luma = (299 * c.red() + 587 * c.green() + 114 * c.blue()) / 1000;
        return luma < 128 ? Qt::white : Qt::black;
    }
};
} // namespace

Gauge::Gauge(Control& parent, int left, int top, int width, int height, Color fore)
    : Control(&parent, new GaugeBar(host(parent))), fore_(fore)
{
    auto* p = static_cast<QProgressBar*>(widget());
    p->setRange(0, 100);
    p->setValue(0);
    p->setTextVisible(true);
    p->setAlignment(Qt::AlignCenter);
    set_fore_color(fore);
    place(left, top, width, height);
}

void Gauge::set_progress(int percent)
{
    // Clamped to 0 to 100. An unchanged value skips the update.
    percent = std::clamp(percent, 0, 100);
    if (percent == progress_)
        return;
    progress_ = percent;
    static_cast<QProgressBar*>(widget())->setValue(percent);
}

void Gauge::set_fore_color(Color c)
{
    fore_ = c;
    // Kept in the widget and repainted, since the painter reads fore on every paint.
    static_cast<GaugeBar*>(widget())->fore = qc(c);
    widget()->update();
}

// ---------------------------------------------------------------- Menus

MenuItem::MenuItem(QWidget* owner_window, const std::string& caption, const std::string& shortcut)
    : action_(new QAction(qs(caption), owner_window)), owner_window_(owner_window)
{
    if (!shortcut.empty()) {
        // A window shortcut added to the form's window works while the menu is closed, as long as
        // that window is active.
        action_->setShortcut(QKeySequence(qs(shortcut)));
        action_->setShortcutContext(Qt::WindowShortcut);
        owner_window->addAction(action_); // shortcuts work while the menu is closed
    }
    // Menu clicks and shortcuts both go through click_as_user, so the checks on ancestors apply to
    // each. The connection ends with the action.
    QObject::connect(action_, &QAction::triggered, action_, [this](bool) { click_as_user(); });
}

MenuItem::MenuItem(MainMenu& menu, const std::string& caption, const std::string& shortcut)
    : MenuItem(menu.form().window(), caption, shortcut)
{
    // The top-level items of the main menu share one list. Radio groups are looked up in it and
    // the destructor removes the item from it.
    siblings_ = &menu.items_;
    menu.add(*this);
}

MenuItem::MenuItem(PopupMenu& menu, const std::string& caption, const std::string& shortcut)
    : MenuItem(menu.owner().window(), caption, shortcut)
{
    siblings_ = &menu.items_;
    menu.add(*this);
}

MenuItem::MenuItem(MenuItem& parent, const std::string& caption, const std::string& shortcut)
    : MenuItem(parent.owner_window_, caption, shortcut)
{
    parent_ = &parent;
    // Children of one item are siblings of each other, so radio groups work within a submenu.
    siblings_ = &parent.children_;
    parent.add_child(*this);
}

MenuItem::~MenuItem()
{
    // Leaves the list of its parent or menu; the other entries stay in order.
    if (siblings_)
        siblings_->erase(std::remove(siblings_->begin(), siblings_->end(), this), siblings_->end());
    // Children are detached, not deleted: they stop naming this item as parent or sibling list.
    for (MenuItem* c : children_) {
        c->siblings_ = nullptr;
        c->parent_ = nullptr;
    }
    // Disconnected before deletion, so the triggered lambda cannot run on a dying item.
    QObject::disconnect(action_, nullptr, action_, nullptr);
    delete action_;
    delete menu_;
}

QMenu* MenuItem::submenu()
{
    // The submenu is made when the first child is added; from then on the action opens it.
    if (!menu_) {
        menu_ = new QMenu(action_->text(), owner_window_);
        action_->setMenu(menu_);
    }
    return menu_;
}

void MenuItem::add_child(MenuItem& child)
{
    submenu()->addAction(child.action_);
    children_.push_back(&child);
}

std::string MenuItem::caption() const { return action_->text().toStdString(); }

void MenuItem::set_caption(const std::string& text)
{
    action_->setText(qs(text));
    // A submenu's title follows the caption.
    if (menu_)
        menu_->setTitle(qs(text));
}

std::string MenuItem::shortcut() const { return action_->shortcut().toString().toStdString(); }

void MenuItem::set_checked(bool on)
{
    checked_ = on;
    action_->setCheckable(true);
    action_->setChecked(on);
    // Checking an item in a group of 0 or more unchecks every sibling with the same group number;
    // negative groups are not exclusive.
    if (on && radio_group_ >= 0 && siblings_) {
        for (MenuItem* s : *siblings_) {
            if (s != this && s->radio_group_ == radio_group_ && s->checked_) {
                s->checked_ = false;
                s->action_->setChecked(false);
            }
        }
    }
}

void MenuItem::set_radio_group(int group)
{
    radio_group_ = group;
    action_->setCheckable(true);
    // Makes the action checkable and shows the stored state, even before set_checked is called.
    action_->setChecked(checked_);
}

bool MenuItem::enabled() const { return action_->isEnabled(); }
void MenuItem::set_enabled(bool on) { action_->setEnabled(on); }
bool MenuItem::visible() const { return action_->isVisible(); }
void MenuItem::set_visible(bool on) { action_->setVisible(on); }

bool MenuItem::click_as_user()
{
    // Refused when this item or any ancestor is disabled or hidden, which also keeps shortcuts of
    // hidden menus from firing.
    for (const MenuItem* m = this; m; m = m->parent_)
        if (!m->action_->isEnabled() || !m->action_->isVisible())
            return false;
    // the check mark only changes when a handler sets it
    if (action_->isCheckable() && action_->isChecked() != checked_)
        action_->setChecked(checked_);
    guarded(on_click);
    return true;
}

MainMenu::MainMenu(Form& form) : form_(form), bar_(new QMenuBar())
{
    // The bar stays inside the window rather than in a desktop-wide menu, so its height counts in
    // the form's size.
    bar_->setNativeMenuBar(false);
    form.attach_menu_bar(bar_);
}

MainMenu::~MainMenu()
{
    // Items outlive the menu only as detached items: they no longer point at its list.
    for (MenuItem* i : items_)
        i->siblings_ = nullptr;
}

void MainMenu::add(MenuItem& item)
{
    bar_->addAction(item.action());
    items_.push_back(&item);
    // A new entry can wrap the bar into another row, so the window is sized again.
    form_.apply_size();
}

// The popup belongs to the form's window.
PopupMenu::PopupMenu(Form& owner) : owner_(owner), menu_(new QMenu(owner.window())) {}

PopupMenu::~PopupMenu()
{
    for (MenuItem* i : items_)
        i->siblings_ = nullptr;
    // Items are detached first, then the menu is deleted.
    delete menu_;
}

void PopupMenu::add(MenuItem& item)
{
    menu_->addAction(item.action());
    items_.push_back(&item);
}

// x and y are screen coordinates, as set_popup_menu maps them.
void PopupMenu::popup(int x, int y) { menu_->popup(QPoint(x, y)); }

} // namespace platform
