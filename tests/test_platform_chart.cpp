// Charts: series data, styles, axis ranges and BMP images, also saves that fail; the mouse: zoom
// rectangles and their undo in steps, scrolling, and a zoom under way when the chart is saved,
// cleared, refilled or destroyed, and new data during a scroll.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <qcustomplot.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/chart.h"
#include "platform/testing.h"

#include "address_space.h"
#include "file_faults.h"
#include "platform/files.h"

using namespace platform;
using platform::testing::BoxKind;
using platform::testing::DialogRecorder;

namespace {

// A form holding three charts: Chart1 carries a line series and a bar series, G1_graph a point
// series and Chart4 an interval series. Members are built in declaration order, so each series is
// constructed after the chart it is given, and a test reads plot()->graph(0) of Chart1 as the line
// series Serie.
class ChartWindow : public Form {
public:
    ChartWindow() : Form("Charts", 800, 750) {}
    Chart Chart1{*this, 24, 188, 609, 545};
    LineSeries Serie{Chart1};
    BarSeries histogram{Chart1};
    Chart G1_graph{*this, 3, 89, 389, 310};
    PointSeries G1_serie{G1_graph};
    Chart Chart4{*this, 1, 405, 389, 321};
    IntervalSeries hpdis{Chart4};
};

// The few fields of a BMP file that the tests check; ok stays false unless the first two bytes are
// the signature "BM".
struct BmpHeader {
    bool ok = false;
    std::int32_t width = 0, height = 0;
    std::uint16_t bits = 0;
};

// Reads the 14-byte file header and the 40-byte info header in one go; a file shorter than 54
// bytes, or one that cannot be opened, gives a header with ok false and zero sizes.
BmpHeader read_bmp_header(const std::string& path)
{
    BmpHeader h;
    std::ifstream in(path, std::ios::binary);
    unsigned char b[54] = {};
    if (!in.read(reinterpret_cast<char*>(b), sizeof b))
        return h;
    // BMP fields are little-endian, so byte o is the lowest; the width at offset 18 with bytes
    // 0x0A 0x03 0x00 0x00 reads as 0x030A = 778.
    auto u16 = [&](int o) { return std::uint16_t(b[o] | (b[o + 1] << 8)); };
    // The top byte is widened to an unsigned 32-bit value before the shift by 24, so a byte of
    // 0x80 or more does not shift into the sign bit of an int. A negative height means rows stored
    // top-down, which is why the tests compare its absolute value.
    auto i32 = [&](int o) { return std::int32_t(b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (std::uint32_t(b[o + 3]) << 24)); };
    h.ok = b[0] == 'B' && b[1] == 'M';
    h.width = i32(18);
    h.height = i32(22);
    h.bits = u16(28);
    return h;
}

// Every file the tests write goes to the system temporary folder under a shared prefix; each test
// removes what it makes, and names differ between tests so they do not share a file.
std::string temp_path(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("tobir_platform_" + name)).string();
}

// ---------------------------------------------------------------- the mouse

struct Ranges {
    // The x and y ranges of a chart, taken together so a whole view can be saved and compared.
    QCPRange x, y;
};

Ranges ranges_of(const Chart& c) { return {c.plot()->xAxis->range(), c.plot()->yAxis->range()}; }

// Exact comparison to within a few ulps: a range reached by scrolling or by the last step of a
// zoom must land on its target, not merely near it.
void expect_ranges(const Ranges& got, const Ranges& want)
{
    EXPECT_DOUBLE_EQ(got.x.lower, want.x.lower);
    EXPECT_DOUBLE_EQ(got.x.upper, want.x.upper);
    EXPECT_DOUBLE_EQ(got.y.lower, want.y.lower);
    EXPECT_DOUBLE_EQ(got.y.upper, want.y.upper);
}

// The ranges after a middle drag by `d` pixels from `from`: they move with the pointer.
Ranges scrolled(const Chart& c, const Ranges& from, QPoint d)
{
    const QRect plot = c.plot()->axisRect()->rect();
    // The x range moves against the pointer and the y range with it, since pixel y grows
    // downwards. With an x range 100 wide over a plot 500 pixels wide, a drag of 60 pixels to the
    // right shifts both x ends by -12.
    return {from.x + -d.x() * from.x.size() / plot.width(), from.y + d.y() * from.y.size() / plot.height()};
}

// A chart of 100 points, shown, laid out and drawn, so that pixels map to its ranges.
void fill_and_draw(Chart& c, LineSeries& s)
{
    // Keys 0 to 99 come from add placing each point at its index; values stay within -10 to 10.
    for (int i = 0; i < 100; ++i)
        s.add(std::sin(i * 0.1) * 10);
    c.refresh();
    // Showing the window and replotting give the axis rectangle its real pixel size; before that,
    // inside() and pixelToCoord would work from a rectangle that has not been laid out.
    c.widget()->window()->show();
    c.plot()->replot();
    platform::testing::process_events(0);
}

// A point inside the plot area, at the given fractions of its width and height.
QPoint inside(const Chart& c, double fx, double fy)
{
    const QRect r = c.plot()->axisRect()->rect();
    // Fractions 0 to 1 are measured from the plot area's top left, so 0.75 and 0.7 give a point
    // right of and below one at 0.25 and 0.2.
    return {r.left() + static_cast<int>(r.width() * fx), r.top() + static_cast<int>(r.height() * fy)};
}

