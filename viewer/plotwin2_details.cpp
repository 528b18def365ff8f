// The Details page: statistics, HPDI, accuracy and kernel mode of one column between the cuts,
// and its trace, running mean, histogram or density in Chart1.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/convert.h"

#include "data_loader.h"
#include "plotwin2.h"
#include "posterior.h"
#include "view_state.h"

namespace {

std::string general(double value, int digits) { return platform::float_to_str_general(value, digits); }

// The values of one column that pass the cuts and the model filter, in row order.
std::vector<double> take_values(const ViewState& vs, int column, int64_t cutin, int64_t cutout)
{
    std::vector<double> values;
    const RowRange range = rows_in_range(vs.nb_rows, cutin, cutout);
    if (range.size() <= 0)
        return values;
    const auto data = vs.data_columns[column - 1];
    if (vs.model_filter != 0) {
        // The model numbers exist only for an Fst trace file; without them no row passes.
        // They are compared as written: a float would merge model numbers above 2^24.
        if (vs.model_numbers.size() != data.size())
            return values;
        const double wanted = vs.model_filter;
        for (int32_t r = range.begin; r < range.end; ++r)
            if (vs.model_numbers[static_cast<std::size_t>(r)] == wanted)
                values.push_back(static_cast<double>(data[static_cast<std::size_t>(r)]));
        return values;
    }
    values.reserve(static_cast<std::size_t>(range.size()));
    for (int32_t r = range.begin; r < range.end; ++r)
        values.push_back(static_cast<double>(data[static_cast<std::size_t>(r)]));
    return values;
}

} // namespace

void TForm3::clear_details_fields()
{
    for (platform::Edit* e : {&min, &max, &m, &var_edit, &HPDI, &width, &accuracy, &mode})
        e->set_text("");
}

void TForm3::details_redraw()
{
    if (view_state.data_ext == ".frq")
        AlleleChange();
    else
        update_details(xi.item_index() + 1);
}

void TForm3::update_details(int column)
{
    ViewState& vs = view_state;
    vs.details_sumsq = 0;
    vs.details_count = 0;
    Serie.clear();
    histogram.clear();

    if (column < 1 || column > vs.nb_cols || column > vs.data_columns.cols()) {
        clear_details_fields();
        return;
    }
    const RowCuts cuts = read_cuts();
    const std::vector<double> values = take_values(vs, column, cuts.in, cuts.out);

    double mean_value = 0;
    double vmin = 1.7e308;
    double vmax = -1.7e308;
    for (const double v : values) {
        ++vs.details_count;
        mean_value = ((vs.details_count - 1) * mean_value + v) / vs.details_count;
        if (v > vmax)
            vmax = v;
        if (v < vmin)
            vmin = v;
    }
    const int64_t n = vs.details_count;
    if (n < 2) {
        // Fields of an earlier column would read as this one's.
        clear_details_fields();
        return;
    }
    min.set_text(general(vmin, 6));
    max.set_text(general(vmax, 6));
    m.set_text(general(mean_value, 6));

    for (const double v : values)
        vs.details_sumsq += (v - mean_value) * (v - mean_value);
    var_edit.set_text(general(vs.details_sumsq / static_cast<double>(n - 1), 6));

    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const Interval hpdi = narrowest_interval(sorted, hpdi_outside_count_percent(Cpc.position(), n));
    HPDI.set_text("[" + general(hpdi.low, 4) + " ; " + general(hpdi.high, 4) + "]");
    width.set_text(general(hpdi.high - hpdi.low, 6));
    // A coefficient outside the model samples exactly 0: the accuracy has no meaning then,
    // and the rest of the page is still drawn.
    if (mean_value == 0)
        accuracy.set_text("undefined");
    else
        accuracy.set_text(general((hpdi.high - hpdi.low) * 100 / (2 * std::fabs(mean_value)), 4));

    const int position = lambda_dens.position();
    const double lambda = std::exp(position * 0.01);
    DensityGrid grid;
    start_density_grid(grid, vmin, vmax);
    add_kernel_terms(grid, values, lambda, nullptr);
    mode.set_text(general(grid.x[static_cast<std::size_t>(density_mode_index(grid))], 6));
    Vlambda.set_text(general(std::exp(position * 0.01), 6));

    if (normal.checked()) {
        Serie.set_active(true);
        histogram.set_active(false);
        for (const double v : values)
            Serie.add(v);
    } else if (this->mean.checked()) {
        vs.details_count = 0;
        Serie.set_active(true);
        histogram.set_active(false);
        for (const double v : values) {
            ++vs.details_count;
            mean_value = ((vs.details_count - 1) * mean_value + v) / vs.details_count;
            Serie.add(mean_value);
        }
    } else if (histo.checked()) {
        const int bins = std::clamp(nb_histo.position(), 2, 200);
        Serie.set_active(false);
        histogram.set_active(true);
        const double bin_width = (vmax - vmin) / (bins - 1);
        if (!(bin_width > 0)) {
            // Equal values: one bar holds them all.
            histogram.add(vmin, static_cast<double>(n));
        } else {
            std::vector<int64_t> counts(static_cast<std::size_t>(bins), 0);
            for (const double v : values) {
                const double b = std::trunc((v - vmin) / bin_width);
                ++counts[static_cast<std::size_t>(std::clamp(b, 0.0, static_cast<double>(bins - 1)))];
            }
            for (int i = 0; i < bins; ++i)
                histogram.add(i * bin_width + vmin, static_cast<double>(counts[static_cast<std::size_t>(i)]));
        }
    } else if (density.checked()) {
        Serie.set_active(true);
        histogram.set_active(false);
        for (int j = 0; j < density_points; ++j)
            Serie.add_xy(grid.x[static_cast<std::size_t>(j)],
                         grid.d[static_cast<std::size_t>(j)] / (static_cast<double>(n) * lambda));
    }
}
