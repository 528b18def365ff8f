#include "gui_fst.h"

#include <csignal>
#include <filesystem>
#include <system_error>

#include "platform/app.h"
#include "platform/color.h"
#include "platform/convert.h"
#include "platform/services.h"
#include "model_state.h"
#include "random.h"
#include "run_driver.h"

TForm1* Form1 = nullptr;

namespace Gui_fst {

namespace {
int start_up_count = 0;
}

void Initialize()
{
    if (start_up_count++ == 0) {
        construct_rng();
        // A file-size limit (ulimit -f) then fails a write as a full disk does, with a message
        // and whole rows, instead of killing the program inside a row.
        std::signal(SIGXFSZ, SIG_IGN);
    }
}

void Finalize()
{
    --start_up_count;
}

} // namespace Gui_fst

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr char backspace = 8;

} // namespace

TForm1::TForm1()
    : platform::Form("TOBIR v2.0", 608, 225, platform::BorderStyle::Fixed),
      pages(*this, 0, 0, 609, 225),
      Main(pages, "Main"),
      Options(pages, "Options"),
      Help(pages, "Help"),
      Lgenotypes(Main, 8, 16, 78, 13, "Genotypes data:"),
      genotypes(Main, 100, 14, 153, 21, "alleles.txt"),
      Browsegenotypes(Main, 259, 16, 17, 17, "..."),
      Lfactors2(Main, 9, 46, 38, 13, "Factors:"),
      nb_factors2(Main, 52, 44, 27, 21, "2"),
      nb_factors(Main, 79, 44, 16, 21, nb_factors2, 0, 1000, 2, 1),
      Lfactors(Main, 100, 46, 16, 13, "file:"),
      factors(Main, 121, 44, 153, 21, "factors.txt"),
      Browsefactors(Main, 280, 47, 17, 17, "..."),
      Loutdir(Main, 291, 16, 102, 13, "Output files directory: "),
      outdir(Main, 402, 14, 153, 21, ""),
      Browseoutdir(Main, 561, 16, 17, 17, "..."),
      Lout_file(Main, 306, 48, 87, 13, "Output files prefix: "),
      out_file(Main, 402, 46, 153, 21, "output"),
      inter(Main, 8, 74, 105, 17, "Add interaction", true),
      RJcheck(Main, 8, 97, 105, 17, "Reversible Jump", true),
      start(Main, 160, 82, 89, 41, "Start"),
      Stop(Main, 272, 82, 89, 41, "Stop"),
      plot(Main, 376, 82, 89, 41, "Plot results"),
      Time(Main, 26, 143, 43, 13, "Time left:"),
      Step(Main, 26, 162, 3, 13, ""),
      gauge(Main, 96, 138, 433, 41, platform::Color::from_bgr(16711680)),
      pilot(Main, 536, 151, 3, 13, ""),
      param(Options, 6, 2, 177, 189, "Parameters of the chain"),
      Lsize(param, 16, 23, 62, 13, "Sample size:"),
      nr_out(param, 107, 19, 59, 21, "10000"),
      Linterval(param, 16, 50, 85, 13, "Thinning interval:"),
      interval(param, 107, 46, 59, 21, "20"),
      Lpilot(param, 16, 89, 52, 13, "Pilot runs:"),
      nb_pilot(param, 107, 85, 59, 21, "10"),
      Llength(param, 16, 117, 80, 13, "Pilot run length:"),
      pilot_length(param, 107, 113, 59, 21, "5000"),
      Lburnin(param, 16, 156, 90, 13, "Additional burn in:"),
      burnin(param, 107, 152, 59, 21, "50000"),
      Proposal(Options, 192, 2, 225, 189, "Proposal distributions (modified by pilot runs)"),
      Lalpha(Proposal, 9, 23, 120, 13, "Alpha (normal variance):"),
      var_prop_alpha(Proposal, 175, 19, 34, 21, "0.5"),
      Ltheta(Proposal, 9, 49, 135, 13, "Theta (lognormal variance):"),
      var_prop_theta(Proposal, 175, 45, 34, 21, "0.6"),
      Lsigma(Proposal, 9, 75, 145, 13, "Sigma \u00b2 (lognormal variance):"),
      var_prop_sigma(Proposal, 175, 71, 34, 21, "1.5"),
      L_p(Proposal, 9, 101, 165, 13, "Allele frequencies (uniform steps):"),
      var_prop_p(Proposal, 175, 97, 34, 21, "0.2"),
      LRJ(Proposal, 9, 138, 165, 13, "Reversible jumps (normal):  Mean:"),
      mean_alpha(Proposal, 175, 134, 34, 21, "0.0"),
      LRJ2(Proposal, 123, 165, 45, 13, "Variance:"),
      var_alpha(Proposal, 175, 161, 34, 21, "0.1"),
      outfiles(Options, 426, 2, 169, 189, "Output files"),
      main_res(outfiles, 13, 24, 145, 17, "Main results", true),
      pilots(outfiles, 13, 57, 145, 17, "Pilot runs results", false),
      acct_rate(outfiles, 13, 91, 145, 17, "Acceptance rates", false),
      allele_freq(outfiles, 13, 124, 145, 17, "Allele frequencies", false),
      check_input(outfiles, 13, 158, 145, 17, "Input files checking", true),
      help_rich(Help, 0, 0, 601, 197)
{
    Form1 = this;
    set_position(482, 264);
    pages.set_active_page(Main);

    Stop.set_enabled(false);
    main_res.set_enabled(false);
    help_rich.set_border(false);
    help_rich.set_read_only(true);

    start.on_click = [this] { startClick(); };
    Stop.on_click = [this] { StopClick(); };
    plot.on_click = [this] { plotClick(); };
    Browseoutdir.on_click = [this] { BrowseoutdirClick(); };
    Browsegenotypes.on_click = [this] { BrowsegenotypesClick(); };
    Browsefactors.on_click = [this] { BrowsefactorsClick(); };
    on_close_query = [this](bool& can_close) { FormCloseQuery(can_close); };
    on_create = [this] { FormCreate(); };

    for (platform::Edit* e : {&nr_out, &interval, &nb_pilot, &pilot_length, &burnin})
        e->on_key_press = [this](char& key) { IntEdit(key); };
    for (platform::Edit* e : {&var_prop_alpha, &var_prop_theta, &var_prop_sigma, &var_prop_p, &var_alpha})
        e->on_key_press = [this, e](char& key) { FloatEdit(*e, key); };
    mean_alpha.on_key_press = [this](char& key) { mean_alphaKeyPress(key); };
    nb_pilot.on_change = [this] { nb_pilotChange(); };
    nb_factors2.on_change = [this] { nb_factors2Change(); };

    // The default output folder is the program's own.
    outdir.set_text(platform::App::exe_folder());
}

