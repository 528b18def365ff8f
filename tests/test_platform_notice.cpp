// The Qt notice box (platform::show_notice): it does not hold its caller, only its own OK closes
// it, and it does not keep the program alive once the main window is closed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

#include "platform/app.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/services.h"
#include "platform/testing.h"

using namespace platform;

namespace {

const std::string notice_text =
    "The input-check file /runs/output_Verif.txt could not be opened in a text editor; open it by hand.";

// The Qt services for the test's length, then the headless ones again.
class QtBoxes {
public:
    QtBoxes()
    {
        install_qt_services();
        App::instance().set_title("TOBIR v2.0");
    }
    ~QtBoxes() { services() = saved_; }

private:
    Services saved_ = services();
};

std::vector<QMessageBox*> shown_boxes_with(const std::string& text)
{
    std::vector<QMessageBox*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text().toStdString() == text)
            found.push_back(box);
    return found;
}

bool press(QMessageBox* box, const QString& button_text)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text().remove('&') == button_text) {
            b->click();
            return true;
        }
    return false;
}

// Once a modal box or dialog is up: runs `while_up` with it, then ends it with `end`. A modal
// that never comes leaves the test to fail on its own.
void when_modal_is_up(std::function<void(QWidget*)> while_up, std::function<void(QWidget*)> end, int tries = 500)
{
    QTimer::singleShot(10, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            if (tries > 0) when_modal_is_up(while_up, end, tries - 1);
            return;
        }
        while_up(modal);
        end(modal);
    });
}

void press_on_box(QWidget* modal, const char* button)
{
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(press(box, button));
}

} // namespace

// The notice comes while a question, a message or a file dialog is up; the notice does not take
// the modal's place, and the modal's answer or Cancel does not close the notice.
TEST(Notice, OutlivesTheModalBoxOrDialogThatWasUpWhenItCame)
{
    QtBoxes qt;
    Form main("TOBIR v2.0", 300, 200);
    main.show_window();
    struct Case {
        const char* name;
        std::function<void()> open_modal; // returns when the modal has ended
        std::function<void(QWidget*)> end;
    };
    const Case cases[] = {
        {"the stop question answered No",
         [] { EXPECT_EQ(ask_yes_no("Are you sure you want to stop the job ?"), Answer::No); },
         [](QWidget* m) { press_on_box(m, "No"); }},
        {"the stop question answered Yes",
         [] { EXPECT_EQ(ask_yes_no("Are you sure you want to stop the job ?"), Answer::Yes); },
         [](QWidget* m) { press_on_box(m, "Yes"); }},
        {"a message", [] { show_message("Could not open file"); }, [](QWidget* m) { press_on_box(m, "OK"); }},
        {"an error", [] { show_error("'x' is not a valid integer value"); }, [](QWidget* m) { press_on_box(m, "OK"); }},
        {"the file dialog cancelled", [] { EXPECT_EQ(open_file_dialog("Text file|*.txt"), std::nullopt); },
         [](QWidget* m) {
             auto* dialog = qobject_cast<QFileDialog*>(m);
             ASSERT_NE(dialog, nullptr);
             dialog->reject();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool modal_kept = false;
        when_modal_is_up(
            [&modal_kept](QWidget* modal) {
                // the active window is the modal one, as for the user
                modal->activateWindow();
                QApplication::setActiveWindow(modal);
                show_notice(notice_text);
                modal_kept = QApplication::activeModalWidget() == modal;
            },
            c.end);
        c.open_modal();
        platform::testing::process_events(20);
        EXPECT_TRUE(modal_kept);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        const std::vector<QMessageBox*> notices = shown_boxes_with(notice_text);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_TRUE(notices[0]->isVisible());
        // its own OK closes it
        EXPECT_TRUE(press(notices[0], "OK"));
        platform::testing::process_events(20);
        EXPECT_TRUE(shown_boxes_with(notice_text).empty());
    }
}

// OK on an earlier notice closes that one only.
TEST(Notice, OKOnAnEarlierNoticeLeavesTheLaterOneUp)
{
    QtBoxes qt;
    Form main("TOBIR v2.0", 300, 200);
    main.show_window();
    show_notice("first");
    std::vector<QMessageBox*> first = shown_boxes_with("first");
    ASSERT_EQ(first.size(), 1u);
    first[0]->activateWindow();
    QApplication::setActiveWindow(first[0]);
    show_notice(notice_text);
    EXPECT_TRUE(press(first[0], "OK"));
    platform::testing::process_events(20);
    EXPECT_TRUE(shown_boxes_with("first").empty());
    const std::vector<QMessageBox*> later = shown_boxes_with(notice_text);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_TRUE(press(later[0], "OK"));
    platform::testing::process_events(20);
}

// The message loop ends when the main window closes, with a notice still up.
TEST(Notice, ANoticeLeftUpDoesNotKeepTheProgramAlive)
{
    QtBoxes qt;
    ASSERT_TRUE(QApplication::quitOnLastWindowClosed());
    Form main("TOBIR v2.0", 300, 200);
    bool held = false;
    QTimer::singleShot(0, [&main] {
        show_notice(notice_text);
        main.close();
    });
    // A notice that held the loop is closed, so that the fault ends the test instead of hanging it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&held] {
        held = true;
        for (QMessageBox* box : shown_boxes_with(notice_text)) box->close();
        QCoreApplication::quit();
    });
    guard.start(10000);
    EXPECT_EQ(App::instance().run(main), 0);
    guard.stop();
    EXPECT_FALSE(held);
    EXPECT_FALSE(main.window()->isVisible());
    for (QMessageBox* box : shown_boxes_with(notice_text)) press(box, "OK");
    platform::testing::process_events(20);
}
