// The viewer window: layout, the command line, and every way a data file or a factor file
// comes in (Open, a drop, Reload, Open factor file), the page-change rule, "Always on top".
#include "plotwin2.h"

#include <algorithm>
#include <csignal>
#include <exception>
#include <optional>
#include <utility>

#include "platform/app.h"
#include "platform/convert.h"
#include "platform/dialogs.h"
#include "platform/memory.h"

#include "data_loader.h"
#include "factor_file.h"
#include "view_state.h"

TForm3* Form3 = nullptr;

namespace {

constexpr int summary_page = 1;
constexpr int details_page = 0;

// The layout's client area is 790 x 754. The pages fill it and their sheets are 8 pixels
// narrower, while G2_graph reaches 785 pixels into the Summary sheet: 3 pixels more width keep
// it whole.
constexpr int start_client_width = 793;
constexpr int start_client_height = 754;

platform::NullPump no_pump;

// What the window takes to be built and drawn for the first time, beside its data.
constexpr std::size_t window_memory = std::size_t{8} << 20;

} // namespace

TForm3::TForm3(const std::vector<std::string>& args, platform::MessagePump* pump)
    : platform::Form("TOBIR v2.0 Plot Window", start_client_width, start_client_height,
                     platform::BorderStyle::Sizeable),
      MainMenu1(*this),
      File(MainMenu1, "File"),
      Open(File, "Open data file", "Ctrl+O"),
      Openfactorfile(File, "Open factor file", "Ctrl+F"),
      save_res(File, "Save results as...", "Ctrl+R"),
      Save(File, "Save main graph as...", "Ctrl+S"),
      g1_save(File, "Save G1 graph as..."),
      g2_save(File, "Save G2 graph as..."),
      hpdi_save(File, "Save HPDIs graph as..."),
      model_save(File, "Save model graph as..."),
      Print(File, "Print graph", "Ctrl+P"),
      Options(MainMenu1, "Options"),
      logFst(Options, "log(Fst/1-Fst)", "Ctrl+L"),
      Alwaysontop(Options, "Always on top", "Ctrl+T"),
      Refresh1(MainMenu1, "Reload (F5)", "F5"),
      PopupMenu1(*this),
      Color(PopupMenu1, "Color"),
      Line_Red(Color, "Red"),
      Line_Black(Color, "Black"),
      Line_Blue(Color, "Blue"),
      Line_Green(Color, "Green"),
      Line_Gray(Color, "Gray"),
      Line_White(Color, "White"),
      Back_Color(PopupMenu1, "Background color"),
      Back_Grey(Back_Color, "None"),
      Back_White(Back_Color, "White"),
      Grid(PopupMenu1, "Grid"),
      Grid_On(Grid, "On"),
      Grid_Off(Grid, "Off"),
      Style(PopupMenu1, "Style"),
      Lines(Style, "Lines"),
      Points(Style, "Points"),
      Both(Style, "Both"),
      Pages(*this, 0, 0, 801, 765),
      Details(Pages, "Details"),
      Summary(Pages, "Summary"),
      plot(Details, 45, 5, 265, 89, " Plot: "),
      col(plot, 12, 24, 88, 13, "Column to plot :"),
      xi(plot, 100, 20, 153, 21),
      LModel_only2(plot, 12, 56, 40, 13, "Model:"),
      Model_only2(plot, 100, 52, 60, 21),
      Llocus(plot, 12, 24, 40, 13, "Locus: "),
      Locus(plot, 100, 20, 60, 21),
      Lallele(plot, 12, 56, 40, 13, "Allele:"),
      Allele(plot, 100, 52, 60, 21),
      Plot_type(Details, 327, 5, 156, 177, " Plot type: "),
      normal(Plot_type, 12, 18, 100, 17, "Trace", true),
      mean(Plot_type, 12, 38, 100, 17, "Mean"),
      histo(Plot_type, 12, 58, 82, 17, "Histogram:"),
      density(Plot_type, 12, 84, 70, 17, "Density:"),
      nb_histo2(Plot_type, 96, 56, 34, 21, "30"),
      nb_histo(Plot_type, 130, 56, 16, 21, nb_histo2, 2, 200, 30),
      lambda_default(Plot_type, 86, 81, 58, 23, "Default"),
      lambda_dens(Plot_type, 6, 110, 144, 30, -1000, 300, -500),
      Llambda(Plot_type, 10, 150, 50, 13, "Lambda="),
      Vlambda(Plot_type, 62, 149, 88, 16),
      Stats(Details, 502, 5, 220, 159, " Statistics: "),
      Lm(Stats, 12, 16, 56, 13, "Mean: "),
      m(Stats, 72, 15, 140, 14),
      Lvar(Stats, 12, 31, 56, 13, "Variance: "),
      var_edit(Stats, 72, 30, 140, 14),
      Lmin(Stats, 12, 46, 56, 13, "Min: "),
      min(Stats, 72, 45, 140, 14),
      Lmax(Stats, 12, 61, 56, 13, "Max:"),
      max(Stats, 72, 60, 140, 14),
      Lmode(Stats, 12, 76, 56, 13, "Mode:"),
      mode(Stats, 72, 75, 140, 14),
      LHPDI(Stats, 12, 91, 56, 13, "HPDI:"),
      HPDI(Stats, 72, 90, 140, 14),
      Laccuracy(Stats, 12, 106, 56, 13, "Accuracy:"),
      accuracy(Stats, 72, 105, 64, 14),
      Lpercent(Stats, 138, 106, 10, 13, "%"),
      Lwidth(Stats, 12, 121, 56, 13, "Width:"),
      width(Stats, 72, 120, 140, 14),
      Llevel(Stats, 12, 138, 56, 13, "Level:"),
      Cpc2(Stats, 72, 135, 32, 20, "95"),
      Cpc(Stats, 104, 135, 16, 20, Cpc2, 1, 99, 95),
      Lpc(Stats, 124, 138, 10, 13, "%"),
      InOut(Details, 45, 101, 265, 81, " Data range: "),
      LCutin(InOut, 10, 24, 52, 13, "Burn-in:"),
      Cutin(InOut, 64, 20, 56, 21, "0"),
      Tburnin(InOut, 126, 16, 132, 28, 0, 100, 0),
      LCutout(InOut, 10, 54, 52, 13, "Burn-out:"),
      Cutout(InOut, 64, 50, 56, 21, "0"),
      Tburnout(InOut, 126, 46, 132, 28, 0, 100, 0),
      Chart1(Details, 24, 188, 609, 545),
      Serie(Chart1, platform::colors::red),
      histogram(Chart1, platform::colors::red),
      LModel_choice(Summary, 6, 8, 34, 13, "Model:"),
      Model_only(Summary, 42, 5, 46, 21),
      Lloading(Summary, 172, 42, 112, 13, "File loading progress:"),
      progress(Summary, 288, 32, 265, 33),
      mModel(Summary, 128, 3, 649, 102),
      G1_graph(Summary, 3, 89, 389, 310),
      G1_serie(G1_graph, platform::colors::red),
      Combo_G1(Summary, 191, 372, 58, 21),
      G2_graph(Summary, 396, 89, 389, 310),
      G2_serie(G2_graph, platform::colors::red),
      Combo_G2(Summary, 583, 372, 58, 21),
      Chart4(Summary, 1, 405, 389, 321),
      hpdis(Chart4),
      Chart3(Summary, 394, 405, 389, 321),
      model(Chart3, platform::colors::red),
      model_help(Chart3, 296, 8, 57, 25, "Help !"),
      pump_(pump)
{
    Form3 = this;
    try {
        lay_out();
        wire_handlers();
        start_from_command_line(args);
    } catch (...) {
        Form3 = nullptr;
        throw;
    }
}