// A drag as the user makes it: press, moves on the way, release.
void drag(const Chart& c, Qt::MouseButton button, QPoint from, QPoint to)
{
    QWidget* w = c.plot();
    QTest::mousePress(w, button, {}, from);
    // Four moves, the last of them on `to` itself, so the pointer arrives where the release
    // happens, as a real drag would.
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(w, from + (to - from) * i / 4);
    QTest::mouseRelease(w, button, {}, to);
}

// The ranges that a zoom to the rectangle between two points gives.
Ranges zoomed_to(const Chart& c, QPoint a, QPoint b)
{
    // The pixels are mapped with the current axes, so this must be called before the drag changes
    // them.
    const QCPAxis* x = c.plot()->xAxis;
    const QCPAxis* y = c.plot()->yAxis;
    // Each span is ordered because the y axis runs upwards while pixel y runs downwards: the upper
    // pixel gives the larger value.
    auto span = [](double p, double q) { return QCPRange(std::min(p, q), std::max(p, q)); };
    return {span(x->pixelToCoord(a.x()), x->pixelToCoord(b.x())), span(y->pixelToCoord(a.y()), y->pixelToCoord(b.y()))};
}

// Runs the event loop until a zoom under way has reached its end.
void settle(const Chart& c)
{
    // At most 1000 passes of 5 ms, so a zoom that never ends stops the loop and the test fails on
    // its ranges instead of hanging; the last pass with 0 runs what the end of the zoom posted.
    for (int i = 0; i < 1000 && c.animating(); ++i)
        platform::testing::process_events(5);
    platform::testing::process_events(0);
}

// Every range that the axes take, in order.
class RangeLog {
public:
    explicit RangeLog(const Chart& c)
    {
        // rangeChanged has overloads, one also carrying the old range; QOverload picks the one
        // taking the new range only.
        const auto changed = QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged);
        // context_ is the receiver, so the connections go when the log is destroyed and the
        // lambdas, which capture this, never run on a dead log.
        QObject::connect(c.plot()->xAxis, changed, &context_, [this](const QCPRange& r) { x.push_back(r); });
        QObject::connect(c.plot()->yAxis, changed, &context_, [this](const QCPRange& r) { y.push_back(r); });
    }
    void clear()
    {
        x.clear();
        y.clear();
    }
    std::vector<QCPRange> x, y;

private:
    // Declared after x and y, so it is destroyed first and the connections are cut before the
    // vectors go.
    QObject context_;
};

// The ranges went from `from` to `to` in `steps` even steps, the last one exactly on `to`.
void expect_steps(const RangeLog& log, const Ranges& from, const Ranges& to, int steps)
{
    // Exactly one emission per step on each axis; an extra or missing change of range fails here
    // before any value is read.
    ASSERT_EQ(log.x.size(), static_cast<std::size_t>(steps));
    ASSERT_EQ(log.y.size(), static_cast<std::size_t>(steps));
    // Step k sits k/steps of the way: from an x lower end of 0 towards 25 in 20 steps, step 4 is
    // at 5. The tolerance scales with the starting range's size.
    auto at = [steps](double p, double q, int k) { return p + (q - p) * k / steps; };
    for (int k = 1; k <= steps; ++k) {
        SCOPED_TRACE(k);
        const QCPRange& x = log.x[k - 1];
        const QCPRange& y = log.y[k - 1];
        EXPECT_NEAR(x.lower, at(from.x.lower, to.x.lower, k), 1e-9 * from.x.size());
        EXPECT_NEAR(x.upper, at(from.x.upper, to.x.upper, k), 1e-9 * from.x.size());
        EXPECT_NEAR(y.lower, at(from.y.lower, to.y.lower, k), 1e-9 * from.y.size());
        EXPECT_NEAR(y.upper, at(from.y.upper, to.y.upper, k), 1e-9 * from.y.size());
    }
    expect_ranges({log.x.back(), log.y.back()}, to);
}

} // namespace

TEST(Chart, LineSeriesAddsNextPointsAtTheirIndex)
{
    // add places each point at the next index, add_xy at the given key; after clear the index
    // starts again at 0.
    auto w = create_form<ChartWindow>();
    for (double v : {1.0, 1.5, 2.0, 2.5})
        w->Serie.add(v);
    ASSERT_EQ(w->Serie.count(), 4);
    EXPECT_EQ(w->Serie.x(3), 3);
    EXPECT_EQ(w->Serie.y(1), 1.5);
    w->Serie.add_xy(10, -1);
    EXPECT_EQ(w->Serie.count(), 5);
    w->Serie.clear();
    EXPECT_EQ(w->Serie.count(), 0);
    w->Serie.add(7);
    EXPECT_EQ(w->Serie.x(0), 0);
}

