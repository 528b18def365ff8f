// The viewer window as the user sees it: every chart whole inside its page and the pages inside
// the client area at each start and after each resize, no zoom rectangle left by the pop-up
// menu, which charts zoom and scroll, combo items, dialog filters and chart titles shown whole, a visible outline on every
// HPDI bar, and the keyboard back after "Always on top". Checked by geometry and by pixels.
// The screen test runs this binary again on a virtual X server.
#include <algorithm>
#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QWindow>
#include <qcustomplot.h>

#include <gtest/gtest.h>

#include "platform/dialogs.h"
#include "platform/testing.h"
#include "test_gui_view_support.h"

using namespace viewwin_test;
using platform::testing::click;
using platform::testing::process_events;

namespace {

// How a widget is placed, for the messages.
std::string placement(const QWidget* w)
{
    std::ostringstream out;
    out << w->metaObject()->className() << " at " << w->x() << "," << w->y() << " size " << w->width() << "x"
        << w->height();
    return out.str();
}

// Where a control is cut off: the first of its parents, up to the window, that does not hold it
// whole; empty when it is shown whole.
std::string cut_off(const platform::Control& control)
{
    for (const QWidget* w = control.widget(); w->parentWidget() && !w->isWindow(); w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        if (!parent->rect().contains(w->geometry()))
            return placement(w) + " sticks out of " + placement(parent);
    }
    return "";
}

void show_and_settle(TForm3& f)
{
    f.show_window();
    (void)QTest::qWaitForWindowExposed(f.window());
    process_events(50);
}

// A point of a control in the coordinates of its window.
QPoint in_window(const platform::Control& c, QPoint p)
{
    return c.widget()->mapTo(c.widget()->window(), p);
}

QWindow* handle_of(TForm3& f) { return f.window()->windowHandle(); }

// Pixels that a black text or line leaves on a light background.
bool dark(QRgb p) { return qGray(p) < 180; }

// An Fst trace file of four populations, two factors and their interaction, with rows of every
// model, and its factor file: population 4 has the white HPDI bar.
struct FourPopulations {
    std::string data, factors;
    FourPopulations()
    {
        std::vector<FstRow> rows;
        for (int r = 0; r < 60; ++r) {
            const double wobble = (r % 7) * 0.004 + (r % 3) * 0.002;
            rows.push_back({0.3 + wobble, {0.05 + wobble, 0.12 + wobble, 0.2 + wobble, 0.3 + wobble},
                            1 + r % 5, -1.5 + wobble, {0.2 + wobble, -0.3 + wobble, 0.1 - wobble}});
        }
        data = write_file("layout_four.fst", fst_text(rows));
        factors = write_file("layout_four.txt", "[temperature]= 12.5 14 9.25 11\n[altitude]= 1200 850 1500 990\n");
    }
};

} // namespace

// ---------------------------------------------------------------- geometry

TEST(ViewLayout, EveryChartIsWholeAtEveryStart)
{
    const FourPopulations four;
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"no argument", {}},
        {"a trace file and its factor file", {four.data, four.factors, "1"}},
        {"a trace file alone, no factors", {four.data}},
        {"a plain table", {write_file("layout_table.txt", "1\n2\n3\n4\n")}},
    };
    int chart1_width = -1, chart1_height = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Viewer v;
        TForm3& f = v.start(c.args);
        show_and_settle(f);
        EXPECT_EQ(cut_off(f.Pages), "");
        EXPECT_EQ(f.Pages.width(), f.container()->width());
        EXPECT_EQ(f.Pages.height(), f.container()->height());
        for (const platform::Chart* chart : {&f.Chart1, &f.G1_graph, &f.G2_graph, &f.Chart4, &f.Chart3})
            EXPECT_EQ(cut_off(*chart), "");
        // The first layout is the same whether the window was shown by its constructor or later.
        if (chart1_width < 0) {
            chart1_width = f.Chart1.width();
            chart1_height = f.Chart1.height();
        }
        EXPECT_EQ(f.Chart1.width(), chart1_width);
        EXPECT_EQ(f.Chart1.height(), chart1_height);
    }
}

