/*
 * Builds the result report from the state left by the last Summary computation, writes it to a
 * file, and words the refusals the user sees when no report can be made. format_report first
 * checks report_ready. It then prints, through ReportText, the population table, the model and
 * term probabilities, the best model and its coefficients. Every number goes through
 * report_number. data_refusal checks the loaded rows, the cuts and the model filter, and
 * report_refusal adds the state of the Summary on top of those checks. write_report leaves the
 * file untouched when format_report gives nothing.
 */
#include "report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "data_loader.h"
#include "platform/files.h"
#include "model_summary.h"

namespace {

// x as "%#.3g" formats it: 3 significant digits, the point and trailing zeros kept, exponent
// form when the decimal exponent is below -4 or 3 and above.
std::string showpoint3(double x)
{
    char sci[64];
    // Scientific form with precision 2 gives 3 significant digits, and the exponent is read after
    // rounding. So 999.6 becomes "1.00e+03" and stays in exponent form, as %#.3g does.
    const auto rs = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific, 2);
    const std::string s(sci, rs.ptr);
    const std::size_t e = s.find('e');
    const int exponent = e == std::string::npos ? 0 : std::atoi(s.c_str() + e + 1);
    if (exponent < -4 || exponent >= 3)
        return s;
    char fix[400];
    // Keeps 3 significant digits in fixed form: 12.34 has exponent 1, so precision 1 gives "12.3";
    // 0.001234 has exponent -3, so precision 5 gives "0.00123".
    const int precision = 2 - exponent;
    const auto rf = std::to_chars(fix, fix + sizeof fix, x, std::chars_format::fixed, precision);
    std::string out(fix, rf.ptr);
    // With exponent 2 the precision is 0 and to_chars writes no point, so 123.4 gives "123" and
    // the point is appended to give "123.".
    if (precision == 0)
        out += '.';
    return out;
}

// The text of a report: number fields switch to left alignment at the first population line.
class ReportText {
public:
    void text(const std::string& s) { out_ += s; }
    void number(double x) { out_ += report_number(x, left_); }
    void end_line() { out_ += '\n'; }
    void align_left() { left_ = true; }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
    // Once set, the flag stays set for the rest of the text, so only numbers written before the
    // first population line are right-aligned.
    bool left_ = false;
};

std::string term_list(int32_t model, int32_t K, bool inter)
{
    // Starts with the constant and appends ", " and the name of each term of the model.
    std::string s = " (Constant";
    for (const int32_t f : model_terms(model, K, inter))
        s += ", " + term_name(f, inter);
    return s + ")";
}

void stat_fields(ReportText& r, const StatValues& s)
{
    r.number(s.mean);
    r.text("  ");
    r.number(s.mode);
    r.text("  [");
    r.number(s.low);
    r.text(" ; ");
    r.number(s.high);
    r.text("]");
}

// A refusal as the user is told it.
std::string refused(const std::string& why) { return "The results were not written: " + why; }

// Some row of the range is of the model that the filter keeps (every row when it keeps all).
bool filter_keeps_a_row(const ViewState& vs, RowRange range)
{
    if (vs.model_filter == 0)
        return true;
    // The range is indexed up to range.end, so a shorter list of model numbers cannot show any row
    // of the chosen model.
    if (vs.model_numbers.size() < static_cast<std::size_t>(range.end))
        return false;
    // Model numbers are compared as exact doubles, with no rounding.
    const double m = vs.model_filter;
    return std::any_of(vs.model_numbers.begin() + range.begin, vs.model_numbers.begin() + range.end,
                       [m](double model) { return model == m; });
}

} // namespace

std::string report_number(double x, bool left)
{
    // A NaN or infinite value prints as "n/a". Padding brings short text to 6 characters: "1.00"
    // becomes "1.00  " when left and "  1.00" otherwise; longer text is kept whole.
    std::string s = std::isfinite(x) ? showpoint3(x) : std::string("n/a");
    if (s.size() < 6) {
        const std::string pad(6 - s.size(), ' ');
        s = left ? s + pad : pad + s;
    }
    return s;
}

bool report_ready(const ViewState& vs)
{
    return vs.data_ext == ".fst" && vs.model_total > 0 && vs.best_model >= 1 &&
           vs.summary_generation == vs.data_generation && vs.data_generation != 0;
}

bool summary_is_current(const ViewState& vs, int64_t cutin, int64_t cutout)
{
    const RowRange range = rows_in_range(vs.nb_rows, cutin, cutout);
    // A Summary of another range or under another model filter fails this check even when it
    // belongs to the current load.
    return vs.data_generation != 0 && vs.summary_generation == vs.data_generation &&
           vs.summary_begin == range.begin && vs.summary_end == range.end && vs.summary_filter == vs.model_filter;
}

std::string data_refusal(const ViewState& vs, int64_t cutin, int64_t cutout)
{
    if (vs.data_ext != ".fst" || vs.data_generation == 0)
        return refused("no Fst trace file is loaded.");
    if (vs.nb_rows <= 0)
        return refused("the Fst trace file has no rows.");
    const RowRange range = rows_in_range(vs.nb_rows, cutin, cutout);
    if (range.size() <= 0)
        return refused("no row lies between the burn-in and the burn-out.");
    // Every population would print without statistics.
    if (!filter_keeps_a_row(vs, range))
        return refused("no row between the burn-in and the burn-out is of model " + std::to_string(vs.model_filter) +
                       ", the model chosen.");
    return {};
}