TEST(Chart, AxisRangesFollowTheVisibleData)
{
    auto w = create_form<ChartWindow>();
    for (int i = 0; i < 100; ++i)
        w->Serie.add(i * 0.5);
    // With the bars off, only the line's 100 points set the ranges: keys 0 to 99 and values up to
    // 49.5.
    w->histogram.set_active(false);
    w->Chart1.refresh();
    QCustomPlot* p = w->Chart1.plot();
    EXPECT_DOUBLE_EQ(p->xAxis->range().lower, 0);
    EXPECT_DOUBLE_EQ(p->xAxis->range().upper, 99);
    EXPECT_DOUBLE_EQ(p->yAxis->range().upper, 49.5);
    // one value only: the range still has a width
    w->Serie.clear();
    w->Serie.add(3);
    w->Chart1.refresh();
    EXPECT_GT(p->yAxis->range().size(), 0);
}

TEST(Chart, AChartWithoutPointsShowsTheRangesOfANewChart)
{
    auto w = create_form<ChartWindow>();
    // Each call refreshes first, so the ranges read are those the chart computes from its current
    // series.
    auto ranges = [](const Chart& chart) {
        chart.refresh();
        const QCustomPlot* p = chart.plot();
        return std::vector<double>{p->xAxis->range().lower, p->xAxis->range().upper, p->yAxis->range().lower,
                                   p->yAxis->range().upper};
    };
    // All three charts, with their different series types, start from the same ranges when empty.
    const std::vector<double> blank = ranges(w->Chart1);
    EXPECT_EQ(ranges(w->Chart4), blank);
    EXPECT_EQ(ranges(w->G1_graph), blank);

    for (int i = 0; i < 10; ++i)
        w->Serie.add(100 + i);
    ASSERT_NE(ranges(w->Chart1), blank);
    // The points are hidden (another plot type is shown, with no points yet), then removed.
    w->Serie.set_active(false);
    EXPECT_EQ(ranges(w->Chart1), blank);
    w->Serie.set_active(true);
    ASSERT_NE(ranges(w->Chart1), blank);
    w->Serie.clear();
    EXPECT_EQ(ranges(w->Chart1), blank);
    // The same for bars.
    w->histogram.add(3, 7);
    ASSERT_NE(ranges(w->Chart1), blank);
    w->Chart1.clear_all();
    EXPECT_EQ(ranges(w->Chart1), blank);

    w->hpdis.add(0.05, 0.2, 3, "Fst1", colors::red);
    w->G1_serie.add_xy(12.5, -1.2);
    ASSERT_NE(ranges(w->Chart4), blank);
    ASSERT_NE(ranges(w->G1_graph), blank);
    w->hpdis.clear();
    w->G1_serie.clear();
    EXPECT_EQ(ranges(w->Chart4), blank);
    EXPECT_EQ(ranges(w->G1_graph), blank);
}

TEST(Chart, StylesReachThePlot)
{
    auto w = create_form<ChartWindow>();
    w->Chart1.left_axis().set_grid(false);
    w->Chart1.bottom_axis().set_grid(false);
    EXPECT_FALSE(w->Chart1.left_axis().grid());
    // Turning the grid off through the chart's axis reaches the framework's own axis grid.
    EXPECT_FALSE(w->Chart1.plot()->xAxis->grid()->visible());
    w->G1_graph.set_title("Fst against G1");
    w->G1_graph.left_axis().set_title("ln(Fst/1-Fst)");
    w->G1_graph.bottom_axis().set_title("G1");
    EXPECT_EQ(w->G1_graph.title(), "Fst against G1");
    EXPECT_EQ(w->G1_graph.left_axis().title(), "ln(Fst/1-Fst)");
    w->G1_graph.set_title("Fst against G2");
    EXPECT_EQ(w->G1_graph.title(), "Fst against G2");
    w->G1_graph.set_title("");
    EXPECT_EQ(w->G1_graph.title(), "");

    w->Serie.add(1);
    w->Serie.set_line_visible(false);
    w->Serie.set_points_visible(true);
    w->Serie.set_color(colors::blue);
    w->Chart1.refresh();
    QCPGraph* g = w->Chart1.plot()->graph(0);
    // Points shown without a line become a graph with no line style and cross markers in the
    // chosen colour.
    EXPECT_EQ(g->lineStyle(), QCPGraph::lsNone);
    EXPECT_EQ(g->scatterStyle().shape(), QCPScatterStyle::ssCross);
    EXPECT_EQ(g->pen().color(), QColor(0, 0, 255));
    w->Chart1.set_background(colors::white);
    EXPECT_EQ(w->Chart1.background(), colors::white);
}

TEST(Chart, IntervalSeriesKeepsBarsLabelsAndColours)
{
    auto w = create_form<ChartWindow>();
    // Each entry keeps its label and colour; the ranges then cover every interval's ends on x and
    // leave room beyond the rows 2 and 3 on y.
    w->hpdis.add(0.05, 0.2, 3, "Fst1", colors::red);
    w->hpdis.add(0.1, 0.4, 2, "Fst2", colors::blue);
    ASSERT_EQ(w->hpdis.count(), 2);
    EXPECT_EQ(w->hpdis.items()[1].label, "Fst2");
    EXPECT_EQ(w->hpdis.items()[1].color, colors::blue);
    w->Chart4.refresh();
    QCustomPlot* p = w->Chart4.plot();
    EXPECT_LE(p->xAxis->range().lower, 0.05);
    EXPECT_GE(p->xAxis->range().upper, 0.4);
    EXPECT_LT(p->yAxis->range().lower, 2);
    EXPECT_GT(p->yAxis->range().upper, 3);
    w->hpdis.clear();
    EXPECT_EQ(w->hpdis.count(), 0);
}

