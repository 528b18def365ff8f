// The estimation window: input files, number of factors, output folder and prefix, Start, Stop,
// Plot results and the progress on the Main page; the chain's settings on the Options page;
// the help text on the Help page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/pump.h"

// Unit start-up: the first Initialize() seeds the program's generator and makes a file-size
// limit a write failure (SIGXFSZ ignored); later calls only count.
namespace Gui_fst {
void Initialize();
void Finalize();
} // namespace Gui_fst

class TForm1 : public platform::Form {
public:
    TForm1();
    ~TForm1() override;

    platform::PageControl pages;
    platform::TabSheet Main;
    platform::TabSheet Options;
    platform::TabSheet Help;

    // Main page
    platform::Label Lgenotypes;
    platform::Edit genotypes;
    platform::Button Browsegenotypes;
    platform::Label Lfactors2;
    platform::Edit nb_factors2;
    platform::UpDown nb_factors;
    platform::Label Lfactors;
    platform::Edit factors;
    platform::Button Browsefactors;
    platform::Label Loutdir;
    platform::Edit outdir;
    platform::Button Browseoutdir;
    platform::Label Lout_file;
    platform::Edit out_file;
    platform::CheckBox inter;
    platform::CheckBox RJcheck;
    platform::Button start;
    platform::Button Stop;
    platform::Button plot;
    platform::Label Time;
    platform::Label Step;
    platform::Gauge gauge;
    platform::Label pilot;

    // Options page: parameters of the chain
    platform::GroupBox param;
    platform::Label Lsize;
    platform::Edit nr_out;
    platform::Label Linterval;
    platform::Edit interval;
    platform::Label Lpilot;
    platform::Edit nb_pilot;
    platform::Label Llength;
    platform::Edit pilot_length;
    platform::Label Lburnin;
    platform::Edit burnin;

    // Options page: proposal distributions
    platform::GroupBox Proposal;
    platform::Label Lalpha;
    platform::Edit var_prop_alpha;
    platform::Label Ltheta;
    platform::Edit var_prop_theta;
    platform::Label Lsigma;
    platform::Edit var_prop_sigma;
    platform::Label L_p;
    platform::Edit var_prop_p;
    platform::Label LRJ;
    platform::Edit mean_alpha;
    platform::Label LRJ2;
    platform::Edit var_alpha;

    // Options page: optional output files
    platform::GroupBox outfiles;
    platform::CheckBox main_res;
    platform::CheckBox pilots;
    platform::CheckBox acct_rate;
    platform::CheckBox allele_freq;
    platform::CheckBox check_input;

    // Help page
    platform::RichText help_rich;

    // Shared by both browse buttons, so it reopens on the file chosen last.
    platform::OpenDialog OpenData;

    // Handlers
    void startClick();
    void StopClick();
    void FormCloseQuery(bool& can_close);
    void BrowseoutdirClick();
    void BrowsegenotypesClick();
    void BrowsefactorsClick();
    void plotClick();
    void FloatEdit(platform::Edit& sender, char& key);
    void IntEdit(char& key);
    void mean_alphaKeyPress(char& key);
    void nb_pilotChange();
    void FormCreate();
    void nb_factors2Change();

    // The viewer's arguments: the Fst trace file, the factor file, the interaction digit ("1"
    // for two factors with the interaction, else "0") and the number of factors F, so that
    // the viewer lays the trace out for F terms and reads only the first F keys. Each is one
    // argument whatever it holds. Without arguments F and the interaction are the window's
    // as it stands.
    std::vector<std::string> viewer_arguments() const;
    std::vector<std::string> viewer_arguments(int32_t nb_fact, bool inter_enabled) const;
    // The same with the factors and the interaction of the last (or running) run.
    std::vector<std::string> run_viewer_arguments() const;
    // The Fst trace file named by the window as it stands.
    std::string fst_path() const;
    void launch_viewer();

    // After a run refused for its settings: Start enabled, Stop disabled and Plot results as it
    // was before Start was clicked.
    void restore_buttons_after_refusal();

    // True while startClick is inside a run.
    bool running() const { return running_; }
    // What the last run returned (0: sampling was reached, 1: it was not); -1 before any run
    // and after a run that ended by an error.
    int last_run_result() const { return last_run_result_; }
    // What runs pump messages through; null means the application. For tests and the harness.
    platform::MessagePump* run_pump = nullptr;

private:
    bool running_ = false;
    bool plot_enabled_before_run_ = true;
    int last_run_result_ = -1;
};

// The one window of the program, set while it exists.
extern TForm1* Form1;