TForm3::~TForm3()
{
    if (Form3 == this)
        Form3 = nullptr;
}

platform::MessagePump& TForm3::pump()
{
    if (pump_)
        return *pump_;
    if (platform::App::exists())
        return platform::App::instance();
    return no_pump;
}

void TForm3::lay_out()
{
    // FormResize sizes the pages and Chart1 from the outer size of the Windows frame that the
    // layout was drawn in: 4-pixel borders, the caption and the menu bar, 8 x 54 in all. With it
    // the pages fill the client area exactly (a window made 800 x 600 has a client area of
    // 792 x 546), whatever frame this desktop draws.
    set_designed_frame(8, 54);
    // The menu bar has its height only now that it holds its entries.
    set_client_size(start_client_width, start_client_height);
    center_on_screen();

    logFst.set_checked(true);
    for (auto* item : {&Line_Red, &Line_Black, &Line_Blue, &Line_Green, &Line_Gray, &Line_White})
        item->set_radio_group(0);
    for (auto* item : {&Back_Grey, &Back_White})
        item->set_radio_group(1);
    for (auto* item : {&Grid_On, &Grid_Off})
        item->set_radio_group(2);
    for (auto* item : {&Lines, &Points, &Both})
        item->set_radio_group(3);
    Line_Red.set_checked(true);
    Back_Grey.set_checked(true);
    Grid_On.set_checked(true);
    Lines.set_checked(true);

    Pages.set_active_page(Summary);

    xi.set_drop_down_count(15);
    Locus.set_drop_down_count(10);
    Locus.add_item("1");
    Locus.set_item_index(0);
    Allele.set_drop_down_count(12);
    Allele.add_item("1");
    Allele.set_item_index(0);

    lambda_dens.set_frequency(30);
    Tburnin.set_frequency(5);
    Tburnout.set_frequency(5);
    for (platform::Edit* e : {&Vlambda, &m, &var_edit, &min, &max, &mode, &HPDI, &accuracy, &width}) {
        e->set_read_only(true);
        e->set_border(false);
    }

    Chart1.set_title("");
    Chart1.set_legend(false);
    Chart1.set_zoom_enabled(true);
    Chart1.set_zoom_steps(20);
    Chart1.set_pan_enabled(true);
    Chart1.set_background(platform::window_color());
    Chart1.set_popup_menu(PopupMenu1);
    Serie.set_point_style(platform::PointStyle::Cross);
    Serie.set_points_visible(false);
    histogram.set_fill_color(platform::colors::white);
    histogram.set_bar_width_percent(100);

    mModel.set_read_only(true);
    mModel.set_border(false);
    mModel.set_font("Arial", 16);

    struct SummaryChart {
        platform::Chart& chart;
        const char* title;
        bool zoom;
    };
    for (const SummaryChart& c : {SummaryChart{G1_graph, "Fst against G1", true},
                                  SummaryChart{G2_graph, "Fst against G2", true},
                                  SummaryChart{Chart4, "95% HPDI for Fst coefficients", true},
                                  SummaryChart{Chart3, "Posterior model probability", false}}) {
        c.chart.set_title(c.title);
        c.chart.set_title_font(16, platform::colors::black);
        c.chart.set_background(platform::window_color());
        c.chart.set_popup_menu(PopupMenu1);
        c.chart.set_zoom_enabled(c.zoom);
        c.chart.set_zoom_steps(20);
        c.chart.set_pan_enabled(c.zoom);
    }
    G1_graph.set_legend(false);
    G2_graph.set_legend(false);
    Chart3.set_legend(false);
    Chart4.set_legend(false);
    G1_graph.bottom_axis().set_title("G1");
    G1_graph.left_axis().set_title("ln(Fst/1-Fst)");
    G2_graph.bottom_axis().set_title("G2");
    G2_graph.left_axis().set_title("ln(Fst/1-Fst)");
    for (platform::PointSeries* s : {&G1_serie, &G2_serie}) {
        s->set_point_style(platform::PointStyle::Cross);
        s->set_pen_width(2);
    }
    hpdis.set_marks_visible(true);
    hpdis.set_bar_height(10);
    model.set_bar_width_percent(100);

    OpenDialog.filter = "";
    SaveDialog.default_ext = ".bmp";
    SaveDialog.filter = "BMP image|*.bmp";
}