std::string report_refusal(const ViewState& vs, int64_t cutin, int64_t cutout)
{
    if (std::string why = data_refusal(vs, cutin, cutout); !why.empty())
        return why;
    // The checks run in order: data problems are reported first, then a missing Summary, and only
    // then a Summary without a best model or without counted rows.
    if (vs.summary_generation != vs.data_generation)
        return refused("the Summary of this file has not been computed.");
    if (!report_ready(vs))
        return refused("no row between the burn-in and the burn-out has a valid model number.");
    return {};
}

std::optional<std::string> format_report(const ViewState& vs, int64_t cutin, int64_t cutout)
{
    if (!report_ready(vs))
        return std::nullopt;
    // Every probability below divides by this count of rows between the cuts. For example, 30 rows
    // of model 2 among 120 print 0.250.
    const double n = rows_in_range(vs.nb_rows, cutin, cutout).size();
    if (!(n > 0))
        return std::nullopt;
    const int32_t K = std::clamp(vs.nb_terms, 0, max_factor_terms);
    // The interaction counts only with exactly 3 terms; the third header then reads "G1*G2".
    const bool inter = vs.inter_flag && K == 3;
    const int32_t P = std::max(vs.nb_fst_cols, 0);

    ReportText r;
    r.text("       Fst statistics:                    Factors: ");
    r.end_line();
    r.text("       mean    mode        95% HPDI       ");
    for (int32_t f = 1; f <= K; ++f)
        r.text(inter && f == 3 ? std::string("G1*G2") : "G" + std::to_string(f) + "      ");
    r.end_line();

    for (int32_t p = 1; p <= P; ++p) {
        const std::size_t i = static_cast<std::size_t>(p - 1);
        std::string number = std::to_string(p);
        // Pads the number to 3 characters, so population 1 starts its line with "Pop1   ".
        if (number.size() < 3)
            number.append(3 - number.size(), ' ');
        r.text("Pop" + number + " ");
        r.align_left();
        // A population without statistics prints n/a, never the stale or unset slots.
        const StatValues s = fst_has_stats(vs, p) ? vs.fst_stats.at(i) : StatValues{};
        stat_fields(r, s);
        r.text("  ");
        for (int32_t f = 1; f <= K; ++f) {
            // A population or factor missing from the table prints unset_stat through the same
            // field.
            double value = unset_stat;
            if (i < vs.factor_table.size() && static_cast<std::size_t>(f - 1) < vs.factor_table[i].size())
                value = vs.factor_table[i][static_cast<std::size_t>(f - 1)];
            r.number(value);
            r.text("  ");
        }
        r.end_line();
    }
    r.end_line();

    // Listed models in model-number order (under the interaction model 5 comes last, as the
    // pattern 8 that stands for it).
    const std::vector<int32_t> models = listed_models(K, inter, vs.model_counts);
    for (const int32_t m : models) {
        r.text("P(model=" + std::to_string(m) + ")= ");
        r.number(rows_of_model(vs.model_counts, m) / n);
        r.text(term_list(m, K, inter));
        r.end_line();
    }
    r.end_line();

    // The probability of a factor is the sum of the probabilities of the listed models that
    // contain it.
    for (int32_t f = 1; f <= K; ++f) {
        double prob = 0;
        for (const int32_t m : models)
            if (factor_in_model(vs, m, f))
                prob += rows_of_model(vs.model_counts, m) / n;
        r.text("P(" + term_name(f, inter) + ")= ");
        r.number(prob);
        r.end_line();
    }
    r.end_line();

    r.text("Highest probaility model: " + std::to_string(vs.best_model) + term_list(vs.best_model, K, inter));
    r.end_line();
    r.end_line();

    r.text("       mean    mode        95% HPDI ");
    r.end_line();
    r.text("a0     ");
    stat_fields(r, vs.coef_stats.at(0));
    r.text("  (Constant)");
    r.end_line();
    for (const int32_t f : model_terms(vs.best_model, K, inter)) {
        r.text("a" + std::to_string(f) + "     ");
        stat_fields(r, vs.coef_stats.at(static_cast<std::size_t>(f)));
        r.text("  (" + term_name(f, inter) + ")");
        r.end_line();
    }
    r.text("sigma\xC2\xB2 ");
    stat_fields(r, vs.sigma_stats);
    r.end_line();
    return r.take();
}

platform::WriteResult write_report(const ViewState& vs, const std::string& path, int64_t cutin, int64_t cutout)
{
    const std::optional<std::string> text = format_report(vs, cutin, cutout);
    // Nothing is written when the report is not ready or no row lies between the cuts.
    if (!text)
        return {platform::WriteOutcome::cannot_write, 0};
    return platform::write_whole_file(path, *text);
}

std::string auto_report_path(const std::string& data_path)
{
    // "run.fst" becomes "run_res.txt". A path shorter than 4 characters gives "_res.txt" alone.
    const std::size_t keep = data_path.size() >= 4 ? data_path.size() - 4 : 0;
    return data_path.substr(0, keep) + "_res.txt";
}