TEST(Chart, SavedBmpHasExactlyTheGivenSizeOnTheGivenBackground)
{
    auto w = create_form<ChartWindow>();
    for (int i = 0; i < 50; ++i)
        w->G1_serie.add_xy(i, i * i);
    w->G1_graph.set_title("Fst against G1");
    w->G1_graph.set_background(Color::rgb(200, 200, 200));
    struct Case {
        int width, height;
    };
    // Three sizes, one of them the chart's own and one far smaller than it; the file must have
    // exactly the size asked for, whatever the chart shows on screen.
    for (const Case& c : {Case{778, 620}, Case{609, 545}, Case{31, 17}}) {
        SCOPED_TRACE(c.width);
        std::string path = temp_path("chart.bmp");
        std::remove(path.c_str());
        w->G1_graph.save_bmp(path, c.width, c.height, colors::white);
        BmpHeader h = read_bmp_header(path);
        ASSERT_TRUE(h.ok);
        EXPECT_EQ(h.width, c.width);
        EXPECT_EQ(std::abs(h.height), c.height);
        // At least 24 bits per pixel, so colours are stored directly rather than through a
        // palette.
        EXPECT_GE(h.bits, 24);
        QImage img(QString::fromStdString(path));
        ASSERT_FALSE(img.isNull());
        // The background passed to save_bmp is used for the image instead of the chart's grey.
        EXPECT_EQ(img.pixelColor(1, 1), QColor(255, 255, 255));
        std::remove(path.c_str());
    }
    // the screen keeps its own background
    EXPECT_EQ(w->G1_graph.background(), Color::rgb(200, 200, 200));
}

TEST(Chart, SavedChartShowsItsSeries)
{
    auto w = create_form<ChartWindow>();
    for (int i = 0; i < 200; ++i)
        w->Serie.add((i % 20) * 1.0);
    w->Serie.set_color(colors::red);
    std::string path = temp_path("trace.bmp");
    w->Chart1.save_bmp(path, 609, 545);
    QImage img(QString::fromStdString(path));
    ASSERT_FALSE(img.isNull());
    int red = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            QColor c = img.pixelColor(x, y);
            // Thresholds loose enough for antialiased edges still count only strongly red pixels;
            // 500 of them show the series was drawn into the image.
            red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    EXPECT_GT(red, 500);
    std::remove(path.c_str());
}

TEST(Chart, AnUnwritableFileRaises)
{
    auto w = create_form<ChartWindow>();
    try {
        w->Chart1.save_bmp("/nonexistent-folder/x.bmp", 10, 10);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The message names the path in quotes, exactly as given.
        EXPECT_EQ(std::string(e.what()), "Cannot write file \"/nonexistent-folder/x.bmp\".");
    }
}

TEST(Chart, ManyPointsAreAllKept)
{
    auto w = create_form<ChartWindow>();
    for (int i = 0; i < 200000; ++i)
        w->Serie.add(i);
    EXPECT_EQ(w->Serie.count(), 200000);
    // The pass of the event loop runs any redraw that the 200000 additions left pending.
    platform::testing::process_events(0);
}

namespace {

// Points are compared in order, key and value. ASSERT_EQ on the sizes returns from this function
// first, so the loop never reads past the end of got.
template <class Data>
void expect_same_points(const QCPDataContainer<Data>& got, const QCPDataContainer<Data>& want)
{
    ASSERT_EQ(got.size(), want.size());
    auto g = got.constBegin();
    for (auto w = want.constBegin(); w != want.constEnd(); ++w, ++g) {
        EXPECT_EQ(g->key, w->key) << "at " << (w - want.constBegin());
        EXPECT_EQ(g->value, w->value) << "at " << (w - want.constBegin());
    }
}

// The first plottable of the plot that is a bar chart, or null when none is.
QCPBars* bars_of(const Chart& c)
{
    for (int i = 0; i < c.plot()->plottableCount(); ++i)
        if (auto* b = dynamic_cast<QCPBars*>(c.plot()->plottable(i)))
            return b;
    return nullptr;
}

} // namespace

// A plain QCustomPlot is given the same data through setData, told whether the keys are already
// sorted; the chart's containers must match it point by point, including the order among equal
// keys.
TEST(Chart, SeriesReachTheFrameworkInTheOrderItsOwnSettersGive)
{
    struct Case {
        const char* name;
        std::vector<double> xs, ys;
    };
    std::vector<Case> cases{
        {"no point", {}, {}},
        {"in key order", {0, 1, 2, 3}, {5, 4, 3, 2}},
        {"out of order, with equal keys", {3, 1, 2, 1, 3, 0, 1}, {1, 2, 3, 4, 5, 6, 7}},
        {"descending", {9, 7, 5, 3}, {1, 2, 3, 4}},
        {"many equal keys out of order", {}, {}},
    };
    for (int i = 0; i < 5000; ++i) {
        // 7919 mod 13 is 2, so the keys run 0, 2, 4, 6, ... wrapping round: 5000 points on only 13
        // keys, far out of order.
        cases.back().xs.push_back((i * 7919) % 13);
        cases.back().ys.push_back(i);
    }
    auto w = create_form<ChartWindow>();
    QCustomPlot reference;
    QCPGraph* graph = reference.addGraph();
    // Made on the reference plot's axes, so that plot owns these bars and deletes them with
    // itself.
    auto* bars = new QCPBars(reference.xAxis, reference.yAxis);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->Serie.clear();
        w->histogram.clear();
        for (std::size_t i = 0; i < c.xs.size(); ++i) {
            w->Serie.add_xy(c.xs[i], c.ys[i]);
            w->histogram.add(c.xs[i], c.ys[i]);
        }
        w->Chart1.refresh();
        const QVector<double> xs(c.xs.begin(), c.xs.end()), ys(c.ys.begin(), c.ys.end());
        const bool sorted = std::is_sorted(c.xs.begin(), c.xs.end());
        graph->setData(xs, ys, sorted);
        bars->setData(xs, ys, sorted);
        expect_same_points(*w->Chart1.plot()->graph(0)->data(), *graph->data());
        ASSERT_NE(bars_of(w->Chart1), nullptr);
        expect_same_points(*bars_of(w->Chart1)->data(), *bars->data());
    }
}

