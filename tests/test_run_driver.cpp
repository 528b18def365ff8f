// Whole runs driven through the real window: Start, Stop, the overwrite question, the settings
// checks and the files a run writes.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "estimator/gui_fst.h"
#include "estimator/model_state.h"
#include "file_faults.h"
#include "platform/app.h"
#include "platform/convert.h"
#include "platform/files.h"
#include "platform/testing.h"
#include "file_faults.h"
#include "window_test_support.h"

namespace fs = std::filesystem;
using platform::Answer;
using platform::testing::BoxKind;
using platform::testing::DialogRecorder;
using platform::testing::click;
using platform::testing::paste;

namespace {

const std::string fixture = std::string(TOBIR_TEST_DATA) + "/window/";

std::vector<std::string> lines_of(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t fields_of(const std::string& line)
{
    std::istringstream in(line);
    size_t n = 0;
    for (std::string word; in >> word;) ++n;
    return n;
}

using window_test::content_of;

// What the run pumps messages through: calls `action` at every pump until it returns true.
class HookPump final : public platform::MessagePump {
public:
    std::function<bool()> action;
    void process_messages() override
    {
        if (action && action()) action = nullptr;
    }
};

struct ButtonStates {
    bool start, stop, plot;
    friend bool operator==(const ButtonStates&, const ButtonStates&) = default;
};

std::ostream& operator<<(std::ostream& out, const ButtonStates& b)
{
    return out << "{start " << b.start << ", Stop " << b.stop << ", plot " << b.plot << "}";
}

class RunTest : public window_test::WindowTest<HookPump> {
protected:
    void SetUp() override
    {
        open_window("tobir_run_");
        set_small_run();
    }
    ButtonStates buttons() const { return {form->start.enabled(), form->Stop.enabled(), form->plot.enabled()}; }

    // Clicks Stop (answering its question Yes) at the first pump where `when` holds.
    void stop_when(std::function<bool()> when)
    {
        pump.action = [this, when] {
            if (!when()) return false;
            boxes.answers.push_back(Answer::Yes);
            click(form->Stop);
            return true;
        };
    }
};

} // namespace

TEST_F(RunTest, SmallRunWritesEveryRequestedFile)
{
    TForm1& f = *form;
    f.check_input.set_checked(true);
    f.pilots.set_checked(true);
    f.acct_rate.set_checked(true);
    f.allele_freq.set_checked(true);
    ASSERT_TRUE(click(f.start));
    EXPECT_EQ(f.last_run_result(), 0);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.last_text();

    // Rows at the multiples of 2 above 50 and below 250: the burn-in is a multiple of the
    // interval, so one row less than the sample size. 3 populations, 2 factors, interaction.
    const auto rows = lines_of(out(".fst"));
    ASSERT_EQ(rows.size(), 99u);
    EXPECT_EQ(rows.front().substr(0, 4), "52  ");
    EXPECT_EQ(rows.back().substr(0, 5), "248  ");
    for (const std::string& row : rows) ASSERT_EQ(fields_of(row), 3u + 2u + 6u) << row;

    // 4 loci of 2, 3, 4 and 2 alleles.
    const auto frq = lines_of(out(".frq"));
    ASSERT_EQ(frq.size(), 99u);
    EXPECT_EQ(fields_of(frq[0]), 1u + 3u + 4u + 5u + 3u);

    // 250 main iterations, a multiple of 50: the header and 49 lines.
    const auto rates = lines_of(out("_AccRte.txt"));
    ASSERT_EQ(rates.size(), 50u);
    EXPECT_EQ(rates[0], "    P    RJ  Sigma Theta_1 Theta_2 Theta_3   a0   a_1  a_2  a_inter");

    const auto prop = lines_of(out("_prop.txt"));
    ASSERT_GE(prop.size(), 6u);
    EXPECT_EQ(prop[0].rfind("Variance of alpha proposal: ", 0), 0u);

    const auto verif = lines_of(out("_Verif.txt"));
    ASSERT_FALSE(verif.empty());
    EXPECT_EQ(verif[0], "Summary of parameters and input files.");
    EXPECT_EQ(boxes.editor_opens, std::vector<std::string>{out("_Verif.txt").string()});

    // The viewer on the new trace file, the factor file and the interaction digit.
    ASSERT_EQ(boxes.launches.size(), 1u);
    EXPECT_EQ(boxes.launches[0].program, "tobir_view");
    EXPECT_EQ(boxes.launches[0].args, (std::vector<std::string>{out(".fst").string(), fixture + "factors.txt", "1", "2"}));

    EXPECT_EQ(f.gauge.progress(), 100);
    EXPECT_EQ(f.pilot.caption(), "");
    EXPECT_EQ(f.Time.caption(), "Total time:");
    EXPECT_EQ(f.Step.caption(), "0h0m0s");
    EXPECT_TRUE(model_state.pop_data.empty()); // the run's arrays are released
    EXPECT_TRUE(model_state.theta.empty());
}

TEST_F(RunTest, RowsAndColumnsFollowTheSettings)
{
    struct Case {
        const char* name;
        const char* nb_factors, *burnin, *interval, *nr_out;
        bool inter;
        size_t rows, columns, rate_lines;
    };
    const Case cases[] = {
        {"burn-in not a multiple of the interval", "2", "51", "2", "100", true, 100, 3 + 2 + 6, 50},
        {"two factors without the interaction", "2", "50", "2", "100", false, 99, 3 + 2 + 5, 49},
        {"no factor", "0", "50", "2", "100", true, 99, 3 + 5, 49},
        {"three factors", "3", "0", "5", "20", true, 19, 3 + 3 + 5, 49},
        {"one factor, interval 1", "1", "7", "1", "143", false, 142, 3 + 1 + 5, 49},
    };
    TForm1& f = *form;
    f.acct_rate.set_checked(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        paste(f.nb_factors2, c.nb_factors);
        f.inter.set_checked(c.inter);
        paste(f.burnin, c.burnin);
        paste(f.interval, c.interval);
        paste(f.nr_out, c.nr_out);
        fs::remove(out(".fst"));
        ASSERT_TRUE(click(f.start));
        EXPECT_EQ(f.last_run_result(), 0);
        const auto rows = lines_of(out(".fst"));
        ASSERT_EQ(rows.size(), c.rows);
        for (const std::string& row : rows) ASSERT_EQ(fields_of(row), c.columns) << row;
        EXPECT_EQ(lines_of(out("_AccRte.txt")).size(), c.rate_lines + 1);
    }
    EXPECT_TRUE(boxes.texts(BoxKind::Message).empty()) << boxes.last_text();
}

TEST_F(RunTest, NoIterationPastTheBurnInGivesAnEmptyTraceAndNoViewer)
{
    TForm1& f = *form;
    paste(f.nr_out, "1");
    paste(f.interval, "1");
    ASSERT_TRUE(click(f.start));
    EXPECT_EQ(f.last_run_result(), 1);
    ASSERT_TRUE(fs::exists(out(".fst")));
    EXPECT_EQ(fs::file_size(out(".fst")), 0u);
    EXPECT_TRUE(boxes.launches.empty());
}

TEST_F(RunTest, OverwriteAnsweredNoLeavesTheOldTraceFile)
{
    std::ofstream(out(".fst")) << "old rows\n";
    boxes.answers = {Answer::No};
    ASSERT_TRUE(click(form->start));
    ASSERT_EQ(boxes.texts(BoxKind::Question), std::vector<std::string>{"The output file already exists, overwrite ?"});
    EXPECT_EQ(content_of(out(".fst")), "old rows\n");
    EXPECT_FALSE(fs::exists(out("_Verif.txt")));
    EXPECT_EQ(form->last_run_result(), 1);
    EXPECT_EQ(buttons(), (ButtonStates{true, true, false}));
    EXPECT_TRUE(boxes.launches.empty());
}

TEST_F(RunTest, OverwriteAnsweredYesReplacesTheTraceFile)
{
    std::ofstream(out(".fst")) << "old rows\n";
    boxes.answers = {Answer::Yes};
    ASSERT_TRUE(click(form->start));
    EXPECT_EQ(form->last_run_result(), 0);
    EXPECT_EQ(lines_of(out(".fst")).size(), 99u);
}

TEST_F(RunTest, StopDuringThePilotRunsWritesNoTraceFile)
{
    TForm1& f = *form;
    f.pilots.set_checked(true);
    std::ofstream(out(".fst")) << "old rows\n";
    boxes.answers = {Answer::Yes}; // overwrite
    stop_when([this] { return phase() == "Pilot runs..." && model_state.iteration >= 10; });
    ASSERT_TRUE(click(f.start));
    EXPECT_EQ(f.last_run_result(), 1);
    EXPECT_FALSE(fs::exists(out(".fst"))); // deleted by the Yes, never written again
    EXPECT_FALSE(fs::exists(out("_prop.txt")));
    EXPECT_TRUE(boxes.launches.empty());
    EXPECT_EQ(buttons(), (ButtonStates{true, false, true}));
    EXPECT_LT(f.gauge.progress(), 100);
    EXPECT_EQ(f.Time.caption(), "Total time:");
}

TEST_F(RunTest, StopDuringTheBurnInLeavesAnEmptyTraceFile)
{
    TForm1& f = *form;
    paste(f.burnin, "200");
    stop_when([this] { return phase() == "Burn in..." && model_state.iteration >= 20; });
    ASSERT_TRUE(click(f.start));
    EXPECT_EQ(f.last_run_result(), 1);
    ASSERT_TRUE(fs::exists(out(".fst")));
    EXPECT_EQ(fs::file_size(out(".fst")), 0u);
    EXPECT_TRUE(boxes.launches.empty());
    EXPECT_EQ(buttons(), (ButtonStates{true, false, true}));
}

TEST_F(RunTest, StopDuringSamplingKeepsTheRowsAndStartsTheViewer)
{
    TForm1& f = *form;
    stop_when([this] { return phase() == "Calculation..." && model_state.iteration >= 91; });
    ASSERT_TRUE(click(f.start));
    EXPECT_EQ(f.last_run_result(), 0);
    // The iteration at which Stop was pressed is finished: rows 52 .. 90.
    const auto rows = lines_of(out(".fst"));
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows.back().substr(0, 4), "90  ");
    EXPECT_EQ(boxes.launches.size(), 1u);
    EXPECT_EQ(buttons(), (ButtonStates{true, false, true}));
    EXPECT_LT(f.gauge.progress(), 100);
}

