#include <gtest/gtest.h>

#include "platform/app.h"
#include "platform/chart.h"
#include "platform/controls.h"
#include "platform/testing.h"

namespace {
class Smoke : public platform::Form {
public:
    Smoke() : Form("Smoke", 300, 200)
    {
        ok.on_click = [this] { ++clicks; };
    }
    platform::PageControl pages{*this, 0, 0, 300, 200};
    platform::TabSheet Main{pages, "Main"};
    platform::Button ok{Main, 10, 10, 80, 25, "OK"};
    platform::Chart chart{Main, 10, 40, 200, 100};
    platform::LineSeries serie{chart};
    int clicks = 0;
};
} // namespace

TEST(Controls, Smoke)
{
    auto f = platform::create_form<Smoke>();
    EXPECT_TRUE(platform::testing::click(f->ok));
    EXPECT_EQ(f->clicks, 1);
}
