// links: viewer_core
// The viewer's data-file loader and what follows a load: the Summary numbers, the factor
// plots and the result report. Input layout: one byte for the kind of file (0 .fst, 1 .frq,
// 2 plain table), one byte for the factor terms (bits 0-1: 0..3 terms, bit 2: interaction),
// then the file text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "viewer/data_loader.h"
#include "viewer/model_summary.h"
#include "viewer/report.h"
#include "viewer/view_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    static const char* const names[] = {"trace.fst", "trace.frq", "table.txt"};
    const std::string path = names[data[0] % 3];
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

    ViewState vs;
    const int32_t terms = data[1] & 3;
    set_factor_terms(vs, terms, (data[1] & 4) != 0);
    platform::NullPump pump;
    const bool fst = data[0] % 3 == 0;
    ParsedTable table = parse_table(text, pump, fst ? vs.nb_terms : -1);
    if (table.nb_rows < 0 || table.nb_cols < 0) __builtin_trap();
    vs.data_columns = std::move(table.columns);
    vs.nb_cols = table.nb_cols;
    vs.nb_rows = table.nb_rows;
    ++vs.data_generation;
    const ColumnSetup setup = setup_columns(vs, path, std::move(table.model_numbers));
    if (setup.kind == FileKind::Fst && vs.model_numbers.size() != static_cast<size_t>(vs.nb_rows) && vs.nb_rows > 0 &&
        fst_model_column(vs.nb_cols, vs.nb_terms) < vs.nb_cols)
        __builtin_trap();
    if (setup.details_column < 0 || setup.details_column > vs.nb_cols) __builtin_trap();

    for (int32_t l = 0; l < static_cast<int32_t>(setup.locus_items.size()); ++l)
        for (int32_t a = 0; a < 12; ++a) {
            const int32_t c = allele_column(vs, l, a);
            if (c < 0 || c > vs.nb_cols) __builtin_trap();
        }

    if (setup.kind == FileKind::Fst) {
        // Cuts as typed, possibly beyond the rows.
        const int64_t cutin = data[1] >> 4;
        const int64_t cutout = (data[1] >> 3) & 1;
        compute_summary(vs, cutin, cutout, pump);
        factor_plot_points(vs, 0, 1, (data[1] & 8) != 0);
        format_report(vs, cutin, cutout);
    }
    return 0;
}
