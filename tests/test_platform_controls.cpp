// Event-firing rules of the controls, the handler guard, the dialog hook and the message pump.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QAbstractButton>
#include <QMenuBar>
#include <QPainter>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <filesystem>
#include <QImage>

#include "address_space.h"
#include "platform/app.h"
#include "platform/color.h"
#include "platform/controls.h"
#include "platform/convert.h"
#include "platform/dialogs.h"
#include "platform/testing.h"

using namespace platform;
using namespace platform::testing;

namespace {

// A form that holds every control the tests drive; each handler only counts its calls or records
// state in the public fields below, so a test can check how often an event fired and what the form
// looked like when it did.
class Window : public Form {
public:
    // The member controls are built before this body runs, so their initial texts, positions and
    // check states are set before any handler exists; that is why every counter starts at zero.
    Window() : Form("Test window", 400, 300, BorderStyle::Sizeable)
    {
        edit.on_change = [this] { ++edit_changes; };
        // Keeps the digits '0' to '9' and key code 8 (backspace), and sets any other key to 0,
        // which discards it; for example, typing "1a2-3 .\b4" keeps 1, 2 and 3, drops a, -, space
        // and the dot, lets backspace remove the 3, then adds 4, giving "124".
        digits.on_key_press = [](char& key) {
            if ((key < '0' || key > '9') && key != 8)
                key = 0;
        };
        // A comma or a dot both become '.', and a second '.' is set to 0; starting from "0",
        // typing ",5.,7" gives "0." then "0.5", drops both later separators, then gives "0.57".
        decimal.on_key_press = [this](char& key) {
            if (key == ',' || key == '.')
                key = '.';
            if (key == '.' && decimal.text().find('.') != std::string::npos)
                key = 0;
        };
        combo.on_change = [this] { ++combo_changes; };
        // Records whether the bar had focus when the change fired, so the tests can tell a user's
        // drag from a position the program set.
        bar.on_change = [this] {
            ++bar_changes;
            bar_focused_at_change = bar.focused();
        };
        check.on_click = [this] { ++check_clicks; };
        radio_b.on_click = [this] { ++radio_b_clicks; };
        // Reads the active index before the switch happens, so a test can see which page the user
        // was leaving, and vetoes the switch when allow_page_change is false.
        pages.on_changing = [this](bool& allow) {
            page_when_asked = pages.active_page_index();
            allow = allow_page_change;
        };
        pages.on_change = [this] { ++page_changes; };
        // Its message is the same text the test expects from the convert button on an empty edit,
        // so both failures show identical boxes.
        boom.on_click = [] { throw std::runtime_error("'' is not a valid integer value"); };
        // The converted value is thrown away; only a conversion failure matters here, because it
        // must reach the error box.
        convert.on_click = [this] { str_to_int(edit.text()); };
        reload.on_click = [this] { ++reloads; };
        // Lets a test refuse or allow closing through allow_close.
        on_close_query = [this](bool& can_close) { can_close = allow_close; };
        on_drop_files = [this](const std::vector<std::string>& paths) { dropped = paths; };
        on_resize = [this] { ++resizes; };
        on_create = [this] { ++creates; };
    }

    // Covers the whole 400 by 300 client area, so both sheets and all their controls sit inside
    // it.
    PageControl pages{*this, 0, 0, 400, 300};
    TabSheet Main{pages, "Main"};
    TabSheet Other{pages, "Other"};
    Edit edit{Main, 10, 10, 100, 21, "start"};
    Edit digits{Main, 10, 40, 100, 21, ""};
    Edit decimal{Main, 10, 70, 100, 21, "0"};
    Edit counter{Main, 120, 10, 40, 21, "30"};
    // Bound to the counter edit with range 2 to 200 and position 30; the UpDown test shows the
    // position being clamped to this range and written into the edit.
    UpDown updown{Main, 160, 10, 16, 21, counter, 2, 200, 30};
    ComboBox combo{Main, 200, 10, 100, 21};
    // Range -1000 to 300 with position -500; setting -500 again must not fire on_change.
    TrackBar bar{Main, 200, 40, 150, 30, -1000, 300, -500};
    CheckBox check{Main, 10, 100, 100, 17, "Check", true};
    RadioButton radio_a{Main, 10, 120, 100, 17, "A", true};
    RadioButton radio_b{Main, 10, 140, 100, 17, "B"};
    Button boom{Main, 120, 100, 60, 25, "Boom"};
    Button convert{Main, 190, 100, 60, 25, "Convert"};
    // Three pixels wide with an empty caption, so the label tests can see whether auto-size widens
    // it.
    Label label{Main, 10, 170, 3, 13, ""};
    Memo memo{Other, 0, 0, 200, 100};
    MainMenu menu{*this};
    MenuItem File{menu, "File"};
    MenuItem Open{File, "Open data file", "Ctrl+O"};
    MenuItem Refresh1{menu, "Reload (F5)", "F5"};
    MenuItem Options{menu, "Options"};
    MenuItem logFst{Options, "log(Fst/1-Fst)", "Ctrl+L"};
    PopupMenu popup{*this};
    MenuItem Color{popup, "Color"};
    MenuItem Line_Red{Color, "Red"};
    MenuItem Line_Black{Color, "Black"};
    MenuItem Line_Blue{Color, "Blue"};
    // A child of File, used to show that disabling File also blocks clicks on the items beneath
    // it.
    MenuItem reload_item_disabled_parent{File, "Nested"};
    Button reload{Main, 260, 100, 60, 25, "Reload"};

    // Event counters that the handlers above increment.
    int edit_changes = 0, combo_changes = 0, bar_changes = 0, check_clicks = 0, radio_b_clicks = 0;
    // page_when_asked starts at -1, so a test can tell whether on_changing ran at all.
    int page_changes = 0, page_when_asked = -1, reloads = 0, resizes = 0, creates = 0;
    bool bar_focused_at_change = false, allow_page_change = true, allow_close = true;
    std::vector<std::string> dropped;
};

} // namespace

