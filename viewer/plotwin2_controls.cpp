// The display controls of the viewer window: column, locus and allele, plot type, bins, HPDI
// level, bandwidth, the cuts and their track bars, the model filter, the factor plots' choices
// and log scale, the pop-up menu's chart styles, resizing, and the charts saved as BMP images.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/chart.h"
#include "platform/color.h"
#include "platform/convert.h"

#include "data_loader.h"
#include "plotwin2.h"
#include "view_state.h"

namespace {

constexpr int summary_page = 1;

// The number in an edit as these handlers read it: the leading number of its text; empty or
// non-numeric text reads as 0. Never fails.
double edit_number(const platform::Edit& edit) { return platform::leading_float(edit.text()); }

// The model number that the chosen item of a model chooser names: its text ("All", or no
// item: 0, every row).
int32_t chosen_model(const platform::ComboBox& combo)
{
    const int index = combo.item_index();
    if (index <= 0)
        return 0;
    const std::vector<std::string> items = combo.items();
    return index < static_cast<int>(items.size()) ? platform::leading_int(items[static_cast<std::size_t>(index)]) : 0;
}

// A number written back into an edit: a whole number has no decimal point.
std::string cut_text(double value) { return platform::float_to_str_general(value, 15); }

// Track bar position of a cut of `cut` rows out of `rows`, truncated toward zero. No rows: 0.
int percent_of_rows(double cut, int32_t rows)
{
    if (rows <= 0)
        return 0;
    return static_cast<int>(std::trunc(cut * 100 / rows));
}

// Rows cut for a track bar position: ceil(rows x position x 0.01). The product is formed in
// extended precision and rounded to double before the ceiling, so 10 rows at 70 give 7 (the
// extended product lies just above 7).
double rows_of_percent(int32_t rows, int position)
{
    const long double product =
        static_cast<long double>(static_cast<int64_t>(rows) * position) * static_cast<long double>(0.01);
    return std::ceil(static_cast<double>(product));
}

struct Raise {
    int& counter;
    explicit Raise(int& c) : counter(c) { ++counter; }
    ~Raise() { --counter; }
    Raise(const Raise&) = delete;
    Raise& operator=(const Raise&) = delete;
};

} // namespace

// ---------------------------------------------------------------- column, locus and allele

void TForm3::xiChange()
{
    update_details(xi.item_index() + 1);
    bandwidth_rule();
}

void TForm3::LocusChange()
{
    Allele.set_items(allele_items(view_state, Locus.item_index()));
    Allele.set_item_index(0);
    AlleleChange();
}

void TForm3::AlleleChange()
{
    // 3 + (n_0 + 1) + ... + (n_(L-1) + 1) + A; 0 (nothing shown) when the lists name no column.
    update_details(allele_column(view_state, Locus.item_index(), Allele.item_index()));
}

// ---------------------------------------------------------------- plot type, bins, level, bandwidth

void TForm3::normalClick()
{
    nb_histo.set_enabled(false);
    details_redraw();
}

void TForm3::meanClick()
{
    nb_histo.set_enabled(false);
    details_redraw();
}

void TForm3::histoClick()
{
    nb_histo.set_enabled(true);
    details_redraw();
}

void TForm3::densityClick()
{
    nb_histo.set_enabled(false);
    details_redraw();
}

void TForm3::nb_histo2Change()
{
    // A text set here runs this handler again, which then finds it within 2..200.
    const double bins = edit_number(nb_histo2);
    if (bins > 200)
        nb_histo2.set_text("200");
    else if (!(bins > 1))
        nb_histo2.set_text("2");
    nb_histo.set_position(platform::leading_int(nb_histo2.text()));
    details_redraw();
}

void TForm3::Cpc2Change()
{
    const double level = edit_number(Cpc2);
    if (level > 99)
        Cpc2.set_text("99");
    else if (!(level > 0))
        Cpc2.set_text("1");
    Cpc.set_position(platform::leading_int(Cpc2.text()));
    details_redraw();
}

void TForm3::lambda_densChange()
{
    Vlambda.set_text(platform::float_to_str_general(std::exp(lambda_dens.position() * 0.01), 6));
    details_redraw();
}

