#include "run_driver.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "gui_fst.h"
#include "initial_state.h"
#include "input_files.h"
#include "jumps.h"
#include "model_state.h"
#include "platform/convert.h"
#include "platform/dialogs.h"
#include "platform/services.h"
#include "setting_names.h"
#include "text_output.h"
#include "trace_files.h"
#include "tuning.h"
#include "updates.h"

namespace {

constexpr int64_t int32_limit = int64_t(1) << 31;

std::optional<int32_t> whole_number(const std::string& text)
{
    try {
        return platform::str_to_int(text);
    } catch (const platform::ConversionError&) {
        return std::nullopt;
    }
}

std::optional<double> real_number(const std::string& text)
{
    try {
        return platform::str_to_float(text);
    } catch (const platform::ConversionError&) {
        return std::nullopt;
    }
}

// An optional sign and at least one digit, nothing else.
bool is_whole_number_text(const std::string& text)
{
    const size_t first = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    return text.size() > first && text.find_first_not_of("0123456789", first) == std::string::npos;
}

// A count of the chain's settings: a whole number, 0 or more. Empty text when usable.
std::string read_count(const platform::Edit& edit, const char* name, int32_t& value)
{
    const std::string text = edit.text();
    const auto v = whole_number(text);
    // a whole number that does not fit in 32 bits, on either side
    if (!v && is_whole_number_text(text) && text[0] != '-') {
        return std::string(name) + ": \"" + text + "\" is too large; the largest value allowed is 2147483647.";
    }
    if (!v && !is_whole_number_text(text)) return std::string(name) + ": \"" + text + "\" is not a whole number.";
    if (!v || *v < 0) return std::string(name) + " must not be negative.";
    value = *v;
    return {};
}

std::string read_real(const platform::Edit& edit, const char* name, double& value)
{
    const std::string text = edit.text();
    const auto v = real_number(text);
    // the conversion refuses a number of the right form only when it overflows
    if (!v && platform::is_number_text(text)) {
        return std::string(name) + ": \"" + text +
               "\" is too large; numbers must lie between -1.79769e+308 and 1.79769e+308.";
    }
    if (!v) return std::string(name) + ": \"" + text + "\" is not a number.";
    value = *v;
    return {};
}

std::string read_scale(const platform::Edit& edit, const char* name, double& value)
{
    if (std::string msg = read_real(edit, name, value); !msg.empty()) return msg;
    if (!(value > 0)) return std::string(name) + " must be greater than 0.";
    return {};
}

// Captions change rarely; repainting an unchanged one would cost time in every iteration.
void show_caption(platform::Label& label, const std::string& text)
{
    if (label.caption() != text) label.set_caption(text);
}

std::string hms_text(int64_t h, int64_t m, int64_t s)
{
    return platform::int_to_str(h) + "h" + platform::int_to_str(m) + "m" + platform::int_to_str(s) + "s";
}

// The gauge moves only forward within a run.
class Progress {
public:
    explicit Progress(platform::Gauge& gauge) : gauge_(gauge) {}
    void show(int64_t done, int64_t total)
    {
        const int64_t p = done * 100 / total;
        if (p > last_percent_) {
            last_percent_ = p;
            gauge_.set_progress(int(p));
        }
    }

private:
    platform::Gauge& gauge_;
    int64_t last_percent_ = 0;
};

// The time-left estimate, refreshed at most about once a second from the speed of the
// iterations since the last refresh.
class TimeLeft {
public:
    explicit TimeLeft(platform::Label& step) : step_(step) { restart(); }
    void restart()
    {
        last_time_ = platform::now();
        iters_since_update_ = 0;
    }
    void after_iteration(int64_t remaining)
    {
        ++iters_since_update_;
        const platform::TimePoint now = platform::now();
        const int64_t span = platform::whole_seconds_between(last_time_, now);
        if (span <= 0) return;
        const int64_t secs = span * remaining / iters_since_update_;
        const int64_t h = secs / 3600;
        const int64_t m = (secs - 3600 * h) / 60;
        const int64_t s = secs - 3600 * h - 60 * m;
        show_caption(step_, hms_text(h, m, s));
        restart();
    }

private:
    platform::Label& step_;
    platform::TimePoint last_time_;
    int64_t iters_since_update_ = 0;
};

void release_run()
{
    release_chain_caches();
    release_run_arrays();
}

} // namespace

