// The display controls of the viewer window.
#include <cmath>

#include "platform/convert.h"

#include "data_loader.h"
#include "plotwin2.h"
#include "view_state.h"

void TForm3::xiChange()
{
    update_details(xi.item_index() + 1);
    bandwidth_rule();
}

void TForm3::LocusChange()
{
    Allele.set_items(allele_items(view_state, Locus.item_index()));
    Allele.set_item_index(0);
    AlleleChange();
}

void TForm3::AlleleChange()
{
    update_details(allele_column(view_state, Locus.item_index(), Allele.item_index()));
}

void TForm3::normalClick()
{
    nb_histo.set_enabled(false);
    details_redraw();
}

void TForm3::meanClick()
{
    nb_histo.set_enabled(false);
    details_redraw();
}

void TForm3::histoClick()
{
    nb_histo.set_enabled(true);
    details_redraw();
}

void TForm3::densityClick()
{
    nb_histo.set_enabled(false);
    details_redraw();
}

void TForm3::nb_histo2Change()
{
    nb_histo.set_position(platform::leading_int(nb_histo2.text()));
    details_redraw();
}

void TForm3::Cpc2Change()
{
    Cpc.set_position(platform::leading_int(Cpc2.text()));
    details_redraw();
}

void TForm3::lambda_densChange()
{
    Vlambda.set_text(platform::float_to_str_general(std::exp(lambda_dens.position() * 0.01), 6));
    details_redraw();
}

void TForm3::lambda_defaultClick() { bandwidth_rule(); }

void TForm3::CutinKeyPress(char& key)
{
    if (!((key >= '0' && key <= '9') || key == 8))
        key = 0;
}

void TForm3::CutinChange() {}

void TForm3::CutoutChange() {}

void TForm3::TburninChange() {}

void TForm3::TburnoutChange() { details_redraw(); }

void TForm3::Model_onlyChange()
{
    view_state.model_filter = Model_only.item_index() < 0 ? 0 : Model_only.item_index();
    Model_only2.set_item_index(Model_only.item_index());
    details_redraw();
    if (Pages.active_page_index() == 1)
        run_command([this] {
            update_summary();
            plot_factors();
        });
}

void TForm3::Model_only2Change()
{
    view_state.model_filter = Model_only2.item_index() < 0 ? 0 : Model_only2.item_index();
    Model_only.set_item_index(Model_only2.item_index());
    details_redraw();
    if (Pages.active_page_index() == 1)
        run_command([this] {
            update_summary();
            plot_factors();
        });
}

void TForm3::Combo_G1Change() { plot_factors(); }

void TForm3::Combo_G2Change() { plot_factors(); }

void TForm3::logFstClick()
{
    logFst.set_checked(!logFst.checked());
    plot_factors();
}

void TForm3::Line_RedClick() { Line_Red.set_checked(true); }

void TForm3::Line_BlackClick() { Line_Black.set_checked(true); }

void TForm3::Line_BlueClick() { Line_Blue.set_checked(true); }

void TForm3::Line_GreenClick() { Line_Green.set_checked(true); }

void TForm3::Line_GrayClick() { Line_Gray.set_checked(true); }

void TForm3::Line_WhiteClick() { Line_White.set_checked(true); }

void TForm3::Back_GreyClick() { Back_Grey.set_checked(true); }

void TForm3::Back_WhiteClick() { Back_White.set_checked(true); }

void TForm3::Grid_OnClick() { Grid_On.set_checked(true); }

void TForm3::Grid_OffClick() { Grid_Off.set_checked(true); }

void TForm3::LinesClick() { Lines.set_checked(true); }

void TForm3::PointsClick() { Points.set_checked(true); }

void TForm3::BothClick() { Both.set_checked(true); }

void TForm3::FormResize() {}

void TForm3::SaveClick() {}

void TForm3::g1_saveClick() {}

void TForm3::g2_saveClick() {}

void TForm3::hpdi_saveClick() {}

void TForm3::model_saveClick() {}

void TForm3::PrintClick() {}
