// The viewer window: its controls, menus and charts, the ways a data file or a factor file
// comes in, and the Details and Summary pages drawn from view_state.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/chart.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/pump.h"

struct ColumnSetup;
struct FactorChoosers;

class TForm3 : public platform::Form {
public:
    // args: the command line after the program name (data file, factor file, interaction
    // digit, and from the estimation window the run's number of factors).
    // pump: what the loader and the Summary pump messages through; null takes the
    // application's (or none when there is no application, as in batch use).
    explicit TForm3(const std::vector<std::string>& args, platform::MessagePump* pump = nullptr);
    ~TForm3() override;

    // --- state of the window beside view_state
    std::string data_path;

    // --- pages and charts, as the layout names them (parents before their children)
    platform::MainMenu MainMenu1;
    platform::MenuItem File;
    platform::MenuItem Open;
    platform::MenuItem Openfactorfile;
    platform::MenuItem save_res;
    platform::MenuItem Save;
    platform::MenuItem g1_save;
    platform::MenuItem g2_save;
    platform::MenuItem hpdi_save;
    platform::MenuItem model_save;
    platform::MenuItem Print;
    platform::MenuItem Options;
    platform::MenuItem logFst;
    platform::MenuItem Alwaysontop;
    platform::MenuItem Refresh1;

    platform::PopupMenu PopupMenu1;
    platform::MenuItem Color;
    platform::MenuItem Line_Red;
    platform::MenuItem Line_Black;
    platform::MenuItem Line_Blue;
    platform::MenuItem Line_Green;
    platform::MenuItem Line_Gray;
    platform::MenuItem Line_White;
    platform::MenuItem Back_Color;
    platform::MenuItem Back_Grey;
    platform::MenuItem Back_White;
    platform::MenuItem Grid;
    platform::MenuItem Grid_On;
    platform::MenuItem Grid_Off;
    platform::MenuItem Style;
    platform::MenuItem Lines;
    platform::MenuItem Points;
    platform::MenuItem Both;

    platform::PageControl Pages;
    platform::TabSheet Details;
    platform::TabSheet Summary;

    // Details page
    platform::GroupBox plot;
    platform::Label col;
    platform::ComboBox xi;
    platform::Label LModel_only2;
    platform::ComboBox Model_only2;
    platform::Label Llocus;
    platform::ComboBox Locus;
    platform::Label Lallele;
    platform::ComboBox Allele;

    platform::GroupBox Plot_type;
    platform::RadioButton normal;
    platform::RadioButton mean;
    platform::RadioButton histo;
    platform::RadioButton density;
    platform::Edit nb_histo2;
    platform::UpDown nb_histo;
    platform::Button lambda_default;
    platform::TrackBar lambda_dens;
    platform::Label Llambda;
    platform::Edit Vlambda;

    platform::GroupBox Stats;
    platform::Label Lm;
    platform::Edit m;
    platform::Label Lvar;
    platform::Edit var_edit;
    platform::Label Lmin;
    platform::Edit min;
    platform::Label Lmax;
    platform::Edit max;
    platform::Label Lmode;
    platform::Edit mode;
    platform::Label LHPDI;
    platform::Edit HPDI;
    platform::Label Laccuracy;
    platform::Edit accuracy;
    platform::Label Lpercent;
    platform::Label Lwidth;
    platform::Edit width;
    platform::Label Llevel;
    platform::Edit Cpc2;
    platform::UpDown Cpc;
    platform::Label Lpc;

    platform::GroupBox InOut;
    platform::Label LCutin;
    platform::Edit Cutin;
    platform::TrackBar Tburnin;
    platform::Label LCutout;
    platform::Edit Cutout;
    platform::TrackBar Tburnout;

    platform::Chart Chart1;
    platform::LineSeries Serie;
    platform::BarSeries histogram;

    // Summary page (the gauge lies under the memo, which is hidden while a Summary computes)
    platform::Label LModel_choice;
    platform::ComboBox Model_only;
    platform::Label Lloading;
    platform::Gauge progress;
    platform::Memo mModel;

    platform::Chart G1_graph;
    platform::PointSeries G1_serie;
    platform::ComboBox Combo_G1;
    platform::Chart G2_graph;
    platform::PointSeries G2_serie;
    platform::ComboBox Combo_G2;
    platform::Chart Chart4;
    platform::IntervalSeries hpdis;
    platform::Chart Chart3;
    platform::BarSeries model;
    platform::Button model_help;

    platform::OpenDialog OpenDialog;
    platform::SaveDialog SaveDialog;

    // --- handlers of the window and of its file commands
    void FormCreate();
    void PagesChanging(bool& AllowChange);
    void OpenClick();
    void OpenfactorfileClick();
    void save_resClick();
    void Refresh1Click();
    void AlwaysontopClick();
    void WMDropFiles(const std::vector<std::string>& paths);
    void model_helpClick();

