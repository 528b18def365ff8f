// tobir_main: the estimation window.
#include <exception>

#include "gui_fst.h"
#include "platform/app.h"

int main(int argc, char** argv)
{
    // The generator is seeded before the window exists, once per program.
    Gui_fst::Initialize();
    int code = 0;
    try {
        platform::App app(argc, argv);
        app.set_title("TOBIR v2.0");
        auto form = platform::create_form<TForm1>();
        app.run(*form);
        // A file that could not be opened ends the program with its own exit code.
        if (const int pending = platform::take_pending_exit(); pending >= 0) code = pending;
    } catch (const std::exception& e) {
        platform::App::show_exception(e);
    } catch (...) {
        platform::App::show_exception(std::string());
    }
    Gui_fst::Finalize();
    return code;
}
