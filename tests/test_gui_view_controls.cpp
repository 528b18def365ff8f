// The viewer window's display controls, driven as the user drives them: the clamped edits, the
// cuts and their track bars, the model filter, the factor plots' choices and log scale, the
// locus and allele lists, the chart styles, resizing, the BMP images and saves that fail.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/app.h"
#include "platform/chart.h"
#include "platform/color.h"
#include "platform/pump.h"
#include "platform/testing.h"
#include "viewer/plotwin2.h"
#include "viewer/view_state.h"

#include "file_faults.h"

using platform::testing::BoxKind;
using platform::testing::choose;
using platform::testing::click;
using platform::testing::drag;
using platform::testing::paste;
using platform::testing::type;

namespace {

namespace fs = std::filesystem;

const fs::path& scratch()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("tobir_viewctl_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    static const struct Cleanup {
        ~Cleanup()
        {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup;
    return dir;
}

std::string write_file(const std::string& name, const std::string& text)
{
    const fs::path path = scratch() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path.string();
}

std::string fixture(const std::string& name) { return std::string(TOBIR_TEST_DATA) + "/viewer_controls/" + name; }

// A fixture copied into the scratch folder (the start-up report is written beside the data file).
std::string scratch_copy(const std::string& name)
{
    const fs::path to = scratch() / name;
    fs::copy_file(fixture(name), to, fs::copy_options::overwrite_existing);
    return to.string();
}

// One column of a plain table: the values 0, 1, ..., rows - 1.
std::string counting_table(const std::string& name, int rows)
{
    std::ostringstream out;
    for (int r = 0; r < rows; ++r)
        out << r << '\n';
    return write_file(name, out.str());
}

// The numbers of a whitespace-separated table, row by row, as the viewer holds them (floats).
std::vector<std::vector<double>> read_table(const std::string& path)
{
    std::vector<std::vector<double>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<double> row;
        float v;
        while (fields >> v)
            row.push_back(v);
        if (!row.empty())
            rows.push_back(row);
    }
    return rows;
}

// A window over a fresh view_state, with every box and dialog answered by `boxes`.
struct Viewer {
    platform::testing::DialogRecorder boxes;
    platform::NullPump pump;
    std::unique_ptr<TForm3> form;

    Viewer() { view_state = ViewState{}; }
    ~Viewer()
    {
        form.reset();
        view_state = ViewState{};
    }
    TForm3& start(const std::vector<std::string>& args)
    {
        form = platform::create_form<TForm3>(args, &pump);
        return *form;
    }
    // The Fst trace file with two factors (no interaction), from the command line: the
    // Summary page is computed and shown, the factor plots drawn.
    TForm3& start_with_factors()
    {
        return start({scratch_copy("factors.fst"), fixture("factors.txt"), "0"});
    }
    std::vector<std::string> errors() const { return boxes.texts(BoxKind::Error); }
};

// Plants a text in an edit without its change handler, as a cut kept from an earlier file.
void plant_text(platform::Edit& edit, const std::string& text)
{
    auto handler = std::move(edit.on_change);
    edit.on_change = nullptr;
    edit.set_text(text);
    edit.on_change = std::move(handler);
}

// Records the edit's text each time its change handler runs (nested runs included).
std::vector<std::string>& record_changes(platform::Edit& edit)
{
    static std::vector<std::string> seen;
    seen.clear();
    auto handler = edit.on_change;
    edit.on_change = [&edit, handler] {
        seen.push_back(edit.text());
        handler();
    };
    return seen;
}

// A BMP file as the chart images write it: header fields and the pixels.
struct Bmp {
    int width = 0, height = 0, bits = 0;
    std::vector<unsigned char> bytes;
    uint32_t data_offset = 0;

    static uint32_t u32(const std::vector<unsigned char>& b, std::size_t at)
    {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    }
    static Bmp read(const std::string& path)
    {
        Bmp bmp;
        std::ifstream in(path, std::ios::binary);
        bmp.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (bmp.bytes.size() < 54 || bmp.bytes[0] != 'B' || bmp.bytes[1] != 'M')
            return bmp;
        bmp.data_offset = u32(bmp.bytes, 10);
        bmp.width = static_cast<int32_t>(u32(bmp.bytes, 18));
        bmp.height = static_cast<int32_t>(u32(bmp.bytes, 22));
        bmp.bits = bmp.bytes[28] | bmp.bytes[29] << 8;
        return bmp;
    }
    // Pixel (x, y) counted from the top left; rows are stored bottom up.
    platform::Color pixel(int x, int y) const
    {
        const int step = bits / 8;
        const std::size_t row_bytes = (static_cast<std::size_t>(width) * step + 3) / 4 * 4;
        const std::size_t at = data_offset + row_bytes * static_cast<std::size_t>(height - 1 - y) +
                               static_cast<std::size_t>(x) * step;
        return platform::Color::rgb(bytes[at + 2], bytes[at + 1], bytes[at]);
    }
};

} // namespace

// ---------------------------------------------------------------- the clamped edits

