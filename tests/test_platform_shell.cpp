// Starting programs with argument lists, and the desktop's text editor.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <QCoreApplication>

#include "platform/shell.h"

namespace fs = std::filesystem;

namespace {
fs::path temp_dir()
{
    // The folder is named after the process id only, so the tests in one run share it, and each
    // test removes it when done.
    fs::path d = fs::temp_directory_path() / ("tobir_shell_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
}

std::string wait_for_file(const fs::path& p)
{
    // Up to 500 tries 10 ms apart, about 5 seconds. The scripts write to a .tmp file and move it
    // into place, and only content ending in a newline with END in it is taken, so a file still
    // being written is not accepted.
    for (int i = 0; i < 500; ++i) {
        if (fs::exists(p)) {
            std::ifstream in(p);
            std::stringstream s;
            s << in.rdbuf();
            std::string text = s.str();
            if (!text.empty() && text.back() == '\n' && text.find("END") != std::string::npos)
                return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}
// The first line of a file once some program has written it.
std::string wait_for_file_line(const fs::path& p)
{
    // The same 5 seconds, but any first line is enough, since the opener writes its argument with
    // a single echo.
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(p);
        std::string line;
        if (std::getline(in, line)) return line;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}
} // namespace

TEST(Shell, FindsOnlyExecutableFilesInTheFolder)
{
    fs::path d = temp_dir();
    fs::path exe = d / "tool";
    std::ofstream(exe) << "#!/bin/sh\n";
    // owner_all gives the owner read, write and execute; "plain" keeps its default mode without
    // execute, so it is not found.
    fs::permissions(exe, fs::perms::owner_all);
    std::ofstream(d / "plain") << "text";
    EXPECT_EQ(platform::find_program_in(d.string(), "tool"), exe.string());
    // A trailing slash on the folder gives the same path with no doubled separator.
    EXPECT_EQ(platform::find_program_in(d.string() + "/", "tool"), exe.string());
    EXPECT_EQ(platform::find_program_in(d.string(), "plain"), "");
    EXPECT_EQ(platform::find_program_in(d.string(), "missing"), "");
    EXPECT_EQ(platform::find_program_in("", "tool"), "");
    fs::remove_all(d);
}

TEST(Shell, ArgumentsArriveWholeWithBlanksAndQuotes)
{
    fs::path d = temp_dir();
    fs::path out = d / "args.txt";
    // sh is found on PATH; each argument is printed on its own line
    std::vector<std::string> args = {"-c", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"; echo END >> \"$0.tmp\"; mv \"$0.tmp\" \"$0\"",
                                     out.string(), "/my runs/output.fst", "fac\"tors.txt", "", "1"};
    ASSERT_TRUE(platform::start_detached("sh", args));
    std::string text = wait_for_file(out);
    EXPECT_EQ(text, "/my runs/output.fst\nfac\"tors.txt\n\n1\nEND\n");
    fs::remove_all(d);
}

TEST(Shell, AProgramThatCannotBeFoundFailsQuietly)
{
    EXPECT_FALSE(platform::start_detached("tobir_no_such_program_here", {"x"}));
    // An empty name and an empty argument list also return false.
    EXPECT_FALSE(platform::start_detached("", {}));
}

// The desktop's opener as the editor: no opener, or one that ends with an exit code other than 0,
// runs the failure; one that ends with 0 does not. The opener is not waited for.
TEST(Shell, AnOpenerThatFailsOrIsMissingIsReported)
{
    fs::path d = temp_dir();
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const auto opener = [&](const char* script) {
        // The script is named xdg-open and placed first on PATH below, so it stands in the
        // opener's place.
        std::ofstream(d / "xdg-open") << "#!/bin/sh\n" << script << "\n";
        fs::permissions(d / "xdg-open", fs::perms::owner_all);
    };
    const auto failures_after_open = [&](const std::string& path) {
        int failures = 0;
        platform::open_with_desktop(path, [&] { ++failures; });
        // an opener may take a while: the failure comes later, from the event loop
        for (int i = 0; i < 300 && failures == 0; ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return failures;
    };
    setenv("PATH", (d.string() + ":/usr/bin:/bin").c_str(), 1);
    // $0 is the script's own path, so the argument is written beside it, where the next line reads
    // it back.
    opener("echo \"$1\" > \"$0.arg\"; exit 3");
    EXPECT_EQ(failures_after_open("/runs/my output_Verif.txt"), 1);
    EXPECT_EQ(wait_for_file_line(d / "xdg-open.arg"), "/runs/my output_Verif.txt");
    opener("exit 0");
    EXPECT_EQ(failures_after_open("/runs/output_Verif.txt"), 0);
    // An opener that stays until its editor closes may end with any code: late, it tells nothing.
    opener("sleep 1; exit 3");
    int late = 0;
    // The last argument is the window for the exit code: the opener sleeps 1 second, longer than
    // 300 ms, so its exit 3 arrives too late to count.
    platform::open_with_desktop("/runs/output_Verif.txt", [&] { ++late; }, std::chrono::milliseconds(300));
    // Two seconds of events lets the opener finish and its late exit be delivered, and still no
    // failure is reported.
    for (int i = 0; i < 200; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(late, 0);
    // PATH now names only a folder that does not exist, so no opener is found and the failure runs
    // before open_with_desktop returns.
    setenv("PATH", (d.string() + "/none").c_str(), 1);
    int failures = 0;
    platform::open_with_desktop("/runs/output_Verif.txt", [&] { ++failures; });
    EXPECT_EQ(failures, 1); // at once
    setenv("PATH", saved_path.c_str(), 1);
    fs::remove_all(d);
}

TEST(Shell, TheRunningProgramsFolderComesBeforePath)
{
    fs::path d = temp_dir();
    // TOBIR_BIN_DIR is set at build time to the folder of the programs under test.
    fs::path bin = fs::path(TOBIR_BIN_DIR);
    fs::path path_dir = d / "on_path";
    fs::create_directories(path_dir);
    const std::string name = "tobir_platform_probe_" + std::to_string(::getpid());
    auto write_probe = [&](const fs::path& where, const std::string& tag) {
        fs::path p = where / name;
        std::ofstream(p) << "#!/bin/sh\necho " << tag << " > \"$1.tmp\"; echo END >> \"$1.tmp\"; mv \"$1.tmp\" \"$1\"\n";
        fs::permissions(p, fs::perms::owner_all);
        return p;
    };
    fs::path in_bin = write_probe(bin, "folder");
    write_probe(path_dir, "path");
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (path_dir.string() + ":" + old_path).c_str(), 1);

    fs::path out1 = d / "first.txt";
    // Both probes carry the same name; the one in the running program's folder answers first,
    // though the other folder leads PATH.
    ASSERT_TRUE(platform::start_detached(name, {out1.string()}));
    EXPECT_EQ(wait_for_file(out1), "folder\nEND\n");

    // Without the probe in that folder, the search falls back to PATH and the second probe
    // answers.
    fs::remove(in_bin);
    fs::path out2 = d / "second.txt";
    ASSERT_TRUE(platform::start_detached(name, {out2.string()}));
    EXPECT_EQ(wait_for_file(out2), "path\nEND\n");

    setenv("PATH", old_path.c_str(), 1);
    fs::remove_all(d);
}