TEST_F(RunTest, StartDuringAStoppedIterationBeginsNoSecondRun)
{
    TForm1& f = *form;
    bool clicked_again = false;
    pump.action = [&] {
        if (phase() != "Calculation..." || model_state.iteration < 60) return false;
        boxes.answers.push_back(Answer::Yes);
        click(f.Stop);
        // The stop request enables Start while this iteration still runs.
        clicked_again = click(f.start);
        return true;
    };
    ASSERT_TRUE(click(f.start));
    EXPECT_TRUE(clicked_again);
    EXPECT_FALSE(f.running());
    // A second run would have asked about the trace file the first one is writing.
    EXPECT_TRUE(boxes.texts(BoxKind::Question) == std::vector<std::string>{"Are you sure you want to stop the job ?"});
    EXPECT_EQ(lines_of(out(".fst")).size(), 5u); // rows 52 .. 60
    EXPECT_EQ(boxes.launches.size(), 1u);
}

TEST_F(RunTest, ClosingTheWindowDuringARunLetsItFinish)
{
    TForm1& f = *form;
    f.show_window();
    bool closed = false;
    pump.action = [&] {
        if (phase() != "Calculation..." || model_state.iteration < 70) return false;
        closed = platform::testing::close(f);
        return true;
    };
    ASSERT_TRUE(click(f.start));
    EXPECT_TRUE(closed);
    EXPECT_EQ(f.last_run_result(), 0);
    EXPECT_EQ(lines_of(out(".fst")).size(), 10u); // rows 52 .. 70
    EXPECT_EQ(boxes.launches.size(), 1u);
    EXPECT_TRUE(model_state.pop_data.empty());
    EXPECT_EQ(f.Time.caption(), "Total time:");
}

