// tobir_run: one whole run through the real estimation window, offscreen, for benchmarks and
// checks. Each option sets the control of its name; an unset option keeps the window's default.
//
// The options, what values they take and the exit codes: help_text below (tobir_run --help).
//
// --make-large=D writes the chain benchmark's large synthetic data set (30 populations, 200 loci
// of 10 alleles, 100 genes, 2 factors, drawn from the model with a fixed seed). --seed=N seeds
// the generator with N in place of the clock, so that two runs, of one build or of two, draw the
// same numbers.
//
// The overwrite question is answered Yes; no viewer and no text editor are started; messages go to
// standard error. A file-size limit (ulimit -f) is a write failure, never a kill. The line
// "viewer: " that comes before the last is empty after the colon when the window launched no
// viewer, so that a check can
// replay the road with tobir_view and those arguments; a run refused before its first iteration,
// or ended by an error, counts 0 iterations.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "large_set.h"
#include "estimator/gui_fst.h"
#include "estimator/input_files.h"
#include "estimator/model_state.h"
#include "estimator/random.h"
#include "platform/app.h"
#include "platform/files.h"
#include "platform/services.h"

namespace {

// The large set's files in the folder.
std::string large_alleles_path(const std::string& dir)
{
    return (std::filesystem::path(dir) / "large_alleles.txt").string();
}
std::string large_factors_path(const std::string& dir)
{
    return (std::filesystem::path(dir) / "large_factors.txt").string();
}

// The chain benchmark's large set, written to files for the window to read; each file is whole
// or not there. The file that could not be written, or "".
std::string write_large_set(const std::string& dir)
{
    const LargeSetFiles files = draw_large_set();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string alleles = large_alleles_path(dir), factors = large_factors_path(dir);
    if (!platform::write_whole_file(alleles, files.alleles)) return alleles;
    if (!platform::write_whole_file(factors, files.factors)) return factors;
    return "";
}

const char* const edit_options[] = {"genotypes", "factors", "nb_factors2", "outdir", "out_file",
                                    "nr_out", "interval", "burnin", "nb_pilot", "pilot_length",
                                    "var_prop_alpha", "var_prop_theta", "var_prop_sigma", "var_prop_p",
                                    "mean_alpha", "var_alpha"};
const char* const box_options[] = {"inter", "RJcheck", "pilots", "acct_rate", "allele_freq", "check_input"};
// Free text: the window takes any.
const char* const path_options[] = {"genotypes", "factors", "outdir", "out_file"};

// The estimator's messages that end a run on a failure say so; a refused setting or input file
// does not.
constexpr const char* run_stopped = "The run was stopped";

platform::Edit& edit_named(TForm1& f, const std::string& name)
{
    const std::map<std::string, platform::Edit*> edits{
        {"genotypes", &f.genotypes},         {"factors", &f.factors},
        {"nb_factors2", &f.nb_factors2},     {"outdir", &f.outdir},
        {"out_file", &f.out_file},           {"nr_out", &f.nr_out},
        {"interval", &f.interval},           {"burnin", &f.burnin},
        {"nb_pilot", &f.nb_pilot},           {"pilot_length", &f.pilot_length},
        {"var_prop_alpha", &f.var_prop_alpha}, {"var_prop_theta", &f.var_prop_theta},
        {"var_prop_sigma", &f.var_prop_sigma}, {"var_prop_p", &f.var_prop_p},
        {"mean_alpha", &f.mean_alpha},       {"var_alpha", &f.var_alpha}};
    return *edits.at(name);
}

platform::CheckBox& box_named(TForm1& f, const std::string& name)
{
    const std::map<std::string, platform::CheckBox*> boxes{
        {"inter", &f.inter},         {"RJcheck", &f.RJcheck},         {"pilots", &f.pilots},
        {"acct_rate", &f.acct_rate}, {"allele_freq", &f.allele_freq}, {"check_input", &f.check_input}};
    return *boxes.at(name);
}

bool is_one_of(const std::string& name, const auto& list)
{
    return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// A whole number from 0 to 4294967295, digits only.
bool parse_seed(const std::string& text, uint32_t& seed)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long long value = std::stoull(text);
    if (value > 0xffffffffull) return false;
    seed = static_cast<uint32_t>(value);
    return true;
}

const char* const help_text =
    "Usage: tobir_run [--<control>=<value>]... [--make-large=<folder>] [--seed=<N>]\n"
    "       tobir_run --help\n"
    "One run through the estimation window, offscreen. Each option sets the window's control of its\n"
    "name; an unset control keeps its default. A value must be one that the control takes as it stands:\n"
    "  genotypes factors outdir out_file              any text (file and folder names)\n"
    "  nr_out interval burnin nb_pilot pilot_length   digits only\n"
    "  var_prop_alpha var_prop_theta var_prop_sigma var_prop_p var_alpha\n"
    "                                                 digits and one \".\"\n"
    "  mean_alpha                                     digits, \"-\" and one \".\"\n"
    "  nb_factors2                                    a whole number from 0 to 1000, as the window\n"
    "                                                 writes it (no sign, no leading zero)\n"
    "  inter RJcheck pilots acct_rate allele_freq check_input   0 or 1\n"
    "and each control must still hold its value once every option is set (--nb_pilot=0 unchecks\n"
    "pilots). The overwrite question is answered Yes.\n"
    "  --make-large=<folder>  writes the benchmarks' large data set into <folder>/large_alleles.txt\n"
    "                         and <folder>/large_factors.txt and runs on it, unless --genotypes or\n"
    "                         --factors name other files\n"
    "  --seed=<N>             seeds the generator with N (0 to 4294967295) in place of the clock\n"
    "Exit codes:\n"
    "  0  the run reached its sampling phase and kept trace rows\n"
    "  1  it did not (a setting or an input file refused, no sample), without a failure\n"
    "  2  a bad option or value (nothing is run), or the large data set could not be written\n"
    "  3  the run was stopped by a failure (a file that could not be written, an error box),\n"
    "     whatever rows it kept\n"
    "  a run that ends the program exits with the program's code (1 after \"Could not open file\").\n"
    "The last two lines printed are \"viewer: \" with the viewer's arguments, each after a tab, and\n"
    "\"run: <iterations> iterations in <s> s, <ns> ns/iteration\".\n";

int usage(const std::string& why)
{
    std::fprintf(stderr, "tobir_run: %s\nOptions: --<control>=<value> for the controls", why.c_str());
    for (const char* o : edit_options) std::fprintf(stderr, " %s", o);
    for (const char* o : box_options) std::fprintf(stderr, " %s", o);
    std::fprintf(stderr, "; --make-large=<folder>; --seed=<0 to 4294967295>; --help tells more\n");
    return 2;
}

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

// What the edit holds once `value` is typed into it emptied, through its key filter. The edit
// and its change handler are left as they were.
std::string typed_into(platform::Edit& edit, const std::string& value)
{
    const std::string before = edit.text();
    auto on_change = std::exchange(edit.on_change, nullptr);
    edit.set_text("");
    for (char c : value) edit.type_char(c);
    const std::string typed = edit.text();
    edit.set_text(before);
    edit.on_change = std::move(on_change);
    return typed;
}

} // namespace

