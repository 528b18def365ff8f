/*
 * Derives the Summary page's numbers from a ViewState. Model numbers are decoded into factor terms
 * by reading model−1 as a bit set, and rows are counted per truncated model number.
 * compute_summary picks the most frequent model, summarizes its intercept, sigma² and coefficient
 * columns and each population's Fst column, and stores the statistics back in the ViewState.
 * Posterior summaries pump messages, so it snapshots data_generation first and stops once another
 * load has replaced the columns. factor_plot_points reads the stored Fst means against
 * factor_table values.
 */
#include "model_summary.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "data_loader.h"
#include "posterior.h"

int32_t model_count(int32_t nb_terms)
{
    // A term count outside 0..max_factor_terms yields 1, the single model of zero terms, so no
    // caller shifts by a negative or oversized amount.
    if (nb_terms < 0 || nb_terms > max_factor_terms)
        return 1;
    return int32_t{1} << nb_terms;
}

int32_t term_pattern(int32_t model, bool inter)
{
    // Pattern 8 has terms 3, 2 and 1 (G1*G2, G2, G1), so the fifth model under the interaction
    // holds all three.
    return (inter && model == 5) ? 8 : model;
}

std::vector<int32_t> model_terms(int32_t model, int32_t nb_terms, bool inter)
{
    std::vector<int32_t> terms;
    int64_t code = term_pattern(model, inter);
    const int32_t K = std::clamp(nb_terms, 0, max_factor_terms);
    // Reads pattern−1 as bits, term f being bit f−1; testing code > bit rather than >= keeps the
    // constant's extra 1 in code. Model 4 with K=2: 4>2 takes term 2 leaving 2, then 2>1 takes
    // term 1, giving {2, 1}. Model 1 gives no terms.
    for (int32_t f = K; f >= 1; --f) {
        const int64_t bit = int64_t{1} << (f - 1);
        if (code > bit) {
            terms.push_back(f);
            code -= bit;
        }
    }
    return terms;
}

std::string term_name(int32_t f, bool inter)
{
    if (inter && f == 3)
        return "G1*G2";
    return "G" + std::to_string(f);
}

bool factor_in_model(const ViewState& vs, int32_t m, int32_t f)
{
    if (f < 1 || f > vs.nb_terms || f > max_factor_terms || m < 1)
        return false;
    const int64_t c = term_pattern(m, vs.inter_flag);
    // Same bit reading as model_terms: model 3 gives c−1 = 2, so term 2 is in and term 1 is not.
    return ((c - 1) >> (f - 1)) & 1;
}

int32_t counted_model(double value, int32_t nb_terms)
{
    // At least 2048 even for few terms, so rows of models beyond 2^K still count and enter the
    // total.
    const double limit = std::max(2048, model_count(nb_terms));
    // The negated test also rejects NaN. With the limit 2048, 2048.9 counts as model 2048 and 2049
    // as none; 3.7 counts as model 3.
    if (!(value >= 1.0 && value < limit + 1.0))
        return 0;
    return static_cast<int32_t>(value);
}

ModelCounts count_models(const ViewState& vs, int32_t begin, int32_t end, double* total)
{
    ModelCounts counts;
    double rows = 0;
    const int32_t K = std::clamp(vs.nb_terms, 0, max_factor_terms);
    begin = std::max(begin, 0);
    // Clamps the range to the model column, so an end past it reads nothing beyond.
    end = std::min<int64_t>(end, static_cast<int64_t>(vs.model_numbers.size()));
    for (int32_t r = begin; r < end; ++r) {
        const int32_t m = counted_model(vs.model_numbers[static_cast<std::size_t>(r)], K);
        if (m == 0)
            continue;
        counts[m] += 1.0;
        rows += 1.0;
    }
    if (total)
        *total = rows;
    return counts;
}

std::vector<int32_t> listed_models(int32_t nb_terms, bool inter, const ModelCounts& counts)
{
    std::vector<int32_t> models;
    const int32_t K = std::clamp(nb_terms, 0, max_factor_terms);
    // Up to max_listed_terms terms every model is listed whether it has rows or not.
    if (K <= max_listed_terms) {
        const int32_t n = inter ? 5 : model_count(K);
        for (int32_t m = 1; m <= n; ++m)
            models.push_back(m);
        return models;
    }
    const int32_t n = model_count(K);
    // Beyond that, only models 1..2^K that have rows are listed.
    for (const auto& [m, rows] : counts)
        if (m >= 1 && m <= n && rows > 0)
            models.push_back(m);
    return models;
}

double rows_of_model(const ModelCounts& counts, int32_t m)
{
    const auto it = counts.find(m);
    return it == counts.end() ? 0.0 : it->second;
}

std::string model_help_text(int32_t nb_terms, bool inter, const ModelCounts& counts)
{
    std::string text = "Factors included in the models:\n\n";
    const int32_t K = std::clamp(nb_terms, 0, max_factor_terms);
    for (const int32_t m : listed_models(K, inter, counts)) {
        text += "Model " + std::to_string(m) + ": Constant";
        for (const int32_t f : model_terms(m, K, inter))
            text += ", " + term_name(f, inter);
        text += "\n";
    }
    return text;
}

