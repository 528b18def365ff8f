// Files that fail their readers and writers: a file-size limit on this process, a named pipe
// that tells whether it was opened and whether a reader waited in its open, one with a reader
// waiting for a writer, and a child process that writes as an ordinary user.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace file_faults_detail {

inline bool read_text_file(const std::string& path, std::string& text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    text.clear();
    char block[512];
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;)
        text.append(block, static_cast<std::size_t>(n));
    ::close(fd);
    return true;
}

inline std::vector<std::string> entries_of(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        names.push_back(entry.path().filename().string());
    return names;
}

// The path that the open of a thread names, read from the process's memory.
inline bool path_at(const std::string& proc, unsigned long address, std::string& path)
{
    const int fd = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    path.clear();
    char block[256];
    bool ended = false;
    while (!ended && path.size() < 4096) {
        const ssize_t n = ::pread(fd, block, sizeof block, static_cast<off_t>(address + path.size()));
        if (n <= 0)
            break;
        const std::size_t len = ::strnlen(block, static_cast<std::size_t>(n));
        path.append(block, len);
        ended = len < static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ended;
}

// Whether a thread of process `pid`, or of a process started from it, waits in an open of the
// file `target` that does not say O_NONBLOCK: the open of a named pipe without a writer, which
// never ends by itself. Read from /proc (each thread's system call and its arguments); `readable`
// is set when /proc told a thread's system call at all.
inline bool waits_in_open(pid_t pid, const struct stat& target, bool& readable, int depth = 0)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    for (const std::string& tid : entries_of(proc + "/task")) {
        const std::string task = proc + "/task/" + tid;
        std::string line;
        if (read_text_file(task + "/syscall", line) && !line.empty())
            readable = true;
        long number = -1;
        unsigned long args[6] = {};
        if (std::sscanf(line.c_str(), "%ld %lx %lx %lx %lx %lx %lx", &number, &args[0], &args[1], &args[2], &args[3],
                        &args[4], &args[5]) == 7) {
            int dirfd = AT_FDCWD;
            unsigned long path_address = 0, flags = 0;
            bool open_call = false;
            if (number == SYS_openat) {
                dirfd = static_cast<int>(static_cast<unsigned>(args[0]));
                path_address = args[1];
                flags = args[2];
                open_call = true;
            }
#ifdef SYS_open
            if (number == SYS_open) {
                path_address = args[0];
                flags = args[1];
                open_call = true;
            }
#endif
            if (open_call && (flags & O_NONBLOCK) == 0) {
                std::string path;
                // An open that cannot be told by its path waits all the same: count it.
                if (!path_at(proc, path_address, path))
                    return true;
                if (path.empty() || path[0] != '/')
                    path = (dirfd == AT_FDCWD ? proc + "/cwd/" : proc + "/fd/" + std::to_string(dirfd) + "/") + path;
                struct stat info {};
                if (::stat(path.c_str(), &info) == 0 && info.st_dev == target.st_dev && info.st_ino == target.st_ino)
                    return true;
            }
        }
        // Processes started from this thread: a program run by the test.
        std::string children;
        if (depth < 4 && read_text_file(task + "/children", children)) {
            const char* p = children.c_str();
            char* end = nullptr;
            for (long child; (child = std::strtol(p, &end, 10)) > 0; p = end)
                if (waits_in_open(static_cast<pid_t>(child), target, readable, depth + 1))
                    return true;
        }
    }
    return false;
}

} // namespace file_faults_detail

// A named pipe at `path` (made anew), watched while the object lives: a reader that waits in its
// open of the pipe for a writer (an open without O_NONBLOCK, in this process or in a program it
// started) is let through at once by a writer that opens and closes it, so it ends its read with
// nothing instead of hanging the test; waited() then tells. An open that does not wait (O_NONBLOCK,
// to look at what was opened) is not counted there; opened() tells any open of the pipe. Where
// /proc does not tell the threads' system calls, every reader found holding the pipe open is let
// through and counted as waiting.
class WatchedPipe {
public:
    explicit WatchedPipe(const std::filesystem::path& path) : path_(path)
    {
        std::filesystem::remove(path_);
        EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0) << path_;
        EXPECT_EQ(::stat(path_.c_str(), &pipe_), 0) << path_;
        opens_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(opens_, 0);
        EXPECT_GE(::inotify_add_watch(opens_, path_.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0) << path_;
        watcher_ = std::thread([this] { watch(); });
    }
    ~WatchedPipe()
    {
        stop_ = true;
        watcher_.join();
        ::close(opens_);
        std::filesystem::remove(path_);
    }
    WatchedPipe(const WatchedPipe&) = delete;
    WatchedPipe& operator=(const WatchedPipe&) = delete;

    std::string path() const { return path_.string(); }
    // Whether a reader waited in its open of the pipe.
    bool waited() const { return waited_; }
    // Whether anything but the watch opened the pipe, with or without waiting. The watch opens
    // it for writing only, so the close of an open for reading tells a reader (inotify merges
    // like events in a row, which are therefore not counted).
    bool opened()
    {
        alignas(inotify_event) char events[4096];
        for (ssize_t n; (n = ::read(opens_, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                seen_open_ = seen_open_ || (e->mask & IN_OPEN) != 0;
                seen_reader_ = seen_reader_ || (e->mask & IN_CLOSE_NOWRITE) != 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        return seen_reader_ || (seen_open_ && own_opens_ == 0);
    }

private:
    void watch()
    {
        while (!stop_) {
            bool readable = false;
            const bool waits = file_faults_detail::waits_in_open(::getpid(), pipe_, readable);
            // Told before the reader is let through, which the test may see at once.
            if (waits)
                waited_ = true;
            if (waits || !readable) {
                // Opening for writing without waiting succeeds only while a reader has it open.
                ++own_opens_;
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    waited_ = true;
                    ::close(fd);
                } else {
                    --own_opens_;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::filesystem::path path_;
    struct stat pipe_ {};
    int opens_ = -1; // inotify: the opens of the pipe and the closes of its readers
    bool seen_open_ = false, seen_reader_ = false;
    std::atomic<long> own_opens_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> waited_{false};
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