TEST(ViewLayout, ChartsStayWholeAfterEveryResize)
{
    const FourPopulations four;
    Viewer v;
    TForm3& f = v.start({four.data, four.factors, "1"});
    show_and_settle(f);
    const int w0 = f.outer_width(), h0 = f.outer_height();
    struct Case {
        const char* name;
        int width, height;
        bool summary_fits; // the Summary charts have fixed places, which need the designed size
    };
    const Case cases[] = {
        {"larger", w0 + 210, h0 + 140, true},    {"back to the original size", w0, h0, true},
        {"wider only", w0 + 300, h0, true},       {"taller only", w0, h0 + 300, true},
        {"smaller than designed", 800, 600, false}, {"the original size again", w0, h0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::resize(f, c.width, c.height);
        process_events(20);
        ASSERT_EQ(f.outer_width(), c.width);
        ASSERT_EQ(f.outer_height(), c.height);
        EXPECT_EQ(f.container()->width(), f.client_width());
        EXPECT_EQ(f.container()->height(), f.client_height());
        // The pages fill the client area exactly; Chart1 follows the window.
        EXPECT_EQ(f.Pages.width(), f.container()->width());
        EXPECT_EQ(f.Pages.height(), f.container()->height());
        EXPECT_EQ(cut_off(f.Pages), "");
        EXPECT_EQ(cut_off(f.Chart1), "");
        if (c.summary_fits) {
            for (const platform::Chart* chart : {&f.G1_graph, &f.G2_graph, &f.Chart4, &f.Chart3})
                EXPECT_EQ(cut_off(*chart), "");
        }
    }
}

// ---------------------------------------------------------------- the charts' pop-up menu

TEST(ViewLayout, ARightClickAndEscapeLeaveNoZoomRectangleInAnyChartImage)
{
    const FourPopulations four;
    Viewer v;
    TForm3& f = v.start({four.data, four.factors, "1"});
    show_and_settle(f);
    struct Case {
        const char* name;
        platform::Chart TForm3::*chart;
        platform::MenuItem TForm3::*save;
        int page;
    };
    const Case cases[] = {
        {"Chart1", &TForm3::Chart1, &TForm3::Save, 0},
        {"G1_graph", &TForm3::G1_graph, &TForm3::g1_save, 1},
        {"G2_graph", &TForm3::G2_graph, &TForm3::g2_save, 1},
        {"Chart4", &TForm3::Chart4, &TForm3::hpdi_save, 1},
        {"Chart3", &TForm3::Chart3, &TForm3::model_save, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Chart& chart = f.*c.chart;
        f.Pages.set_active_page(c.page);
        process_events(20);
        auto image = [&](const std::string& stem) {
            const std::string path = (scratch_dir() / (std::string(c.name) + stem + ".bmp")).string();
            v.boxes.files.push_back(path);
            EXPECT_TRUE(click(f.*c.save));
            return QImage(QString::fromStdString(path));
        };
        const QImage before = image("_before");
        ASSERT_FALSE(before.isNull());

        // A right press where a zoom would start, the menu closed by Escape, then the pointer
        // moves on, as the user moves to the File menu.
        const QPoint press(chart.width() / 3, chart.height() / 2);
        QTest::mousePress(handle_of(f), Qt::RightButton, {}, in_window(chart, press));
        QMenu* menu = f.PopupMenu1.menu();
        ASSERT_TRUE(menu->isVisible()) << "the right click opened no pop-up menu";
        QTest::keyClick(menu, Qt::Key_Escape);
        process_events(20);
        EXPECT_FALSE(menu->isVisible());
        QTest::mouseMove(handle_of(f), in_window(chart, press + QPoint(chart.width() / 3, -chart.height() / 4)));
        process_events(20);
        EXPECT_FALSE(chart.plot()->selectionRect()->isActive());

        const QImage after = image("_after");
        ASSERT_EQ(after.size(), before.size());
        EXPECT_TRUE(after == before) << "the image changed after the right click";
    }
}

// ---------------------------------------------------------------- the charts' mouse

TEST(ViewLayout, EveryChartButTheModelChartZoomsInTwentyStepsAndScrolls)
{
    const FourPopulations four;
    Viewer v;
    TForm3& f = v.start({four.data, four.factors, "1"});
    show_and_settle(f);
    // A button left held by an earlier test (a pop-up menu took its release) is let go first,
    // away from the charts.
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::MiddleButton, Qt::RightButton})
        if (QGuiApplication::mouseButtons() & b)
            QTest::mouseRelease(handle_of(f), b, {}, QPoint(2, 2));
    process_events(20);
    struct Case {
        const char* name;
        platform::Chart TForm3::*chart;
        int page;
        bool moves;
    };
    const Case cases[] = {
        {"Chart1", &TForm3::Chart1, 0, true},  {"G1_graph", &TForm3::G1_graph, 1, true},
        {"G2_graph", &TForm3::G2_graph, 1, true}, {"Chart4", &TForm3::Chart4, 1, true},
        {"Chart3", &TForm3::Chart3, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Chart& chart = f.*c.chart;
        f.Pages.set_active_page(c.page);
        process_events(20);
        QCustomPlot* p = chart.plot();
        const QCPRange x0 = p->xAxis->range(), y0 = p->yAxis->range();
        const QRect plot = p->axisRect()->rect();
        auto at = [&](double fx, double fy) {
            return in_window(chart, QPoint(plot.left() + int(plot.width() * fx), plot.top() + int(plot.height() * fy)));
        };
        auto drag = [&](Qt::MouseButton button, QPoint from, QPoint to) {
            QTest::mousePress(handle_of(f), button, {}, from);
            QTest::mouseMove(handle_of(f), (from + to) / 2);
            QTest::mouseMove(handle_of(f), to);
            QTest::mouseRelease(handle_of(f), button, {}, to);
        };
        auto settle = [&] {
            for (int i = 0; i < 1000 && chart.animating(); ++i)
                process_events(5);
        };

        // A middle drag scrolls: both ranges move, keeping their sizes.
        drag(Qt::MiddleButton, at(0.5, 0.5), at(0.6, 0.6));
        process_events(20);
        EXPECT_EQ(p->xAxis->range().lower != x0.lower, c.moves);
        EXPECT_EQ(p->yAxis->range().lower != y0.lower, c.moves);
        EXPECT_DOUBLE_EQ(p->xAxis->range().size(), x0.size());
        EXPECT_DOUBLE_EQ(p->yAxis->range().size(), y0.size());

        // A zoom rectangle: 20 steps on the timer.
        int steps = 0;
        QObject counter;
        QObject::connect(p->xAxis, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), &counter,
                         [&](const QCPRange&) { ++steps; });
        drag(Qt::LeftButton, at(0.3, 0.3), at(0.6, 0.7));
        EXPECT_EQ(chart.animating(), c.moves);
        settle();
        EXPECT_EQ(steps, c.moves ? 20 : 0);
        EXPECT_EQ(p->xAxis->range().size() < x0.size(), c.moves);

        // Its undo brings back the ranges that follow the data.
        drag(Qt::LeftButton, at(0.6, 0.7), at(0.3, 0.3));
        settle();
        EXPECT_EQ(p->xAxis->range(), x0);
        EXPECT_EQ(p->yAxis->range(), y0);
        EXPECT_FALSE(p->selectionRect()->isActive());
    }
    EXPECT_TRUE(v.errors().empty());
}

