// links: viewer_core
// The viewer's factor-file reading. Input layout: one byte for the interaction argument
// (0..3 stand for -1, 0, 1, 2) and the population count (bits 2-5), then the factor file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "viewer/factor_file.h"
#include "viewer/view_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static const std::string path = "/tmp/fuzz_view_factors." + std::to_string(getpid());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    ViewState vs;
    vs.factor_path = path;
    vs.inter_arg = static_cast<int32_t>(data[0] & 3) - 1;
    vs.nb_fst_cols = (data[0] >> 2) & 15;
    // Alternate the answers to the interaction question.
    const platform::Answer answer = (data[0] & 64) ? platform::Answer::Yes : platform::Answer::No;
    scan_factor_file(vs, [answer](const std::string&) { return answer; });
    if (vs.nb_terms < 0 || vs.nb_terms > max_factor_terms) __builtin_trap();
    const FactorChoosers choosers = read_factor_file(vs);
    if (vs.factor_table.size() > static_cast<size_t>(vs.nb_fst_cols)) __builtin_trap();
    for (const auto& row : vs.factor_table)
        if (row.size() > static_cast<size_t>(vs.nb_terms) + 1) __builtin_trap();
    if (choosers.term_items.size() > static_cast<size_t>(vs.nb_terms) + 1) __builtin_trap();
    return 0;
}
