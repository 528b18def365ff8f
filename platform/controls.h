// Forms and controls over Qt Widgets, shaped like the window layouts: each control is created
// with its parent, its pixel bounds (left, top, width, height, relative to the parent's client
// area) and its caption or text; handlers are std::function members (on_click, on_change, ...)
// that the layer runs through platform::guarded(), so an exception shows the exception box.
//
// Controls are meant to be members of a window class, declared after their parents
// (a parent must outlive its children). They are not copyable.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/color.h"

class QWidget;
class QObject;
class QMainWindow;
class QAction;
class QMenu;
class QMenuBar;

namespace platform {

class PopupMenu;
class Form;

// Base of every control: bounds, enabled, visible, focus, font, pop-up menu.
class Control {
public:
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    QWidget* widget() const { return widget_; }
    // Where child controls go (a form's client area, a tab sheet, a group box...).
    virtual QWidget* container() const;

    void set_bounds(int left, int top, int width, int height);
    int left() const;
    int top() const;
    int width() const;
    int height() const;
    void set_size(int width, int height);

    bool enabled() const;
    void set_enabled(bool on);
    // The control's own visible flag (as set by set_visible/show/hide), not its parent's.
    bool visible() const;
    void set_visible(bool on);
    void show() { set_visible(true); }
    void hide() { set_visible(false); }

    // Keyboard focus. focused() is also true for the control a test helper last acted on as
    // the user (platform/testing.h), since offscreen windows are never active.
    void set_focus();
    bool focused() const;

    // family "" keeps the desktop sans-serif; the height is in pixels.
    void set_font(const std::string& family, int pixel_height, bool bold = false);
    void set_hint(const std::string& text);
    // Opens the menu on a right click (context menu) over the control.
    void set_popup_menu(PopupMenu& menu);

protected:
    // Takes ownership of w and places it in parent's container (parent may be null for forms).
    Control(Control* parent, QWidget* w);
    void place(int left, int top, int width, int height);

    // Context of the Qt connections: deleted first, so no handler runs during destruction.
    QObject* context() const;

private:
    QWidget* widget_;
    struct Guard;
    std::unique_ptr<Guard> guard_; // notices when Qt deleted the widget first
};

enum class BorderStyle { Fixed, Sizeable };

// A top-level window. Its bounds are those of the client area below the menu bar.
class Form : public Control {
public:
    Form(const std::string& caption, int client_width, int client_height,
         BorderStyle style = BorderStyle::Fixed);
    ~Form() override;

    QWidget* container() const override;
    QMainWindow* window() const;

    std::string caption() const;
    void set_caption(const std::string& text);

    // The client area below the menu bar, as the window now is.
    int client_width() const;
    int client_height() const;
    void set_client_size(int width, int height);
    // The frame the layout was drawn for (borders, caption and menu bar of the designer's
    // desktop); 0 x 0 unless set. The outer size is the client size plus this frame, whatever
    // frame the desktop draws, so handlers that size controls from it fit the client area.
    void set_designed_frame(int width, int height);
    int outer_width() const;
    int outer_height() const;
    // Gives the client area the outer size less the designed frame.
    void set_outer_size(int width, int height);

    void set_position(int left, int top);
    void center_on_screen();

    // Stay-on-top window style, switchable at run time. A shown window is shown again
    // (changing the style hides it) and gets back the activation and its focused control.
    void set_stay_on_top(bool on);
    bool stay_on_top() const;

    // Dropped files reach on_drop_files only while this is on.
    void set_accept_files(bool on);
    bool accepts_files() const;

    void show_window();
    void hide_window();
    // Closes as the user would: on_close_query may refuse. True when the window closed.
    bool close();

    // Runs on_create once; create_form() calls it after the constructor.
    void after_construction();
    bool created() const { return created_; }

    std::function<void()> on_create;
    // Runs once at creation (after on_create), on every later resize (also on the first show),
    // and when a constructor shows its form before the creation.
    std::function<void()> on_resize;
    // Set can_close to false to refuse; it starts true.
    std::function<void(bool& can_close)> on_close_query;
    // The dropped files' full paths, in the order given.
    std::function<void(const std::vector<std::string>& paths)> on_drop_files;

    // Used by the layer's window class and the test helpers.
    void handle_drop(const std::vector<std::string>& paths);
    bool handle_close_query();
    void handle_resize();
    void attach_menu_bar(QMenuBar* bar);
    // Keeps the client size when the menu bar's height changes.
    void apply_size();

private:
    void sync_client_size();

    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool created_ = false;
};

// The program's main window: the first form made while there was none, as long as it exists;
// null when there is none.
Form* main_form();

class Label : public Control {
public:
    Label(Control& parent, int left, int top, int width, int height, const std::string& caption = "");
    std::string caption() const;
    // Grows or shrinks the width to the text while auto-size is on (the default); a caption
    // wider than the room to the parent's right edge gets a condensed font.
    void set_caption(const std::string& text);
    void set_auto_size(bool on);
    void set_color(Color text_color);

private:
    void show_caption(const std::string& text);
    bool auto_size_ = true;
};

class Edit : public Control {
public:
    Edit(Control& parent, int left, int top, int width, int height, const std::string& text = "");
    std::string text() const;
    // Runs on_change when the text differs from the current one.
    void set_text(const std::string& text);
    bool read_only() const;
    void set_read_only(bool on);
    void set_border(bool on);

