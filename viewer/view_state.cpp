/*
 * Implements the viewer's shared state: a column table holding every data column in one contiguous
 * block, four parallel statistic arrays, and helpers that test an Fst slot and reset the factor
 * terms.
 */
#include "view_state.h"

#include <algorithm>
#include <cstring>

ViewState view_state;

void ColumnTable::assign(int32_t cols, int32_t rows)
{
    cols = std::max(cols, 0);
    rows = std::max(rows, 0);
    // Building a fresh vector and swapping it in releases the old block at once, which resize
    // alone would not.
    decltype(cells_) cells;
    cells.resize(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
    cells_.swap(cells);
    cols_ = cols;
    rows_ = rows;
}

void ColumnTable::keep_rows(int32_t rows)
{
    // Example: 3 columns of 5 rows kept to 2: column 1 moves from cell 5 to 2, column 2 from 10 to
    // 4, and column 0 stays.
    rows = std::clamp(rows, 0, rows_);
    if (rows == rows_)
        return;
    // Columns move down in order; each destination lies at or before its source.
    for (int32_t c = 1; c < cols_; ++c)
        std::memmove(cells_.data() + static_cast<std::size_t>(c) * rows,
                     cells_.data() + static_cast<std::size_t>(c) * rows_,
                     static_cast<std::size_t>(rows) * sizeof(float));
    cells_.resize(static_cast<std::size_t>(cols_) * rows);
    cells_.shrink_to_fit();
    rows_ = rows;
}

void StatArrays::assign(std::size_t n)
{
    for (auto* a : {&mean, &mode, &low, &high}) {
        std::vector<double> fresh(n, unset_stat);
        a->swap(fresh);
    }
}

StatValues StatArrays::at(std::size_t i) const
{
    // An index past the end gives all-unset values instead of failing.
    if (i >= size())
        return {};
    return {mean[i], mode[i], low[i], high[i]};
}

void StatArrays::set(std::size_t i, const StatValues& s)
{
    if (i >= size())
        return;
    mean[i] = s.mean;
    mode[i] = s.mode;
    low[i] = s.low;
    high[i] = s.high;
}

bool fst_has_stats(const ViewState& vs, int32_t p)
{
    if (p < 1 || static_cast<std::size_t>(p) > vs.fst_stats.size())
        return false;
    const std::size_t i = static_cast<std::size_t>(p - 1);
    return vs.fst_stats.mean[i] != 0 && vs.fst_stats.is_set(i);
}

void set_factor_terms(ViewState& vs, int32_t k, bool inter)
{
    k = std::clamp(k, 0, max_factor_terms);
    vs.nb_terms = k;
    vs.inter_flag = inter && k == 3;
    // One extra slot holds the intercept, so k = 2 gives 3 coefficient slots, all unset.
    vs.coef_stats.assign(static_cast<std::size_t>(k) + 1);
}
