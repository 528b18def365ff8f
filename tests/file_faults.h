// Files that fail their readers and writers: a file-size limit on this process, named pipes that
// tell whether anything opened them, and a child process that writes as an ordinary user.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// Files this process writes may grow to `bytes` while it lives; a write beyond is a failure
// (SIGXFSZ ignored), as under ulimit -f.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, saved_.rlim_max};
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

// A named pipe at `path`, watched while the object lives: whoever opens it for reading (and
// would wait there for a writer for ever) is let through at once by a writer that opens and
// closes it, so a reader that should have refused the pipe ends its read with nothing instead
// of hanging; opened() then tells.
class WatchedPipe {
public:
    explicit WatchedPipe(const std::filesystem::path& path) : path_(path)
    {
        std::filesystem::remove(path_);
        EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0) << path_;
        watcher_ = std::thread([this] {
            while (!stop_) {
                // Opening for writing without waiting succeeds only while a reader has it open.
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    opened_ = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~WatchedPipe()
    {
        stop_ = true;
        watcher_.join();
        std::filesystem::remove(path_);
    }
    WatchedPipe(const WatchedPipe&) = delete;
    WatchedPipe& operator=(const WatchedPipe&) = delete;

    std::string path() const { return path_.string(); }
    bool opened() const { return opened_; }

private:
    std::filesystem::path path_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> opened_{false};
    std::thread watcher_;
};

// The names in a folder, in order: what a failed write left beside its target.
inline std::vector<std::string> names_in(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The mode bits that a new file of this process loses.
inline mode_t current_umask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// What a child process sets up before it runs its part of a test.
struct ChildSetup {
    bool ordinary_user = true;      // uid and gid 65534 when this process is root
    std::vector<gid_t> groups;      // its supplementary groups then
    mode_t umask_bits = 022;
    rlim_t file_limit = RLIM_INFINITY;
};

// In a new child process: becomes what `setup` says; what went wrong, or nothing. SIGXFSZ is
// ignored, so that a write beyond the limit fails instead of ending the child.
inline std::string apply_child_setup(const ChildSetup& setup)
{
    if (setup.ordinary_user && ::geteuid() == 0 &&
        (::setgroups(setup.groups.size(), setup.groups.data()) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
         ::setresuid(65534, 65534, 65534) != 0))
        return "could not become an ordinary user";
    ::umask(setup.umask_bits);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{setup.file_limit, setup.file_limit};
    if (setup.file_limit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return "could not limit the file size";
    return {};
}

// Runs `body` in a forked child set up so, for the files it writes: root passes every
// permission, so a test of what an ordinary user may write drops to one. The child's text back
// (empty when body returned it so), or what went wrong.
inline std::string in_child(const ChildSetup& setup, const std::function<std::string()>& body)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        ::close(pipe_fds[0]);
        std::string said = apply_child_setup(setup);
        if (said.empty()) said = body();
        const ssize_t n = ::write(pipe_fds[1], said.data(), said.size());
        ::_exit(n == static_cast<ssize_t>(said.size()) ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    std::string said;
    char block[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], block, sizeof block)) > 0;) said.append(block, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return "the child ended by signal " + std::to_string(WTERMSIG(status));
    return said;
}

// Gives a folder of this test to the ordinary user of in_child, when this process is root.
inline void hand_to_ordinary_user(const std::filesystem::path& path)
{
    if (::geteuid() == 0) {
        EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path;
    }
}

// A named pipe at `path` with a reader waiting, so that a writer that should refuse the pipe and
// opens it all the same does not wait for ever; written() tells what reached the reader.
class PipeWithReader {
public:
    explicit PipeWithReader(const std::filesystem::path& path) : path_(path)
    {
        std::filesystem::remove(path_);
        EXPECT_EQ(::mkfifo(path_.c_str(), 0666), 0) << path_;
        reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(reader_, 0);
    }
    ~PipeWithReader()
    {
        if (reader_ >= 0) ::close(reader_);
        std::filesystem::remove(path_);
    }
    PipeWithReader(const PipeWithReader&) = delete;
    PipeWithReader& operator=(const PipeWithReader&) = delete;

    std::string written() const
    {
        std::string data;
        char block[4096];
        for (ssize_t n; (n = ::read(reader_, block, sizeof block)) > 0;) data.append(block, static_cast<size_t>(n));
        return data;
    }

private:
    std::filesystem::path path_;
    int reader_ = -1;
};