void TForm3::wire_handlers()
{
    on_create = [this] { FormCreate(); };
    on_resize = [this] { FormResize(); };
    on_drop_files = [this](const std::vector<std::string>& paths) { WMDropFiles(paths); };
    on_close_query = [this](bool& can_close) {
        // The window must outlive a load or a Summary that is pumping messages.
        if (command_running()) {
            can_close = false;
            close_pending_ = true;
        }
    };
    Pages.on_changing = [this](bool& allow) { PagesChanging(allow); };

    Open.on_click = [this] { OpenClick(); };
    Openfactorfile.on_click = [this] { OpenfactorfileClick(); };
    save_res.on_click = [this] { save_resClick(); };
    Save.on_click = [this] { SaveClick(); };
    g1_save.on_click = [this] { g1_saveClick(); };
    g2_save.on_click = [this] { g2_saveClick(); };
    hpdi_save.on_click = [this] { hpdi_saveClick(); };
    model_save.on_click = [this] { model_saveClick(); };
    Print.on_click = [this] { PrintClick(); };
    logFst.on_click = [this] { logFstClick(); };
    Alwaysontop.on_click = [this] { AlwaysontopClick(); };
    Refresh1.on_click = [this] { Refresh1Click(); };

    Line_Red.on_click = [this] { Line_RedClick(); };
    Line_Black.on_click = [this] { Line_BlackClick(); };
    Line_Blue.on_click = [this] { Line_BlueClick(); };
    Line_Green.on_click = [this] { Line_GreenClick(); };
    Line_Gray.on_click = [this] { Line_GrayClick(); };
    Line_White.on_click = [this] { Line_WhiteClick(); };
    Back_Grey.on_click = [this] { Back_GreyClick(); };
    Back_White.on_click = [this] { Back_WhiteClick(); };
    Grid_On.on_click = [this] { Grid_OnClick(); };
    Grid_Off.on_click = [this] { Grid_OffClick(); };
    Lines.on_click = [this] { LinesClick(); };
    Points.on_click = [this] { PointsClick(); };
    Both.on_click = [this] { BothClick(); };

    xi.on_change = [this] { xiChange(); };
    Locus.on_change = [this] { LocusChange(); };
    Allele.on_change = [this] { AlleleChange(); };
    Model_only2.on_change = [this] { Model_only2Change(); };
    Model_only.on_change = [this] { Model_onlyChange(); };
    normal.on_click = [this] { normalClick(); };
    mean.on_click = [this] { meanClick(); };
    histo.on_click = [this] { histoClick(); };
    density.on_click = [this] { densityClick(); };
    nb_histo2.on_change = [this] { nb_histo2Change(); };
    Cpc2.on_change = [this] { Cpc2Change(); };
    lambda_default.on_click = [this] { lambda_defaultClick(); };
    lambda_dens.on_change = [this] { lambda_densChange(); };
    Cutin.on_key_press = [this](char& key) { CutinKeyPress(key); };
    Cutout.on_key_press = [this](char& key) { CutinKeyPress(key); };
    Cutin.on_change = [this] { CutinChange(); };
    Cutout.on_change = [this] { CutoutChange(); };
    Tburnin.on_change = [this] { TburninChange(); };
    Tburnout.on_change = [this] { TburnoutChange(); };
    Combo_G1.on_change = [this] { Combo_G1Change(); };
    Combo_G2.on_change = [this] { Combo_G2Change(); };
    model_help.on_click = [this] { model_helpClick(); };
}