TEST(Chart, AHandOverThatMemoryCannotTakeFailsAndTheChartKeepsItsPoints)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under AddressSanitizer an allocation that fails ends the program instead of throwing";
#endif
    auto w = create_form<ChartWindow>();
    for (double v : {1.0, 2.0, 3.0})
        w->Serie.add(v);
    // The refresh hands the three points over, so the framework's graph holds them before the
    // limit is set.
    w->Chart1.refresh();
    // Two million points take 32 MB in the framework's container.
    w->Serie.clear();
    for (int i = 0; i < 2'000'000; ++i)
        w->Serie.add(i);
    DialogRecorder boxes;
    {
        // The limit leaves 16 MiB more than the process now uses, less than the 32 MB the two
        // million points need.
        AddressSpaceLimit limit(address_space() + 16 * MiB);
        ASSERT_TRUE(limit.ok());
        // At once, in the code that asked for the redraw.
        EXPECT_THROW(w->Chart1.refresh(), std::bad_alloc);
        // Deferred, within a pass of the message pump: the pass fails with it, and no box shows
        // (the code that pumped says it).
        w->Serie.add(-1);
        EXPECT_THROW(App::instance().process_pending(), std::bad_alloc);
        EXPECT_TRUE(boxes.texts().empty());
        // Deferred, in the message loop: the exception box.
        w->Serie.add(-2);
        platform::testing::process_events(0);
        EXPECT_EQ(boxes.texts(BoxKind::Error), std::vector<std::string>{"Not enough memory (std::bad_alloc)"});
    }
    // A failed hand-over leaves the framework's container with its three earlier points.
    EXPECT_EQ(w->Chart1.plot()->graph(0)->data()->size(), 3);
    // With the memory back, the next redraw hands them over.
    w->Chart1.refresh();
    // 2,000,000 points plus the -1 and -2 added under the limit make 2,000,002.
    EXPECT_EQ(w->Chart1.plot()->graph(0)->data()->size(), 2'000'002);
}

TEST(Chart, AChartWhoseBuffersCouldNotBeMadeSaysSoAndIsDrawnOnceMemoryIsBack)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#endif
    auto w = create_form<ChartWindow>();
    for (int i = 0; i < 100; ++i)
        w->Serie.add(i % 10);
    w->show_window();
    platform::testing::process_events(50);
    DialogRecorder boxes;
    // The plot and its buffers are reached directly, so the resize and replot run under the limit.
    QCustomPlot* plot = w->Chart1.plot();
    {
        // A larger chart needs new buffers of 2.4 MB each, more than the limit leaves.
        AddressSpaceLimit limit(address_space() + 1 * MiB);
        ASSERT_TRUE(limit.ok());
        plot->resize(1100, 545);
        plot->replot();
    }
    platform::testing::process_events(50);
    // The failure shows one error box, once the event loop has run.
    EXPECT_EQ(boxes.texts(BoxKind::Error), std::vector<std::string>{"Not enough memory (std::bad_alloc)"});
    // A little later the buffers are made again and the chart is drawn.
    platform::testing::process_events(500);
    const QImage drawn = plot->grab().toImage();
    ASSERT_FALSE(drawn.isNull());
    // The background is sampled for the failure message only; the check itself looks for pure red
    // pixels of the line.
    const QColor background = drawn.pixelColor(drawn.width() - 2, drawn.height() / 2);
    bool line = false;
    for (int x = 0; x < drawn.width() && !line; ++x)
        for (int y = 0; y < drawn.height() && !line; ++y)
            line = drawn.pixelColor(x, y) == QColor(255, 0, 0);
    EXPECT_TRUE(line) << "no red line drawn; background " << background.name().toStdString();
    // Making the buffers again later adds no second box.
    EXPECT_EQ(boxes.texts().size(), 1u);
}