std::string read_run_settings(const TForm1& form, RunSettings& s)
{
    if (auto msg = read_count(form.nr_out, setting_name::nr_out, s.nr_out); !msg.empty()) return msg;
    if (auto msg = read_count(form.interval, setting_name::interval, s.interval); !msg.empty()) return msg;
    if (auto msg = read_count(form.burnin, setting_name::burnin, s.burnin); !msg.empty()) return msg;
    if (auto msg = read_count(form.nb_pilot, setting_name::nb_pilot, s.nb_pilot); !msg.empty()) return msg;
    if (auto msg = read_count(form.pilot_length, setting_name::pilot_length, s.pilot_length); !msg.empty()) return msg;
    s.rj_enabled = form.RJcheck.checked();
    s.nb_fact = form.nb_factors.position();
    s.inter_enabled = form.inter.enabled() && form.inter.checked() ? 1 : 0;
    s.folder = platform::with_final_slash(form.outdir.text());
    s.prefix = form.out_file.text();

    if (auto msg = read_scale(form.var_prop_alpha, setting_name::scale_alpha, s.scale_alpha); !msg.empty()) return msg;
    if (auto msg = read_scale(form.var_prop_theta, setting_name::scale_theta, s.scale_theta); !msg.empty()) return msg;
    if (auto msg = read_scale(form.var_prop_sigma, setting_name::scale_sigma, s.scale_sigma); !msg.empty())
        return msg;
    if (auto msg = read_scale(form.var_prop_p, setting_name::scale_freq, s.scale_freq); !msg.empty())
        return msg;
    if (auto msg = read_real(form.mean_alpha, setting_name::mean_alpha, s.mean_alpha); !msg.empty()) return msg;
    if (auto msg = read_real(form.var_alpha, setting_name::var_alpha, s.var_alpha); !msg.empty()) return msg;

    // Every iteration number is divided by the interval.
    if (s.interval < 1) return std::string(setting_name::interval) + " must be at least 1.";
    // The tuning divides the counts by the pilot run length.
    if (s.nb_pilot >= 1 && s.pilot_length < 1)
        return std::string(setting_name::pilot_length) + " must be at least 1 when there are pilot runs.";
    const int64_t nb_iter = int64_t(s.nr_out) * s.interval + s.burnin;
    const int64_t total = int64_t(s.nb_pilot) * s.pilot_length + nb_iter;
    if (nb_iter >= int32_limit || total >= int32_limit)
        return "Too many iterations: pilot runs x pilot run length + sample size x thinning interval + "
               "burn in must stay below 2147483648.";
    s.nb_iter = int32_t(nb_iter);
    // The rate file has a line every fiftieth of the main loop.
    if (form.acct_rate.checked() && s.nb_iter < 50)
        return "The acceptance rates need at least 50 iterations after the pilot runs "
               "(sample size x thinning interval + burn in).";
    if (auto msg = check_factor_count(s.nb_fact); !msg.empty()) return msg;
    if (auto msg = check_jump_variance(s.var_alpha, s.nb_fact); !msg.empty()) return msg;
    return {};
}