std::string format_general3(double x)
{
    char buf[64];
    // to_chars writes no terminator, so the string is built from buf up to r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 3);
    return std::string(buf, r.ptr);
}

namespace {

// Values of column `col` over the rows in range whose model number (as written) equals
// `model` (0: every row). A column the file lacks gives no values.
std::vector<double> gather(const ViewState& vs, RowRange range, int32_t col, int32_t model)
{
    std::vector<double> values;
    if (col < 0 || col >= vs.data_columns.cols())
        return values;
    // A model filter needs one model number per data row; when the two lengths differ nothing is
    // gathered.
    if (model != 0 && vs.model_numbers.size() != static_cast<std::size_t>(vs.data_columns.rows()))
        return values;
    const auto column = vs.data_columns[col];
    values.reserve(static_cast<std::size_t>(range.size()));
    // The comparison is exact on the double, so a row written as 3.7 is not gathered for model 3,
    // although counted_model counts it as 3.
    const double m = model;
    for (int32_t r = range.begin; r < range.end; ++r) {
        if (model != 0 && vs.model_numbers[static_cast<std::size_t>(r)] != m)
            continue;
        values.push_back(column[static_cast<std::size_t>(r)]);
    }
    return values;
}

StatValues stats_of(const PosteriorSummary& s)
{
    return {s.mean, s.mode, s.hpdi_low, s.hpdi_high};
}

} // namespace

SummaryResult compute_summary(ViewState& vs, int64_t cutin, int64_t cutout,
                              platform::MessagePump& pump,
                              const std::function<void(int32_t)>& progress)
{
    SummaryResult res;
    // Marks vs busy until return, early returns included.
    BusyGuard busy(vs);
    const uint64_t generation = vs.data_generation;
    auto report_progress = [&](int32_t value) {
        res.progress = value;
        if (progress)
            progress(value);
    };
    // A load run by the message pumping replaced the columns: stop with what is done.
    auto replaced = [&] {
        if (vs.data_generation != generation) {
            res.interrupted = true;
            return true;
        }
        return false;
    };

    const int32_t K = std::clamp(vs.nb_terms, 0, max_factor_terms);
    const int32_t P = std::max(vs.nb_fst_cols, 0);
    // The interaction applies only with exactly three terms, the third being G1*G2.
    const bool inter = vs.inter_flag && K == 3;
    const int32_t nmodels = model_count(K);
    // The gauge has D steps: intercept, sigma², K coefficients and P populations. With P=2 and
    // K=2, D=6 and the gauge goes 16, 33, 50, 66, 83, 100 as each statistic is computed.
    const int32_t D = P + K + 2;
    const RowRange range = rows_in_range(vs.nb_rows, cutin, cutout);

    report_progress(0);
    // Every result is reset before the empty-range return, so an empty range leaves no statistics
    // of an earlier Summary.
    vs.model_counts.clear();
    vs.model_total = 0;
    vs.best_model = 0;
    vs.summary_generation = generation;
    vs.summary_begin = range.begin;
    vs.summary_end = range.end;
    vs.summary_filter = vs.model_filter;
    // Slot 0 is the intercept, slots 1..K the coefficients of terms 1..K.
    vs.coef_stats.assign(static_cast<std::size_t>(K) + 1);
    vs.sigma_stats = {};
    if (vs.fst_stats.size() != static_cast<std::size_t>(P))
        vs.fst_stats.assign(static_cast<std::size_t>(P));
    // Each population starts with mean 0 and the other statistics unset, which stay so if it has
    // fewer than 2 rows.
    for (std::size_t i = 0; i < vs.fst_stats.size(); ++i)
        vs.fst_stats.set(i, {0.0, unset_stat, unset_stat, unset_stat});
    if (range.size() <= 0)
        return res;

    // Model counts: the model number truncated; values that count as no model are left out.
    double total = 0;
    vs.model_counts = count_models(vs, range.begin, range.end, &total);
    vs.model_total = total;

    // Bars are shares of every counted row, including rows of models above 2^K, which the loop
    // below can never choose as best.
    if (total > 0) {
        for (const int32_t m : listed_models(K, inter, vs.model_counts))
            res.model_bars.push_back({m, rows_of_model(vs.model_counts, m) / total});
        // The lowest model number wins a tie; model 1 when no model up to 2^K has a row.
        int32_t best = 1;
        double best_rows = rows_of_model(vs.model_counts, 1);
        for (const auto& [m, rows] : vs.model_counts)
            if (m <= nmodels && rows > best_rows) {
                best = m;
                best_rows = rows;
            }
        vs.best_model = best;
        std::string line1 = "Factors included in the highest probability model (P(" + std::to_string(best) +
                            ")=" + format_general3(best_rows / total) + "):";

        // Intercept and sigma² within the best model.
        std::vector<double> a0 = gather(vs, range, 4 + P, best);
        std::vector<double> sigma = gather(vs, range, 1, best);
        // A summary needs at least two samples; with fewer, the statistic stays unset and the
        // gauge does not advance.
        if (a0.size() >= 2) {
            vs.coef_stats.set(0, stats_of(summarize_sample(a0, 0.95, pump)));
            // summarize_sample pumps messages; once a load has replaced the columns, later reads
            // would come from the new file, so the partial result is returned.
            if (replaced())
                return res;
            report_progress(100 / D);
        }
        if (sigma.size() >= 2) {
            vs.sigma_stats = stats_of(summarize_sample(sigma, 0.95, pump));
            if (replaced())
                return res;
            report_progress(200 / D);
        }

        std::string line2 = "  - Constant";
        if (vs.coef_stats.is_set(0))
            line2 += " (a0=" + format_general3(vs.coef_stats.mode[0]) + ")";
        // Terms come from K down to 1, so (K−f+3)·100/D rises: term K gives 300/D.
        for (const int32_t f : model_terms(best, K, inter)) {
            line2 += ",  " + term_name(f, inter);
            std::vector<double> values = gather(vs, range, 4 + P + f, best);
            // A term with fewer than 2 rows keeps its name in the line but gets no coefficient.
            if (values.size() < 2)
                continue;
            vs.coef_stats.set(static_cast<std::size_t>(f), stats_of(summarize_sample(values, 0.95, pump)));
            if (replaced())
                return res;
            report_progress((K - f + 3) * 100 / D);
            line2 += " (a" + std::to_string(f) + "=" +
                     format_general3(vs.coef_stats.mode[static_cast<std::size_t>(f)]) + ")";
        }
        std::string line3 = "  - Sigma\xC2\xB2";
        if (vs.sigma_stats.is_set())
            line3 += "=" + format_general3(vs.sigma_stats.mode);
        res.memo_lines = {std::move(line1), std::move(line2), std::move(line3)};
    }

    // Per-population Fst over the rows that pass the model filter.
    for (int32_t p = 1; p <= P; ++p) {
        // Fst of population p is column 2+p, taken over the chosen model filter (0: all rows), not
        // the best model.
        std::vector<double> values = gather(vs, range, 2 + p, vs.model_filter);
        if (values.size() < 2)
            continue;
        const PosteriorSummary s = summarize_sample(values, 0.95, pump);
        if (replaced())
            return res;
        vs.fst_stats.set(static_cast<std::size_t>(p - 1), stats_of(s));
        report_progress((p + K + 2) * 100 / D);
        HpdiBar bar;
        bar.low = s.hpdi_low;
        bar.high = s.hpdi_high;
        // With P=3, population 1 sits at y=4 and population 3 at y=2.
        bar.y = P - p + 2;
        bar.label = "Fst" + std::to_string(p);
        // Colours repeat every nine populations: population 10 takes the colour of population 1.
        bar.color = ViewState::hpdi_colors[static_cast<std::size_t>((p - 1) % 9)];
        res.hpdi_bars.push_back(std::move(bar));
    }
    return res;
}