// create_form runs on_create once; a second after_construction call must not run it again.
TEST(Form, CreationHandlerRunsAfterTheConstructorOnce)
{
    auto w = create_form<Window>();
    EXPECT_EQ(w->creates, 1);
    w->after_construction();
    EXPECT_EQ(w->creates, 1);
    EXPECT_EQ(w->client_width(), 400);
    EXPECT_EQ(w->client_height(), 300);
    EXPECT_EQ(w->caption(), "Test window");
}

// An exception from on_create becomes an error box holding its text, and create_form still returns
// the form.
TEST(Form, ACreationHandlerErrorShowsTheBoxAndKeepsTheForm)
{
    struct Failing : Form {
        Failing() : Form("F", 100, 100) { on_create = [] { throw std::runtime_error("Cannot open file \"help.rtf\"."); }; }
    };
    DialogRecorder boxes;
    auto f = create_form<Failing>();
    ASSERT_TRUE(f);
    EXPECT_EQ(boxes.texts(BoxKind::Error), std::vector<std::string>{"Cannot open file \"help.rtf\"."});
}

// set_text fires on_change only when the text differs; typing fires it once per character, so "xy"
// raises the count from 1 to 3 and the backspace brings it to 4.
TEST(Edit, ChangeRunsOnTypingAndOnlyOnADifferentProgramText)
{
    auto w = create_form<Window>();
    w->edit.set_text("start");
    EXPECT_EQ(w->edit_changes, 0);
    w->edit.set_text("other");
    EXPECT_EQ(w->edit_changes, 1);
    w->edit.set_text("other");
    EXPECT_EQ(w->edit_changes, 1);
    type(w->edit, "xy");
    EXPECT_EQ(w->edit.text(), "otherxy");
    EXPECT_EQ(w->edit_changes, 3);
    type(w->edit, "\b");
    EXPECT_EQ(w->edit.text(), "otherx");
    EXPECT_EQ(w->edit_changes, 4);
}

// Each typed character passes through on_key_press before it is inserted.
TEST(Edit, KeyFilterKeepsReplacesOrDiscardsEachTypedCharacter)
{
    auto w = create_form<Window>();
    type(w->digits, "1a2-3 .\b4");
    EXPECT_EQ(w->digits.text(), "124");
    type(w->decimal, ",5.,7");
    EXPECT_EQ(w->decimal.text(), "0.57");
    // pasted text is not filtered
    paste(w->digits, "12abc");
    EXPECT_EQ(w->digits.text(), "12abc");
}

// A read-only edit and a disabled edit both keep "start" after typing.
TEST(Edit, ReadOnlyAndDisabledEditsTakeNoTyping)
{
    auto w = create_form<Window>();
    w->edit.set_read_only(true);
    type(w->edit, "z");
    EXPECT_EQ(w->edit.text(), "start");
    w->edit.set_read_only(false);
    w->edit.set_enabled(false);
    type(w->edit, "z");
    EXPECT_EQ(w->edit.text(), "start");
}

// Out-of-range positions clamp: 500 becomes 200 and -5 becomes 2.
TEST(UpDown, PositionIsKeptInRangeAndShownInTheEdit)
{
    auto w = create_form<Window>();
    EXPECT_EQ(w->updown.position(), 30);
    w->updown.set_position(500);
    EXPECT_EQ(w->updown.position(), 200);
    EXPECT_EQ(w->counter.text(), "200");
    w->updown.set_position(-5);
    EXPECT_EQ(w->updown.position(), 2);
    // 65576 wraps to 40, which lies inside 2 to 200 and so needs no further clamping.
    w->updown.set_position(65536 + 40); // the position has 16 bits
    EXPECT_EQ(w->updown.position(), 40);
    w->counter.set_text("77");
    // The step starts from the number in the edit, not from the stored position: "77" goes up to
    // 78, and two downs give 76.
    press_up(w->updown);
    EXPECT_EQ(w->counter.text(), "78");
    press_down(w->updown);
    press_down(w->updown);
    EXPECT_EQ(w->updown.position(), 76);
    w->counter.set_text("abc");
    // The edit's text cannot be read as a number, so the step starts from the last position, 76,
    // and gives 77.
    press_up(w->updown);
    EXPECT_EQ(w->counter.text(), "77");
}

// Only choose, which acts as the user, fires on_change; set_item_index, an index out of range, and
// clear never fire it, so the count ends at 2.
TEST(ComboBox, ChangeRunsOnlyForTheUsersChoice)
{
    auto w = create_form<Window>();
    w->combo.set_items({"All", "1", "2", "3"});
    w->combo.set_item_index(2);
    EXPECT_EQ(w->combo_changes, 0);
    EXPECT_EQ(w->combo.text(), "2");
    EXPECT_TRUE(choose(w->combo, 3));
    EXPECT_EQ(w->combo_changes, 1);
    EXPECT_EQ(w->combo.item_index(), 3);
    EXPECT_TRUE(choose(w->combo, "All"));
    EXPECT_EQ(w->combo.item_index(), 0);
    // Index 9 does not exist among the four items, so choose reports failure.
    EXPECT_FALSE(choose(w->combo, 9));
    w->combo.set_item_index(9);
    EXPECT_EQ(w->combo.item_index(), -1);
    w->combo.clear();
    EXPECT_EQ(w->combo.item_index(), -1);
    EXPECT_EQ(w->combo_changes, 2);
}