TForm1::~TForm1()
{
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::FormCreate()
{
    // No folder: looked up in the current directory. A missing file raises, which shows the
    // error box and leaves the Help page empty.
    help_rich.load_file("help.rtf");
}

void TForm1::startClick()
{
    // Stop enables Start before the stopped run has finished its iteration; a click then must
    // not begin a second run over the arrays the first one is still using.
    if (running_) return;
    running_ = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{running_};

    plot_enabled_before_run_ = plot.enabled();
    start.set_enabled(false);
    Stop.set_enabled(true);
    plot.set_enabled(false);
    last_run_result_ = -1; // stays so when the run ends by an error

    platform::MessagePump& pump = run_pump ? *run_pump : static_cast<platform::MessagePump&>(platform::App::instance());
    const int32_t r = run_mcmc(pump, *this);
    last_run_result_ = r;
    if (r == 1) return;

    const std::vector<std::string> args = run_viewer_arguments();
    std::error_code ec;
    if (std::filesystem::exists(fst_path(), ec)) {
        platform::start_program("tobir_view", args);
        plot.set_enabled(true);
        Stop.set_enabled(false);
    }
}

void TForm1::restore_buttons_after_refusal()
{
    start.set_enabled(true);
    Stop.set_enabled(false);
    plot.set_enabled(plot_enabled_before_run_);
}

void TForm1::StopClick()
{
    if (platform::yes_no("Are you sure you want to stop the job ?") == platform::Answer::No) return;
    start.set_enabled(true); // the stop request
    Stop.set_enabled(false);
    plot.set_enabled(true);
}

void TForm1::FormCloseQuery(bool& can_close)
{
    // A run in progress takes the enabled Start as its stop request and finishes its end steps
    // before the message loop can end.
    start.set_enabled(true);
    plot.set_enabled(true);
    can_close = true;
}

void TForm1::BrowseoutdirClick()
{
    if (auto folder = platform::select_folder("Select output directory:", "/"))
        outdir.set_text(platform::with_final_slash(*folder));
}

void TForm1::BrowsegenotypesClick()
{
    if (OpenData.execute()) genotypes.set_text(OpenData.file_name);
}

void TForm1::BrowsefactorsClick()
{
    if (OpenData.execute()) factors.set_text(OpenData.file_name);
}

void TForm1::plotClick()
{
    launch_viewer();
}

void TForm1::IntEdit(char& key)
{
    if (!is_digit(key) && key != backspace) key = 0;
}

void TForm1::FloatEdit(platform::Edit& sender, char& key)
{
    if (key == '.' || key == ',') key = '.';
    if (is_digit(key) || key == backspace) return;
    if (key == '.' && sender.text().find('.') == std::string::npos) return;
    key = 0;
}

void TForm1::mean_alphaKeyPress(char& key)
{
    if (key == '-') return;
    FloatEdit(mean_alpha, key);
}

void TForm1::nb_pilotChange()
{
    if (platform::leading_int(nb_pilot.text()) != 0) {
        pilots.set_enabled(true);
    } else {
        pilots.set_checked(false);
        pilots.set_enabled(false);
    }
}

void TForm1::nb_factors2Change()
{
    // Converted once per step, as the window always did: a text that is not a number stops
    // at the first step with every control unchanged.
    inter.set_enabled(platform::str_to_int(nb_factors2.text()) == 2);
    const bool with_factors = platform::str_to_int(nb_factors2.text()) != 0;
    factors.set_enabled(with_factors);
    Browsefactors.set_enabled(with_factors);
    RJcheck.set_enabled(with_factors);
    nb_factors.set_position(platform::str_to_int(nb_factors2.text()));
}

std::string TForm1::fst_path() const
{
    return platform::join_folder(outdir.text(), out_file.text() + ".fst");
}

std::vector<std::string> TForm1::viewer_arguments() const
{
    return viewer_arguments(nb_factors.position(), inter.checked() && inter.enabled());
}

std::vector<std::string> TForm1::viewer_arguments(int32_t nb_fact, bool inter_enabled) const
{
    return {fst_path(), factors.text(), inter_enabled && nb_fact == 2 ? "1" : "0", std::to_string(nb_fact)};
}

std::vector<std::string> TForm1::run_viewer_arguments() const
{
    // The files are named by the window as it stands; the factors are those of the run, which
    // is what the trace file was written for.
    return viewer_arguments(model_state.nb_fact, model_state.inter_enabled != 0);
}

void TForm1::launch_viewer()
{
    // During a run the trace file is the run's: its factors, not the window's edits. Nothing is
    // reported when the viewer cannot be started.
    platform::start_program("tobir_view", running_ ? run_viewer_arguments() : viewer_arguments());
}