TEST_F(RunTest, ButtonsThroughARun)
{
    TForm1& f = *form;
    paste(f.burnin, "100");
    std::vector<std::pair<std::string, ButtonStates>> seen;
    pump.action = [&] {
        const std::string p = phase();
        if (seen.empty() || seen.back().first != p) seen.emplace_back(p, buttons());
        return false;
    };
    ASSERT_TRUE(click(f.start));
    pump.action = nullptr;
    const std::vector<std::pair<std::string, ButtonStates>> expected{
        {"", {false, true, false}},               // initial state
        {"Pilot runs...", {false, true, false}},  // pilot runs
        {"Burn in...", {false, true, false}},     // burn-in
        {"Calculation...", {false, true, true}},  // sampling
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(buttons(), (ButtonStates{true, false, true})); // viewer started
}

TEST_F(RunTest, BadSettingsAreRefusedBeforeAnythingIsDeleted)
{
    struct Case {
        const char* name;
        std::function<void(TForm1&)> set;
        const char* message;
    };
    const Case cases[] = {
        {"empty sample size", [](TForm1& f) { paste(f.nr_out, ""); }, "Sample size: \"\" is not a whole number."},
        {"pasted letters", [](TForm1& f) { paste(f.burnin, "5O0"); }, "Additional burn in: \"5O0\" is not a whole number."},
        {"negative pilot runs", [](TForm1& f) { paste(f.nb_pilot, "-2"); }, "Pilot runs must not be negative."},
        {"interval 0", [](TForm1& f) { paste(f.interval, "0"); }, "Thinning interval must be at least 1."},
        {"pilot runs of length 0", [](TForm1& f) { paste(f.pilot_length, "0"); },
         "Pilot run length must be at least 1 when there are pilot runs."},
        {"rate file with 49 iterations",
         [](TForm1& f) {
             f.acct_rate.set_checked(true);
             paste(f.nr_out, "0");
             paste(f.burnin, "49");
         },
         "The acceptance rates need at least 50 iterations after the pilot runs (sample size x thinning interval + "
         "burn in)."},
        {"main loop past 32 bits",
         [](TForm1& f) {
             paste(f.nr_out, "100000");
             paste(f.interval, "30000");
         },
         "Too many iterations: pilot runs x pilot run length + sample size x thinning interval + burn in must stay "
         "below 2147483648."},
        {"whole run past 32 bits",
         [](TForm1& f) {
             paste(f.nb_pilot, "2");
             paste(f.pilot_length, "1073741824");
         },
         "Too many iterations: pilot runs x pilot run length + sample size x thinning interval + burn in must stay "
         "below 2147483648."},
        {"scale 0", [](TForm1& f) { paste(f.var_prop_alpha, "0"); }, "Alpha (normal variance) must be greater than 0."},
        {"negative frequency step", [](TForm1& f) { paste(f.var_prop_p, "-0.2"); },
         "Allele frequencies (uniform steps) must be greater than 0."},
        {"sigma scale not a number", [](TForm1& f) { paste(f.var_prop_sigma, "1,5"); },
         "Sigma \u00b2 (lognormal variance): \"1,5\" is not a number."},
        {"jump mean not a number", [](TForm1& f) { paste(f.mean_alpha, "--1"); },
         "Reversible jumps mean: \"--1\" is not a number."},
        {"jump variance 0", [](TForm1& f) { paste(f.var_alpha, "0"); },
         "The variance of the reversible jumps must be greater than 0"},
        {"31 factors", [](TForm1& f) { paste(f.nb_factors2, "31"); },
         "At most 30 factors can be used (31 asked): the model number would not fit"},
        {"sample size beyond 32 bits", [](TForm1& f) { paste(f.nr_out, "99999999999"); },
         "Sample size: \"99999999999\" is too large; the largest value allowed is 2147483647."},
        {"pilot run length just beyond 32 bits", [](TForm1& f) { paste(f.pilot_length, "2147483648"); },
         "Pilot run length: \"2147483648\" is too large; the largest value allowed is 2147483647."},
        {"a sign alone", [](TForm1& f) { paste(f.nr_out, "+"); }, "Sample size: \"+\" is not a whole number."},
        {"burn-in just below 32 bits", [](TForm1& f) { paste(f.burnin, "-2147483649"); },
         "Additional burn in must not be negative."},
        {"theta scale beyond the doubles", [](TForm1& f) { paste(f.var_prop_theta, "1e309"); },
         "Theta (lognormal variance): \"1e309\" is too large; numbers must lie between -1.79769e+308 and "
         "1.79769e+308."},
        {"jump mean below the doubles", [](TForm1& f) { paste(f.mean_alpha, "-2e308"); },
         "Reversible jumps mean: \"-2e308\" is too large; numbers must lie between -1.79769e+308 and "
         "1.79769e+308."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool plot_enabled : {true, false}) {
            SetUp();
            std::ofstream(out(".fst")) << "old rows\n";
            c.set(*form);
            form->plot.set_enabled(plot_enabled);
            boxes.clear();
            boxes.default_answer = Answer::Yes; // a question would delete the old file
            ASSERT_TRUE(click(form->start));
            EXPECT_EQ(boxes.texts(), std::vector<std::string>{c.message});
            EXPECT_EQ(content_of(out(".fst")), "old rows\n");
            EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
            EXPECT_EQ(form->last_run_result(), 1);
            // nothing runs: Start on, Stop off, Plot results as before Start
            EXPECT_EQ(buttons(), (ButtonStates{true, false, plot_enabled}));
            EXPECT_TRUE(boxes.launches.empty());
        }
    }
}

TEST_F(RunTest, BoxesCheckedDuringTheRunOpenNoFileLate)
{
    // 30 main iterations: too few for a rate file, so a box checked during the run must not
    // make the run space its lines by nb_iter / 50 = 0.
    TForm1& f = *form;
    paste(f.nb_pilot, "0");
    paste(f.burnin, "10");
    paste(f.interval, "1");
    paste(f.nr_out, "20");
    pump.action = [&] {
        if (phase() != "Burn in...") return false;
        f.acct_rate.set_checked(true);
        f.allele_freq.set_checked(true);
        return true;
    };
    ASSERT_TRUE(click(f.start));
    EXPECT_EQ(f.last_run_result(), 0);
    EXPECT_EQ(lines_of(out(".fst")).size(), 19u);
    EXPECT_FALSE(fs::exists(out("_AccRte.txt")));
    EXPECT_FALSE(fs::exists(out(".frq")));
    EXPECT_TRUE(boxes.texts().empty()) << boxes.last_text();
}

TEST_F(RunTest, FrequencyRowsFollowTheirBoxDuringTheRun)
{
    TForm1& f = *form;
    f.allele_freq.set_checked(true);
    pump.action = [&] {
        if (phase() != "Calculation..." || model_state.iteration < 100) return false;
        f.allele_freq.set_checked(false);
        return true;
    };
    ASSERT_TRUE(click(f.start));
    EXPECT_EQ(lines_of(out(".fst")).size(), 99u);
    const auto frq = lines_of(out(".frq"));
    ASSERT_EQ(frq.size(), 24u); // rows 52 .. 98; unchecked at iteration 100
    EXPECT_EQ(frq.back().substr(0, 3), "98 ");
}

TEST_F(RunTest, ZeroFactorsReadNoFactorFileAndAVarianceOfZeroIsUnused)
{
    TForm1& f = *form;
    paste(f.factors, (dir / "missing.txt").string());
    paste(f.nb_factors2, "0");
    paste(f.var_alpha, "0");
    ASSERT_TRUE(click(f.start));
    EXPECT_EQ(f.last_run_result(), 0);
    EXPECT_TRUE(boxes.texts().empty()) << boxes.last_text();
    EXPECT_EQ(boxes.launches.at(0).args,
              (std::vector<std::string>{out(".fst").string(), (dir / "missing.txt").string(), "0", "0"}));
}

TEST_F(RunTest, TheViewerOpensWithTheFactorsOfTheRunWhateverTheWindowShowsMeanwhile)
{
    // A run of two factors with the interaction; during sampling the window is set to one
    // factor, and "Plot results" is clicked then.
    TForm1& f = *form;
    pump.action = [&] {
        if (phase() != "Calculation..." || model_state.iteration < 80) return false;
        paste(f.nb_factors2, "1");
        click(f.plot);
        return true;
    };
    ASSERT_TRUE(click(f.start));
    EXPECT_EQ(f.last_run_result(), 0);
    const std::vector<std::string> run_args{out(".fst").string(), fixture + "factors.txt", "1", "2"};
    ASSERT_EQ(boxes.launches.size(), 2u);
    EXPECT_EQ(boxes.launches[0].args, run_args); // Plot results during the run
    EXPECT_EQ(boxes.launches[1].args, run_args); // the launch at the end of the run
    // After the run, "Plot results" follows the window again.
    click(f.plot);
    ASSERT_EQ(boxes.launches.size(), 3u);
    EXPECT_EQ(boxes.launches[2].args, (std::vector<std::string>{out(".fst").string(), fixture + "factors.txt", "0", "1"}));
}

TEST_F(RunTest, MissingInputFileEndsTheProgram)
{
    // A folder cannot be read as a file: it ends the program as a missing file does.
    const std::string missing = (dir / "missing.txt").string();
    const std::string folder = (dir / "folder").string();
    const std::string alleles = fixture + "alleles.txt";
    const struct {
        const char* name;
        std::string genotypes, factors;
    } cases[] = {
        {"missing allele-count file", missing, fixture + "factors.txt"},
        {"folder as the allele-count file", folder, fixture + "factors.txt"},
        {"folder as the factor file", alleles, folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fs::create_directories(folder);
        paste(form->genotypes, c.genotypes);
        paste(form->factors, c.factors);
        EXPECT_THROW(click(form->start), platform::ProgramExit);
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Could not open file"});
        EXPECT_EQ(boxes.exits, std::vector<int>{1});
    }
}

// A named pipe named as an input file is refused unread, and its open does not wait (an open that
// waits would block the window for ever), with the message that names it, and the program ends as
// for a file that cannot be opened. Without factors the factor file is not read: a pipe there is
// left alone.
TEST_F(RunTest, ANamedPipeAsAnInputFileIsRefusedUnopened)
{
    const fs::path fifo = dir / "pipe.txt";
    const struct {
        const char* name;
        bool alleles, factors; // which edit names the pipe
        const char* nb_factors;
        bool refused;
    } cases[] = {
        {"allele-count file", true, false, "2", true},
        {"factor file", false, true, "2", true},
        {"factor file without factors", false, true, "0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        WatchedPipe watch(fifo);
        if (c.alleles) paste(form->genotypes, fifo.string());
        if (c.factors) paste(form->factors, fifo.string());
        paste(form->nb_factors2, c.nb_factors);
        if (c.refused) {
            EXPECT_THROW(click(form->start), platform::ProgramExit);
            EXPECT_EQ(boxes.texts(), std::vector<std::string>{platform::special_file_message(fifo.string())});
            EXPECT_EQ(boxes.exits, std::vector<int>{1});
        } else {
            ASSERT_TRUE(click(form->start));
            EXPECT_TRUE(boxes.texts().empty()) << boxes.last_text();
            EXPECT_EQ(form->last_run_result(), 0);
        }
        EXPECT_FALSE(watch.waited());
        if (!c.refused) {
            EXPECT_FALSE(watch.opened());
        }
    }
}

// A named pipe in the place of an output file is refused unopened with the message that names
// it, and the program ends as for a file that cannot be opened; nothing reaches the pipe.
TEST_F(RunTest, ANamedPipeInAnOutputsPlaceIsRefusedUnopened)
{
    const struct {
        const char* suffix;
        platform::CheckBox TForm1::*box;
    } cases[] = {
        {".frq", &TForm1::allele_freq},
        {"_Verif.txt", &TForm1::check_input},
        {"_AccRte.txt", &TForm1::acct_rate},
        {"_prop.txt", &TForm1::pilots},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix);
        SetUp();
        form->check_input.set_checked(false);
        ((*form).*c.box).set_checked(true);
        PipeWithReader pipe(out(c.suffix));
        EXPECT_THROW(click(form->start), platform::ProgramExit);
        EXPECT_EQ(boxes.texts(BoxKind::Message),
                  std::vector<std::string>{platform::special_output_message(out(c.suffix).string())});
        EXPECT_EQ(boxes.exits, std::vector<int>{1});
        EXPECT_EQ(pipe.written(), "");
        EXPECT_TRUE(fs::is_fifo(out(c.suffix)));
    }
}

TEST_F(RunTest, TraceFileThatCannotBeOpenedEndsTheProgramAfterTheEndSteps)
{
    // A folder in the trace file's place survives the overwrite question and cannot be opened.
    fs::create_directories(out(".fst") / "keep");
    boxes.answers = {Answer::Yes};
    EXPECT_THROW(click(form->start), platform::ProgramExit);
    EXPECT_EQ(boxes.texts(BoxKind::Message), std::vector<std::string>{"Could not open file"});
    EXPECT_EQ(boxes.exits, std::vector<int>{1});
    EXPECT_TRUE(model_state.pop_data.empty());
    EXPECT_FALSE(form->running());
}

TEST_F(RunTest, RejectedInputsEnableStartAgain)
{
    const fs::path bad = dir / "bad.txt";
    std::ofstream(bad) << "[loci]=1\n[populations]=1\n[pop]=1\n  2  4  2  2  2\n";
    paste(form->genotypes, bad.string());
    ASSERT_TRUE(click(form->start));
    EXPECT_EQ(form->last_run_result(), 1);
    ASSERT_EQ(boxes.texts(BoxKind::Message).size(), 1u);
    EXPECT_EQ(buttons(), (ButtonStates{true, true, false}));
    EXPECT_FALSE(fs::exists(out(".fst")));
    EXPECT_TRUE(model_state.pop_data.empty());
}

// Without an editor that opens it, the input-check file is named in a message and the run goes on.
TEST_F(RunTest, AnInputCheckFileThatNoEditorOpensIsNamedAndTheRunGoesOn)
{
    form->check_input.set_checked(true);
    boxes.editor_result = false;
    ASSERT_TRUE(click(form->start));
    EXPECT_EQ(boxes.editor_opens, std::vector<std::string>{out("_Verif.txt").string()});
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"The input-check file " + out("_Verif.txt").string() +
                                                      " could not be opened in a text editor; open it by hand."});
    EXPECT_EQ(boxes.count(BoxKind::Notice), 1);
    EXPECT_EQ(form->last_run_result(), 0);
    EXPECT_EQ(lines_of(out(".fst")).size(), 99u);
    EXPECT_EQ(boxes.launches.size(), 1u);
}