// The count traces each real move: 100 gives 1, 5000 clamps to 300 and gives 2, setting 300 again
// gives nothing, dragging to 25 gives 3, setting 30 gives 4, and set_range(0, 10) clamps 30 to 10
// and gives 5.
TEST(TrackBar, ChangeRunsWheneverThePositionMovesAndIsKeptInRange)
{
    auto w = create_form<Window>();
    w->bar.set_position(-500);
    EXPECT_EQ(w->bar_changes, 0);
    w->bar.set_position(100);
    EXPECT_EQ(w->bar_changes, 1);
    EXPECT_FALSE(w->bar_focused_at_change);
    w->bar.set_position(5000);
    EXPECT_EQ(w->bar.position(), 300);
    EXPECT_EQ(w->bar_changes, 2);
    w->bar.set_position(300);
    EXPECT_EQ(w->bar_changes, 2);
    drag(w->bar, 25);
    EXPECT_EQ(w->bar.position(), 25);
    EXPECT_EQ(w->bar_changes, 3);
    EXPECT_TRUE(w->bar_focused_at_change);
    // Typing into the edit takes focus away, so the next change that the program makes reports the
    // bar as unfocused.
    type(w->edit, "a"); // the user moved on to the edit
    w->bar.set_position(30);
    EXPECT_FALSE(w->bar_focused_at_change);
    w->bar.set_range(0, 10);
    EXPECT_EQ(w->bar.position(), 10);
    EXPECT_EQ(w->bar_changes, 5);
}

// on_click of a check box fires on a user click and on any set_checked that changes the state, but
// not on one that leaves the state as it is.
TEST(CheckAndRadio, ClickHandlersRunOnUserClicksAndOnStateChanges)
{
    auto w = create_form<Window>();
    EXPECT_TRUE(w->check.checked());
    click(w->check);
    EXPECT_FALSE(w->check.checked());
    EXPECT_EQ(w->check_clicks, 1);
    w->check.set_checked(false);
    EXPECT_EQ(w->check_clicks, 1);
    w->check.set_checked(true);
    EXPECT_EQ(w->check_clicks, 2);
    w->check.set_enabled(false);
    // A disabled check box refuses the click; it stays checked after the earlier
    // set_checked(true).
    EXPECT_FALSE(click(w->check));
    EXPECT_TRUE(w->check.checked());

    click(w->radio_b);
    EXPECT_TRUE(w->radio_b.checked());
    EXPECT_FALSE(w->radio_a.checked());
    EXPECT_EQ(w->radio_b_clicks, 1);
    // Clicking an already checked radio button changes nothing, so its handler does not fire.
    click(w->radio_b); // already checked
    EXPECT_EQ(w->radio_b_clicks, 1);
    w->radio_a.set_checked(true);
    EXPECT_FALSE(w->radio_b.checked());
}

// on_changing can veto only a switch made by the user; set_active_page skips both on_changing and
// on_change, which is why page_changes stays at 0 after it.
TEST(PageControl, ChangingCanVetoTheUsersChangeButNotTheProgramsChoice)
{
    auto w = create_form<Window>();
    EXPECT_EQ(w->pages.active_page_index(), 0);
    w->allow_page_change = false;
    EXPECT_FALSE(change_page(w->pages, 1));
    EXPECT_EQ(w->page_when_asked, 0);
    EXPECT_EQ(w->pages.active_page_index(), 0);
    EXPECT_EQ(w->page_changes, 0);
    w->pages.set_active_page(w->Other);
    EXPECT_EQ(w->pages.active_page_index(), 1);
    EXPECT_EQ(w->page_changes, 0);
    w->allow_page_change = true;
    EXPECT_TRUE(change_page(w->pages, 0));
    EXPECT_EQ(w->pages.active_page_index(), 0);
    EXPECT_EQ(w->page_when_asked, 1);
    EXPECT_EQ(w->page_changes, 1);
    EXPECT_EQ(w->pages.active_page(), &w->Main);
    EXPECT_EQ(w->Other.caption(), "Other");
}

// A 609 by 225 page control yields sheets of 601 by 197, that is 8 pixels narrower and 28 pixels
// shorter, the tabs taking the top.
TEST(PageControl, SheetsFillThePageAreaBelowTheTabs)
{
    struct F : Form {
        F() : Form("T", 608, 225) {}
        PageControl pages{*this, 0, 0, 609, 225};
        TabSheet Help{pages, "Help"};
    };
    auto f = create_form<F>();
    EXPECT_EQ(f->Help.width(), 601);
    EXPECT_EQ(f->Help.height(), 197);
}

// Each throwing handler ends at the throw and shows its what() text as an error box; "12" converts
// without error, so three boxes are expected, not four.
TEST(Guard, AnExceptionEndsTheHandlerAndShowsItsText)
{
    auto w = create_form<Window>();
    DialogRecorder boxes;
    EXPECT_TRUE(click(w->boom));
    w->edit.set_text("");
    click(w->convert);
    w->edit.set_text("12x");
    click(w->convert);
    w->edit.set_text("12");
    click(w->convert);
    std::vector<std::string> expected{"'' is not a valid integer value", "'' is not a valid integer value",
                                      "'12x' is not a valid integer value"};
    EXPECT_EQ(boxes.texts(BoxKind::Error), expected);
    // a throwing change handler does not break the control
    w->edit.on_change = [] { throw std::logic_error("bad change"); };
    w->edit.set_text("again");
    EXPECT_EQ(w->edit.text(), "again");
    EXPECT_EQ(boxes.last_text(), "bad change");
    // a throwing key filter discards the key
    w->digits.on_key_press = [](char&) { throw std::runtime_error("filter"); };
    type(w->digits, "5");
    EXPECT_EQ(w->digits.text(), "");
    // an allocation that fails says so, whatever container asked for it
    w->edit.on_change = [] { throw std::bad_alloc(); };
    w->edit.set_text("big");
    EXPECT_EQ(boxes.last_text(), "Not enough memory (std::bad_alloc)");
    // The vector constructor throws std::length_error for a size above max_size, and the test
    // expects that failure to be reported as a memory shortage as well.
    w->edit.on_change = [] { std::vector<double>(std::vector<double>().max_size() + 1); };
    w->edit.set_text("bigger");
    // rfind with position 0 tests that the text starts with the prefix; the rest names the
    // exception type, so only the prefix is checked.
    EXPECT_EQ(boxes.last_text().rfind("Not enough memory (", 0), 0u) << boxes.last_text();
}

