// The numbers behind the Summary page: model counts and probabilities, the best model and its
// coefficients, per-population Fst summaries, the memo lines, the help text and the points of
// the Fst-against-factor plots. Free of Qt: the window draws what these return.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/pump.h"
#include "view_state.h"

// --- model numbers and terms

// 2^K models (8 under the interaction, where K = 3); K outside 0..30 counts as 0.
int32_t model_count(int32_t nb_terms);
// Term pattern of model m: m, or 8 for model 5 under the interaction.
int32_t term_pattern(int32_t model, bool inter);
// Terms of model m, from term K down to term 1 (model 5 under the interaction: 3, 2, 1).
std::vector<int32_t> model_terms(int32_t model, int32_t nb_terms, bool inter);
// "G1*G2" for term 3 under the interaction, else "G" followed by f.
std::string term_name(int32_t f, bool inter);
// Term f (1..K) belongs to model m; reads vs.nb_terms and vs.inter_flag.
bool factor_in_model(const ViewState& vs, int32_t m, int32_t f);

// The model number a row's model value counts as: the value truncated, when it lies in
// 1..max(2048, 2^K); 0 when it counts as no model.
int32_t counted_model(double value, int32_t nb_terms);
// Rows of each model number among rows begin..end-1 (vs.model_numbers), and their total.
ModelCounts count_models(const ViewState& vs, int32_t begin, int32_t end, double* total = nullptr);
// The models that are listed, in model-number order: 1 to 2^K (1 to 5 under the interaction)
// up to max_listed_terms terms; beyond, the models of `counts` that have rows.
std::vector<int32_t> listed_models(int32_t nb_terms, bool inter, const ModelCounts& counts);
// Rows of model m in `counts` (0 when absent).
double rows_of_model(const ModelCounts& counts, int32_t m);

// The message of the "Help !" button: "Factors included in the models:\n\n" and one line per
// listed model, "Model 1: Constant\n", "Model 4: Constant, G2, G1\n", ...; beyond
// max_listed_terms terms the models of `counts` (those of the last Summary).
std::string model_help_text(int32_t nb_terms, bool inter, const ModelCounts& counts = {});

// A number in general notation with 3 significant digits (22/7 gives 3.14, 1/2 gives 0.5).
std::string format_general3(double x);

// --- the Summary computation

struct ModelBar {
    int32_t x = 0;       // model number
    double height = 0;   // its probability
};
struct HpdiBar {
    double low = 0, high = 0; // the population's 95 % HPDI
    int32_t y = 0;            // P - p + 2: population 1 on top
    std::string label;        // "Fst" followed by p
    Rgb color{};              // ViewState::hpdi_colors[(p - 1) mod 9]
};
struct SummaryResult {
    std::vector<ModelBar> model_bars;    // one per listed model; none when no row counts
    std::vector<std::string> memo_lines; // the three lines of mModel, or none
    std::vector<HpdiBar> hpdi_bars;
    int32_t progress = 0;                // the gauge at the end
    bool interrupted = false;            // a load during the message pumping replaced the data
};

// Computes the Summary page over the rows in range (cuts as read from Cutin and Cutout,
// clamped to the rows that exist) and leaves model_counts, model_total, best_model,
// coef_stats, sigma_stats and fst_stats in vs, with the rows it took (summary_begin,
// summary_end, summary_filter). Rows that count as no model (counted_model) are left out of
// the counts. Statistics that need 2 rows and have fewer are unset (an Fst
// mean is then 0). `progress` receives each gauge value as it is reached. Pumps messages
// through the posterior summaries; marks vs busy meanwhile, and stops early (interrupted)
// if the data were replaced during the pumping. Columns the file does not have give no values.
SummaryResult compute_summary(ViewState& vs, int64_t cutin, int64_t cutout,
                              platform::MessagePump& pump,
                              const std::function<void(int32_t)>& progress = {});

// --- the Fst-against-factor plots

struct FactorPoint {
    double x = 0, y = 0;
};
struct FactorPlot {
    std::optional<std::string> title; // new title, or nothing to leave the title as it is
    std::vector<FactorPoint> points;
};
struct FactorPlots {
    FactorPlot g1, g2;
};
// Points of G1_serie and G2_serie for the chosen slots of Combo_G1 and Combo_G2 (-1: no item):
// one per population with Fst statistics and a factor value in that slot; y is the Fst mean,
// or ln(m / (1 - m)) with `logit`, and a population whose y is not finite (a mean of 1) has
// no point. G2 gets points and a title only when K > 1.
FactorPlots factor_plot_points(const ViewState& vs, int32_t g1_index, int32_t g2_index, bool logit);