// ---------------------------------------------------------------- texts shown whole

namespace {

// The width of the ink of the chosen item in the closed list, against the ink the text has.
struct ShownItem {
    int shown = 0, whole = 0;
};

ShownItem measure_item(const platform::ComboBox& combo)
{
    auto* w = static_cast<QComboBox*>(combo.widget());
    const QImage img = w->grab().toImage();
    QStyleOptionComboBox opt;
    opt.initFrom(w);
    opt.editable = false;
    const QRect field = w->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, w);
    int left = INT_MAX, right = -1;
    for (int y = std::max(field.top(), 0); y <= std::min(field.bottom(), img.height() - 1); ++y)
        for (int x = std::max(field.left(), 0); x <= std::min(field.right(), img.width() - 1); ++x)
            if (dark(img.pixel(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ShownItem s;
    s.shown = right < 0 ? 0 : right - left + 1;
    s.whole = QFontMetrics(w->font()).tightBoundingRect(w->currentText()).width();
    return s;
}

} // namespace

TEST(ViewLayout, ComboItemsShowWhole)
{
    const FourPopulations four;
    Viewer v;
    TForm3& f = v.start({four.data, four.factors, "1"});
    show_and_settle(f);
    ASSERT_EQ(f.Combo_G1.items(), (std::vector<std::string>{"G1", "G2", "G1*G2"}));
    for (platform::ComboBox* combo : {&f.Combo_G1, &f.Combo_G2, &f.Model_only, &f.Model_only2, &f.xi}) {
        const int chosen = combo->item_index();
        for (int i = 0; i < combo->item_count(); ++i) {
            SCOPED_TRACE(combo->item(i));
            combo->set_item_index(i);
            const ShownItem s = measure_item(*combo);
            EXPECT_GE(s.shown, s.whole - 2); // the faintest edge pixels of the glyphs aside
        }
        combo->set_item_index(chosen);
    }
}

TEST(ViewLayout, FileDialogsShowEachFilterOnce)
{
    const FourPopulations four;
    Viewer v;
    TForm3& f = v.start({four.data, four.factors, "1"});
    ASSERT_TRUE(click(f.Open));           // cancelled
    ASSERT_TRUE(click(f.Openfactorfile)); // cancelled
    ASSERT_EQ(v.boxes.file_requests.size(), 2u);
    const std::vector<std::vector<std::string>> shown = {
        {"Fst file (*.fst)", "Frequences file (*.frq)", "Other(*.*)"},
        {"Factors file (*.txt)"},
    };
    for (std::size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(v.boxes.file_requests[i].filter);
        std::unique_ptr<QFileDialog> d(platform::new_qt_file_dialog(v.boxes.file_requests[i]));
        d->setOption(QFileDialog::DontUseNativeDialog);
        auto* types = d->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(types, nullptr);
        std::vector<std::string> items;
        for (int k = 0; k < types->count(); ++k)
            items.push_back(types->itemText(k).toStdString());
        EXPECT_EQ(items, shown[i]);
    }
    // "Other" still lists every file, also those without an extension.
    std::unique_ptr<QFileDialog> d(platform::new_qt_file_dialog(v.boxes.file_requests[0]));
    EXPECT_EQ(d->nameFilters().back().toStdString(), "Other(*.*) (*)");
}

TEST(ViewLayout, TheModelChartsTitleIsNotCoveredByHelp)
{
    Viewer v;
    TForm3& f = v.start({});
    show_and_settle(f);
    f.Chart3.refresh();
    process_events(20);
    const QImage img = f.Chart3.plot()->toPixmap().toImage(); // the chart alone, without the button
    const QRect help = f.model_help.widget()->geometry();
    int title_ink = 0, under_help = 0;
    for (int y = help.top(); y <= help.bottom() && y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (dark(img.pixel(x, y)))
                (x >= help.left() - 1 ? under_help : title_ink) += 1;
    EXPECT_GT(title_ink, 50) << "no title drawn";
    EXPECT_EQ(under_help, 0) << "the title runs under \"Help !\"";
}

// ---------------------------------------------------------------- the HPDI bars

TEST(ViewLayout, EveryHpdiBarShowsOnAWhiteChart)
{
    const FourPopulations four;
    Viewer v;
    TForm3& f = v.start({four.data, four.factors, "1"});
    ASSERT_EQ(f.hpdis.count(), 4);
    EXPECT_EQ(f.hpdis.items()[3].color, platform::Color::rgb(255, 255, 255));
    ASSERT_TRUE(click(f.Back_White));
    f.Chart4.refresh();
    process_events(20);
    QCustomPlot* p = f.Chart4.plot();
    struct Box {
        int left, right, top, bottom;
    };
    std::vector<Box> boxes;
    for (const auto& bar : f.hpdis.items()) {
        const double y = p->yAxis->coordToPixel(bar.y);
        boxes.push_back({int(p->xAxis->coordToPixel(bar.start)), int(p->xAxis->coordToPixel(bar.end)), int(y) - 5,
                         int(y) + 5});
    }
    const std::string path = (scratch_dir() / "layout_hpdi.bmp").string();
    f.Chart4.save_bmp(path, f.Chart4.width(), f.Chart4.height(), platform::colors::white);
    const QImage img(QString::fromStdString(path));
    ASSERT_FALSE(img.isNull());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE("Fst" + std::to_string(i + 1));
        const Box& b = boxes[i];
        ASSERT_GT(b.right - b.left, 10);
        // The bar's top and bottom edges stand out from the white chart.
        int edge = 0;
        for (int x = b.left + 2; x <= b.right - 2; ++x)
            for (int y : {b.top, b.bottom})
                for (int dy = -1; dy <= 1; ++dy)
                    if (qGray(img.pixel(x, y + dy)) < 160) {
                        ++edge;
                        break;
                    }
        EXPECT_GE(edge, (b.right - b.left - 4) * 2 * 9 / 10);
    }
}

// ---------------------------------------------------------------- "Always on top"

TEST(ViewLayout, AlwaysOnTopGivesTheKeyboardBack)
{
    const FourPopulations four;
    Viewer v;
    TForm3& f = v.start({four.data, four.factors, "1"});
    show_and_settle(f);
    int reloads = 0;
    f.Refresh1.on_click = [&] { ++reloads; };
    f.Pages.set_active_page(0);
    f.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window()));
    f.Cutin.set_focus();
    process_events(20);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_EQ(focused, f.Cutin.widget());
    QTest::keyClick(focused, Qt::Key_F5);
    ASSERT_EQ(reloads, 1);

    for (const bool on_top : {true, false}) {
        SCOPED_TRACE(on_top ? "on top" : "normal again");
        ASSERT_TRUE(click(f.Alwaysontop));
        EXPECT_EQ(f.Alwaysontop.checked(), on_top);
        EXPECT_EQ(f.stay_on_top(), on_top);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == f.window(); }, 3000));
        EXPECT_EQ(QApplication::focusWidget(), f.Cutin.widget());
        const int before = reloads;
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f.window(), Qt::Key_F5);
        EXPECT_EQ(reloads, before + 1) << "F5 did nothing";
    }
}