// guarded_deferred returns false when its work threw.
TEST(Guard, DeferredWorkThatFailsDuringAPumpPassFailsThePassAndOtherwiseShowsItsBox)
{
    DialogRecorder boxes;
    App& app = App::instance();
    // In the message loop: the box, as for a handler.
    bool ended = true;
    // The timer fires inside process_events, that is, in the message loop, so the failure shows a
    // box.
    QTimer::singleShot(0, [&] { ended = guarded_deferred([] { throw std::bad_alloc(); }); });
    process_events(0);
    EXPECT_FALSE(ended);
    EXPECT_EQ(boxes.texts(BoxKind::Error), std::vector<std::string>{"Not enough memory (std::bad_alloc)"});
    // Within a pass of the pump: the pass throws the first failure once Qt has returned, and no
    // box shows; what was due in the pass still ran.
    bool later = false;
    // Inside process_pending, the failures are held until Qt returns; only "first" is rethrown,
    // and "second" shows no box.
    QTimer::singleShot(0, [] { guarded_deferred([] { throw std::runtime_error("first"); }); });
    QTimer::singleShot(0, [] { guarded_deferred([] { throw std::runtime_error("second"); }); });
    QTimer::singleShot(0, [&] { later = guarded_deferred([] {}); });
    try {
        app.process_pending();
        ADD_FAILURE() << "the pass did not fail";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "first");
    }
    EXPECT_TRUE(later);
    // The single box is still the one from the message loop case above.
    EXPECT_EQ(boxes.texts().size(), 1u);
    // The next pass is an ordinary one.
    EXPECT_NO_THROW(app.process_pending());
}

// end_program throws ProgramExit through the click, out to the test; the recorder notes exit code
// 1, and no pending exit is left afterwards.
TEST(Guard, ProgramExitReachesTheTestAndNoBoxIsShown)
{
    auto w = create_form<Window>();
    DialogRecorder boxes;
    w->reload.on_click = [] {
        platform::show_message("Could not open file");
        platform::end_program(1);
    };
    try {
        click(w->reload);
        FAIL() << "no exit";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code(), 1);
    }
    // The only recorded box is the message itself; the exit adds no error box.
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Could not open file"});
    EXPECT_EQ(boxes.exits, std::vector<int>{1});
    EXPECT_EQ(take_pending_exit(), -1);
}

// Queued answers are used in order, then No is the default; a queued std::nullopt file stands for
// a cancelled dialog.
TEST(Dialogs, TheRecorderAnswersBoxesAndFileDialogsInOrder)
{
    DialogRecorder boxes;
    boxes.answers = {Answer::Yes, Answer::No};
    EXPECT_EQ(yes_no("Are you sure you want to stop the job ?"), Answer::Yes);
    EXPECT_EQ(yes_no("second"), Answer::No);
    EXPECT_EQ(yes_no("third"), Answer::No); // default answer
    message_box("done");
    EXPECT_EQ(boxes.count(BoxKind::Question), 3);
    EXPECT_EQ(boxes.texts(BoxKind::Message), std::vector<std::string>{"done"});

    OpenDialog open;
    open.filter = "Fst file (*.fst)|*.fst|Other(*.*)|*.*";
    boxes.files = {std::string("/data/run.fst"), std::nullopt};
    EXPECT_TRUE(open.execute());
    EXPECT_EQ(open.file_name, "/data/run.fst");
    EXPECT_FALSE(open.execute());
    // A cancel keeps the previous file name, and the next request starts from that name.
    EXPECT_EQ(open.file_name, "/data/run.fst"); // kept after a cancel
    ASSERT_EQ(boxes.file_requests.size(), 2u);
    EXPECT_EQ(boxes.file_requests[0].filter, "Fst file (*.fst)|*.fst|Other(*.*)|*.*");
    EXPECT_EQ(boxes.file_requests[1].initial, "/data/run.fst");

    SaveDialog save;
    save.filter = "BMP image|*.bmp";
    save.default_ext = ".bmp";
    // default_ext is added only to a name that has no extension: "/data/chart" becomes
    // "/data/chart.bmp", while "/data/chart.BMP" is kept as it is.
    boxes.files = {std::string("/data/chart"), std::string("/data/chart.BMP")};
    EXPECT_TRUE(save.execute());
    EXPECT_EQ(save.file_name, "/data/chart.bmp");
    EXPECT_TRUE(save.execute());
    EXPECT_EQ(save.file_name, "/data/chart.BMP");
    EXPECT_EQ(boxes.file_requests.back().kind, FileRequest::Kind::Save);

    boxes.files = {std::string("/data/b.txt"), std::nullopt, std::string("/data/report")};
    EXPECT_EQ(open_file_dialog("Factors file (*.txt)|*.txt"), std::optional<std::string>("/data/b.txt"));
    EXPECT_EQ(open_file_dialog("Factors file (*.txt)|*.txt"), std::nullopt);
    EXPECT_EQ(save_file_dialog("Text|*.txt", ".txt"), std::optional<std::string>("/data/report.txt"));

    // The trailing slash is removed: "/runs/" is returned as "/runs".
    boxes.files = {std::string("/runs/"), std::nullopt};
    EXPECT_EQ(select_folder("Select output directory:", "/"), std::optional<std::string>("/runs"));
    EXPECT_EQ(select_folder("Select output directory:", "/"), std::nullopt);
    EXPECT_EQ(boxes.file_requests.back().title, "Select output directory:");
    EXPECT_EQ(boxes.file_requests.back().kind, FileRequest::Kind::Folder);
}

