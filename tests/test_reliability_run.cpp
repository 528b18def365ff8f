// Faults that a long run meets in the estimation window: a trace file that stops taking rows in
// the middle of the sampling, and Stop or closing the window at any moment of any phase. After
// each, every file left holds whole rows only, the run's arrays are gone, and the same window
// starts the next run cleanly.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "estimator/gui_fst.h"
#include "estimator/model_state.h"
#include "platform/app.h"
#include "platform/pump.h"
#include "platform/testing.h"
#include "window_test_support.h"

namespace fs = std::filesystem;
using platform::Answer;
using platform::testing::BoxKind;
using platform::testing::DialogRecorder;
using platform::testing::click;
using platform::testing::paste;

namespace {

const std::string fixture = std::string(TOBIR_TEST_DATA) + "/reliability/";

// The fixture: 4 populations, 5 loci of 3, 4, 5, 3 and 4 alleles, 2 factors with the interaction.
constexpr size_t fst_columns = 3 + 4 + 1 + 1 + 2 + 1;
constexpr size_t frq_columns = 1 + (1 + 3) + (1 + 4) + (1 + 5) + (1 + 3) + (1 + 4);

using window_test::content_of;

// Whole rows only: the file is empty or ends with a line end, and every row holds `columns`
// numbers and nothing else. Returns the first number of each row (the iteration).
std::vector<long> whole_rows(const fs::path& path, size_t columns)
{
    std::vector<long> iterations;
    const std::string text = content_of(path);
    EXPECT_TRUE(text.empty() || text.back() == '\n') << path << " ends inside a row: ..."
                                                     << text.substr(text.size() - std::min<size_t>(text.size(), 40));
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        size_t n = 0;
        for (std::string field; fields >> field; ++n) {
            char* end = nullptr;
            errno = 0;
            const double v = std::strtod(field.c_str(), &end);
            EXPECT_TRUE(*end == '\0' && errno == 0 && std::isfinite(v)) << path << ": \"" << field << "\" in " << line;
            if (n == 0) iterations.push_back(std::lround(v));
        }
        EXPECT_EQ(n, columns) << path << ": " << line;
    }
    return iterations;
}

// Every line of a side file is whole: the file is empty or ends with a line end.
void expect_whole_lines(const fs::path& path)
{
    const std::string text = content_of(path);
    EXPECT_TRUE(text.empty() || text.back() == '\n') << path;
}

// The iterations that carry a row when the main loop ran up to and including `last`.
std::vector<long> expected_rows(long burnin, long interval, long last)
{
    std::vector<long> rows;
    for (long c = 0; c <= last; c += interval)
        if (c > burnin) rows.push_back(c);
    return rows;
}

bool run_arrays_released()
{
    const ModelState& m = model_state;
    return m.pop_data.capacity() == 0 && m.freq_locus.capacity() == 0 && m.theta.capacity() == 0 &&
           m.mu.capacity() == 0 && m.alpha.capacity() == 0 && m.alpha_included.capacity() == 0 &&
           m.acc_alpha.capacity() == 0 && m.acc_theta.capacity() == 0 && m.mean_alpha.capacity() == 0 &&
           m.var_alpha.capacity() == 0 && m.ln_theta.capacity() == 0 && m.allele_term.capacity() == 0 &&
           m.base_term.capacity() == 0 && m.locus_counts.capacity() == 0 && m.new_allele_term.capacity() == 0;
}

size_t open_descriptors()
{
    std::error_code ec;
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd", ec), fs::directory_iterator()));
}

// Runs `act` at each pump of the run until it returns true once.
void act_until(platform::CountingPump& pump, std::function<bool()> act)
{
    pump.on_pump = [act = std::move(act), done = false]() mutable {
        if (!done) done = act();
    };
}

// While it lives, files of this process cannot grow beyond a limit set later, and the signal
// that a write past the limit raises is ignored, so the write fails as on a full disk.
class FileSizeLimit {
public:
    FileSizeLimit()
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    bool limit(rlim_t bytes)
    {
        rlimit l = saved_;
        l.rlim_cur = bytes;
        return setrlimit(RLIMIT_FSIZE, &l) == 0;
    }
    void lift() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

class Reliability : public window_test::WindowTest<platform::CountingPump> {
protected:
    void SetUp() override
    {
        open_window("tobir_reliab_");

        TForm1& f = *form;
        paste(f.genotypes, fixture + "alleles.txt");
        paste(f.factors, fixture + "factors.txt");
        paste(f.outdir, dir.string());
        paste(f.nb_factors2, "2");
        f.inter.set_checked(true);
        f.check_input.set_checked(false);
    }
    void settings(const char* nr_out, const char* interval, const char* burnin, const char* nb_pilot,
                  const char* pilot_length)
    {
        paste(form->nr_out, nr_out);
        paste(form->interval, interval);
        paste(form->burnin, burnin);
        paste(form->nb_pilot, nb_pilot);
        paste(form->pilot_length, pilot_length);
    }
    // The window after any run: ready for the next one, the run's arrays released.
    void expect_ready_window()
    {
        EXPECT_TRUE(form->start.enabled());
        EXPECT_FALSE(form->running());
        EXPECT_EQ(form->Time.caption(), "Total time:");
        EXPECT_EQ(form->pilot.caption(), "");
        EXPECT_TRUE(run_arrays_released());
    }
};

} // namespace