TEST(ChartMouse, AChartWithoutZoomOrScrollingKeepsItsRangesWhateverTheMouseDoes)
{
    auto w = create_form<ChartWindow>();
    fill_and_draw(w->Chart1, w->Serie);
    const Ranges before = ranges_of(w->Chart1);
    const QPoint a = inside(w->Chart1, 0.3, 0.3), b = inside(w->Chart1, 0.7, 0.6);
    // With neither zoom nor scrolling switched on, drags in both directions and double clicks with
    // any button leave the ranges and leave no selection rectangle behind.
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton, Qt::RightButton}) {
        SCOPED_TRACE(button);
        drag(w->Chart1, button, a, b);
        drag(w->Chart1, button, b, a);
        QTest::mouseDClick(w->Chart1.plot(), button, {}, a);
        settle(w->Chart1);
        expect_ranges(ranges_of(w->Chart1), before);
        EXPECT_FALSE(w->Chart1.plot()->selectionRect()->isActive());
    }
}

TEST(ChartMouse, ALeftDragTowardsTheLowerRightZoomsToItsRectangleAndADoubleClickShowsAllAgain)
{
    auto w = create_form<ChartWindow>();
    w->Chart1.set_zoom_enabled(true);
    fill_and_draw(w->Chart1, w->Serie);
    const Ranges all = ranges_of(w->Chart1);
    const QPoint a = inside(w->Chart1, 0.25, 0.2), b = inside(w->Chart1, 0.75, 0.7);
    // The target is computed before the drag, while the pixels still map to the full ranges.
    const Ranges want = zoomed_to(w->Chart1, a, b);
    drag(w->Chart1, Qt::LeftButton, a, b);
    settle(w->Chart1);
    const Ranges got = ranges_of(w->Chart1);
    // within the width of a pixel
    EXPECT_NEAR(got.x.lower, want.x.lower, all.x.size() / 400);
    EXPECT_NEAR(got.x.upper, want.x.upper, all.x.size() / 400);
    EXPECT_NEAR(got.y.lower, want.y.lower, all.y.size() / 400);
    EXPECT_NEAR(got.y.upper, want.y.upper, all.y.size() / 400);
    EXPECT_FALSE(w->Chart1.plot()->selectionRect()->isActive());

    QTest::mouseDClick(w->Chart1.plot(), Qt::LeftButton, {}, a);
    settle(w->Chart1);
    expect_ranges(ranges_of(w->Chart1), all);
}

TEST(ChartMouse, AZoomAndItsUndoReachTheirRangesInTheGivenSteps)
{
    struct Undo {
        const char* name;
        std::function<void(const Chart&, QPoint, QPoint)> act;
    };
    const Undo undos[] = {
        {"a drag towards the upper left", [](const Chart& c, QPoint a, QPoint b) { drag(c, Qt::LeftButton, b, a); }},
        {"a double click", [](const Chart& c, QPoint a, QPoint) { QTest::mouseDClick(c.plot(), Qt::LeftButton, {}, a); }},
    };
    for (const Undo& undo : undos) {
        SCOPED_TRACE(undo.name);
        auto w = create_form<ChartWindow>();
        Chart& c = w->Chart1;
        c.set_zoom_enabled(true);
        c.set_zoom_steps(20);
        fill_and_draw(c, w->Serie);
        const Ranges all = ranges_of(c);
        const QPoint a = inside(c, 0.25, 0.2), b = inside(c, 0.75, 0.7);
        const Ranges zoomed = zoomed_to(c, a, b);

        // Created after fill_and_draw, so the log holds only the changes made by the zoom.
        RangeLog log(c);
        drag(c, Qt::LeftButton, a, b);
        // The steps come from the event loop: the release has returned before them.
        EXPECT_TRUE(c.animating());
        EXPECT_TRUE(log.x.empty());
        settle(c);
        EXPECT_FALSE(c.animating());
        expect_steps(log, all, zoomed, 20);

        log.clear();
        undo.act(c, a, b);
        settle(c);
        // The undo goes back in the same number of steps, from the zoomed ranges to the full ones.
        expect_steps(log, zoomed, all, 20);
        expect_ranges(ranges_of(c), all);
    }
}

TEST(ChartMouse, AMiddleDragMovesTheRangesWithThePointerWhereScrollingIsOn)
{
    for (const bool scroll : {true, false}) {
        SCOPED_TRACE(scroll ? "scrolling on" : "scrolling off");
        auto w = create_form<ChartWindow>();
        Chart& c = w->Chart1;
        c.set_zoom_enabled(true);
        c.set_zoom_steps(20);
        // Zoom is on in both cases, so only the scrolling switch decides what the middle drag
        // does.
        c.set_pan_enabled(scroll);
        fill_and_draw(c, w->Serie);
        const Ranges all = ranges_of(c);
        // First a zoom, so the scroll starts from ranges that do not follow the data.
        const QPoint a = inside(c, 0.25, 0.2), b = inside(c, 0.75, 0.7);
        drag(c, Qt::LeftButton, a, b);
        settle(c);
        const Ranges zoomed = ranges_of(c);

        const QPoint from = inside(c, 0.5, 0.5), by(60, 40);
        auto moved = [&](QPoint d) { return scroll ? scrolled(c, zoomed, d) : zoomed; };
        QWidget* p = c.plot();
        QTest::mousePress(p, Qt::MiddleButton, {}, from);
        QTest::mouseMove(p, from + by / 2);
        // Checked at once, without settling: a scroll follows the pointer directly rather than in
        // animated steps.
        expect_ranges(ranges_of(c), moved(by / 2)); // during the drag
        QTest::mouseMove(p, from + by);
        QTest::mouseRelease(p, Qt::MiddleButton, {}, from + by);
        expect_ranges(ranges_of(c), moved(by));
        EXPECT_FALSE(c.plot()->selectionRect()->isActive());
        EXPECT_FALSE(c.animating());
        // The pointer moving on after the release scrolls no more.
        QTest::mouseMove(p, from);
        settle(c);
        expect_ranges(ranges_of(c), moved(by));

        // An undo shows the ranges that follow the data.
        drag(c, Qt::LeftButton, b, a);
        settle(c);
        expect_ranges(ranges_of(c), all);
    }
}

