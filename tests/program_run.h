// Runs a program of the build from an argument list (no shell), capturing its exit code and both
// output streams through files in a scratch folder.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// A new folder under /tmp named from the prefix, removed with everything in it at the end.
struct ScratchFolder {
    explicit ScratchFolder(const std::string& prefix)
    {
        std::string pattern = "/tmp/" + prefix + "XXXXXX";
        EXPECT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
        path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::filesystem::path path;
};

struct RunResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Starts the program with its standard output and error into the given files; files it writes
// may grow to file_limit bytes (0: no limit); `prepare` runs in the child just before the program
// starts (false: the child ends with code 124). The child's pid, or -1.
inline pid_t spawn_program(const std::string& program, const std::vector<std::string>& args,
                           const std::filesystem::path& out_file, const std::filesystem::path& err_file,
                           rlim_t file_limit = 0, const std::function<bool()>& prepare = {})
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int out_fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err_fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out_fd < 0 || err_fd < 0) _exit(126);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        if (file_limit > 0) {
            const rlimit limit{file_limit, file_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
        }
        if (prepare && !prepare()) _exit(124);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

inline RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                             const std::filesystem::path& scratch)
{
    const std::filesystem::path out_file = scratch / "stdout.txt";
    const std::filesystem::path err_file = scratch / "stderr.txt";
    RunResult result;
    const pid_t pid = spawn_program(program, args, out_file, err_file);
    EXPECT_GT(pid, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << program << " did not end normally";
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    EXPECT_NE(result.exit_code, 127) << "cannot start " << program;
    for (auto [path, text] : {std::pair{&out_file, &result.out}, std::pair{&err_file, &result.err}}) {
        std::ifstream in(*path, std::ios::binary);
        EXPECT_TRUE(in) << "cannot read " << *path;
        text->assign(std::istreambuf_iterator<char>(in), {});
        in.close();
        std::filesystem::remove(*path);
    }
    return result;
}