TEST(ViewControls, BinAndLevelEditsAreClampedWrittenBackAndRedrawn)
{
    Viewer v;
    TForm3& f = v.start({counting_table("hundred.txt", 100)});
    ASSERT_TRUE(click(f.histo));

    struct Case {
        const char* typed;
        const char* shown;
        int bins;
    };
    const Case bins[] = {{"500", "200", 200}, {"0", "2", 2}, {"1", "2", 2}, {"abc", "2", 2}, {"", "2", 2},
                         {"45", "45", 45},    {"200", "200", 200}};
    for (const Case& c : bins) {
        SCOPED_TRACE(std::string("bins \"") + c.typed + "\"");
        paste(f.nb_histo2, "30");
        f.histogram.clear();
        paste(f.nb_histo2, c.typed);
        EXPECT_EQ(f.nb_histo2.text(), c.shown);
        EXPECT_EQ(f.nb_histo.position(), c.bins);
        EXPECT_EQ(f.histogram.count(), c.bins); // the page was drawn again with that many bars
    }

    // 100 values 0..99: at 99 % the one value left out gives the whole range, at 1 % the 99
    // left out give the narrowest neighbours, at 50 % fifty-one values.
    struct Level {
        const char* typed;
        const char* shown;
        int level;
        const char* hpdi;
    };
    const Level levels[] = {{"150", "99", 99, "[0 ; 99]"}, {"0", "1", 1, "[0 ; 1]"}, {"", "1", 1, "[0 ; 1]"},
                            {"abc", "1", 1, "[0 ; 1]"},    {"50", "50", 50, "[0 ; 50]"}};
    for (const Level& c : levels) {
        SCOPED_TRACE(std::string("level \"") + c.typed + "\"");
        paste(f.Cpc2, "95");
        f.HPDI.set_text("stale");
        paste(f.Cpc2, c.typed);
        EXPECT_EQ(f.Cpc2.text(), c.shown);
        EXPECT_EQ(f.Cpc.position(), c.level);
        EXPECT_EQ(f.HPDI.text(), c.hpdi);
    }
    EXPECT_TRUE(v.errors().empty());
}

TEST(ViewControls, UpDownArrowsGoThroughTheEdit)
{
    Viewer v;
    TForm3& f = v.start({counting_table("arrows.txt", 50)});
    ASSERT_TRUE(click(f.histo));
    paste(f.nb_histo2, "199");
    platform::testing::press_up(f.nb_histo);
    platform::testing::press_up(f.nb_histo);
    EXPECT_EQ(f.nb_histo2.text(), "200");
    EXPECT_EQ(f.histogram.count(), 200);
    platform::testing::press_down(f.Cpc);
    EXPECT_EQ(f.Cpc2.text(), "94");
    EXPECT_EQ(f.Cpc.position(), 94);
}

// ---------------------------------------------------------------- plot type and bandwidth