// The real box of that message: the run goes to its end while it is up, and it stays up after.
TEST_F(RunTest, TheEditorMessageDoesNotHoldTheRun)
{
    form->check_input.set_checked(true);
    boxes.editor_result = false;
    platform::services().show_notice = platform::show_modeless_message;
    // A box that held the run would be modal: close it, so that a fault ends the test instead of hanging it.
    bool held = false;
    QTimer::singleShot(5000, [&held] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            held = true;
            modal->close();
        }
    });
    ASSERT_TRUE(click(form->start));
    EXPECT_FALSE(held);
    EXPECT_EQ(form->last_run_result(), 0);
    EXPECT_EQ(lines_of(out(".fst")).size(), 99u);
    QMessageBox* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) shown = box;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text().toStdString(), "The input-check file " + out("_Verif.txt").string() +
                                                " could not be opened in a text editor; open it by hand.");
    shown->button(QMessageBox::Ok)->click();
    platform::testing::process_events(20);
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<QMessageBox*>(w), nullptr);
}

TEST_F(RunTest, ATraceRowThatCannotBeWrittenEndsTheRun)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The trace file is a link to a device that refuses every write. When the frequency row of a
    // sample fails, its Fst row goes too: no row is kept in either file.
    for (const char* suffix : {".fst", ".frq"}) {
        SCOPED_TRACE(suffix);
        SetUp();
        form->allele_freq.set_checked(suffix == std::string(".frq"));
        fs::create_symlink("/dev/full", out(suffix));
        boxes.answers = {Answer::Yes};
        // Keep the link: the overwrite question deletes the old Fst trace file, so make it again
        // once the trace files are about to be opened.
        pump.action = [this, suffix] {
            if (phase() != "Pilot runs...") return false;
            if (!fs::exists(fs::symlink_status(out(suffix)))) fs::create_symlink("/dev/full", out(suffix));
            return true;
        };
        ASSERT_TRUE(click(form->start));
        EXPECT_EQ(boxes.texts(BoxKind::Message),
                  std::vector<std::string>{"Could not write to the trace file " + out(suffix).string() +
                                           " (is the disk full?). The run was stopped; no row was kept."});
        // no row was written: the run did not succeed, and no viewer opens on an empty trace
        EXPECT_EQ(form->last_run_result(), 1);
        EXPECT_TRUE(boxes.launches.empty());
        EXPECT_EQ(buttons(), (ButtonStates{true, false, true})); // nothing runs; sampling was reached
        EXPECT_TRUE(model_state.pop_data.empty());
        if (suffix == std::string(".frq")) {
            EXPECT_EQ(fs::file_size(out(".fst")), 0u);
        }
    }
}