int32_t run_mcmc(platform::MessagePump& app, TForm1& form)
{
    ModelState& m = model_state;

    // 1. Settings: every one converted and checked before anything is read, written or deleted.
    RunSettings s;
    if (std::string msg = read_run_settings(form, s); !msg.empty()) {
        platform::message_box(msg);
        form.restore_buttons_after_refusal();
        return 1;
    }
    m.nr_out = s.nr_out;
    m.interval = s.interval;
    m.burnin = s.burnin;
    m.rj_enabled = s.rj_enabled ? 1 : 0;
    m.nb_iter = s.nb_iter;
    m.nb_pilot = s.nb_pilot;
    m.pilot_length = s.pilot_length;
    m.nb_fact = s.nb_fact;
    m.inter_enabled = s.inter_enabled;
    // The folder and prefix taken now name every file of this run.
    const std::string base = s.folder + s.prefix;
    const std::string fst_name = base + ".fst";
    const std::string frq_name = base + ".frq";

    // 2. Overwrite question; only the Fst trace file is tested and deleted.
    std::error_code ec;
    if (std::filesystem::exists(fst_name, ec)) {
        if (platform::yes_no("The output file already exists, overwrite ?") != platform::Answer::Yes) {
            form.start.set_enabled(true);
            return 1;
        }
        std::filesystem::remove(fst_name, ec);
        // The viewer's report of the deleted trace must not stand beside the new one as its own.
        std::filesystem::remove(base + "_res.txt", ec);
    }

    // 3. Inputs.
    {
        // The opens do not wait (a named pipe would block the window); without factors the
        // factor file is not read, and not opened.
        platform::FileInputStream allele_file, factor_file;
        const std::string genotypes = form.genotypes.text(), factors = form.factors.text();
        open_input(allele_file, genotypes);
        check_open_read(allele_file);
        if (m.nb_fact > 0) {
            open_input(factor_file, factors);
            check_open_read(factor_file);
        }
        const bool check_flag = form.check_input.checked();
        int read_result = 1;
        try {
            read_result = read_input(allele_file, factor_file, base + "_Verif.txt", check_flag);
        } catch (...) {
            release_run();
            form.start.set_enabled(true);
            throw;
        }
        if (read_result == 1) {
            release_run();
            form.start.set_enabled(true);
            return 1;
        }
    }

    OutputFile rate_file, fst_file, frq_file;
    bool sampling_reached = false;
    // What the trace files hold whole: rows, and the bytes of the Fst trace file.
    int64_t fst_rows = 0, frq_rows = 0;
    std::uint64_t fst_bytes = 0;
    std::string fst_row, frq_row;
    bool write_failed = false;
    // A file that cannot be written ends the run with the message; it has gone back to its whole
    // rows. Nothing runs any more, so Stop goes off.
    const auto failed_write = [&](const std::string& message) {
        platform::message_box(message);
        write_failed = true;
        form.Stop.set_enabled(false);
    };
    const std::string rate_name = base + "_AccRte.txt";
    const std::string prop_name = base + "_prop" + ".txt";
    platform::TimePoint start_time = platform::now();

    // 12. End: runs after a normal end, a stop, a write failure and an error alike.
    auto end_run = [&](bool stopped) {
        show_caption(form.pilot, "");
        show_caption(form.Time, "Total time:");
        rate_file.close();
        fst_file.close();
        frq_file.close();
        if (!stopped) form.gauge.set_progress(100);
        const platform::TimePoint end = platform::now();
        const int64_t h = platform::whole_hours_between(start_time, end);
        const int64_t mins = platform::whole_minutes_between(start_time, end) - 60 * h;
        const int64_t secs = platform::whole_seconds_between(start_time, end) - 3600 * h - 60 * mins;
        show_caption(form.Step, hms_text(h, mins, secs));
        form.start.set_enabled(true);
        release_run();
    };

    try {
        // 4. Acceptance counting. The settings check made sure that a rate file has 50 lines to
        // space; a box checked later than that is left alone for this run.
        reset_acceptance();
        if (form.acct_rate.checked() && m.nb_iter >= 50) {
            open_rate_file(rate_file, rate_name);
            if (!rate_file) {
                failed_write(write_failure_message("acceptance-rate file", rate_name));
                end_run(true);
                return 1;
            }
        }

        // 5. Initial state.
        draw_initial_state(app);

        // 6. Progress set-up.
        const int32_t rate_step = m.nb_iter / 50;
        start_time = platform::now();
        Progress progress(form.gauge);
        form.gauge.set_progress(0);
        show_caption(form.Time, "Time left:");
        show_caption(form.pilot, "Pilot runs...");
        form.plot.set_enabled(false);
        TimeLeft time_left(form.Step);

        // 7. Proposal settings, as converted in step 1.
        m.scale_alpha = s.scale_alpha;
        m.scale_theta = s.scale_theta;
        m.scale_sigma = s.scale_sigma;
        m.scale_freq = s.scale_freq;
        m.mean_a_inter = s.mean_alpha;
        m.var_a_inter = s.var_alpha;
        for (int32_t f = 0; f < m.nb_fact; ++f) {
            m.mean_alpha[f] = s.mean_alpha;
            m.var_alpha[f] = s.var_alpha;
        }
        if (m.nb_pilot > 0) {
            // They become the pilot sums.
            m.mean_a_inter = 0;
            for (int32_t f = 0; f < m.nb_fact; ++f) m.mean_alpha[f] = 0;
        }
        PilotSums sums;
        start_pilot_sums(sums);

        // 8. Pilot phase: no jumps, no full likelihood recomputation.
        const int64_t pilot_total = int64_t(m.pilot_length) * m.nb_pilot;
        const int64_t all_total = pilot_total + m.nb_iter;
        bool stopped = false;
        for (int32_t r = 0; r < m.nb_pilot && !stopped; ++r) {
            for (m.iteration = 0; m.iteration < m.pilot_length; ++m.iteration) {
                if (form.start.enabled()) {
                    stopped = true;
                    break;
                }
                progress.show(int64_t(m.pilot_length) * r + m.iteration, all_total);
                app.process_messages();
                update_sigma();
                update_alpha();
                add_pilot_sums(sums);
                update_theta(app);
                update_allele_freq(app);
                time_left.after_iteration(m.nb_iter + int64_t(m.pilot_length) * (m.nb_pilot - r) - m.iteration - 1);
            }
            if (stopped) break;
            time_left.restart();
            tune_scales();
        }

        // 9. Jump proposals from complete pilot runs only.
        stopped = form.start.enabled();
        if (!stopped && pilot_total > 0) set_rj_proposals(sums);
        if (m.inter_enabled) {
            m.mean_alpha[m.nb_fact] = m.mean_a_inter;
            m.var_alpha[m.nb_fact] = m.var_a_inter;
        }
        if (form.pilots.checked() && !stopped && pilot_total > 0 && !write_prop_file(prop_name, sums)) {
            failed_write(write_failure_message("proposal file", prop_name));
            end_run(true);
            return 1;
        }
        sums = PilotSums{};
        time_left.restart();

        // 10. Trace files.
        if (!form.start.enabled()) {
            open_output(fst_file, fst_name);
            if (form.allele_freq.checked()) open_output(frq_file, frq_name);
        }
        if (m.burnin > 0) show_caption(form.pilot, "Burn in...");

        // 11. Main loop: burn-in, then sampling.
        for (m.iteration = 0; m.iteration < m.nb_iter; ++m.iteration) {
            if (form.start.enabled()) break;
            const int32_t c = m.iteration;
            progress.show(pilot_total + c, all_total);
            if (c > m.burnin && !sampling_reached) {
                show_caption(form.pilot, "Calculation...");
                sampling_reached = true;
                form.plot.set_enabled(true);
            }
            app.process_messages();
            update_sigma();
            update_alpha();
            update_theta(app);
            update_allele_freq(app);
            if (m.nb_fact > 0 && form.RJcheck.checked()) update_model();
            if (c % 10000 == 0) refresh_log_lik(app);
            if (c % m.interval == 0 && c > m.burnin) {
                // Both rows of the sample are formed before either is written, and a row that
                // cannot be written ends the run: each kept sample is in both files or in neither.
                const bool with_frq = frq_file.is_open() && form.allele_freq.checked();
                format_fst_row(fst_row);
                if (with_frq) format_frq_row(frq_row);
                if (!write_whole_lines(fst_file, fst_row)) {
                    fst_file.cut_back_to_whole_lines();
                    failed_write(trace_write_message(fst_name, fst_rows));
                    break;
                }
                if (with_frq && !write_whole_lines(frq_file, frq_row)) {
                    frq_file.cut_back_to_whole_lines();
                    fst_file.cut_back(fst_bytes);
                    failed_write(trace_write_message(frq_name, fst_rows, frq_rows));
                    break;
                }
                ++fst_rows;
                fst_bytes += fst_row.size();
                if (with_frq) ++frq_rows;
            }
            if (rate_file.is_open() && c > 0 && c % rate_step == 0 && form.acct_rate.checked() &&
                !write_rate_line(rate_file, c)) {
                rate_file.cut_back_to_whole_lines();
                failed_write(write_failure_message("acceptance-rate file", rate_name,
                                                   "the rows written before are kept"));
                break;
            }
            time_left.after_iteration(int64_t(m.nb_iter) - c - 1);
        }
        end_run(write_failed || form.start.enabled());
    } catch (...) {
        // An error ends the run: nothing runs any more, so Stop goes off with it.
        end_run(true);
        form.Stop.set_enabled(false);
        throw;
    }
    // The viewer has nothing to show without a row.
    return sampling_reached && fst_rows > 0 ? 0 : 1;
}
