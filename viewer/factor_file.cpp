#include "factor_file.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "data_loader.h"
#include "model_summary.h"

namespace {

// Walks the factor keys of the text: a chunk is the text up to the next "="; a chunk of at
// least 4 characters whose last one is "]" is a key, and the rest of its line holds its
// values. Other chunks are passed over. Text after the last "=" is no key.
template <class OnKey>
void walk_factor_keys(std::string_view text, OnKey&& on_key)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t eq = text.find('=', pos);
        if (eq == std::string_view::npos)
            return;
        const std::string_view chunk = text.substr(pos, eq - pos);
        pos = eq + 1;
        if (chunk.size() < 4 || chunk.back() != ']')
            continue;
        const std::size_t end = number_text::skip_line(text, pos);
        on_key(text.substr(pos, end - pos));
        pos = end;
    }
}

} // namespace

int32_t run_factors_argument(const std::string& text)
{
    if (text.empty() || text.size() > 2)
        return -1;
    int32_t f = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        f = 10 * f + (c - '0');
    }
    return f <= max_factor_terms ? f : -1;
}

void scan_factor_file(ViewState& vs, const AskYesNo& ask, bool* special)
{
    int32_t k = 0;
    bool inter = false;
    if (vs.run_factors >= 0) {
        // The estimation window told the run's factors: nothing to count and nothing to ask.
        k = std::min(vs.run_factors, max_factor_terms);
        if (k == 2 && vs.inter_arg == 1) {
            inter = true;
            k = 3;
        }
    } else {
        switch (vs.inter_arg) {
        case -1: {
            int64_t keys = 0;
            if (const std::optional<std::string> text = read_whole_file(vs.factor_path, special))
                walk_factor_keys(*text, [&](std::string_view) { ++keys; });
            if (keys > max_factor_terms) {
                platform::show_message("The factor file holds " + std::to_string(keys) +
                                       " factors; at most " + std::to_string(max_factor_terms) +
                                       " can be read. No factor is used.");
                keys = 0;
            }
            k = static_cast<int32_t>(keys);
            if (k == 2) {
                const std::string question = "Did you include interaction ?";
                const platform::Answer a = ask ? ask(question) : platform::ask_yes_no(question);
                if (a != platform::Answer::No) {
                    inter = true;
                    k = 3;
                }
            }
            break;
        }
        case 0:
            k = 2;
            break;
        case 1:
            k = 3;
            inter = true;
            break;
        default:
            break;
        }
    }
    set_factor_terms(vs, k, inter);
}

FactorChoosers read_factor_file(ViewState& vs, bool* special)
{
    FactorChoosers ch;
    for (auto& row : vs.factor_table)
        std::fill(row.begin(), row.end(), unset_factor);

    const int32_t K = std::clamp(vs.nb_terms, 0, max_factor_terms);
    // Keys with a slot: under the interaction slot 2 is G1 x G2, so only the first two keys.
    // A run of F factors used the first F keys of the file, whatever else it holds.
    int32_t keys_kept = vs.inter_flag ? 2 : K + 1;
    if (vs.run_factors >= 0)
        keys_kept = std::min(keys_kept, vs.run_factors);
    const std::size_t P = std::min<std::size_t>(static_cast<std::size_t>(std::max(vs.nb_fst_cols, 0)),
                                                vs.factor_table.size());
    int32_t c = 0;
    const std::optional<std::string> text = keys_kept > 0 ? read_whole_file(vs.factor_path, special) : std::nullopt;
    if (text) {
        walk_factor_keys(*text, [&](std::string_view line) {
            if (c >= keys_kept)
                return;
            ch.term_items.push_back("G" + std::to_string(c + 1));
            std::size_t pos = 0;
            for (std::size_t p = 0; p < P; ++p) {
                pos = number_text::skip_space(line, pos);
                float v = 0;
                if (!number_text::parse_number(line, pos, v))
                    break; // the remaining populations get no value for this key
                auto& row = vs.factor_table[p];
                if (static_cast<std::size_t>(c) < row.size())
                    row[static_cast<std::size_t>(c)] = v;
            }
            ++c;
        });
    }
    if (vs.inter_flag && c >= 2) {
        ch.term_items.push_back("G1*G2");
        for (std::size_t p = 0; p < P; ++p) {
            auto& row = vs.factor_table[p];
            if (row.size() < 3)
                continue;
            const float product = row[0] * row[1];
            // An unset factor, or a product beyond the float range, leaves the slot unset.
            row[2] = std::isfinite(product) ? product : unset_factor;
        }
    }
    const int32_t items = static_cast<int32_t>(ch.term_items.size());
    ch.g1_index = items > 0 ? 0 : -1;
    ch.g2_index = (K > 1 && items > 1) ? 1 : -1;

    // Beyond max_listed_terms only the models that the rows of the loaded file visit.
    ch.model_items.push_back("All");
    const ModelCounts visited = K > max_listed_terms ? count_models(vs, 0, vs.nb_rows) : ModelCounts{};
    for (const int32_t m : listed_models(K, vs.inter_flag, visited))
        ch.model_items.push_back(std::to_string(m));
    ch.model_index = 0;
    vs.model_filter = 0;
    return ch;
}