// The recorder replaces the services while it lives and puts back the saved ones when its scope
// ends, so "after" reaches the counting hook.
TEST(Dialogs, TheRecorderRestoresTheServicesItReplaced)
{
    int shown = 0;
    auto saved = services().show_message;
    services().show_message = [&](const std::string&) { ++shown; };
    {
        DialogRecorder boxes;
        message_box("recorded");
        EXPECT_EQ(shown, 0);
    }
    message_box("after");
    EXPECT_EQ(shown, 1);
    services().show_message = saved;
}

// Each description and pattern pair joined by '|' becomes "description (patterns)", pairs are
// joined with ";;", a pattern of "*.*" becomes "*", and patterns separated by ';' become separated
// by spaces.
TEST(Dialogs, FiltersBecomeQtFilters)
{
    EXPECT_EQ(qt_filter("Fst file (*.fst)|*.fst|Frequences file (*.frq)|*.frq|Other(*.*)|*.*"),
              "Fst file (*.fst) (*.fst);;Frequences file (*.frq) (*.frq);;Other(*.*) (*)");
    EXPECT_EQ(qt_filter("Text|*.txt;*.dat"), "Text (*.txt *.dat)");
    EXPECT_EQ(qt_filter(""), "");
    // A dot is added when the extension lacks one; a name that already has an extension, or an
    // empty extension, leaves the name unchanged.
    EXPECT_EQ(apply_default_ext("a", "bmp"), "a.bmp");
    EXPECT_EQ(apply_default_ext("a.txt", ".bmp"), "a.txt");
    EXPECT_EQ(apply_default_ext("a", ""), "a");
}

// A menu click runs on_click but never flips the check mark; a disabled item, or an item under a
// disabled parent, reports the click as refused.
TEST(Menu, ClicksRunHandlersAndNeverToggleTheCheckMarkByThemselves)
{
    auto w = create_form<Window>();
    // Refresh1 has no handler in Window, so the test installs one that reuses the reloads counter.
    w->Refresh1.on_click = [&] { ++w->reloads; };
    EXPECT_TRUE(click(w->Refresh1));
    EXPECT_EQ(w->reloads, 1);
    EXPECT_EQ(w->Refresh1.shortcut(), "F5");
    w->logFst.set_checked(true);
    int logs = 0;
    w->logFst.on_click = [&] { ++logs; };
    click(w->logFst);
    EXPECT_TRUE(w->logFst.checked());
    EXPECT_EQ(logs, 1);
    w->Open.set_enabled(false);
    EXPECT_FALSE(click(w->Open));
    w->File.set_enabled(false);
    EXPECT_FALSE(click(w->reload_item_disabled_parent));
}

// Items sharing radio group 1 in one submenu exclude each other: checking Blue unchecks Red, and
// the QAction behind Blue shows the same state.
TEST(Menu, RadioItemsOfOneSubmenuExcludeEachOther)
{
    auto w = create_form<Window>();
    for (MenuItem* m : {&w->Line_Red, &w->Line_Black, &w->Line_Blue})
        m->set_radio_group(1);
    w->Line_Red.set_checked(true);
    w->Line_Blue.set_checked(true);
    EXPECT_FALSE(w->Line_Red.checked());
    EXPECT_FALSE(w->Line_Black.checked());
    EXPECT_TRUE(w->Line_Blue.checked());
    EXPECT_TRUE(w->Line_Blue.action()->isChecked());
}

// File, Reload (F5) and Options make three actions in the bar; only File carries a submenu, and
// the popup menu's items do not appear there.
TEST(Menu, TopLevelEntriesWithAndWithoutSubmenusSitInTheMenuBar)
{
    auto w = create_form<Window>();
    QList<QAction*> actions = w->menu.bar()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text().toStdString(), "File");
    EXPECT_NE(actions[0]->menu(), nullptr);
    EXPECT_EQ(actions[1]->text().toStdString(), "Reload (F5)");
    EXPECT_EQ(actions[1]->menu(), nullptr);
}

// close returns false and the window stays visible while on_close_query refuses.
TEST(Form, CloseQueryCanRefuseClosing)
{
    auto w = create_form<Window>();
    w->show_window();
    w->allow_close = false;
    EXPECT_FALSE(close(*w));
    EXPECT_TRUE(w->widget()->isVisible());
    w->allow_close = true;
    EXPECT_TRUE(close(*w));
    EXPECT_FALSE(w->widget()->isVisible());
}

// Drops are ignored until set_accept_files(true); the 405-character path (1 + 400 + 4) must arrive
// whole, in the order dropped.
TEST(Form, DroppedFilesArriveWithTheirFullPathsOnlyWhenAccepted)
{
    auto w = create_form<Window>();
    drop_files(*w, {"/a/b.fst"});
    EXPECT_TRUE(w->dropped.empty());
    w->set_accept_files(true);
    std::string long_path = "/" + std::string(400, 'x') + ".fst";
    drop_files(*w, {long_path, "/c.frq", "/d.txt"});
    EXPECT_EQ(w->dropped, (std::vector<std::string>{long_path, "/c.frq", "/d.txt"}));
}

TEST(Form, ResizeRunsTheHandlerWithTheOuterSize)
{
    auto w = create_form<Window>();
    w->show_window();
    int before = w->resizes;
    resize(*w, 800, 600);
    EXPECT_GT(w->resizes, before);
    EXPECT_EQ(w->outer_width(), 800);
    EXPECT_EQ(w->outer_height(), 600);
}