    // Each typed character (printable characters and backspace, code 8) before it reaches the
    // text: keep it, replace it, or set it to 0 to discard it. Characters beyond Latin-1 are
    // shown as '?'. Pasted text and shortcuts are not filtered.
    std::function<void(char& key)> on_key_press;
    // Runs on every change of the text: the user's typing, a paste, or set_text with a new text.
    std::function<void()> on_change;

    // Used by the layer and the test helpers: one typed character as the user.
    void type_char(char key);
};

// Up-down arrows bound to an edit, whose text shows the position.
class UpDown : public Control {
public:
    UpDown(Control& parent, int left, int top, int width, int height, Edit& associate, int min,
           int max, int position, int increment = 1);
    int position() const { return position_; }
    // The value is cut to 16 bits (as the framework's position is), then kept in min..max;
    // the edit's text becomes the position (its change handler runs if the text differs).
    void set_position(int value);
    int min() const { return min_; }
    int max() const { return max_; }
    void set_range(int min, int max);
    int increment() const { return increment_; }
    void set_increment(int step) { increment_ = step; }

    // An arrow press as the user: the edit's number (or the position, when the text is not a
    // number) plus or minus the increment, kept in range.
    void step(bool up);

private:
    Edit& associate_;
    int min_, max_, position_, increment_;
};

class CheckBox : public Control {
public:
    CheckBox(Control& parent, int left, int top, int width, int height, const std::string& caption,
             bool checked = false);
    bool checked() const;
    // Runs on_click when the state changes (as the framework does).
    void set_checked(bool on);
    std::string caption() const;
    void set_caption(const std::string& text);
    // The user's click (after the check mark changed) or set_checked with a new state.
    std::function<void()> on_click;
};

// Radio buttons with the same parent form one group.
class RadioButton : public Control {
public:
    RadioButton(Control& parent, int left, int top, int width, int height, const std::string& caption,
                bool checked = false);
    bool checked() const;
    // Checking unchecks the others of the group; runs on_click when it becomes checked.
    void set_checked(bool on);
    std::string caption() const;
    // The user's click (the button is already checked) or set_checked(true) on an unchecked one.
    std::function<void()> on_click;
};

class Button : public Control {
public:
    Button(Control& parent, int left, int top, int width, int height, const std::string& caption);
    std::string caption() const;
    void set_caption(const std::string& text);
    std::function<void()> on_click;
};

// A drop-down list (the user picks one of the items; no typing).
class ComboBox : public Control {
public:
    ComboBox(Control& parent, int left, int top, int width, int height);
    void clear();
    void add_item(const std::string& text);
    void set_items(const std::vector<std::string>& items);
    int item_count() const;
    std::string item(int index) const;
    std::vector<std::string> items() const;
    // -1: nothing chosen.
    int item_index() const;
    // A choice by the program: no on_change. Out-of-range indexes give -1.
    void set_item_index(int index);
    std::string text() const;
    // Rows shown when the list drops down.
    void set_drop_down_count(int rows);

    // Only the user's choice runs it (also when the same item is chosen again).
    std::function<void()> on_change;

    // Used by the layer and the test helpers: a choice as the user.
    void choose_as_user(int index);
};

class TrackBar : public Control {
public:
    // Horizontal.
    TrackBar(Control& parent, int left, int top, int width, int height, int min, int max, int position);
    int position() const;
    // Kept within min..max; on_change runs when the position moves.
    void set_position(int value);
    int min() const;
    int max() const;
    // May move the position into the new range (on_change then runs).
    void set_range(int min, int max);
    // A tick every `step` positions.
    void set_frequency(int step);
    // Whenever the position moves, by the user or by the program.
    std::function<void()> on_change;