// ---------------------------------------------------------------- commands

bool TForm3::command_running() const { return command_depth_ > 0 || is_busy(view_state); }

void TForm3::run_command(std::function<void()> command)
{
    // Only message pumping inside the loader or a Summary lets a user's command in here.
    if (is_busy(view_state)) {
        deferred_ = std::move(command);
        return;
    }
    // A command called by another (the start-up report) runs at once.
    if (command_depth_ > 0) {
        command();
        return;
    }
    struct Depth {
        int& d;
        explicit Depth(int& depth) : d(depth) { ++d; }
        ~Depth() { --d; }
    };
    try {
        {
            Depth running(command_depth_);
            refused_files_.clear();
            command();
        }
        while (deferred_) {
            auto next = std::move(deferred_);
            deferred_ = nullptr;
            Depth running(command_depth_);
            refused_files_.clear();
            next();
        }
    } catch (...) {
        // A failed command takes the ones put off behind it with it.
        deferred_ = nullptr;
        close_pending_ = false;
        throw;
    }
    if (close_pending_) {
        close_pending_ = false;
        close();
    }
}

// ---------------------------------------------------------------- command line

void TForm3::start_from_command_line(const std::vector<std::string>& args)
{
    if (args.empty()) {
        for (platform::Control* c : std::initializer_list<platform::Control*>{
                 &xi, &mean, &histo, &density, &normal, &Cutin, &Cutout, &Tburnin, &Tburnout, &Locus, &Allele})
            c->set_enabled(false);
        for (platform::Control* c : std::initializer_list<platform::Control*>{&Allele, &Locus, &Lallele, &Llocus})
            c->hide();
        Model_only2.set_enabled(false);
        return;
    }
    show_window();
    for (platform::Control* c : std::initializer_list<platform::Control*>{&Allele, &Locus, &Lallele, &Llocus})
        c->hide();
    data_path = args[0];
    set_caption("Pot: " + data_path);
    view_state.data_ext = lower_extension(data_path);

    run_command([this, args] {
        if (view_state.data_ext != ".fst") {
            Pages.set_active_page(details_page);
            load_data_file();
            return;
        }
        if (args.size() == 1) {
            factor_question();
            load_data_file();
            factor_tail();
            return;
        }
        view_state.factor_path = args[1];
        if (args.size() > 2)
            view_state.inter_arg = platform::leading_int(args[2]);
        // The estimation window adds the run's number of factors: then nothing is counted or
        // asked, and only that many keys of the factor file are read.
        if (args.size() > 3)
            view_state.run_factors = run_factors_argument(args[3]);
        scan_factors();
        load_data_file();
        read_factors();
        plot_factors();
        Pages.set_active_page(summary_page);
        view_state.auto_save = true;
        struct ClearAutoSave {
            ~ClearAutoSave() { view_state.auto_save = false; }
        } clear_auto_save;
        save_resClick();
    });
}

