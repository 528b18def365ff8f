// Charts: series data, styles, axis ranges and BMP images.
#include <gtest/gtest.h>

#include <QImage>
#include <qcustomplot.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/app.h"
#include "platform/chart.h"
#include "platform/testing.h"

using namespace platform;

namespace {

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

struct BmpHeader {
    bool ok = false;
    std::int32_t width = 0, height = 0;
    std::uint16_t bits = 0;
};

BmpHeader read_bmp_header(const std::string& path)
{
    BmpHeader h;
    std::ifstream in(path, std::ios::binary);
    unsigned char b[54] = {};
    if (!in.read(reinterpret_cast<char*>(b), sizeof b))
        return h;
    auto u16 = [&](int o) { return std::uint16_t(b[o] | (b[o + 1] << 8)); };
    auto i32 = [&](int o) { return std::int32_t(b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (std::uint32_t(b[o + 3]) << 24)); };
    h.ok = b[0] == 'B' && b[1] == 'M';
    h.width = i32(18);
    h.height = i32(22);
    h.bits = u16(28);
    return h;
}

std::string temp_path(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("tobir_platform_" + name)).string();
}

} // namespace

TEST(Chart, LineSeriesAddsNextPointsAtTheirIndex)
{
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
    auto ranges = [](const Chart& chart) {
        chart.refresh();
        const QCustomPlot* p = chart.plot();
        return std::vector<double>{p->xAxis->range().lower, p->xAxis->range().upper, p->yAxis->range().lower,
                                   p->yAxis->range().upper};
    };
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
    EXPECT_EQ(g->lineStyle(), QCPGraph::lsNone);
    EXPECT_EQ(g->scatterStyle().shape(), QCPScatterStyle::ssCross);
    EXPECT_EQ(g->pen().color(), QColor(0, 0, 255));
    w->Chart1.set_background(colors::white);
    EXPECT_EQ(w->Chart1.background(), colors::white);
}

TEST(Chart, IntervalSeriesKeepsBarsLabelsAndColours)
{
    auto w = create_form<ChartWindow>();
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
    for (const Case& c : {Case{778, 620}, Case{609, 545}, Case{31, 17}}) {
        SCOPED_TRACE(c.width);
        std::string path = temp_path("chart.bmp");
        std::remove(path.c_str());
        w->G1_graph.save_bmp(path, c.width, c.height, colors::white);
        BmpHeader h = read_bmp_header(path);
        ASSERT_TRUE(h.ok);
        EXPECT_EQ(h.width, c.width);
        EXPECT_EQ(std::abs(h.height), c.height);
        EXPECT_GE(h.bits, 24);
        QImage img(QString::fromStdString(path));
        ASSERT_FALSE(img.isNull());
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
        EXPECT_EQ(std::string(e.what()), "Cannot write file \"/nonexistent-folder/x.bmp\".");
    }
}

TEST(Chart, ManyPointsAreAllKept)
{
    auto w = create_form<ChartWindow>();
    for (int i = 0; i < 200000; ++i)
        w->Serie.add(i);
    EXPECT_EQ(w->Serie.count(), 200000);
    platform::testing::process_events(0);
}
