// Prints how long an animated zoom and its undo take on the main chart, from the release of
// the mouse to the last step, for traces of several lengths (offscreen; the event loop runs
// the steps as it does in the viewer). A zoom and its undo should each end well under 0.5 s.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <QTest>
#include <qcustomplot.h>

#include "platform/app.h"
#include "platform/chart.h"
#include "platform/testing.h"

namespace {

using Clock = std::chrono::steady_clock;

class ChartWindow : public platform::Form {
public:
    ChartWindow() : Form("Zoom", 800, 750) {}
    platform::Chart Chart1{*this, 24, 188, 609, 545};
    platform::LineSeries Serie{Chart1};
};

// A left drag between two points inside the plot, then the time until the steps have ended.
double gesture_ms(platform::Chart& c, double x0, double y0, double x1, double y1)
{
    const QRect r = c.plot()->axisRect()->rect();
    const QPoint a(r.left() + int(r.width() * x0), r.top() + int(r.height() * y0));
    const QPoint b(r.left() + int(r.width() * x1), r.top() + int(r.height() * y1));
    QTest::mousePress(c.plot(), Qt::LeftButton, {}, a);
    QTest::mouseMove(c.plot(), (a + b) / 2);
    QTest::mouseMove(c.plot(), b);
    QTest::mouseRelease(c.plot(), Qt::LeftButton, {}, b);
    const auto t0 = Clock::now();
    while (c.animating())
        platform::testing::process_events(1);
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::App app(argc, argv);
    for (int points : {1000, 100000, 1000000}) {
        auto w = platform::create_form<ChartWindow>();
        w->Chart1.set_zoom_enabled(true);
        w->Chart1.set_zoom_steps(20);
        double y = 0;
        for (int i = 0; i < points; ++i)
            w->Serie.add(y += std::sin(i * 0.37) + std::cos(i * 0.011));
        w->show_window();
        w->Chart1.refresh();
        w->Chart1.plot()->replot();
        const double zoom = gesture_ms(w->Chart1, 0.3, 0.3, 0.6, 0.7);
        const double undo = gesture_ms(w->Chart1, 0.6, 0.7, 0.3, 0.3);
        std::printf("%8d points: zoom %6.1f ms, undo %6.1f ms (20 steps each)\n", points, zoom, undo);
    }
    return 0;
}