    // Used by the test helpers: a move as the user (the bar takes the focus first).
    void move_as_user(int value);
};

class GroupBox : public Control {
public:
    GroupBox(Control& parent, int left, int top, int width, int height, const std::string& caption);
    std::string caption() const;
    QWidget* container() const override { return inner_; }

private:
    QWidget* inner_ = nullptr; // holds the children, so that they keep the normal font
};

class Memo : public Control {
public:
    Memo(Control& parent, int left, int top, int width, int height);
    void clear();
    void add_line(const std::string& line);
    std::vector<std::string> lines() const;
    int line_count() const;
    std::string text() const;
    void set_text(const std::string& text);
    bool read_only() const;
    void set_read_only(bool on);
    void set_border(bool on);
    void set_word_wrap(bool on);
};

struct RtfDocument;

// Read-only rich text, loaded through our own RTF reader.
class RichText : public Control {
public:
    RichText(Control& parent, int left, int top, int width, int height);
    // Replaces the content with the file's; a missing or unreadable file raises
    // std::runtime_error ("Cannot open file \"help.rtf\".") and leaves the view empty.
    void load_file(const std::string& path);
    void set_document(const RtfDocument& doc);
    void clear();
    std::string text() const;
    void set_border(bool on);
    void set_read_only(bool on);
    bool read_only() const;
};

class PageControl;

class TabSheet : public Control {
public:
    TabSheet(PageControl& pages, const std::string& caption);
    ~TabSheet() override;
    int index() const { return index_; }
    std::string caption() const;
    PageControl& page_control() const { return pages_; }

private:
    PageControl& pages_;
    int index_;
};

class PageControl : public Control {
public:
    PageControl(Control& parent, int left, int top, int width, int height);
    ~PageControl() override;
    int page_count() const;
    int active_page_index() const { return active_; }
    TabSheet* active_page() const;
    // The program's choice: no veto, no handlers.
    void set_active_page(int index);
    void set_active_page(TabSheet& page) { set_active_page(page.index()); }

    // Before a page change by the user: clear allow to refuse it.
    std::function<void(bool& allow)> on_changing;
    // After a page change by the user.
    std::function<void()> on_change;

    // Used by the layer and the test helpers: a change of page as the user (false when refused).
    bool change_as_user(int index);

    // Used by TabSheet.
    int add_page(TabSheet& page, const std::string& caption);
    void forget_page(TabSheet& page);
    QWidget* page_area() const;
    void set_bounds_changed();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int active_ = -1;
};

// Progress bar 0..100 in a given colour.
class Gauge : public Control {
public:
    Gauge(Control& parent, int left, int top, int width, int height, Color fore = colors::blue);
    int progress() const { return progress_; }
    void set_progress(int percent); // kept within 0..100
    void set_fore_color(Color c);
    Color fore_color() const { return fore_; }

private:
    int progress_ = 0;
    Color fore_;
};

class MainMenu;

// A menu entry; an entry that gets entries of its own becomes a submenu.
class MenuItem {
public:
    // Shortcut texts as "Ctrl+O", "F5"; empty for none.
    MenuItem(MainMenu& menu, const std::string& caption, const std::string& shortcut = "");
    MenuItem(PopupMenu& menu, const std::string& caption, const std::string& shortcut = "");
    MenuItem(MenuItem& parent, const std::string& caption, const std::string& shortcut = "");
    ~MenuItem();
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    std::string caption() const;
    void set_caption(const std::string& text);
    std::string shortcut() const;
    bool checked() const { return checked_; }
    // Checking a radio item unchecks the other radio items of its group under the same parent.
    // A click never changes the check mark by itself: handlers set it.
    void set_checked(bool on);
    void set_radio_group(int group);
    bool enabled() const;
    void set_enabled(bool on);
    bool visible() const;
    void set_visible(bool on);

    std::function<void()> on_click;

    QAction* action() const { return action_; }
    // Used by the layer and the test helpers: a choice of the entry as the user
    // (nothing when it, or a menu above it, is disabled). True when on_click ran.
    bool click_as_user();

private:
    MenuItem(QWidget* owner_window, const std::string& caption, const std::string& shortcut);
    QMenu* submenu();
    void add_child(MenuItem& child);

    QAction* action_;
    QMenu* menu_ = nullptr;
    QWidget* owner_window_;
    MenuItem* parent_ = nullptr;
    std::vector<MenuItem*>* siblings_ = nullptr;
    std::vector<MenuItem*> children_;
    bool checked_ = false;
    int radio_group_ = -1;
    friend class MainMenu;
    friend class PopupMenu;
};

class MainMenu {
public:
    explicit MainMenu(Form& form);
    ~MainMenu();
    MainMenu(const MainMenu&) = delete;
    MainMenu& operator=(const MainMenu&) = delete;
    QMenuBar* bar() const { return bar_; }
    Form& form() const { return form_; }
    void add(MenuItem& item);

private:
    Form& form_;
    QMenuBar* bar_;
    std::vector<MenuItem*> items_;
    friend class MenuItem;
};

class PopupMenu {
public:
    explicit PopupMenu(Form& owner);
    ~PopupMenu();
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;
    QMenu* menu() const { return menu_; }
    Form& owner() const { return owner_; }
    void add(MenuItem& item);
    // Shows the menu at a global screen position.
    void popup(int x, int y);

private:
    Form& owner_;
    QMenu* menu_;
    std::vector<MenuItem*> items_;
    friend class MenuItem;
};

// The desktop's window background colour ("colour of windows") and button-face colour.
Color window_color();
Color button_face_color();

} // namespace platform