// The outer size is the client size plus the designed frame: 400 + 8 = 408 and 300 + 54 = 354;
// resizing the outer size to 800 by 600 leaves a client area of 792 by 546.
TEST(Form, OuterSizeIsTheClientAreaPlusTheDesignedFrame)
{
    auto w = create_form<Window>();
    w->set_designed_frame(8, 54);
    w->show_window();
    process_events(20);
    EXPECT_EQ(w->outer_width(), 408);
    EXPECT_EQ(w->outer_height(), 354);
    resize(*w, 800, 600);
    EXPECT_EQ(w->client_width(), 792);
    EXPECT_EQ(w->client_height(), 546);
    EXPECT_EQ(w->container()->width(), 792);
    EXPECT_EQ(w->container()->height(), 546);
    // A resize by the desktop (the user's drag): the sizes follow the window.
    int before = w->resizes;
    // Resizing the window directly moves the client size with it: a width of 900 gives an outer
    // width of 908, and 546 + 100 gives a client height of 646.
    w->window()->resize(900, w->window()->height() + 100);
    process_events(20);
    EXPECT_GT(w->resizes, before);
    EXPECT_EQ(w->client_width(), 900);
    EXPECT_EQ(w->outer_width(), 908);
    EXPECT_EQ(w->client_height(), 646);
    EXPECT_EQ(w->container()->height(), 646);
}

// The first on_resize runs during the constructor when the window is shown there, and otherwise in
// after_construction; either way the last call sees 300 by 200.
TEST(Form, TheFirstResizeHandlerRunsAtCreationShownOrNot)
{
    struct Sized : Form {
        explicit Sized(bool show) : Form("S", 300, 200, BorderStyle::Sizeable)
        {
            on_resize = [this] { seen.emplace_back(outer_width(), outer_height()); };
            if (show)
                show_window(); // a constructor that loads with its window on screen
        }
        std::vector<std::pair<int, int>> seen;
    };
    for (const bool early : {false, true}) {
        SCOPED_TRACE(early ? "shown by its constructor" : "shown later");
        // make_unique skips create_form, so the test calls after_construction itself.
        auto f = std::make_unique<Sized>(early);
        EXPECT_EQ(f->seen.size(), early ? 1u : 0u);
        f->after_construction();
        ASSERT_FALSE(f->seen.empty());
        EXPECT_EQ(f->seen.back(), std::make_pair(300, 200));
    }
}

// Switching the stay-on-top flag on a shown window must keep it visible.
TEST(Form, StayOnTopSwitchesAtRunTime)
{
    auto w = create_form<Window>();
    w->show_window();
    w->set_stay_on_top(true);
    EXPECT_TRUE(w->stay_on_top());
    EXPECT_TRUE(w->window()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w->widget()->isVisible());
    w->set_stay_on_top(false);
    EXPECT_FALSE(w->window()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w->widget()->isVisible());
}

// Auto-size widens the label for a longer caption and keeps its left edge at 10.
TEST(Label, AutoSizeFitsTheCaption)
{
    auto w = create_form<Window>();
    EXPECT_EQ(w->label.left(), 10);
    w->label.set_caption("0h4m9s");
    int narrow = w->label.width();
    w->label.set_caption("123h45m59s and more");
    EXPECT_GT(w->label.width(), narrow);
    EXPECT_GT(narrow, 3);
    EXPECT_EQ(w->label.left(), 10);
}

// room is the space from the label's left edge to its parent's right edge; the loop builds a
// caption 6/5 as wide as that room, so it cannot fit without condensing.
TEST(Label, LaterCaptionsFitTheRoomToTheirParentsEdge)
{
    auto w = create_form<Window>();
    QWidget* l = w->label.widget();
    const int room = l->parentWidget()->width() - w->label.left();
    w->label.set_caption("0h4m9s");
    // A font stretch from 1 to 99 is what these tests treat as condensed.
    EXPECT_FALSE(l->font().stretch() > 0 && l->font().stretch() < 100) << "a caption that fits is condensed";
    std::string wide;
    while (QFontMetrics(l->font()).horizontalAdvance(QString::fromStdString(wide)) < room * 6 / 5)
        wide += "Calculation... ";
    w->label.set_caption(wide);
    EXPECT_LE(w->label.left() + w->label.width(), l->parentWidget()->width());
    EXPECT_LE(QFontMetrics(l->font()).horizontalAdvance(QString::fromStdString(wide)), w->label.width());
    w->label.set_caption("0h4m9s");
    // A short caption after a long one must drop the condensed font again.
    EXPECT_FALSE(l->font().stretch() > 0 && l->font().stretch() < 100) << "the condensed font stayed";
}

TEST(Memo, LinesAddAndClear)
{
    auto w = create_form<Window>();
    EXPECT_EQ(w->memo.line_count(), 0);
    w->memo.add_line("Factors included in the highest probability model (P(1)=1):");
    w->memo.add_line("  - Constant");
    EXPECT_EQ(w->memo.lines(),
              (std::vector<std::string>{"Factors included in the highest probability model (P(1)=1):", "  - Constant"}));
    w->memo.clear();
    EXPECT_EQ(w->memo.line_count(), 0);
}

// from_bgr keeps red in the low byte, so 0x123456 is rgb(0x56, 0x34, 0x12); to_bgr reverses it,
// turning rgb(1, 2, 3) into 0x030201.
TEST(Colors, FrameworkValuesKeepRedInTheLowByte)
{
    EXPECT_EQ(Color::from_bgr(16711680), colors::blue);
    EXPECT_EQ(Color::from_bgr(255), colors::red);
    EXPECT_EQ(Color::from_bgr(0x008000), colors::green);
    EXPECT_EQ(Color::from_bgr(0x123456), Color::rgb(0x56, 0x34, 0x12));
    EXPECT_EQ(Color::rgb(1, 2, 3).to_bgr(), 0x030201u);
}

