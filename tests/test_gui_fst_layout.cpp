// The estimation window as the user sees it during a run: the captions that the run sets are
// shown whole, and the gauge's percentage stands out over the filled bar. Checked by geometry
// and by pixels; the screen test runs this binary again on a virtual X server.
#include <functional>
#include <set>
#include <string>

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include "estimator/gui_fst.h"
#include "platform/app.h"
#include "platform/testing.h"
#include "window_test_support.h"

using platform::testing::click;

namespace {

// Calls `on_pump` at every pump of a run.
class WatchingPump final : public platform::MessagePump {
public:
    std::function<void()> on_pump;
    void process_messages() override
    {
        if (on_pump)
            on_pump();
    }
};

// What keeps a label's caption from being read whole: a text wider than the label, or a label
// that its parent cuts off. Empty when it is whole.
std::string clipped(const platform::Label& label)
{
    const QWidget* w = label.widget();
    const QString text = static_cast<const QLabel*>(w)->text();
    const int needed = QFontMetrics(w->font()).horizontalAdvance(text);
    if (needed > w->width())
        return "\"" + text.toStdString() + "\" needs " + std::to_string(needed) + " pixels in a label of " +
               std::to_string(w->width());
    if (w->x() + w->width() > w->parentWidget()->width())
        return "\"" + text.toStdString() + "\" ends at " + std::to_string(w->x() + w->width()) +
               " in a page of " + std::to_string(w->parentWidget()->width());
    return "";
}

class FstLayout : public window_test::WindowTest<WatchingPump> {
protected:
    void SetUp() override
    {
        open_window("tobir_fst_layout_");
        form->show_window();
        set_small_run();
    }
};

} // namespace

TEST_F(FstLayout, CaptionsSetByTheRunAreShownWhole)
{
    std::set<std::string> phases;
    std::string first_fault;
    pump.on_pump = [&] {
        for (const platform::Label* label : {&form->pilot, &form->Step, &form->Time}) {
            if (label->caption().empty())
                continue;
            if (label == &form->pilot)
                phases.insert(label->caption());
            const std::string fault = clipped(*label);
            if (first_fault.empty() && !fault.empty())
                first_fault = fault;
        }
    };
    ASSERT_TRUE(click(form->start));
    EXPECT_EQ(form->last_run_result(), 0);
    EXPECT_EQ(phases, (std::set<std::string>{"Pilot runs...", "Burn in...", "Calculation..."}));
    EXPECT_EQ(first_fault, "");
    EXPECT_EQ(clipped(form->Step), ""); // the total time
}

TEST_F(FstLayout, GaugePercentageStandsOutOverTheFilledBar)
{
    platform::Gauge& gauge = form->gauge;
    struct Case {
        int percent;
    };
    for (const Case c : {Case{100}, Case{50}, Case{0}}) {
        SCOPED_TRACE(c.percent);
        gauge.set_progress(c.percent);
        const QImage img = gauge.widget()->grab().toImage();
        const int filled_to = 1 + (img.width() - 2) * c.percent / 100; // inside the 1-pixel frame
        // The text's band around the centre: every pixel there is bar, background or text.
        int text_on_bar = 0, dark_on_bar = 0, text_on_white = 0;
        for (int y = img.height() / 2 - 6; y <= img.height() / 2 + 6; ++y)
            for (int x = img.width() / 2 - 20; x <= img.width() / 2 + 20; ++x) {
                const QColor p = img.pixelColor(x, y);
                const bool on_bar = x >= 1 && x < filled_to;
                const bool blue = p.blue() > 200 && p.red() < 60 && p.green() < 60;
                if (on_bar && !blue) {
                    ++text_on_bar;
                    dark_on_bar += qGray(p.rgb()) < 60;
                }
                if (!on_bar && qGray(p.rgb()) < 128)
                    ++text_on_white;
            }
        if (c.percent > 50) {
            EXPECT_GT(text_on_bar, 20) << "no text over the bar";
            EXPECT_EQ(dark_on_bar, 0) << "dark text on the dark bar";
        }
        if (c.percent < 50) {
            EXPECT_GT(text_on_white, 10) << "no dark text on the empty gauge";
        }
        if (c.percent == 50) {
            EXPECT_GT(text_on_bar, 5);
            EXPECT_GT(text_on_white, 5);
            EXPECT_EQ(dark_on_bar, 0);
        }
    }
}