FactorPlots factor_plot_points(const ViewState& vs, int32_t g1_index, int32_t g2_index, bool logit)
{
    FactorPlots plots;
    const bool inter = vs.inter_flag;
    auto title = [&](int32_t index) -> std::optional<std::string> {
        if (index < 0)
            return std::nullopt;
        // Combo slot 2 is the third term, named as the interaction.
        if (inter && index == 2)
            return std::string("Fst against G1*G2");
        return "Fst against G" + std::to_string(index + 1);
    };
    auto points = [&](int32_t index) {
        std::vector<FactorPoint> pts;
        if (index < 0)
            return pts;
        // Populations beyond the factor table have no factor values and give no point.
        const int32_t P = std::min<int32_t>(std::max(vs.nb_fst_cols, 0),
                                            static_cast<int32_t>(vs.factor_table.size()));
        for (int32_t p = 1; p <= P; ++p) {
            if (!fst_has_stats(vs, p))
                continue;
            const auto& row = vs.factor_table[static_cast<std::size_t>(p - 1)];
            if (static_cast<std::size_t>(index) >= row.size() || std::isnan(row[static_cast<std::size_t>(index)]))
                continue;
            const double m = vs.fst_stats.mean[static_cast<std::size_t>(p - 1)];
            // A mean of 1 (or outside 0..1) has no logit: no point rather than a division by 0.
            const double y = logit ? ((m > 0 && m < 1) ? std::log(m / (1 - m)) : unset_stat) : m;
            // With logit, m=0.2 gives ln(0.25) ≈ −1.39; without it, y is the mean itself.
            if (!std::isfinite(y))
                continue;
            pts.push_back({static_cast<double>(row[static_cast<std::size_t>(index)]), y});
        }
        return pts;
    };
    plots.g1.title = title(g1_index);
    plots.g1.points = points(g1_index);
    // With at most one term, g2 keeps its default: no title change and no points.
    if (vs.nb_terms > 1) {
        plots.g2.title = title(g2_index);
        plots.g2.points = points(g2_index);
    }
    return plots;
}