    // --- the display controls
    void xiChange();
    void LocusChange();
    void AlleleChange();
    void normalClick();
    void meanClick();
    void histoClick();
    void densityClick();
    void nb_histo2Change();
    void Cpc2Change();
    void lambda_densChange();
    void lambda_defaultClick();
    void CutinKeyPress(char& key);
    void CutinChange();
    void CutoutChange();
    void TburninChange();
    void TburnoutChange();
    void Model_onlyChange();
    void Model_only2Change();
    void Combo_G1Change();
    void Combo_G2Change();
    void logFstClick();
    void Line_RedClick();
    void Line_BlackClick();
    void Line_BlueClick();
    void Line_GreenClick();
    void Line_GrayClick();
    void Line_WhiteClick();
    void Back_GreyClick();
    void Back_WhiteClick();
    void Grid_OnClick();
    void Grid_OffClick();
    void LinesClick();
    void PointsClick();
    void BothClick();
    void FormResize();
    void SaveClick();
    void g1_saveClick();
    void g2_saveClick();
    void hpdi_saveClick();
    void model_saveClick();
    void PrintClick();

    // --- the pages
    // Statistics and plot of one column (1-based) of the loaded data between the cuts. A column
    // that the file does not have shows no values.
    void update_details(int column);
    // The Summary page over the rows between the cuts. While another load or Summary is
    // running it is put off until that one ends.
    void update_summary();
    // Redraws G1_serie and G2_serie from the last Summary's Fst means.
    void plot_factors();
    // The Details page again for the chosen column, or the chosen allele of a frequency file.
    void details_redraw();
    // Puts the default bandwidth of the last Details values on lambda_dens.
    void bandwidth_rule();

    // Loads data_path, lays out the controls for it, then computes the Summary when that page
    // is active. A file that cannot be read changes nothing; a named pipe, a device or a socket
    // is not opened and its message is shown.
    void load_data_file();

    // --- commands nested in message pumping
    // Runs a command that loads a file, reads a factor file, writes the report or computes the
    // Summary. One that arrives while another is running (the loader and the Summary pump
    // messages) is put off until the running one has ended; the last one put off wins.
    void run_command(std::function<void()> command);
    // A command is running (or the core is inside a load or a Summary).
    bool command_running() const;

private:
    void lay_out();
    void wire_handlers();
    void start_from_command_line(const std::vector<std::string>& args);
    void apply_column_setup(const ColumnSetup& setup);
    void apply_factor_choosers(const FactorChoosers& choosers);
    void read_factors();
    void scan_factors();
    // The message that a file to be read is a named pipe, a device or a socket, which the core
    // left unread: shown once per command (a command may read the factor file more than once).
    void say_special_file(const std::string& path);
    void factor_question();
    void factor_tail();
    void clear_details_fields();
    void show_summary_now();
    platform::MessagePump& pump();

    platform::MessagePump* pump_;
    int command_depth_ = 0;
    std::function<void()> deferred_;
    bool close_pending_ = false;
    std::vector<std::string> refused_files_; // special files refused by the running command

    // ===== Display controls (plotwin2_controls.cpp): their own additions go below =====
public:
    // Brings both cut texts within the rows of the loaded file (each at least 0, together at
    // most nb_rows - 2, both 0 when fewer than 2 rows) and puts Tburnin and Tburnout on their
    // percent of the new rows, without a Details redraw. Called each time a load has replaced
    // the rows, before the pages are drawn.
    void clamp_cuts();

    // The texts of Cutin and Cutout as whole numbers. A text that is not one raises the
    // conversion error, with the name of its field in front ("Burn-in: '' is not ...").
    struct RowCuts {
        int64_t in = 0;
        int64_t out = 0;
    };
    RowCuts read_cuts() const;

private:
    void clamp_cut(platform::Edit& own, platform::Edit& other, platform::TrackBar& own_bar);
    void choose_line_color(platform::MenuItem& item, platform::Color color);
    void choose_background(platform::MenuItem& item, platform::Color color);
    void choose_grid(platform::MenuItem& item, bool on);
    void save_chart(const platform::Chart& chart, int scale);

    // Above 0 while the program itself moves the cuts (a load, or the other cut brought back in
    // range): the cut track bars then only follow, with no Details redraw.
    int quiet_cut_bars_ = 0;
};

// The one window of the program; null while none exists.
extern TForm3* Form3;

// The program entry: the application, the window (which reads the command line), the loop.
// 0 when the window closed; a failure while the window is built shows its box and gives 1.
int viewer_main(int argc, char** argv);