// ---------------------------------------------------------------- loading

void TForm3::load_data_file()
{
    // Outside a command, or nested in the pumping of another load: through run_command.
    if (command_depth_ == 0 || is_busy(view_state)) {
        run_command([this] { load_data_file(); });
        return;
    }
    bool special = false;
    std::optional<ColumnSetup> setup = ::load_data_file(view_state, data_path, pump(), &special);
    if (special)
        say_special_file(data_path);
    if (!setup)
        return;
    clamp_cuts();
    apply_column_setup(*setup);
    if (Pages.active_page_index() == summary_page)
        update_summary();
}

void TForm3::apply_column_setup(const ColumnSetup& setup)
{
    if (Model_only.item_count() > 0)
        Model_only.set_item_index(0);
    if (Model_only2.item_count() > 0)
        Model_only2.set_item_index(0);
    xi.clear();
    for (platform::Control* c : std::initializer_list<platform::Control*>{
             &xi, &mean, &histo, &density, &normal, &Cutin, &Cutout, &Tburnin, &Tburnout, &Locus, &Allele, &Model_only2})
        c->set_enabled(true);

    switch (setup.kind) {
    case FileKind::Fst:
        Openfactorfile.set_enabled(true);
        Model_only.set_enabled(true);
        Model_only2.set_enabled(true);
        Model_only2.show();
        LModel_only2.show();
        for (platform::Control* c : std::initializer_list<platform::Control*>{&Allele, &Locus, &Lallele, &Llocus})
            c->hide();
        xi.show();
        col.show();
        xi.set_items(setup.column_items);
        xi.set_item_index(setup.column_index);
        // Column 0 (a file without rows) clears the fields and the chart.
        update_details(setup.details_column);
        break;
    case FileKind::Frq:
        Pages.set_active_page(details_page);
        Openfactorfile.set_enabled(false);
        Model_only.set_enabled(false);
        Model_only2.set_enabled(false);
        Model_only2.hide();
        LModel_only2.hide();
        for (platform::Control* c : std::initializer_list<platform::Control*>{&Allele, &Locus, &Lallele, &Llocus})
            c->show();
        xi.hide();
        col.hide();
        Locus.set_items(setup.locus_items);
        Allele.set_items(setup.allele_items);
        Locus.set_item_index(setup.locus_index);
        Allele.set_item_index(setup.locus_index);
        LocusChange();
        break;
    case FileKind::Plain:
        Pages.set_active_page(details_page);
        Openfactorfile.set_enabled(false);
        Model_only.set_enabled(false);
        for (platform::Control* c : std::initializer_list<platform::Control*>{
                 &Model_only2, &LModel_only2, &Allele, &Locus, &Lallele, &Llocus})
            c->hide();
        xi.show();
        col.show();
        xi.set_items(setup.column_items);
        xi.set_item_index(setup.column_index);
        // Column 0 (a file without rows) clears the fields and the chart.
        update_details(setup.details_column);
        break;
    }
    bandwidth_rule();
}