TEST_F(Reliability, ATraceFileThatFillsUpMidRunEndsTheRunWithWholeRows)
{
    // Rows at 52, 54, .. 248 when nothing fails.
    settings("100", "2", "50", "2", "50");
    struct Case {
        const char* name;
        bool allele_freq;
        const char* failing; // the file that reaches the limit first
    };
    // The frequency rows are longer than the Fst rows, so with both files the .frq fills first.
    const Case cases[] = {
        {"Fst trace file", false, ".fst"},
        {"frequency trace file", true, ".frq"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->allele_freq.set_checked(c.allele_freq);
        boxes.clear();
        boxes.default_answer = Answer::Yes; // the overwrite question of the second case
        const fs::path failing = out(c.failing);
        const size_t failing_columns = failing == out(".frq") ? frq_columns : fst_columns;
        std::string before_limit;
        {
            FileSizeLimit limit;
            // Once 15 rows are written, leave room for 10 more bytes: the next row is cut after
            // its 10th character.
            act_until(pump, [&] {
                if (phase() != "Calculation..." || model_state.iteration < 81) return false;
                before_limit = content_of(failing);
                EXPECT_EQ(whole_rows(failing, failing_columns).size(), 15u);
                EXPECT_TRUE(limit.limit(before_limit.size() + 10));
                return true;
            });
            ASSERT_TRUE(click(form->start));
            limit.lift();
        }
        const std::string kept = c.allele_freq ? "both trace files keep the 15 rows written before."
                                               : "the rows written before are kept.";
        EXPECT_EQ(boxes.texts(BoxKind::Message),
                  std::vector<std::string>{"Could not write to the trace file " + failing.string() +
                                           " (is the disk full?). The run was stopped; " + kept});
        EXPECT_EQ(form->last_run_result(), 0); // sampling was reached
        expect_ready_window();

        // The rows written before stay as they were, followed by whole rows only: nothing of the
        // row that was cut.
        EXPECT_EQ(content_of(failing), before_limit);
        EXPECT_EQ(whole_rows(failing, failing_columns), expected_rows(50, 2, 80));
        if (c.allele_freq) {
            // The Fst row of the sample whose frequency row failed went with it.
            EXPECT_EQ(whole_rows(out(".fst"), fst_columns), expected_rows(50, 2, 80));
        }

        // The same window runs again from a clean start, through to the end.
        boxes.clear();
        boxes.answers = {Answer::Yes};
        ASSERT_TRUE(click(form->start));
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{"The output file already exists, overwrite ?"});
        EXPECT_EQ(form->last_run_result(), 0);
        EXPECT_EQ(form->gauge.progress(), 100);
        expect_ready_window();
        EXPECT_EQ(whole_rows(out(".fst"), fst_columns), expected_rows(50, 2, 249));
        if (c.allele_freq) {
            EXPECT_EQ(whole_rows(out(".frq"), frq_columns), expected_rows(50, 2, 249));
        }
    }
}