void TForm3::lambda_defaultClick() { bandwidth_rule(); }

// ---------------------------------------------------------------- cuts

void TForm3::CutinKeyPress(char& key)
{
    if (!((key >= '0' && key <= '9') || key == '\b'))
        key = 0;
}

void TForm3::clamp_cut(platform::Edit& own, platform::Edit& other, platform::TrackBar& own_bar)
{
    // Each text set here runs this handler again, which finds the value within the bounds.
    // Neither clamp goes below 0: with fewer than 2 rows, or the other cut kept from a longer
    // file, they would write a negative cut (and, with no rows, texts that never settle).
    const double rows = view_state.nb_rows;
    double cut = edit_number(own);
    if (cut >= rows - 1) {
        cut = std::max(rows - 1, 0.0);
        own.set_text(cut_text(cut));
    }
    const double other_cut = edit_number(other);
    if (cut + other_cut >= rows - 1) {
        cut = std::max(rows - other_cut - 2, 0.0);
        own.set_text(cut_text(cut));
    }
    if (cut < 0) {
        cut = 0;
        own.set_text(cut_text(cut));
    }
    own_bar.set_position(percent_of_rows(cut, view_state.nb_rows));

    // The other cut may lie beyond the rows this one leaves (a pasted text, or a cut kept from a
    // longer file): bring it back too. Its own handler moves its track bar, quietly. Both texts
    // are read again: the handlers run by the texts set above may have changed them.
    const double room = std::max(rows - 2, 0.0) - std::max(edit_number(own), 0.0);
    const double now_other = edit_number(other);
    if (now_other < 0 || now_other > room) {
        Raise quiet(quiet_cut_bars_);
        other.set_text(cut_text(std::clamp(now_other, 0.0, std::max(room, 0.0))));
    }
}

void TForm3::clamp_cuts()
{
    Raise quiet(quiet_cut_bars_);
    clamp_cut(Cutin, Cutout, Tburnin);
    clamp_cut(Cutout, Cutin, Tburnout);
}

namespace {

int64_t cut_of(const platform::Edit& edit, const char* field)
{
    try {
        return platform::str_to_int(edit.text());
    } catch (const platform::ConversionError& e) {
        throw platform::ConversionError(std::string(field) + ": " + e.what());
    }
}

} // namespace

TForm3::RowCuts TForm3::read_cuts() const { return {cut_of(Cutin, "Burn-in"), cut_of(Cutout, "Burn-out")}; }

void TForm3::CutinChange() { clamp_cut(Cutin, Cutout, Tburnin); }

void TForm3::CutoutChange() { clamp_cut(Cutout, Cutin, Tburnout); }

void TForm3::TburninChange()
{
    // Moved by the program (the burn-in edit, a load): the bar only follows the edit.
    if (quiet_cut_bars_ > 0 || !Tburnin.focused())
        return;
    Cutin.set_text(cut_text(rows_of_percent(view_state.nb_rows, Tburnin.position())));
    details_redraw();
}

void TForm3::TburnoutChange()
{
    if (quiet_cut_bars_ > 0)
        return;
    if (Tburnout.focused())
        Cutout.set_text(cut_text(rows_of_percent(view_state.nb_rows, Tburnout.position())));
    // Also when the burn-out edit moved the bar: typing a burn-out redraws the page.
    details_redraw();
}

// ---------------------------------------------------------------- model filter and factor plots

void TForm3::Model_onlyChange()
{
    // "All" (index 0) is no filter; the other items name their model number. An empty list
    // (-1) is no filter either.
    view_state.model_filter = chosen_model(Model_only);
    // A choice by the program runs no change handler: the lists do not call each other.
    Model_only2.set_item_index(Model_only.item_index());
    details_redraw();
    if (Pages.active_page_index() == summary_page)
        run_command([this] {
            update_summary();
            plot_factors();
        });
}

void TForm3::Model_only2Change()
{
    view_state.model_filter = chosen_model(Model_only2);
    Model_only.set_item_index(Model_only2.item_index());
    details_redraw();
    if (Pages.active_page_index() == summary_page)
        run_command([this] {
            update_summary();
            plot_factors();
        });
}