TEST(ChartMouse, AZoomUnderWayEndsSoundWhenTheChartIsSavedClearedGivenNewDataOrDestroyed)
{
    enum What { Saved, Cleared, NewData, Destroyed };
    for (const What what : {Saved, Cleared, NewData, Destroyed}) {
        // The case is traced by its number in the enum.
        SCOPED_TRACE(what);
        auto w = create_form<ChartWindow>();
        Chart& c = w->Chart1;
        c.set_zoom_enabled(true);
        c.set_zoom_steps(20);
        fill_and_draw(c, w->Serie);
        const std::string before = temp_path("before.bmp"), during = temp_path("during.bmp"),
                          after = temp_path("after.bmp");
        // The image before the zoom is kept to show that the image saved during it differs.
        c.save_bmp(before, 609, 545);
        const QPoint a = inside(c, 0.25, 0.2), b = inside(c, 0.75, 0.7);
        const Ranges zoomed = zoomed_to(c, a, b);
        drag(c, Qt::LeftButton, a, b);
        platform::testing::process_events(0);
        ASSERT_TRUE(c.animating());
        switch (what) {
        case Saved:
            // The image shows where the zoom goes, and the zoom is there at once.
            c.save_bmp(during, 609, 545);
            EXPECT_FALSE(c.animating());
            expect_ranges(ranges_of(c), zoomed);
            settle(c);
            expect_ranges(ranges_of(c), zoomed);
            c.save_bmp(after, 609, 545);
            EXPECT_TRUE(QImage(QString::fromStdString(during)) == QImage(QString::fromStdString(after)));
            EXPECT_FALSE(QImage(QString::fromStdString(during)) == QImage(QString::fromStdString(before)));
            break;
        case Cleared: {
            // The same ranges as after a zoom done at once, and they stay.
            auto at_once = create_form<ChartWindow>();
            at_once->Chart1.set_zoom_enabled(true);
            fill_and_draw(at_once->Chart1, at_once->Serie);
            drag(at_once->Chart1, Qt::LeftButton, a, b);
            expect_ranges(ranges_of(at_once->Chart1), zoomed);
            at_once->Chart1.clear_all();
            c.clear_all();
            settle(c);
            EXPECT_FALSE(c.animating());
            platform::testing::process_events(50);
            expect_ranges(ranges_of(c), ranges_of(at_once->Chart1));
            break;
        }
        case NewData:
            // The ranges follow the new data, and stay.
            w->Serie.clear();
            for (int i = 0; i < 50; ++i)
                w->Serie.add(i * 2.0);
            settle(c);
            EXPECT_FALSE(c.animating());
            platform::testing::process_events(50);
            // Fitted to the new points: keys 0 to 49 and values 0 to 98.
            expect_ranges(ranges_of(c), {QCPRange(0, 49), QCPRange(0, 98)});
            break;
        case Destroyed:
            // Destroying the window while its zoom runs, then pumping events, must not run a step
            // on the destroyed chart.
            w.reset();
            platform::testing::process_events(100);
            break;
        }
        // Files a case did not write are not there; std::remove then just fails.
        for (const std::string& path : {before, during, after})
            std::remove(path.c_str());
    }
}

TEST(ChartMouse, NewDataDuringAMiddleDragEndsItsScrollAndTheRefitStands)
{
    // New data arrive before any move of the drag, or after it has scrolled.
    for (const bool scrolled_first : {false, true}) {
        SCOPED_TRACE(scrolled_first ? "after a scroll" : "before any move");
        auto w = create_form<ChartWindow>();
        Chart& c = w->Chart1;
        c.set_zoom_enabled(true);
        c.set_zoom_steps(20);
        c.set_pan_enabled(true);
        fill_and_draw(c, w->Serie);
        QWidget* p = c.plot();
        const QPoint from = inside(c, 0.5, 0.5), by(60, 40);
        QTest::mousePress(p, Qt::MiddleButton, {}, from);
        if (scrolled_first) {
            QTest::mouseMove(p, from + by / 2);
            // The initial x range starts at 0, so a lower end away from 0 proves the scroll
            // happened before the reload.
            ASSERT_NE(ranges_of(c).x.lower, 0.0);
        }
        // A reload while the button is held: the chart shows the new points whole.
        w->Serie.clear();
        for (int i = 0; i < 150; ++i)
            w->Serie.add(i * 2.0);
        platform::testing::process_events(0);
        // 150 points with values i * 2 give keys 0 to 149 and values 0 to 298.
        const Ranges fitted{QCPRange(0, 149), QCPRange(0, 298)};
        expect_ranges(ranges_of(c), fitted);
        // The rest of that drag scrolls no more.
        QTest::mouseMove(p, from + by);
        expect_ranges(ranges_of(c), fitted);
        QTest::mouseMove(p, from - by);
        QTest::mouseRelease(p, Qt::MiddleButton, {}, from - by);
        settle(c);
        expect_ranges(ranges_of(c), fitted);
        EXPECT_FALSE(c.plot()->selectionRect()->isActive());

        // A new press scrolls again, from the refitted ranges.
        QTest::mousePress(p, Qt::MiddleButton, {}, from);
        QTest::mouseMove(p, from + by);
        QTest::mouseRelease(p, Qt::MiddleButton, {}, from + by);
        // The new press scrolls from the refitted ranges, not from where the earlier drag left
        // them.
        expect_ranges(ranges_of(c), scrolled(c, fitted, by));
        // Its undo returns to the ranges that follow the data.
        drag(c, Qt::LeftButton, inside(c, 0.75, 0.7), inside(c, 0.25, 0.2));
        settle(c);
        expect_ranges(ranges_of(c), fitted);
    }
}