TEST(ViewControls, PlotTypesAndTheBinCount)
{
    Viewer v;
    TForm3& f = v.start({counting_table("types.txt", 60)});
    struct Case {
        const char* name;
        platform::RadioButton TForm3::*radio;
        bool bins_enabled;
        bool line_active;
        int line_points;
        int bars;
    };
    const Case cases[] = {
        {"histogram", &TForm3::histo, true, false, 0, 30},
        {"trace", &TForm3::normal, false, true, 60, 0},
        {"density", &TForm3::density, false, true, 200, 0},
        {"mean", &TForm3::mean, false, true, 60, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(click(f.*c.radio));
        EXPECT_EQ(f.nb_histo.enabled(), c.bins_enabled);
        EXPECT_TRUE(f.nb_histo2.enabled());
        EXPECT_EQ(f.Serie.active(), c.line_active);
        EXPECT_EQ(f.histogram.active(), !c.line_active);
        EXPECT_EQ(f.Serie.count(), c.line_points);
        EXPECT_EQ(f.histogram.count(), c.bars);
    }
    // The running mean of 0, 1, 2, ...: 0, 0.5, 1, ...
    EXPECT_DOUBLE_EQ(f.Serie.y(3), 1.5);
}

TEST(ViewControls, ColumnChoiceSetsTheDefaultBandwidth)
{
    // Column 1: 0..99 (standard deviation about 29); column 2: the same times 100, whose
    // bandwidth lies beyond the track bar's end.
    std::ostringstream text;
    for (int r = 0; r < 100; ++r)
        text << r << ' ' << r * 100 << '\n';
    Viewer v;
    TForm3& f = v.start({write_file("two_columns.txt", text.str())});

    auto rule = [](double sd, int n) {
        return static_cast<int>(std::trunc(100.0L * std::log(sd * 1.06L * std::pow(static_cast<long double>(n), -0.2L))));
    };
    const double sd = std::sqrt(100.0 * 101 / 12); // of 0..99
    EXPECT_EQ(f.lambda_dens.position(), rule(sd, 100));

    ASSERT_TRUE(choose(f.xi, 1));
    EXPECT_EQ(f.m.text(), "4950");
    EXPECT_EQ(f.lambda_dens.position(), 300);
    EXPECT_EQ(f.Vlambda.text(), "20.0855");

    drag(f.lambda_dens, -500);
    EXPECT_EQ(f.Vlambda.text(), "0.00673795");
    ASSERT_TRUE(click(f.lambda_default));
    EXPECT_EQ(f.lambda_dens.position(), 300);

    ASSERT_TRUE(choose(f.xi, 0));
    EXPECT_EQ(f.m.text(), "49.5");
    EXPECT_EQ(f.lambda_dens.position(), rule(sd, 100));
}

// ---------------------------------------------------------------- cuts

TEST(ViewControls, CutKeyFilterPassesDigitsAndBackspace)
{
    Viewer v;
    TForm3& f = v.start({counting_table("keys.txt", 1000)});
    type(f.Cutin, "\b1a-2. 3,");
    EXPECT_EQ(f.Cutin.text(), "123");
    type(f.Cutout, "x4\b5e6");
    EXPECT_EQ(f.Cutout.text(), "056");
}

TEST(ViewControls, BurnInBeyondTheRowsIsClampedTwice)
{
    Viewer v;
    TForm3& f = v.start({counting_table("rows100.txt", 100)});
    ASSERT_EQ(f.Serie.count(), 100);
    std::vector<std::string>& seen = record_changes(f.Cutin);
    type(f.Cutin, "\b150");
    // The last row first (N - 1), then against a burn-out of 0 (N - 0 - 2).
    EXPECT_EQ(seen, (std::vector<std::string>{"", "1", "15", "150", "99", "98"}));
    EXPECT_EQ(f.Cutin.text(), "98");
    EXPECT_EQ(f.Tburnin.position(), 98);
    // Typing a burn-in moves its track bar without drawing the page again.
    EXPECT_EQ(f.Serie.count(), 100);
    EXPECT_TRUE(v.errors().empty());
}

TEST(ViewControls, BurnInTrackBarSetsTheCutFromItsPercent)
{
    struct Case {
        const char* name;
        int rows;
        int dragged;
        const char* cut;
        int position;
    };
    const Case cases[] = {
        {"ceil(2.5) on 10 rows", 10, 25, "3", 30},
        // 10 x 70 x 0.01 lies just above 7 in extended precision: rounded to double first.
        {"10 rows at 70", 10, 70, "7", 70},
        {"1000 rows at 7", 1000, 7, "70", 7},
        {"the end of 10 rows", 10, 100, "8", 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Viewer v;
        TForm3& f = v.start({counting_table("drag.txt", c.rows)});
        drag(f.Tburnin, c.dragged);
        EXPECT_EQ(f.Cutin.text(), c.cut);
        EXPECT_EQ(f.Tburnin.position(), c.position);
        // Dragging draws the page again over the rows left.
        EXPECT_EQ(f.Serie.count(), c.rows - std::stoi(c.cut));
    }
}

TEST(ViewControls, BurnOutTrackBarAndTheRedrawRule)
{
    Viewer v;
    TForm3& f = v.start({counting_table("rows1000.txt", 1000)});

    type(f.Cutin, "\b7");
    EXPECT_EQ(f.Tburnin.position(), 0);
    type(f.Cutin, "5");
    EXPECT_EQ(f.Cutin.text(), "75");
    EXPECT_EQ(f.Tburnin.position(), 7);
    EXPECT_EQ(f.Serie.count(), 1000); // not drawn again

    // Typing a burn-out redraws as soon as it moves its track bar.
    type(f.Cutout, "\b7");
    EXPECT_EQ(f.Tburnout.position(), 0);
    EXPECT_EQ(f.Serie.count(), 1000);
    type(f.Cutout, "5");
    EXPECT_EQ(f.Tburnout.position(), 7);
    EXPECT_EQ(f.Serie.count(), 1000 - 75 - 75);

    drag(f.Tburnout, 20);
    EXPECT_EQ(f.Cutout.text(), "200");
    EXPECT_EQ(f.Serie.count(), 1000 - 75 - 200);
    EXPECT_TRUE(v.errors().empty());
}

TEST(ViewControls, DraggingEveryPositionSettlesWithinTheRows)
{
    // Each drag runs the bar, the edit and the bar again; none may keep going, and the cuts
    // always leave at least two rows (or none are cut when fewer rows exist).
    for (const int rows : {0, 1, 2, 3, 10, 150, 1000}) {
        SCOPED_TRACE("rows " + std::to_string(rows));
        Viewer v;
        TForm3& f = v.start({counting_table("sweep.txt", rows)});
        for (int p = 0; p <= 100; p += (rows > 100 ? 3 : 1)) {
            drag(p % 2 ? f.Tburnout : f.Tburnin, p);
            drag(p % 2 ? f.Tburnin : f.Tburnout, 100 - p);
            const int cutin = std::stoi(f.Cutin.text());
            const int cutout = std::stoi(f.Cutout.text());
            ASSERT_GE(cutin, 0) << p;
            ASSERT_GE(cutout, 0) << p;
            ASSERT_LE(cutin + cutout, std::max(rows - 2, 0)) << p;
        }
        EXPECT_TRUE(v.errors().empty());
    }
}

TEST(ViewControls, NoRowsLoadedCutsStayZero)
{
    Viewer v;
    TForm3& f = v.start({write_file("empty.txt", "")});
    ASSERT_EQ(view_state.nb_rows, 0);
    type(f.Cutin, "\b5");
    EXPECT_EQ(f.Cutin.text(), "0");
    type(f.Cutout, "\b12");
    EXPECT_EQ(f.Cutout.text(), "0");
    drag(f.Tburnin, 50);
    drag(f.Tburnout, 30);
    EXPECT_EQ(f.Cutin.text(), "0");
    EXPECT_EQ(f.Cutout.text(), "0");
    EXPECT_EQ(f.Tburnin.position(), 50); // the edit kept its text, so the bar stays where dragged
    EXPECT_TRUE(v.errors().empty());
}

TEST(ViewControls, CutsKeptFromALongerFileNeverTurnNegative)
{
    Viewer v;
    TForm3& f = v.start({counting_table("long.txt", 100)});
    const std::string short_file = counting_table("short.txt", 10);

    struct Case {
        const char* name;
        const char* cutin;
        const char* cutout;
        const char* typed_out; // typed into Cutout after the load
        const char* want_in;
        const char* want_out;
    };
    const Case cases[] = {
        // The clamp against the burn-in alone would write 10 - 90 - 2 = -82 into Cutout.
        {"burn-in beyond the rows", "90", "0", "\b1", "8", "0"},
        {"both beyond the rows", "90", "95", "\b", "8", "0"},
        {"a pasted negative burn-in", "-5", "0", "\b3", "0", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::drop_files(f, {short_file});
        ASSERT_EQ(view_state.nb_rows, 10);
        plant_text(f.Cutin, c.cutin);
        plant_text(f.Cutout, c.cutout);
        type(f.Cutout, c.typed_out);
        EXPECT_EQ(f.Cutin.text(), c.want_in);
        EXPECT_EQ(f.Cutout.text(), c.want_out);
        EXPECT_EQ(f.Tburnin.position(), std::stoi(c.want_in) * 10);
    }
    EXPECT_TRUE(v.errors().empty());
}

TEST(ViewControls, ClampCutsBringsBothCutsWithinTheNewRows)
{
    Viewer v;
    TForm3& f = v.start({counting_table("long2.txt", 100)});
    const std::string short_file = counting_table("short2.txt", 10);
    const std::string thousand = counting_table("thousand.txt", 1000);
    struct Case {
        const char* name;
        int rows;
        const char* cutin;
        const char* cutout;
        const char* want_in;
        const char* want_out;
        int bar_in, bar_out;
    };
    const Case cases[] = {
        {"burn-in beyond", 10, "90", "5", "3", "5", 30, 50},
        {"burn-out beyond", 10, "2", "95", "0", "8", 0, 80},
        {"within", 10, "2", "3", "2", "3", 20, 30},
        {"no rows", 0, "40", "7", "0", "0", 0, 0},
        // At 99 % the bar, if it acted, would set ceil(1000 x 0.99) = 990.
        {"1000 rows, the bar focused", 1000, "998", "0", "998", "0", 99, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::drop_files(f, {c.rows == 10 ? short_file : c.rows ? thousand : write_file("none.txt", "")});
        ASSERT_EQ(view_state.nb_rows, c.rows);
        plant_text(f.Cutin, c.cutin);
        plant_text(f.Cutout, c.cutout);
        drag(f.Tburnin, 0); // the bar keeps the focus while the cuts are clamped
        plant_text(f.Cutin, c.cutin);
        const int shown = f.Serie.count();
        f.clamp_cuts();
        EXPECT_EQ(f.Cutin.text(), c.want_in);
        EXPECT_EQ(f.Cutout.text(), c.want_out);
        EXPECT_EQ(f.Tburnin.position(), c.bar_in);
        EXPECT_EQ(f.Tburnout.position(), c.bar_out);
        EXPECT_EQ(f.Serie.count(), shown); // no redraw of its own: the load draws the page
    }
    EXPECT_TRUE(v.errors().empty());
}

TEST(ViewControls, ALoadBringsTheCutsWithinItsRows)
{
    Viewer v;
    TForm3& f = v.start({counting_table("long3.txt", 100)});
    type(f.Cutin, "\b90");
    type(f.Cutout, "\b5");
    ASSERT_EQ(f.Tburnin.position(), 90);

    platform::testing::drop_files(f, {counting_table("short3.txt", 10)});
    EXPECT_EQ(f.Cutin.text(), "3");
    EXPECT_EQ(f.Cutout.text(), "5");
    EXPECT_EQ(f.Tburnin.position(), 30);
    EXPECT_EQ(f.Tburnout.position(), 50);
    EXPECT_EQ(f.Serie.count(), 2); // the two rows left between the cuts

    platform::testing::drop_files(f, {write_file("nothing.txt", "")});
    EXPECT_EQ(f.Cutin.text(), "0");
    EXPECT_EQ(f.Cutout.text(), "0");
    EXPECT_EQ(f.Tburnin.position(), 0);
    EXPECT_EQ(f.Tburnout.position(), 0);
    EXPECT_TRUE(v.errors().empty());
}

TEST(ViewControls, CutsBeyondTheRowsReadNoRowOutsideThem)
{
    // Texts that no clamp has seen (pasted around the handlers) reach the Details page and the
    // Summary: they take the rows that exist, and no row beyond.
    Viewer v;
    TForm3& f = v.start_with_factors();
    struct Case {
        const char* name;
        const char* cutin;
        const char* cutout;
        int rows_shown;
    };
    const Case cases[] = {
        {"burn-in beyond the end", "500", "0", 0},
        {"burn-out beyond the start", "0", "900", 0},
        {"negative burn-in", "-20", "50", 10},
        {"negative burn-out", "55", "-7", 5},
    };
    ASSERT_TRUE(platform::testing::change_page(f.Pages, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plant_text(f.Cutin, c.cutin);
        plant_text(f.Cutout, c.cutout);
        ASSERT_TRUE(choose(f.Model_only2, 0)); // the Details redraw
        EXPECT_EQ(f.Serie.count(), c.rows_shown < 2 ? 0 : c.rows_shown);
    }
    ASSERT_TRUE(platform::testing::change_page(f.Pages, 1));
    plant_text(f.Cutin, "500");
    ASSERT_TRUE(choose(f.Model_only, 1)); // the Summary over no row at all
    EXPECT_EQ(f.hpdis.count(), 0);
}

// ---------------------------------------------------------------- model filter and factor plots

TEST(ViewControls, ModelFilterMirrorsTheOtherListWithoutRecursion)
{
    Viewer v;
    TForm3& f = v.start_with_factors();
    const auto rows = read_table(fixture("factors.fst"));
    ASSERT_EQ(f.Pages.active_page_index(), 1);
    ASSERT_EQ(f.Model_only.item_count(), 5);

    int runs_summary_list = 0, runs_details_list = 0;
    auto h1 = f.Model_only.on_change, h2 = f.Model_only2.on_change;
    f.Model_only.on_change = [&] { ++runs_summary_list; h1(); };
    f.Model_only2.on_change = [&] { ++runs_details_list; h2(); };

    // On the Details page: the filter and the mirror; the Summary waits for its own page.
    ASSERT_TRUE(platform::testing::change_page(f.Pages, 0));
    const double fst1_all = view_state.fst_stats.mean[0];
    ASSERT_TRUE(choose(f.Model_only2, 3));
    EXPECT_EQ(view_state.model_filter, 3);
    EXPECT_EQ(f.Model_only.item_index(), 3);
    EXPECT_EQ(f.Model_only.text(), "3");
    const auto model3 = std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r[6] == 3; });
    EXPECT_EQ(f.Serie.count(), model3); // sigma² of model 3's rows
    EXPECT_EQ(view_state.fst_stats.mean[0], fst1_all);
    EXPECT_EQ(runs_summary_list, 0);
    EXPECT_EQ(runs_details_list, 1);

    // On the Summary page: the Summary and the factor plots follow the filter.
    ASSERT_TRUE(platform::testing::change_page(f.Pages, 1));
    ASSERT_TRUE(choose(f.Model_only, 2));
    EXPECT_EQ(view_state.model_filter, 2);
    EXPECT_EQ(f.Model_only2.item_index(), 2);
    double sum = 0;
    int n = 0;
    for (const auto& r : rows)
        if (r[6] == 2) {
            sum += r[3];
            ++n;
        }
    EXPECT_DOUBLE_EQ(view_state.fst_stats.mean[0], sum / n);
    ASSERT_EQ(f.G1_serie.count(), 3);
    const double m = view_state.fst_stats.mean[0];
    EXPECT_DOUBLE_EQ(f.G1_serie.y(0), std::log(m / (1 - m)));
    EXPECT_EQ(runs_summary_list, 1);
    EXPECT_EQ(runs_details_list, 1);

    // Back to every row.
    ASSERT_TRUE(choose(f.Model_only, 0));
    EXPECT_EQ(view_state.model_filter, 0);
    EXPECT_EQ(f.Model_only2.text(), "All");
    EXPECT_DOUBLE_EQ(view_state.fst_stats.mean[0], fst1_all);
    EXPECT_TRUE(v.errors().empty());
}

TEST(ViewControls, LogitToggleSwitchesTitlesAndValues)
{
    Viewer v;
    TForm3& f = v.start_with_factors();
    ASSERT_TRUE(f.logFst.checked());
    ASSERT_EQ(f.G1_serie.count(), 3);
    const std::vector<double> temperature = {12.5, 14, 9.25};
    const std::vector<double> altitude = {1200, 850, 1500};

    auto expect_points = [&](const platform::PointSeries& s, const std::vector<double>& xs, bool logit) {
        ASSERT_EQ(s.count(), 3);
        for (int p = 0; p < 3; ++p) {
            const double m = view_state.fst_stats.mean[static_cast<std::size_t>(p)];
            EXPECT_DOUBLE_EQ(s.x(p), xs[static_cast<std::size_t>(p)]);
            EXPECT_DOUBLE_EQ(s.y(p), logit ? std::log(m / (1 - m)) : m);
        }
    };
    expect_points(f.G1_serie, temperature, true);
    expect_points(f.G2_serie, altitude, true);

    ASSERT_TRUE(click(f.logFst));
    EXPECT_FALSE(f.logFst.checked());
    EXPECT_EQ(f.G1_graph.left_axis().title(), "Fst");
    EXPECT_EQ(f.G2_graph.left_axis().title(), "Fst");
    expect_points(f.G1_serie, temperature, false);
    expect_points(f.G2_serie, altitude, false);

    ASSERT_TRUE(click(f.logFst));
    EXPECT_TRUE(f.logFst.checked());
    EXPECT_EQ(f.G1_graph.left_axis().title(), "ln(Fst/1-Fst)");
    EXPECT_EQ(f.G2_graph.left_axis().title(), "ln(Fst/1-Fst)");
    expect_points(f.G1_serie, temperature, true);

    // The factor choosers redraw with the chosen term.
    ASSERT_TRUE(choose(f.Combo_G1, 1));
    EXPECT_EQ(f.G1_graph.title(), "Fst against G2");
    expect_points(f.G1_serie, altitude, true);
    ASSERT_TRUE(choose(f.Combo_G2, 0));
    EXPECT_EQ(f.G2_graph.title(), "Fst against G1");
    expect_points(f.G2_serie, temperature, true);
    EXPECT_TRUE(v.errors().empty());
}

TEST(ViewControls, EmptyFactorChoosersDrawNothing)
{
    // One argument and the factor question answered No: no factor term, empty choosers.
    Viewer v;
    TForm3& f = v.start({scratch_copy("factors.fst")});
    ASSERT_EQ(f.Combo_G1.item_index(), -1);
    ASSERT_EQ(f.Combo_G2.item_index(), -1);
    ASSERT_TRUE(click(f.logFst));
    ASSERT_TRUE(click(f.logFst));
    EXPECT_EQ(f.G1_serie.count(), 0);
    EXPECT_EQ(f.G2_serie.count(), 0);
    EXPECT_FALSE(choose(f.Combo_G1, 0));
    EXPECT_TRUE(v.errors().empty());
}

// ---------------------------------------------------------------- locus and allele

TEST(ViewControls, LocusAndAlleleNameTheirFrequencyColumn)
{
    // Loci of 2, 4 and 3 alleles; column c (0-based) of row r holds c + r/100, so the mean of
    // the ten rows, c + 0.045, names the column shown.
    Viewer v;
    TForm3& f = v.start({fixture("three_loci.frq")});
    ASSERT_EQ(f.Locus.items(), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(f.Allele.items(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(f.m.text(), "2.045");

    struct Case {
        int locus; // chosen index, -1 to keep
        int allele;
        std::vector<std::string> alleles;
        const char* mean;
    };
    const Case cases[] = {
        {-1, 1, {"1", "2"}, "3.045"},
        {1, -1, {"1", "2", "3", "4"}, "5.045"},
        {-1, 3, {"1", "2", "3", "4"}, "8.045"},
        {2, -1, {"1", "2", "3"}, "10.045"},
        {-1, 2, {"1", "2", "3"}, "12.045"},
        {0, -1, {"1", "2"}, "2.045"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("locus " + std::to_string(c.locus) + " allele " + std::to_string(c.allele));
        if (c.locus >= 0) {
            ASSERT_TRUE(choose(f.Locus, c.locus));
        }
        if (c.allele >= 0) {
            ASSERT_TRUE(choose(f.Allele, c.allele));
        }
        EXPECT_EQ(f.Allele.items(), c.alleles);
        EXPECT_EQ(f.Allele.item_index(), c.allele >= 0 ? c.allele : 0);
        EXPECT_EQ(f.m.text(), c.mean);
    }

    // The Details redraw of a frequency file goes through the chosen allele.
    ASSERT_TRUE(choose(f.Locus, 1));
    ASSERT_TRUE(choose(f.Allele, 2));
    ASSERT_TRUE(click(f.mean));
    EXPECT_EQ(f.m.text(), "7.045");
    EXPECT_EQ(f.Serie.count(), 10);
    EXPECT_TRUE(v.errors().empty());
}

// ---------------------------------------------------------------- chart styles

TEST(ViewControls, PopupMenuStylesReachTheirSeriesAndCharts)
{
    Viewer v;
    TForm3& f = v.start_with_factors();

    struct Colour {
        platform::MenuItem TForm3::*item;
        platform::Color color;
    };
    const Colour colours[] = {
        {&TForm3::Line_Black, platform::Color::rgb(0, 0, 0)},
        {&TForm3::Line_Blue, platform::Color::rgb(0, 0, 255)},
        {&TForm3::Line_Green, platform::Color::rgb(0, 128, 0)},
        {&TForm3::Line_Gray, platform::Color::rgb(128, 128, 128)},
        {&TForm3::Line_White, platform::Color::rgb(255, 255, 255)},
        {&TForm3::Line_Red, platform::Color::rgb(255, 0, 0)},
    };
    for (const Colour& c : colours) {
        platform::MenuItem& item = f.*c.item;
        SCOPED_TRACE(item.caption());
        ASSERT_TRUE(click(item));
        for (const Colour& other : colours)
            EXPECT_EQ((f.*other.item).checked(), other.item == c.item);
        for (const platform::Series* s :
             std::initializer_list<const platform::Series*>{&f.Serie, &f.histogram, &f.model, &f.G1_serie, &f.G2_serie})
            EXPECT_EQ(s->color(), c.color);
    }
    // The HPDI bars keep the colours of their populations.
    ASSERT_EQ(f.hpdis.count(), 3);
    EXPECT_EQ(f.hpdis.items()[1].color, platform::Color::rgb(0, 0, 255));

    const std::vector<platform::Chart*> charts = {&f.Chart1, &f.Chart3, &f.Chart4, &f.G1_graph, &f.G2_graph};
    ASSERT_TRUE(click(f.Back_White));
    EXPECT_TRUE(f.Back_White.checked());
    EXPECT_FALSE(f.Back_Grey.checked());
    for (const platform::Chart* c : charts)
        EXPECT_EQ(c->background(), platform::colors::white);
    for (platform::Chart* c : charts)
        c->set_background(platform::colors::navy);
    ASSERT_TRUE(click(f.Back_Grey));
    EXPECT_TRUE(f.Back_Grey.checked());
    for (const platform::Chart* c : charts)
        EXPECT_EQ(c->background(), platform::window_color());

    for (const bool on : {false, true}) {
        ASSERT_TRUE(click(on ? f.Grid_On : f.Grid_Off));
        EXPECT_EQ(f.Grid_On.checked(), on);
        EXPECT_EQ(f.Grid_Off.checked(), !on);
        for (platform::Chart* c : charts) {
            EXPECT_EQ(c->left_axis().grid(), on);
            EXPECT_EQ(c->bottom_axis().grid(), on);
        }
    }

    struct Style {
        platform::MenuItem TForm3::*item;
        bool line, points;
    };
    for (const Style& s : {Style{&TForm3::Points, false, true}, Style{&TForm3::Both, true, true},
                           Style{&TForm3::Lines, true, false}}) {
        SCOPED_TRACE((f.*s.item).caption());
        ASSERT_TRUE(click(f.*s.item));
        EXPECT_TRUE((f.*s.item).checked());
        EXPECT_EQ(f.Serie.line_visible(), s.line);
        EXPECT_EQ(f.Serie.points_visible(), s.points);
    }
    EXPECT_EQ(f.Lines.checked() + f.Points.checked() + f.Both.checked(), 1);
    EXPECT_TRUE(v.errors().empty());
}

// ---------------------------------------------------------------- window size and images

TEST(ViewControls, ResizeSetsTheMainChartAndThePages)
{
    Viewer v;
    TForm3& f = v.start_with_factors();
    platform::testing::resize(f, 800, 600);
    EXPECT_EQ(f.outer_width(), 800);
    EXPECT_EQ(f.outer_height(), 600);
    EXPECT_EQ(f.Chart1.width(), 745);
    EXPECT_EQ(f.Chart1.height(), 315);
    EXPECT_EQ(f.Pages.width(), 792);
    EXPECT_EQ(f.Pages.height(), 546);
    // Nothing else moves.
    EXPECT_EQ(f.Chart1.left(), 24);
    EXPECT_EQ(f.Chart1.top(), 188);
    EXPECT_EQ(f.G1_graph.width(), 389);
}

TEST(ViewControls, ChartImagesAreWhiteBitmapsOfTheirSize)
{
    Viewer v;
    TForm3& f = v.start_with_factors();
    struct Case {
        const char* name;
        platform::MenuItem TForm3::*item;
        platform::Chart TForm3::*chart;
        int scale;
    };
    const Case cases[] = {
        {"g1", &TForm3::g1_save, &TForm3::G1_graph, 2},   {"g2", &TForm3::g2_save, &TForm3::G2_graph, 2},
        {"hpdi", &TForm3::hpdi_save, &TForm3::Chart4, 2}, {"model", &TForm3::model_save, &TForm3::Chart3, 2},
        {"main", &TForm3::Save, &TForm3::Chart1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Chart& chart = f.*c.chart;
        chart.set_background(platform::colors::navy); // the image is white whatever the screen shows
        const std::string stem = (scratch() / c.name).string();
        v.boxes.files.push_back(stem);
        ASSERT_TRUE(click(f.*c.item));
        ASSERT_FALSE(v.boxes.file_requests.empty());
        EXPECT_EQ(v.boxes.file_requests.back().filter, "BMP image|*.bmp");
        EXPECT_EQ(v.boxes.file_requests.back().default_ext, ".bmp");

        const Bmp bmp = Bmp::read(stem + ".bmp");
        ASSERT_GT(bmp.width, 0) << "no BMP written";
        EXPECT_EQ(bmp.width, chart.width() * c.scale);
        EXPECT_EQ(bmp.height, chart.height() * c.scale);
        ASSERT_TRUE(bmp.bits == 24 || bmp.bits == 32) << bmp.bits;
        ASSERT_GE(bmp.bytes.size(), bmp.data_offset + static_cast<std::size_t>(bmp.width) * bmp.height * 3);
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{bmp.width - 1, 0}, std::pair{0, bmp.height - 1},
                                   std::pair{bmp.width - 1, bmp.height - 1}})
            EXPECT_EQ(bmp.pixel(x, y), platform::colors::white) << x << "," << y;
        // The chart itself is drawn: axes and text give more than the background.
        std::set<uint32_t> seen;
        for (int y = 0; y < bmp.height; y += 3)
            for (int x = 0; x < bmp.width; x += 3)
                seen.insert(bmp.pixel(x, y).to_bgr());
        EXPECT_GT(seen.size(), 3u);
        EXPECT_EQ(chart.background(), platform::colors::navy);
    }
    // The factor chart of 389 x 310 on the screen gives 778 x 620 pixels.
    EXPECT_EQ(Bmp::read((scratch() / "g1.bmp").string()).width, 778);
    EXPECT_EQ(Bmp::read((scratch() / "g1.bmp").string()).height, 620);

    // Cancelled: nothing written. An unwritable name: the exception box.
    auto bitmaps = [] {
        return std::count_if(fs::directory_iterator(scratch()), fs::directory_iterator(),
                             [](const fs::directory_entry& e) { return e.path().extension() == ".bmp"; });
    };
    const auto written = bitmaps();
    v.boxes.files.push_back(std::nullopt);
    const std::size_t requests = v.boxes.file_requests.size();
    ASSERT_TRUE(click(f.hpdi_save));
    EXPECT_EQ(v.boxes.file_requests.size(), requests + 1);
    EXPECT_EQ(bitmaps(), written);
    EXPECT_TRUE(v.errors().empty());
    v.boxes.files.push_back((scratch() / "no_such_folder" / "x.bmp").string());
    ASSERT_TRUE(click(f.model_save));
    ASSERT_EQ(v.errors().size(), 1u);
    EXPECT_NE(v.errors()[0].find("Cannot write file"), std::string::npos);
}

TEST(ViewControls, PrintGraphDoesNothing)
{
    Viewer v;
    TForm3& f = v.start_with_factors();
    const std::size_t requests = v.boxes.file_requests.size();
    const std::size_t boxes = v.boxes.boxes.size();
    ASSERT_TRUE(click(f.Print));
    EXPECT_EQ(v.boxes.file_requests.size(), requests);
    EXPECT_EQ(v.boxes.boxes.size(), boxes);
}

TEST(ViewControls, AFailedSaveLeavesNoCutFileAndSaysSo)
{
    Viewer v;
    TForm3& f = v.start_with_factors();
    const fs::path dir = scratch() / "failed_saves";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string earlier = "an earlier file\n";
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    struct Case {
        const char* name;
        platform::MenuItem TForm3::*item;
        const char* file;
        std::string message; // the message box
        bool error;          // the exception box "Cannot write file ..."
    };
    const std::string report = (dir / "results.txt").string();
    const Case cases[] = {
        {"Save results as...", &TForm3::save_res, "results.txt", "The results could not be written to " + report + ".",
         false},
        {"Save main graph as...", &TForm3::Save, "main.bmp", "", true},
        {"Save G1 graph as...", &TForm3::g1_save, "g1.bmp", "", true},
    };
    for (const Case& c : cases) {
        for (const bool had_file : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (had_file ? ", over an earlier file" : ", a new file"));
            const std::string path = (dir / c.file).string();
            fs::remove(path);
            if (had_file)
                std::ofstream(path, std::ios::binary) << earlier;
            v.boxes.boxes.clear();
            v.boxes.files.push_back(path);
            {
                FileSizeLimit limit(200);
                ASSERT_TRUE(click(f.*c.item));
            }
            EXPECT_EQ(v.boxes.texts(BoxKind::Message),
                      c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
            EXPECT_EQ(v.errors(), c.error ? std::vector<std::string>{"Cannot write file \"" + path + "\"."}
                                          : std::vector<std::string>{});
            EXPECT_EQ(names(), had_file ? std::vector<std::string>{c.file} : std::vector<std::string>{});
            if (had_file) {
                std::ifstream in(path, std::ios::binary);
                EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == earlier);
            }
        }
    }

    // A full device takes the same roads, and stays a device. The dialog adds its extension to
    // a name without one: the device is named by a link in the folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " to a full device");
        const fs::path link = dir / (std::string("full") + fs::path(c.file).extension().string());
        fs::create_symlink("/dev/full", link);
        v.boxes.boxes.clear();
        v.boxes.files.push_back(link.string());
        ASSERT_TRUE(click(f.*c.item));
        if (c.error) {
            EXPECT_EQ(v.errors(), std::vector<std::string>{"Cannot write file \"" + link.string() + "\"."});
        } else {
            EXPECT_EQ(v.boxes.texts(BoxKind::Message),
                      std::vector<std::string>{"The results could not be written to " + link.string() + "."});
        }
        EXPECT_TRUE(fs::is_symlink(link));
        fs::remove(link);
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
    fs::remove_all(dir);
}