TEST_F(Reliability, StopOrCloseAtRandomMomentsOfEachPhaseLeavesWholeFiles)
{
    // 2 pilot runs of 20, a burn-in of 30, 30 samples at interval 2: main loop of 90 iterations,
    // rows at 32 .. 88. Every optional file is asked for.
    settings("30", "2", "30", "2", "20");
    TForm1& f = *form;
    f.allele_freq.set_checked(true);
    f.pilots.set_checked(true);
    f.acct_rate.set_checked(true);
    f.show_window();
    boxes.default_answer = Answer::Yes; // overwrite questions and Stop's question

    // A whole run first: where each phase lies in the sequence of pumps.
    struct Span {
        long first = -1, last = -1;
    };
    const std::vector<std::string> phases{"", "Pilot runs...", "Burn in...", "Calculation..."};
    std::vector<Span> spans(phases.size());
    pump.calls = 0;
    pump.on_pump = [&] {
        const auto i = std::find(phases.begin(), phases.end(), phase()) - phases.begin();
        if (spans[i].first < 0) spans[i].first = pump.calls;
        spans[i].last = pump.calls;
    };
    ASSERT_TRUE(click(f.start));
    pump.on_pump = nullptr;
    ASSERT_EQ(f.last_run_result(), 0);
    for (size_t i = 0; i < phases.size(); ++i) ASSERT_GE(spans[i].first, 0) << phases[i];
    const size_t descriptors = open_descriptors();

    std::mt19937 gen(20240608);
    enum class Way { Stop, Close, StopAnsweredNo };
    int stopped_in[4] = {};
    for (int trial = 0; trial < 48; ++trial) {
        // Phases in turn (the initial state with the pilot runs), a random pump within it.
        const size_t target = 1 + size_t(trial % 3);
        const Span span{target == 1 ? spans[0].first : spans[target].first, spans[target].last};
        const long at = span.first + long(gen() % uint32_t(span.last - span.first + 1));
        const Way way = gen() % 5 == 0 ? Way::StopAnsweredNo : (gen() % 2 ? Way::Close : Way::Stop);
        SCOPED_TRACE("trial " + std::to_string(trial) + ", pump " + std::to_string(at) + ", " +
                     (way == Way::Stop ? "Stop" : way == Way::Close ? "close" : "Stop answered No"));
        // Side files of the previous run go; the old Fst trace file stays for the overwrite question.
        for (const char* side : {".frq", "_prop.txt", "_AccRte.txt"}) fs::remove(out(side));
        boxes.clear();

        std::string stopped_phase;
        long stopped_iteration = -1;
        pump.calls = 0;
        act_until(pump, [&] {
            if (pump.calls < at) return false;
            stopped_phase = phase();
            stopped_iteration = model_state.iteration;
            if (way == Way::Close) {
                EXPECT_TRUE(platform::testing::close(f));
            } else {
                if (way == Way::StopAnsweredNo) boxes.answers.push_back(Answer::No);
                EXPECT_TRUE(click(f.Stop));
            }
            return true;
        });
        ASSERT_TRUE(click(f.start));
        ASSERT_GE(stopped_iteration, 0) << "the run ended before the stop";
        // Only the questions: the overwrite question (no trace file after a stop in the pilot
        // runs) and Stop's.
        for (const std::string& text : boxes.texts())
            EXPECT_TRUE(text == "The output file already exists, overwrite ?" ||
                        text == "Are you sure you want to stop the job ?")
                << text;
        expect_ready_window();
        for (const auto& entry : fs::directory_iterator(dir)) expect_whole_lines(entry.path());

        if (way == Way::StopAnsweredNo) {
            // The run went on to its end.
            EXPECT_EQ(f.last_run_result(), 0);
            EXPECT_EQ(whole_rows(out(".fst"), fst_columns), expected_rows(30, 2, 89));
            EXPECT_EQ(whole_rows(out(".frq"), frq_columns), expected_rows(30, 2, 89));
            EXPECT_EQ(f.gauge.progress(), 100);
            continue;
        }
        const auto i = std::find(phases.begin(), phases.end(), stopped_phase) - phases.begin();
        ASSERT_LT(size_t(i), phases.size()) << stopped_phase;
        ++stopped_in[i];
        EXPECT_LT(f.gauge.progress(), 100);
        // The rate file always starts with its header; its lines are whole.
        EXPECT_TRUE(fs::exists(out("_AccRte.txt")));
        if (stopped_phase == "" || stopped_phase == "Pilot runs...") {
            // The old trace file went with the overwrite question; nothing else was opened.
            EXPECT_EQ(f.last_run_result(), 1);
            EXPECT_FALSE(fs::exists(out(".fst")));
            EXPECT_FALSE(fs::exists(out(".frq")));
            EXPECT_FALSE(fs::exists(out("_prop.txt")));
            EXPECT_TRUE(boxes.launches.empty());
        } else if (stopped_phase == "Burn in...") {
            EXPECT_EQ(f.last_run_result(), 1);
            EXPECT_EQ(fs::file_size(out(".fst")), 0u);
            EXPECT_EQ(fs::file_size(out(".frq")), 0u);
            EXPECT_TRUE(fs::exists(out("_prop.txt")));
            EXPECT_TRUE(boxes.launches.empty());
        } else {
            // The iteration in progress at the stop was finished, its row included; a stop before
            // the first row leaves nothing to show, and no viewer opens.
            const std::vector<long> rows = expected_rows(30, 2, stopped_iteration);
            EXPECT_EQ(f.last_run_result(), rows.empty() ? 1 : 0);
            EXPECT_EQ(whole_rows(out(".fst"), fst_columns), rows);
            EXPECT_EQ(whole_rows(out(".frq"), frq_columns), rows);
            EXPECT_EQ(boxes.launches.size(), rows.empty() ? 0u : 1u);
        }
        if (way == Way::Close) f.show_window();
    }
    // Each phase was met by enough stops (the initial state counts with the pilot runs).
    EXPECT_GE(stopped_in[0] + stopped_in[1], 10);
    EXPECT_GE(stopped_in[2], 10);
    EXPECT_GE(stopped_in[3], 10);

    // After all of them the window runs a whole run as the first one did, and no file was left open.
    for (const char* side : {".frq", "_prop.txt", "_AccRte.txt"}) fs::remove(out(side));
    boxes.clear();
    ASSERT_TRUE(click(f.start));
    EXPECT_EQ(f.last_run_result(), 0);
    EXPECT_EQ(f.gauge.progress(), 100);
    expect_ready_window();
    EXPECT_EQ(whole_rows(out(".fst"), fst_columns), expected_rows(30, 2, 89));
    EXPECT_EQ(whole_rows(out(".frq"), frq_columns), expected_rows(30, 2, 89));
    EXPECT_EQ(content_of(out("_AccRte.txt")).size() > 0, true);
    EXPECT_EQ(open_descriptors(), descriptors);
}