int main(int argc, char** argv)
{
    // A file-size limit (ulimit -f) fails a write, from the large set's on, instead of killing.
    std::signal(SIGXFSZ, SIG_IGN);

    // Options in the order given; a control named twice takes the last value.
    std::vector<std::pair<std::string, std::string>> options;
    std::string large_dir;
    bool seeded = false;
    uint32_t seed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(help_text, stdout);
            return 0;
        }
        const size_t eq = arg.find('=');
        if (arg.rfind("--", 0) != 0 || eq == std::string::npos) return usage("not an option: " + arg);
        const std::string name = arg.substr(2, eq - 2), value = arg.substr(eq + 1);
        if (name == "make-large") {
            large_dir = value;
        } else if (name == "seed") {
            if (!parse_seed(value, seed)) return usage("--seed takes a whole number from 0 to 4294967295");
            seeded = true;
        } else if (is_one_of(name, edit_options)) {
            options.emplace_back(name, value);
        } else if (is_one_of(name, box_options)) {
            if (value != "0" && value != "1") return usage(arg + ": the check box takes 0 or 1");
            options.emplace_back(name, value);
        } else {
            return usage("unknown option --" + name);
        }
    }
    if (!large_dir.empty()) {
        options.insert(options.begin(), {{"genotypes", large_alleles_path(large_dir)},
                                         {"factors", large_factors_path(large_dir)},
                                         {"nb_factors2", "2"}});
    }

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Gui_fst::Initialize();
    if (seeded) {
        mt_set_seed(rng, seed);
        mt_regenerate(rng);
    }
    int qt_argc = 1;
    platform::App app(qt_argc, argv);
    app.set_title("TOBIR v2.0");

    // No modal box and nothing started: a benchmark must run unattended. The boxes are kept, so
    // that the options and the run's end can be judged by them.
    std::vector<std::string> messages, errors;
    bool quiet = false; // while the options are set: their errors are told as bad values
    platform::Services& services = platform::services();
    services.show_message = [&](const std::string& text) {
        messages.push_back(text);
        if (!quiet) std::fprintf(stderr, "message: %s\n", text.c_str());
    };
    services.show_error = [&](const std::string& text) {
        errors.push_back(text);
        if (!quiet) std::fprintf(stderr, "error: %s\n", text.c_str());
    };
    services.show_notice = [](const std::string& text) { std::fprintf(stderr, "notice: %s\n", text.c_str()); };
    services.ask_yes_no = [](const std::string& text) {
        std::fprintf(stderr, "question: %s -> Yes\n", text.c_str());
        return platform::Answer::Yes;
    };
    services.open_in_text_editor = [](const std::string&, const std::function<void()>&) {};
    std::vector<std::string> viewer_args;
    services.start_program = [&viewer_args](const std::string&, const std::vector<std::string>& args) {
        viewer_args = args;
        return true;
    };
    services.choose_file = [](const platform::FileRequest&) { return std::optional<std::string>(); };
    // A file that cannot be opened ends the run here, not the harness: the last line still comes.
    services.end_program = [](int code) { throw platform::ProgramExit(code); };

    auto form = platform::create_form<TForm1>();
    TForm1& f = *form;
    quiet = true;
    for (const auto& [name, value] : options) {
        const std::string option = "--" + name + "=" + value;
        if (is_one_of(name, box_options)) {
            box_named(f, name).set_checked(value == "1");
            continue;
        }
        platform::Edit& edit = edit_named(f, name);
        if (edit.on_key_press) {
            if (const std::string typed = typed_into(edit, value); typed != value)
                return usage(option + ": the window's edit takes it as " + in_quotes(typed));
        }
        errors.clear();
        platform::guarded([&, &value = value] { edit.set_text(value); });
        if (!errors.empty()) return usage(option + ": the window refuses it (" + errors.front() + ")");
        if (!is_one_of(name, path_options) && edit.text() != value)
            return usage(option + ": the window changes it to " + in_quotes(edit.text()));
    }
    // A later option's handler may change an earlier control.
    std::map<std::string, std::string> last;
    for (const auto& [name, value] : options) last[name] = value;
    for (const auto& [name, value] : last) {
        std::string holds;
        if (is_one_of(name, box_options))
            holds = box_named(f, name).checked() ? "1" : "0";
        else if (!is_one_of(name, path_options))
            holds = edit_named(f, name).text();
        else
            continue;
        if (holds != value)
            return usage("--" + name + "=" + value + ": once every option is set, the window holds " + in_quotes(holds));
    }
    quiet = false;

    if (!large_dir.empty()) {
        if (const std::string failed = write_large_set(large_dir); !failed.empty()) {
            std::fprintf(stderr, "tobir_run: could not write the large data set in %s (%s)\n", large_dir.c_str(),
                         failed.c_str());
            return 2;
        }
    }
    f.show_window();

    // The run's loops set the iteration counter; a run refused before them leaves it alone.
    constexpr int32_t not_started = -1;
    model_state.iteration = not_started;
    messages.clear();
    errors.clear();
    const auto start = std::chrono::steady_clock::now();
    platform::guarded([&] { f.start.on_click(); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int exit_code = platform::take_pending_exit();
    const bool failed = !errors.empty() || std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        return m.find(run_stopped) != std::string::npos;
    });

    const int result = exit_code >= 0 ? -1 : f.last_run_result();
    const ModelState& m = model_state;
    long long iterations = 0;
    if (result >= 0 && m.iteration != not_started) iterations = (long long)m.nb_pilot * m.pilot_length + m.iteration;
    std::string viewer_line = "viewer: ";
    for (size_t i = 0; i < viewer_args.size(); ++i) viewer_line += (i > 0 ? "\t" : "") + viewer_args[i];
    std::printf("%s\n", viewer_line.c_str());
    std::printf("run: %lld iterations in %.2f s, %.0f ns/iteration\n", iterations, seconds,
                iterations > 0 ? seconds * 1e9 / double(iterations) : 0.0);
    if (exit_code >= 0) return exit_code;
    Gui_fst::Finalize();
    if (failed) return 3;
    return result == 0 ? 0 : 1;
}