// Progress clamps to 0 to 100: 150 becomes 100 and -1 becomes 0.
TEST(Gauge, ProgressIsKeptWithinZeroToHundred)
{
    struct F : Form {
        F() : Form("G", 200, 100) {}
        Gauge gauge{*this, 0, 0, 200, 40, Color::from_bgr(16711680)};
    };
    auto f = create_form<F>();
    EXPECT_EQ(f->gauge.fore_color(), colors::blue);
    f->gauge.set_progress(150);
    EXPECT_EQ(f->gauge.progress(), 100);
    f->gauge.set_progress(-1);
    EXPECT_EQ(f->gauge.progress(), 0);
}

// Each process_messages call is counted, but fewer than one call in a hundred reaches Qt, since
// passes * 100 must stay below a million.
TEST(Pump, CallsQtFarLessOftenThanItIsCalled)
{
    App& app = App::instance();
    std::uint64_t calls0 = app.pump_calls(), passes0 = app.event_passes();
    for (int i = 0; i < 1'000'000; ++i)
        app.process_messages();
    std::uint64_t calls = app.pump_calls() - calls0, passes = app.event_passes() - passes0;
    EXPECT_EQ(calls, 1'000'000u);
    EXPECT_LT(passes * 100, calls);
}

// A timer with zero delay must still fire while only process_messages is called, within the
// five-second limit.
TEST(Pump, PendingEventsAreHandledWithinAFewMilliseconds)
{
    App& app = App::instance();
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!fired && std::chrono::steady_clock::now() < end)
        app.process_messages();
    EXPECT_TRUE(fired);
}

TEST(App, ExeFolderEndsWithASlash)
{
    std::string f = App::exe_folder();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f.back(), '/');
    EXPECT_EQ(f.front(), '/');
}

// Each caption is condensed to fit its bounds; 13 pixels are allowed for the check box indicator
// and 16 for the group box frame.
TEST(Captions, TooWideCaptionsAreCondensedToFitTheirBounds)
{
    struct F : Form {
        F() : Form("C", 608, 225) {}
        Label Loutdir{*this, 291, 16, 102, 13, "Output files directory: "};
        CheckBox RJcheck{*this, 8, 97, 105, 17, "Reversible Jump"};
        Button Browse{*this, 259, 16, 17, 17, "..."};
        GroupBox Proposal{*this, 192, 2, 225, 189, "Proposal distributions (modified by pilot runs)"};
        Label Lalpha{Proposal, 9, 23, 117, 13, "Alpha (normal variance):"};
        Label LRJ2{Proposal, 123, 165, 80, 13, "Variance:"};
        Label Step{*this, 26, 162, 3, 13, ""};
    };
    auto f = create_form<F>();
    auto text_width = [](const Control& c, const char* text) {
        return QFontMetrics(c.widget()->font()).horizontalAdvance(QString(text));
    };
    EXPECT_LE(text_width(f->Loutdir, "Output files directory: "), 102);
    // The right edge must stay at or left of 402.
    EXPECT_LE(f->Loutdir.left() + f->Loutdir.width(), 402); // the edit beside it starts at 402
    EXPECT_LE(text_width(f->RJcheck, "Reversible Jump") + 13, 105);
    EXPECT_LE(text_width(f->Proposal, "Proposal distributions (modified by pilot runs)"), 225 - 16);
    auto condensed = [](const Control& c) {
        int s = c.widget()->font().stretch();
        return s > 0 && s < 100;
    };
    // the children of a group box keep the normal font
    EXPECT_TRUE(condensed(f->Proposal));
    EXPECT_FALSE(condensed(f->LRJ2));
    EXPECT_LE(text_width(f->Lalpha, "Alpha (normal variance):"), 117);
    // a label that starts empty is not condensed for the captions it gets later
    f->Step.set_caption("0h4m9s");
    EXPECT_FALSE(condensed(f->Step));
}

// After a million fast calls, a loop that sleeps 1 ms per call must still reach Qt within 100
// calls.
TEST(Pump, ASlowLoopStillPumpsAfterAFastOne)
{
    App& app = App::instance();
    for (int i = 0; i < 1'000'000; ++i)
        app.process_messages();
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    int calls = 0;
    while (!fired && calls < 1000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        app.process_messages();
        ++calls;
    }
    EXPECT_TRUE(fired);
    EXPECT_LT(calls, 100);
}

// show_exception accepts both an exception and a string, and each becomes one error box.
TEST(App, ServicesShowTheExceptionBoxThroughTheHook)
{
    DialogRecorder boxes;
    App::show_exception(std::runtime_error("'abc' is not a valid floating point value"));
    App::show_exception(std::string());
    ASSERT_EQ(boxes.count(BoxKind::Error), 2);
    EXPECT_EQ(boxes.boxes[0].text, "'abc' is not a valid floating point value");
    EXPECT_EQ(boxes.boxes[1].text, "");
}

// save_window_image writes the image of a shown window; the image's width must match the widget's
// width, and the file is removed afterwards.
TEST(Testing, WindowImagesCanBeSavedOffscreen)
{
    auto w = create_form<Window>();
    w->show_window();
    std::string path = (std::filesystem::temp_directory_path() / "tobir_platform_window.png").string();
    ASSERT_TRUE(save_window_image(*w, path));
    QImage img(QString::fromStdString(path));
    EXPECT_EQ(img.width(), w->widget()->width());
    std::filesystem::remove(path);
}

namespace {
// Presses the button with this text on the modal box as soon as it shows.
void press_on_modal_box(const QString& button_text, std::string* seen_text)
{
    // This is armed before the blocking box call opens the box, so it re-arms itself every 10 ms
    // until a QMessageBox is the active modal widget.
    QTimer::singleShot(10, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            press_on_modal_box(button_text, seen_text);
            return;
        }
        *seen_text = box->text().toStdString();
        for (QAbstractButton* b : box->buttons())
            if (b->text().remove('&') == button_text)
                b->click();
    });
}
} // namespace

