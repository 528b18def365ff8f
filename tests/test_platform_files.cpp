// The writer of whole files (the viewer's report and chart images, the converter's output): what
// stands at the name before, and what the user may do there, decide how it is written, and a
// failure leaves an earlier file as it was.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "file_faults.h"
#include "platform/files.h"
#include "program_run.h"

namespace fs = std::filesystem;
using platform::WriteOutcome;

namespace {

// Reads the file as raw bytes. A file that cannot be opened gives an empty string, because the
// stream reads nothing.
std::string content_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream writes and closes at the end of the statement, and no error is checked.
void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Uses lstat, so a symlink's own details are returned, not its target's. On failure it records a
// test failure and returns a zeroed struct.
struct stat info_of(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Ownership is changed only when running as root, since others cannot hand files away. The mode is
// skipped for symlinks, because chmod follows the link and would change the target instead.
void give(const fs::path& path, uid_t uid, gid_t gid, mode_t mode)
{
    if (::geteuid() == 0) {
        EXPECT_EQ(::lchown(path.c_str(), uid, gid), 0) << path;
    }
    if (!fs::is_symlink(path)) {
        EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }
}

constexpr uid_t user = 65534;
constexpr gid_t user_group = 65534;
// A group the ordinary user is also in, in the cases that give it one.
constexpr gid_t other_group = 100;
// Content placed before a write, so the checks afterward can tell whether an earlier file was left
// untouched.
const std::string earlier = "an earlier report\n";

// Appends lines until at least 2000 bytes. This is longer than both the 1000-byte file limit used
// below and the earlier text.
std::string new_text()
{
    std::string text;
    for (int i = 0; text.size() < 2000; ++i) text += "Pop" + std::to_string(i) + "  0.250   0.248  [0.201 ; 0.302]\n";
    return text;
}

// Indexes names by the enum's value, so the array must list the WriteOutcome values in their
// declared order. strerror text is appended only for a nonzero error, so a plain "written"
// compares equal.
std::string outcome_text(WriteOutcome o, int error)
{
    const char* names[] = {"written", "special", "cannot_open", "cannot_write"};
    return std::string(names[static_cast<int>(o)]) + (error != 0 ? std::string(" ") + std::strerror(error) : "");
}

// A disk of `bytes` mounted at `path`, for as long as the object lives; none unless root.
class SmallDisk {
public:
    // Mounts only as root and only if the mount succeeds. mode=0777 lets any user write at the
    // mount's root. Callers test mounted() and skip the case otherwise.
    SmallDisk(const fs::path& path, std::size_t bytes) : path_(path)
    {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk()
    {
        // A detached unmount succeeds even while files there are still open.
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    fs::path path_;
    bool mounted_ = false;
};

// A listening socket bound at the path.
class SocketAt {
public:
    explicit SocketAt(const fs::path& path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zero-filled and the copy stops one byte short, so sun_path stays
        // terminated even for a path that fills it.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    }
    ~SocketAt() { ::close(fd_); }

private:
    int fd_ = -1;
};

// outcome is the text outcome_text gives for the result. child sets up the process that does the
// write. name_in_dir is taken as is when it starts with '/'. needs_root skips the case for other
// users, and needs_disk skips it when before returns null.
struct Case {
    const char* name;
    // Makes what stands in the folder before the write; what it returns lives until the checks.
    std::function<std::shared_ptr<void>(const fs::path& dir)> before;
    std::string outcome;
    // Checks the folder after the write.
    std::function<void(const fs::path& dir)> after;
    ChildSetup child = {};
    std::string name_in_dir = "r_res.txt";
    bool needs_root = false;
    bool needs_disk = false;
};

std::shared_ptr<void> nothing(const fs::path&) { return nullptr; }

std::shared_ptr<void> earlier_file(const fs::path& dir)
{
    write_file(dir / "r_res.txt", earlier);
    give(dir / "r_res.txt", user, user_group, 0644);
    return nullptr;
}

// Fails when any other name is in the folder, such as a temporary file left behind by the write.
void only(const fs::path& dir, const std::vector<std::string>& names) { EXPECT_EQ(names_in(dir), names); }

} // namespace

TEST(WholeFile, WhatStandsAtTheNameDecidesHowItIsWritten)
{
    const std::string text = new_text();
    // The child is also in other_group, which is needed for a file's group of other_group to be
    // kept after the write.
    ChildSetup in_other_group;
    in_other_group.groups = {other_group};
    // 1000 bytes is below the size of text, so the write fails partway through. A limit of 0 fails
    // at the first byte.
    ChildSetup limit_1000;
    limit_1000.file_limit = 1000;
    ChildSetup limit_0;
    limit_0.file_limit = 0;
    // 251 bytes, close to the usual 255-byte limit for one name on Linux file systems, so a
    // temporary name cannot be this name with anything added.
    const std::string long_name = std::string(243, 'a') + "_res.txt";

    const Case cases[] = {
        {"a new file takes the mode of a plain create", nothing, "written",
         [&](const fs::path& dir) {
             only(dir, {"r_res.txt"});
             EXPECT_EQ(content_of(dir / "r_res.txt"), text);
             EXPECT_EQ(info_of(dir / "r_res.txt").st_mode & 07777, 0644u);
         }},
        {"an earlier file keeps its mode and its group",
         [](const fs::path& dir) {
             write_file(dir / "r_res.txt", earlier);
             give(dir / "r_res.txt", user, other_group, 0640);
             return nullptr;
         },
         "written",
         [&](const fs::path& dir) {
             only(dir, {"r_res.txt"});
             EXPECT_EQ(content_of(dir / "r_res.txt"), text);
             const struct stat info = info_of(dir / "r_res.txt");
             // Mode, owner and group carried over from the earlier file show that the replacement
             // keeps its attributes. Owners are checked only as root, the only case where give set
             // them.
             EXPECT_EQ(info.st_mode & 07777, 0640u);
             if (::geteuid() == 0) {
                 EXPECT_EQ(info.st_uid, user);
                 EXPECT_EQ(info.st_gid, other_group);
             }
         },
         in_other_group},
        {"a file the user may not write stays as it was",
         [](const fs::path& dir) {
             write_file(dir / "r_res.txt", earlier);
             give(dir / "r_res.txt", user, user_group, 0444);
             return nullptr;
         },
         "cannot_open Permission denied",
         [](const fs::path& dir) {
             only(dir, {"r_res.txt"});
             EXPECT_EQ(content_of(dir / "r_res.txt"), earlier);
             EXPECT_EQ(info_of(dir / "r_res.txt").st_mode & 07777, 0444u);
         }},
        {"a link keeps naming its file",
         [](const fs::path& dir) {
             write_file(dir / "kept.txt", earlier);
             give(dir / "kept.txt", user, user_group, 0600);
             fs::create_symlink("kept.txt", dir / "r_res.txt");
             give(dir / "r_res.txt", user, user_group, 0);
             return nullptr;
         },
         "written",
         [&](const fs::path& dir) {
             // The link is still a link, and the text went into its target, whose mode 0600 is
             // unchanged.
             only(dir, {"kept.txt", "r_res.txt"});
             EXPECT_TRUE(fs::is_symlink(dir / "r_res.txt"));
             EXPECT_EQ(content_of(dir / "kept.txt"), text);
             EXPECT_EQ(info_of(dir / "kept.txt").st_mode & 07777, 0600u);
         }},
        {"a link that names nothing yet is written through", 
         [](const fs::path& dir) {
             fs::create_symlink("made.txt", dir / "r_res.txt");
             give(dir / "r_res.txt", user, user_group, 0);
             return nullptr;
         },
         "written",
         [&](const fs::path& dir) {
             only(dir, {"made.txt", "r_res.txt"});
             EXPECT_EQ(content_of(dir / "made.txt"), text);
         }},
        {"a long name gets a shorter temporary name", nothing, "written",
         [&](const fs::path& dir) {
             only(dir, {long_name});
             EXPECT_EQ(content_of(dir / long_name), text);
         },
         {}, long_name},
        {"a long name that replaces an earlier file",
         [&](const fs::path& dir) {
             write_file(dir / long_name, earlier);
             give(dir / long_name, user, user_group, 0644);
             return nullptr;
         },
         "written",
         [&](const fs::path& dir) {
             only(dir, {long_name});
             EXPECT_EQ(content_of(dir / long_name), text);
         },
         {}, long_name},
        {"a folder that takes no new file: written in place",
         [](const fs::path& dir) {
             earlier_file(dir);
             give(dir, 0, 0, 0555);
             return nullptr;
         },
         "written",
         [&](const fs::path& dir) {
             only(dir, {"r_res.txt"});
             EXPECT_EQ(content_of(dir / "r_res.txt"), text);
         }},
        {"a folder that takes no new file, under a size limit: the file is not touched",
         [](const fs::path& dir) {
             earlier_file(dir);
             give(dir, 0, 0, 0555);
             return nullptr;
         },
         "cannot_write File too large",
         [](const fs::path& dir) {
             // The earlier content survives, although writing in place would truncate it, so the
             // size limit must be found before the file is emptied.
             only(dir, {"r_res.txt"});
             EXPECT_EQ(content_of(dir / "r_res.txt"), earlier);
         },
         limit_1000},
        {"a folder that takes no new file, under a size limit below a longer earlier file",
         [](const fs::path& dir) {
             write_file(dir / "r_res.txt", std::string(3000, 'e'));
             give(dir / "r_res.txt", user, user_group, 0644);
             give(dir, 0, 0, 0555);
             return nullptr;
         },
         "cannot_write File too large",
         [](const fs::path& dir) { EXPECT_EQ(content_of(dir / "r_res.txt"), std::string(3000, 'e')); }, limit_1000},
        {"a folder that takes no new file, under a size limit of 0",
         [](const fs::path& dir) {
             earlier_file(dir);
             give(dir, 0, 0, 0555);
             return nullptr;
         },
         "cannot_write File too large",
         [](const fs::path& dir) { EXPECT_EQ(content_of(dir / "r_res.txt"), earlier); }, limit_0},
        {"a folder that takes no new file and no file of that name",
         [](const fs::path& dir) {
             give(dir, 0, 0, 0555);
             return nullptr;
         },
         "cannot_open Permission denied", [](const fs::path& dir) { only(dir, {}); }},
        {"another user's writable file in a shared folder: written in place",
         [](const fs::path& dir) {
             // A world-writable sticky folder owned by root holds a root-owned file that anyone
             // may write. The write goes into that file, and its owner stays root.
             give(dir, 0, 0, 01777);
             write_file(dir / "r_res.txt", earlier);
             give(dir / "r_res.txt", 0, 0, 0666);
             return nullptr;
         },
         "written",
         [&](const fs::path& dir) {
             only(dir, {"r_res.txt"});
             EXPECT_EQ(content_of(dir / "r_res.txt"), text);
             EXPECT_EQ(info_of(dir / "r_res.txt").st_uid, 0u);
         },
         {}, "r_res.txt", true},
        {"a file with another name: both names keep one file",
         [](const fs::path& dir) {
             earlier_file(dir);
             fs::create_hard_link(dir / "r_res.txt", dir / "copy.txt");
             return nullptr;
         },
         "written",
         [&](const fs::path& dir) {
             // Both names show the new text, so the write changed the one file itself rather than
             // putting a new file under one of the names.
             only(dir, {"copy.txt", "r_res.txt"});
             EXPECT_EQ(content_of(dir / "r_res.txt"), text);
             EXPECT_EQ(content_of(dir / "copy.txt"), text);
         }},
        {"a size limit: no new file is left", nothing, "cannot_write File too large",
         [](const fs::path& dir) { only(dir, {}); }, limit_1000},
        {"a size limit: an earlier file stays as it was", earlier_file, "cannot_write File too large",
         [](const fs::path& dir) {
             only(dir, {"r_res.txt"});
             EXPECT_EQ(content_of(dir / "r_res.txt"), earlier);
         },
         limit_1000},
        {"a full disk: an earlier file stays as it was",
         [](const fs::path& dir) -> std::shared_ptr<void> {
             // A 64 KiB tmpfs mounted over the case's folder. Returning the disk keeps it mounted
             // until the checks, and returning null when it could not be mounted makes the loop
             // skip the case.
             auto disk = std::make_shared<SmallDisk>(dir, 64 * 1024);
             if (!disk->mounted()) return nullptr;
             earlier_file(dir);
             // the earlier file takes a page, this the rest
             write_file(dir / "fill", std::string(60 * 1024, 'x'));
             give(dir, user, user_group, 0755);
             return disk;
         },
         "cannot_write No space left on device",
         [](const fs::path& dir) {
             only(dir, {"fill", "r_res.txt"});
             EXPECT_EQ(content_of(dir / "r_res.txt"), earlier);
         },
         {}, "r_res.txt", true, true},
        {"a named pipe is refused unopened",
         [](const fs::path& dir) { return std::make_shared<PipeWithReader>(dir / "r_res.txt"); }, "special",
         [](const fs::path& dir) { EXPECT_TRUE(fs::is_fifo(dir / "r_res.txt")); }},
        {"a named pipe without a reader is refused unopened",
         [](const fs::path& dir) {
             // No process has this pipe open for reading, so an ordinary open for writing would
             // wait for a reader. The case finishes only if the kind of file is found before any
             // such open.
             EXPECT_EQ(::mkfifo((dir / "r_res.txt").c_str(), 0666), 0);
             return nullptr;
         },
         "special", [](const fs::path&) {}},
        {"a socket is refused", [](const fs::path& dir) { return std::make_shared<SocketAt>(dir / "r_res.txt"); },
         "special", [](const fs::path&) {}},
        {"a folder", [](const fs::path& dir) {
             fs::create_directory(dir / "r_res.txt");
             return nullptr;
         },
         "cannot_open Is a directory", [](const fs::path& dir) { EXPECT_TRUE(fs::is_directory(dir / "r_res.txt")); }},
        {"a missing folder", nothing, "cannot_open No such file or directory", [](const fs::path&) {}, {},
         "no-folder/r_res.txt"},
        {"a device is written", nothing, "written", [](const fs::path&) {}, {}, "/dev/null"},
        {"a full device", nothing, "cannot_write No space left on device", [](const fs::path&) {}, {}, "/dev/full"},
    };

    ScratchFolder scratch("tobir_whole_file_");
    // Lets other users reach the numbered folders beneath it.
    ASSERT_EQ(::chmod(scratch.path.c_str(), 0755), 0);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Root-only cases are skipped before a folder is made, so n numbers only the cases that
        // run.
        if (c.needs_root && ::geteuid() != 0) continue;
        const fs::path dir = scratch.path / std::to_string(++n);
        fs::create_directory(dir);
        give(dir, user, user_group, 0755);
        // kept holds the disk, pipe reader or socket until this iteration ends, which is after the
        // checks.
        const std::shared_ptr<void> kept = c.before(dir);
        if (c.needs_disk && !kept) continue; // no disk of our own can be mounted here
        const std::string path = c.name_in_dir[0] == '/' ? c.name_in_dir : (dir / c.name_in_dir).string();
        // in_child runs the write with the case's child setup and returns the outcome text for
        // comparison.
        EXPECT_EQ(in_child(c.child,
                           [&] {
                               const platform::WriteResult r = platform::write_whole_file(path, text);
                               return outcome_text(r.outcome, r.error);
                           }),
                  c.outcome);
        // Returns the folder to root with mode 0755, undoing the 0555 and 01777 cases. Without
        // root only the mode changes, so the checks can still list the folder.
        give(dir, 0, 0, 0755);
        c.after(dir);
    }
}

TEST(WholeFile, TheMessageOfANamedPipeNamesIt)
{
    // The path starts the message, and the message says nothing was written.
    EXPECT_EQ(platform::special_output_message("/data/r_res.txt"),
              "/data/r_res.txt is a named pipe or a socket, not a file; nothing was written to it.");
}