void TForm3::bandwidth_rule()
{
    if (auto position = default_bandwidth_position(view_state.details_count, view_state.details_sumsq))
        lambda_dens.set_position(*position);
}

// ---------------------------------------------------------------- factor files

void TForm3::apply_factor_choosers(const FactorChoosers& choosers)
{
    G1_serie.clear();
    G2_serie.clear();
    Combo_G1.set_items(choosers.term_items);
    Combo_G1.set_item_index(choosers.g1_index);
    Combo_G2.set_items(choosers.term_items);
    Combo_G2.set_item_index(choosers.g2_index);
    Model_only.set_items(choosers.model_items);
    Model_only.set_item_index(choosers.model_index);
    Model_only2.set_items(choosers.model_items);
    Model_only2.set_item_index(choosers.model_index);
}

void TForm3::say_special_file(const std::string& path)
{
    if (std::find(refused_files_.begin(), refused_files_.end(), path) == refused_files_.end()) {
        refused_files_.push_back(path);
        platform::message_box(platform::special_file_message(path));
    }
}

// The core reads a special factor file as one that cannot be opened; the window says why. A file
// of which no key is read (no factor term) is not opened, and nothing is said of it.
void TForm3::read_factors()
{
    bool special = false;
    const FactorChoosers choosers = read_factor_file(view_state, &special);
    if (special)
        say_special_file(view_state.factor_path);
    apply_factor_choosers(choosers);
}

void TForm3::scan_factors()
{
    // Only a scan that counts the keys reads the file.
    bool special = false;
    scan_factor_file(view_state, {}, &special);
    if (special)
        say_special_file(view_state.factor_path);
}

void TForm3::factor_question()
{
    if (platform::yes_no("Did you include environmental factors ?") == platform::Answer::No) {
        set_factor_terms(view_state, 0, false);
        return;
    }
    OpenDialog.filter = "Factors file (*.txt)|*.txt";
    if (!OpenDialog.execute())
        return;
    view_state.factor_path = OpenDialog.file_name;
    scan_factors();
}

void TForm3::factor_tail()
{
    if (view_state.nb_terms > 0) {
        read_factors();
        plot_factors();
        return;
    }
    G1_serie.clear();
    G2_serie.clear();
    Combo_G1.clear();
    Combo_G2.clear();
}

// ---------------------------------------------------------------- menu entries and the window

void TForm3::OpenClick()
{
    run_command([this] {
        view_state.inter_arg = -1;
        OpenDialog.filter = "Fst file (*.fst)|*.fst|Frequences file (*.frq)|*.frq|Other(*.*)|*.*";
        if (!OpenDialog.execute())
            return;
        // The run's factors belong to the file of the command line; a cancel keeps them.
        view_state.run_factors = -1;
        data_path = OpenDialog.file_name;
        view_state.data_ext = lower_extension(data_path);
        set_caption("Plot: " + data_path);
        if (view_state.data_ext == ".fst") {
            factor_question();
            Pages.set_active_page(summary_page);
        }
        load_data_file();
        factor_tail();
    });
}