// With the real Qt services installed, each press is scheduled before the box call blocks; the
// saved services are restored at the end.
TEST(QtServices, BoxesShowTheTextAndReturnTheAnswer)
{
    Services saved = services();
    install_qt_services();
    App::instance().set_title("TOBIR v2.0");
    std::string seen;
    press_on_modal_box("Yes", &seen);
    EXPECT_EQ(ask_yes_no("Are you sure you want to stop the job ?"), Answer::Yes);
    EXPECT_EQ(seen, "Are you sure you want to stop the job ?");
    press_on_modal_box("No", &seen);
    EXPECT_EQ(ask_yes_no("Did you include interaction ?"), Answer::No);
    press_on_modal_box("OK", &seen);
    show_message("Could not open file");
    EXPECT_EQ(seen, "Could not open file");
    press_on_modal_box("OK", &seen);
    App::show_exception(std::runtime_error("'x' is not a valid integer value"));
    EXPECT_EQ(seen, "'x' is not a valid integer value");
    services() = saved;
}

// A second App neither replaces the instance nor resets the services, and its arguments leave out
// the program name.
TEST(App, ASecondAppKeepsTheServicesAndTheInstance)
{
    DialogRecorder boxes;
    App* first = &App::instance();
    {
        int argc = 2;
        char name[] = "second", arg[] = "data.fst";
        char* argv[] = {name, arg, nullptr};
        App second(argc, argv);
        EXPECT_EQ(&App::instance(), first);
        EXPECT_EQ(second.arguments(), std::vector<std::string>{"data.fst"});
        message_box("still recorded");
    }
    message_box("after");
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"still recorded", "after"}));
    EXPECT_EQ(&App::instance(), first);
}

// The container keeps the designed 400 by 300 size, and the widget grows by the menu bar's height.
TEST(Form, TheClientAreaKeepsItsSizeBelowTheMenuBar)
{
    auto w = create_form<Window>();
    w->show_window();
    platform::testing::process_events(0);
    EXPECT_EQ(w->container()->width(), 400);
    EXPECT_EQ(w->container()->height(), 300);
    EXPECT_EQ(w->widget()->height(), 300 + w->menu.bar()->height());
}

namespace {

// Counts paint events, so the drawing guard test can see whether a repaint happened.
class PaintCounter : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

} // namespace

// keep_one_drawing_thread limits the pool to one thread that never expires; the painter thread is
// created before the address-space limit, which leaves too little room for another thread's stack.
TEST(DrawingGuard, DrawingThatQtSpreadsOverItsThreadsEndsWhenNoThreadCouldStart)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#endif
    keep_one_drawing_thread();
    EXPECT_EQ(QThreadPool::globalInstance()->maxThreadCount(), 1);
    EXPECT_EQ(QThreadPool::globalInstance()->expiryTimeout(), -1);
    // A translucent fill of a large image is spread over the pool; the painting thread exists
    // before the limit, which leaves no room for the stack of another.
    QImage image(1000, 1000, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    std::promise<void> go;
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    // The go promise holds the thread until the limit is set, so the thread's own stack was
    // reserved before the limit.
    std::thread painter([&image, start = go.get_future(), &done]() mutable {
        start.wait();
        QPainter p(&image);
        p.fillRect(image.rect(), QColor(0, 0, 255, 128));
        p.end();
        done.set_value();
    });
    {
        AddressSpaceLimit limit(address_space() + 2 * MiB);
        ASSERT_TRUE(limit.ok());
        go.set_value();
        const bool ended = finished.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!ended) {
            // The thread is detached before failing, because destroying a joinable std::thread
            // calls std::terminate.
            painter.detach();
            FAIL() << "the drawing waits for a thread that did not start";
        }
    }
    painter.join();
    // Half-transparent blue over white gives about 255 * (1 - 128/255) = 127 for red and green.
    EXPECT_EQ(image.pixelColor(999, 999), QColor(127, 127, 255));
}

// guard_drawing_memory skips drawing while memory is short, shows one box in the message loop, and
// repaints once memory is back.
TEST(DrawingGuard, ADrawingThatMemoryDoesNotAllowIsLeftOutSaidOnceAndDoneWhenMemoryIsBack)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#endif
    guard_drawing_memory();
    DialogRecorder boxes;
    auto w = create_form<Window>();
    auto* counter = new PaintCounter(w->container());
    counter->setGeometry(0, 0, 50, 50);
    w->show_window();
    process_events(50);
    const int painted = counter->paints;
    ASSERT_GT(painted, 0);
    // Short of memory: no drawing, said once in the message loop.
    {
        AddressSpaceLimit limit(address_space() + 2 * MiB);
        ASSERT_TRUE(limit.ok());
        guarded([] {}); // code of the program's own ran: the guard asks again
        // Two update passes under the limit: no paint happens, and only one box is shown.
        for (int i = 0; i < 2; ++i) {
            counter->update();
            process_events(0);
        }
        EXPECT_EQ(counter->paints, painted);
        EXPECT_EQ(boxes.texts(BoxKind::Error), std::vector<std::string>{"Not enough memory (std::bad_alloc)"});
    }
    // A little later, with the memory back, it is drawn.
    process_events(500);
    EXPECT_GT(counter->paints, painted);
    // Short of memory within a pass of the pump: the pass fails with it, without a box.
    {
        AddressSpaceLimit limit(address_space() + 2 * MiB);
        ASSERT_TRUE(limit.ok());
        guarded([] {});
        counter->update();
        // Inside process_pending, the shortage is rethrown as std::bad_alloc and no box is added,
        // so the count stays at 1.
        EXPECT_THROW(App::instance().process_pending(), std::bad_alloc);
    }
    EXPECT_EQ(boxes.texts().size(), 1u);
    process_events(500);
}