void TForm3::Combo_G1Change() { plot_factors(); }

void TForm3::Combo_G2Change() { plot_factors(); }

void TForm3::logFstClick()
{
    const char* title = "ln(Fst/1-Fst)";
    if (logFst.checked()) {
        logFst.set_checked(false);
        title = "Fst";
    } else {
        logFst.set_checked(true);
    }
    G1_graph.left_axis().set_title(title);
    G2_graph.left_axis().set_title(title);
    plot_factors();
}

// ---------------------------------------------------------------- chart styles

void TForm3::choose_line_color(platform::MenuItem& item, platform::Color color)
{
    item.set_checked(true);
    Serie.set_color(color);
    histogram.set_color(color);
    model.set_color(color);
    // The point series draw their crosses with the series colour as the pen.
    G1_serie.set_color(color);
    G2_serie.set_color(color);
}

void TForm3::Line_RedClick() { choose_line_color(Line_Red, platform::Color::rgb(255, 0, 0)); }

void TForm3::Line_BlackClick() { choose_line_color(Line_Black, platform::Color::rgb(0, 0, 0)); }

void TForm3::Line_BlueClick() { choose_line_color(Line_Blue, platform::Color::rgb(0, 0, 255)); }

void TForm3::Line_GreenClick() { choose_line_color(Line_Green, platform::Color::rgb(0, 128, 0)); }

void TForm3::Line_GrayClick() { choose_line_color(Line_Gray, platform::Color::rgb(128, 128, 128)); }

void TForm3::Line_WhiteClick() { choose_line_color(Line_White, platform::Color::rgb(255, 255, 255)); }

void TForm3::choose_background(platform::MenuItem& item, platform::Color color)
{
    item.set_checked(true);
    for (platform::Chart* chart : {&Chart1, &Chart3, &Chart4, &G1_graph, &G2_graph})
        chart->set_background(color);
}

void TForm3::Back_GreyClick() { choose_background(Back_Grey, platform::window_color()); }

void TForm3::Back_WhiteClick() { choose_background(Back_White, platform::Color::rgb(255, 255, 255)); }

void TForm3::choose_grid(platform::MenuItem& item, bool on)
{
    item.set_checked(true);
    for (platform::Chart* chart : {&Chart1, &Chart3, &Chart4, &G1_graph, &G2_graph}) {
        chart->left_axis().set_grid(on);
        chart->bottom_axis().set_grid(on);
    }
}

void TForm3::Grid_OnClick() { choose_grid(Grid_On, true); }

void TForm3::Grid_OffClick() { choose_grid(Grid_Off, false); }

void TForm3::LinesClick()
{
    Lines.set_checked(true);
    Serie.set_points_visible(false);
    Serie.set_line_visible(true);
}

void TForm3::PointsClick()
{
    Points.set_checked(true);
    Serie.set_points_visible(true);
    Serie.set_line_visible(false);
}

void TForm3::BothClick()
{
    Both.set_checked(true);
    Serie.set_points_visible(true);
    Serie.set_line_visible(true);
}

// ---------------------------------------------------------------- the window's size

void TForm3::FormResize()
{
    const int w = outer_width();
    const int h = outer_height();
    Chart1.set_size(w - 55, h - 285);
    Pages.set_size(w - 8, h - 54);
}

// ---------------------------------------------------------------- chart images

void TForm3::save_chart(const platform::Chart& chart, int scale)
{
    SaveDialog.filter = "BMP image|*.bmp";
    SaveDialog.default_ext = ".bmp";
    const int width = chart.width() * scale;
    const int height = chart.height() * scale;
    if (!SaveDialog.execute())
        return;
    // Raises the exception box when the file cannot be written.
    chart.save_bmp(SaveDialog.file_name, width, height, platform::colors::white);
}

void TForm3::SaveClick() { save_chart(Chart1, 1); }

void TForm3::g1_saveClick() { save_chart(G1_graph, 2); }

void TForm3::g2_saveClick() { save_chart(G2_graph, 2); }

void TForm3::hpdi_saveClick() { save_chart(Chart4, 2); }

void TForm3::model_saveClick() { save_chart(Chart3, 2); }

void TForm3::PrintClick() {}
