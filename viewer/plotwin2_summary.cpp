// The Summary page: model bars, the best model's memo, the Fst intervals and the gauge; the
// model help message, the Fst-against-factor plots and the result report.
#include <cstdint>
#include <string>

#include "platform/convert.h"
#include "platform/dialogs.h"

#include "model_summary.h"
#include "plotwin2.h"
#include "report.h"
#include "view_state.h"

void TForm3::update_summary()
{
    if (is_busy(view_state)) {
        // A Summary or a load is pumping messages: compute this one when it has ended.
        run_command([this] { update_summary(); });
        return;
    }
    if (!command_running()) {
        run_command([this] { show_summary_now(); });
        return;
    }
    show_summary_now();
}

void TForm3::show_summary_now()
{
    ViewState& vs = view_state;
    model.clear();
    hpdis.clear();
    mModel.hide();
    progress.set_progress(0);
    struct ShowMemo {
        platform::Memo& memo;
        ~ShowMemo() { memo.show(); }
    } show_memo{mModel};

    if (vs.data_ext != ".fst") {
        mModel.clear();
        return;
    }
    const RowCuts cuts = read_cuts();
    const SummaryResult result =
        compute_summary(vs, cuts.in, cuts.out, pump(), [this](int32_t percent) { progress.set_progress(percent); });

    for (const ModelBar& bar : result.model_bars)
        model.add(bar.x, bar.height);
    mModel.clear();
    for (const std::string& line : result.memo_lines)
        mModel.add_line(line);
    for (const HpdiBar& bar : result.hpdi_bars)
        hpdis.add(bar.low, bar.high, bar.y, bar.label,
                  platform::Color::rgb(bar.color.r, bar.color.g, bar.color.b));
}

void TForm3::model_helpClick()
{
    platform::message_box(model_help_text(view_state.nb_terms, view_state.inter_flag, view_state.model_counts));
}

void TForm3::plot_factors()
{
    const FactorPlots plots =
        factor_plot_points(view_state, Combo_G1.item_index(), Combo_G2.item_index(), logFst.checked());
    G1_serie.clear();
    G2_serie.clear();
    if (plots.g1.title)
        G1_graph.set_title(*plots.g1.title);
    if (plots.g2.title)
        G2_graph.set_title(*plots.g2.title);
    for (const FactorPoint& p : plots.g1.points)
        G1_serie.add_xy(p.x, p.y);
    for (const FactorPoint& p : plots.g2.points)
        G2_serie.add_xy(p.x, p.y);
}

void TForm3::save_resClick()
{
    run_command([this] {
        SaveDialog.default_ext = ".txt";
        SaveDialog.filter = "Text file |*.txt";
        const RowCuts cuts = read_cuts();
        // A refusal that no new Summary can lift is said before a file is chosen. The report
        // written at start-up, without a dialog, is skipped silently; a file the user chose is
        // never left unwritten without a word.
        if (const std::string why = summary_is_current(view_state, cuts.in, cuts.out)
                                        ? report_refusal(view_state, cuts.in, cuts.out)
                                        : data_refusal(view_state, cuts.in, cuts.out);
            !why.empty()) {
            if (!view_state.auto_save)
                platform::message_box(why);
            return;
        }
        std::string path;
        if (view_state.auto_save) {
            path = auto_report_path(data_path);
        } else {
            if (!SaveDialog.execute())
                return;
            path = SaveDialog.file_name;
        }
        // Every line comes from the rows between the current cuts under the current model
        // filter: a Summary of other rows, or of none (a reload on the Details page), is
        // computed again first.
        if (view_state.data_ext == ".fst" && view_state.data_generation != 0 &&
            !summary_is_current(view_state, cuts.in, cuts.out)) {
            update_summary();
            plot_factors();
        }
        const platform::WriteResult written = write_report(view_state, path, cuts.in, cuts.out);
        if (written)
            return;
        // A named pipe would have held the window: it is named, also at start-up.
        if (written.outcome == platform::WriteOutcome::special) {
            platform::message_box(platform::special_output_message(path));
            return;
        }
        if (view_state.auto_save)
            return;
        const std::string why = report_refusal(view_state, cuts.in, cuts.out);
        platform::message_box(why.empty() ? "The results could not be written to " + path + "." : why);
    });
}