namespace {

// Reads the whole file as bytes; a missing file gives an empty string.
std::string content_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(Chart, ASavedImageTakesThePlaceOfAnEarlierFileOnlyWhole)
{
    auto w = create_form<ChartWindow>();
    for (int i = 0; i < 50; ++i)
        w->G1_serie.add_xy(i, i * i);
    const std::filesystem::path dir = temp_path("bmp_folder");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "g1.bmp").string();
    const std::string earlier = "an earlier file\n";
    auto write_earlier = [&] {
        std::ofstream(path, std::ios::binary) << earlier;
        // The earlier file's permissions, 0640, differ from what a new file gets, so a kept mode
        // can be told apart.
        std::filesystem::permissions(path, std::filesystem::perms(0640));
    };
    auto cannot_write = [&](const std::function<void()>& save) {
        try {
            save();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + path + "\".");
        }
    };

    // A new file is made as the process makes any file.
    const mode_t mask = current_umask();
    w->G1_graph.save_bmp(path, 778, 620);
    EXPECT_TRUE(read_bmp_header(path).ok);
    // A new file gets 0666 without the umask bits: with a umask of 022 that is 0644.
    EXPECT_EQ(static_cast<mode_t>(std::filesystem::status(path).permissions()), 0666 & ~mask);

    // A whole image replaces the earlier file, which keeps its permissions; nothing else is left.
    write_earlier();
    w->G1_graph.save_bmp(path, 778, 620);
    EXPECT_TRUE(read_bmp_header(path).ok);
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
    // Only the image remains, so no temporary file from the replacement is left in the folder.
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"g1.bmp"});

    // Through a symbolic link the image goes to the file it names; the link stays.
    const std::string link = (dir / "link.bmp").string();
    write_earlier();
    std::filesystem::create_symlink(path, link);
    // The save follows the link: the file it names gets the image and the link itself is not
    // replaced.
    w->G1_graph.save_bmp(link, 778, 620);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(read_bmp_header(path).ok);
    std::filesystem::remove(link);

    // Under a file-size limit the save fails: the earlier file stays as it was, or none is made.
    for (const bool had_file : {true, false}) {
        SCOPED_TRACE(had_file ? "an earlier file" : "no earlier file");
        std::filesystem::remove(path);
        if (had_file)
            write_earlier();
        {
            // 8192 bytes is far below the image, which at 778 by 620 pixels and at least 24 bits
            // each is over 1.4 MB.
            FileSizeLimit limit(8192);
            cannot_write([&] { w->G1_graph.save_bmp(path, 778, 620); });
        }
        if (had_file) {
            // A failed save leaves the earlier content byte for byte, and adds no file beside it.
            EXPECT_TRUE(content_of(path) == earlier) << content_of(path).size() << " bytes";
            EXPECT_EQ(names_in(dir), std::vector<std::string>{"g1.bmp"});
        } else {
            EXPECT_TRUE(names_in(dir).empty());
        }
    }
    std::filesystem::remove_all(dir);
}

// A named pipe in the image's place would hold the window: it is refused, and named.
TEST(Chart, AnImageForANamedPipeIsRefusedUnopened)
{
    auto w = create_form<ChartWindow>();
    w->Serie.add(1);
    const std::filesystem::path path = temp_path("pipe.bmp");
    // The pipe is made at the image's path before the save.
    PipeWithReader pipe(path);
    try {
        w->Chart1.save_bmp(path.string(), 609, 545);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The refusal uses the message for special outputs, not the plain write error.
        EXPECT_EQ(std::string(e.what()), platform::special_output_message(path.string()));
    }
    // Nothing reached the pipe, so the save never opened it for writing.
    EXPECT_EQ(pipe.written(), "");
}

TEST(Chart, AnImageForAFullDeviceIsWrittenToTheDeviceAndFails)
{
    auto w = create_form<ChartWindow>();
    w->Serie.add(1);
    try {
        w->Chart1.save_bmp("/dev/full", 609, 545);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // Writes to this device fail for lack of space, which gives the plain write error.
        EXPECT_EQ(std::string(e.what()), "Cannot write file \"/dev/full\".");
    }
    // The device is still a character device afterwards, so the save wrote to it in place instead
    // of putting a new file where it was.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}