// A side file on a full disk ends the run with the message that names it, before any trace row:
// the run did not succeed and no viewer opens on an empty trace.
TEST_F(RunTest, ASideFileThatCannotBeWrittenEndsTheRun)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    struct Case {
        const char* suffix;
        std::function<void(TForm1&)> ask;
        const char* message; // with the file's path after it
        const char* tail;
    };
    const Case cases[] = {
        {"_Verif.txt", [](TForm1& f) { f.check_input.set_checked(true); }, "Could not write to the input-check file ",
         " (is the disk full?). The run was stopped."},
        {"_AccRte.txt", [](TForm1& f) { f.acct_rate.set_checked(true); },
         "Could not write to the acceptance-rate file ", " (is the disk full?). The run was stopped."},
        {"_prop.txt", [](TForm1& f) { f.pilots.set_checked(true); }, "Could not write to the proposal file ",
         " (is the disk full?). The run was stopped."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        SetUp();
        fs::create_symlink("/dev/full", out(c.suffix));
        c.ask(*form);
        ASSERT_TRUE(click(form->start));
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{c.message + out(c.suffix).string() + c.tail});
        EXPECT_EQ(form->last_run_result(), 1);
        EXPECT_TRUE(boxes.launches.empty());
        EXPECT_TRUE(boxes.editor_opens.empty());
        EXPECT_TRUE(form->start.enabled());
        EXPECT_FALSE(form->running());
        EXPECT_TRUE(model_state.pop_data.empty());
        EXPECT_FALSE(fs::exists(out(".fst")) && fs::file_size(out(".fst")) > 0);
    }
}