void TForm3::WMDropFiles(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return;
    std::string path = paths.front();
    run_command([this, path] {
        view_state.inter_arg = -1;
        view_state.run_factors = -1;
        set_factor_terms(view_state, 0, false);
        data_path = path;
        view_state.data_ext = lower_extension(data_path);
        set_caption("Plot: " + data_path);
        if (view_state.data_ext != ".fst") {
            load_data_file();
            Pages.set_active_page(details_page);
            return;
        }
        factor_question();
        Pages.set_active_page(summary_page);
        load_data_file();
        factor_tail();
    });
}

void TForm3::Refresh1Click()
{
    run_command([this] {
        view_state.reloading = true;
        view_state.saved_column = xi.item_index();
        struct ClearReloading {
            ~ClearReloading() { view_state.reloading = false; }
        } clear_reloading;
        load_data_file();
        if (view_state.nb_terms > 0)
            read_factors();
        plot_factors();
    });
}

void TForm3::OpenfactorfileClick()
{
    run_command([this] {
        OpenDialog.filter = "Factors file (*.txt)|*.txt";
        if (!OpenDialog.execute())
            return;
        view_state.factor_path = OpenDialog.file_name;
        if (Pages.active_page_index() != summary_page)
            return;
        read_factors();
        if (view_state.nb_terms == 2) {
            bool inter = platform::yes_no("Did you include interaction ?") != platform::Answer::No;
            if (inter) {
                set_factor_terms(view_state, 3, true);
                // Three terms move the columns after the Fst columns: lay the file out again
                // so that the Summary and the report read only columns that exist.
                view_state.reloading = true;
                view_state.saved_column = xi.item_index();
                struct ClearReloading {
                    ~ClearReloading() { view_state.reloading = false; }
                } clear_reloading;
                load_data_file();
                read_factors();
            }
        }
        plot_factors();
    });
}

void TForm3::PagesChanging(bool& AllowChange)
{
    if (view_state.data_ext != ".fst")
        AllowChange = false;
}

void TForm3::AlwaysontopClick()
{
    if (Alwaysontop.checked()) {
        Alwaysontop.set_checked(false);
        set_stay_on_top(false);
    } else {
        Alwaysontop.set_checked(true);
        set_stay_on_top(true);
    }
}

void TForm3::FormCreate() { set_accept_files(true); }

// ---------------------------------------------------------------- program entry

int viewer_main(int argc, char** argv)
{
    // A file-size limit (ulimit -f) then fails a write as a full disk does: the report and the
    // images take their write-failure path instead of the program being killed inside a write.
    // Started by the estimation window, the viewer inherits this already.
    std::signal(SIGXFSZ, SIG_IGN);
    // Short of memory, the framework's own start ends the program without a word (a plugin it
    // cannot map): that is said here first, without a window.
    if (!platform::guarded([] { platform::require_memory(window_memory, 0); }))
        return 1;
    try {
        platform::App app(argc, argv);
        std::unique_ptr<TForm3> form;
        // A failure while the window is built (loading the files of the command line) shows the
        // box that any handler shows for it, a failed allocation as "Not enough memory (...)",
        // and ends the program as a failure.
        if (!platform::guarded([&] {
                platform::guard_drawing_memory();
                // Building the window and drawing it first take memory of the framework's, which
                // does not say when it is missing.
                platform::require_memory(window_memory, 0);
                form = platform::create_form<TForm3>(app.arguments());
                // What the start leaves to the message loop (the redraw of its charts, the first
                // drawing of the window) is part of it: a failure there ends the start too.
                app.process_pending();
            })) {
            const int code = platform::take_pending_exit();
            return code >= 0 ? code : 1;
        }
        app.run(*form);
    } catch (const std::exception& e) {
        platform::App::show_exception(e);
        return 1;
    } catch (...) {
        platform::App::show_exception(std::string());
        return 1;
    }
    return 0;
}
