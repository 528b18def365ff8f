// Files opened for reading without waiting, and what is read from them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "file_faults.h"
#include "platform/files.h"

namespace fs = std::filesystem;
using platform::Opened;
using platform::WholeRead;

namespace {

// A fresh folder of its own for each test.
class FilesTest : public ::testing::Test {
protected:
    // Each test gets a folder named after the process id and the test's own name, so two processes
    // running at once, or two tests in one run, do not share files; remove_all first clears
    // anything left under the same name.
    void SetUp() override
    {
        dir = fs::path(::testing::TempDir()) /
              ("platform_files_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // Removing the whole tree also takes away the named pipes, links and socket files that a test
    // made.
    void TearDown() override { fs::remove_all(dir); }

    // Binary mode keeps the bytes as given, so the sizes the cases expect are the lengths of the
    // strings written. The temporary stream is closed at the end of its statement, before the path
    // is returned, so the file is complete when a test opens it.
    std::string write(const std::string& name, const std::string& text)
    {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    fs::path dir;
};

// The exit code of `run` in a child that runs as an ordinary user: nobody when the test runs as
// root, whom no permission stops.
template <class Run>
int as_ordinary_user(Run&& run)
{
    // The child leaves only through _exit, so neither the test framework's teardown nor static
    // destructors run a second time in the child.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only a child running as root drops its ids, the group before the user. A failed drop
        // ends with 99, which matches no code the cases return, so the test fails instead of
        // running with root's rights.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(99);
        ::_exit(run());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that did not exit normally gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST_F(FilesTest, OpenForReadingTellsWhatItOpened)
{
    const std::string file = write("plain.txt", "1 2 3\n");
    const std::string empty = write("empty.txt", "");
    // The pipe is reached both directly and through a link; its watch is read at the end of the
    // test to show that no open here waited for a writer.
    WatchedPipe pipe(dir / "pipe");
    fs::create_symlink(pipe.path(), dir / "link_to_pipe");
    fs::create_symlink("/dev/zero", dir / "link_to_zero");
    fs::create_symlink(file, dir / "link_to_file");
    const std::string socket_path = (dir / "socket").string();
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit in sun_path together with its terminating null before strcpy copies it.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    // Binding leaves a socket file at socket_path, which is then opened like any other path.
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    struct Case {
        const char* name;
        std::string path;
        Opened opened;
        std::uint64_t size;
    };
    // A size of 6 is the byte count of "1 2 3\n". A link counts as what it points to, so the link
    // to the file has 6 bytes while the links to the pipe and to /dev/zero are special. A folder,
    // a failure and a special file all report size 0.
    const Case cases[] = {
        {"a file", file, Opened::file, 6},
        {"an empty file", empty, Opened::file, 0},
        {"a link to a file", (dir / "link_to_file").string(), Opened::file, 6},
        {"a folder", dir.string(), Opened::folder, 0},
        {"a missing file", (dir / "missing").string(), Opened::failed, 0},
        {"an empty path", "", Opened::failed, 0},
        {"a named pipe", pipe.path(), Opened::special, 0},
        {"a link to a named pipe", (dir / "link_to_pipe").string(), Opened::special, 0},
        {"a device", "/dev/null", Opened::special, 0},
        {"a link to /dev/zero", (dir / "link_to_zero").string(), Opened::special, 0},
        {"a socket", socket_path, Opened::special, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::ReadingFile f = platform::open_for_reading(c.path);
        EXPECT_EQ(f.opened(), c.opened);
        EXPECT_EQ(f.is_file(), c.opened == Opened::file);
        EXPECT_EQ(f.size(), c.size);
        // Only an opened file keeps a descriptor; it blocks on reads and is closed on exec. Every
        // other outcome keeps none and gives -1.
        if (f.is_file()) {
            // Reads wait as usual once the file is open.
            EXPECT_EQ(::fcntl(f.fd(), F_GETFL) & O_NONBLOCK, 0);
            EXPECT_NE(::fcntl(f.fd(), F_GETFD) & FD_CLOEXEC, 0);
        } else {
            EXPECT_EQ(f.fd(), -1);
        }
    }
    ::close(sock);
    // The pipe was opened to be looked at, and nothing waited for a writer.
    EXPECT_TRUE(pipe.opened());
    EXPECT_FALSE(pipe.waited());
}

TEST_F(FilesTest, AFileThatTheUserMayNotReadFailsToOpen)
{
    const std::string secret = write("secret.txt", "1 2 3\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0), 0);
    // The folder is made readable and traversable for the other user, so that the failure comes
    // from the file's own mode 0.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    EXPECT_EQ(as_ordinary_user([&] { return static_cast<int>(platform::open_for_reading(secret).opened()); }),
              static_cast<int>(Opened::failed));
    // With mode 0644 the same ordinary user opens the same file, which shows that the first
    // refusal came from its permission bits.
    ASSERT_EQ(::chmod(secret.c_str(), 0644), 0);
    EXPECT_EQ(as_ordinary_user([&] { return static_cast<int>(platform::open_for_reading(secret).opened()); }),
              static_cast<int>(Opened::file));
}

TEST_F(FilesTest, ReadsTheWholeFileWithinItsLimit)
{
    // The file holds 200001 bytes: 200000 letters and a newline. A limit of 200001 reads it;
    // 200000, one byte short, refuses it.
    const std::string text(200000, 'x');
    const std::string path = write("big.txt", text + "\n");
    struct Case {
        const char* name;
        std::uint64_t max_bytes;
        WholeRead result;
    };
    const Case cases[] = {
        {"no limit", std::numeric_limits<std::uint64_t>::max(), WholeRead::read},
        {"the limit of its size", 200001, WholeRead::read},
        {"a byte too large", 200000, WholeRead::too_large},
        {"far too large", 10, WholeRead::too_large},
        {"nothing allowed", 0, WholeRead::too_large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::ReadingFile f = platform::open_for_reading(path);
        // Starting from text that is not empty shows that a refusal leaves the string empty
        // instead of keeping what it held.
        std::string got = "earlier";
        EXPECT_EQ(platform::read_whole_file(f, got, c.max_bytes), c.result);
        EXPECT_EQ(got, c.result == WholeRead::read ? text + "\n" : "");
    }
    std::string got = "earlier";
    EXPECT_EQ(platform::read_whole_file(platform::open_for_reading(write("empty.txt", "")), got), WholeRead::read);
    EXPECT_EQ(got, "");
    // A folder opens as a folder but cannot be read whole; a default ReadingFile has nothing open
    // at all.
    EXPECT_EQ(platform::read_whole_file(platform::open_for_reading(dir.string()), got), WholeRead::failed);
    EXPECT_EQ(platform::read_whole_file(platform::ReadingFile(), got), WholeRead::failed);
}

TEST_F(FilesTest, AFileThatGrowsBeyondTheLimitWhileItIsReadIsRefused)
{
    const std::string path = write("growing.txt", "12345");
    const platform::ReadingFile f = platform::open_for_reading(path);
    ASSERT_EQ(f.size(), 5u);
    // The file is opened at 5 bytes, then 100 more are appended through another stream before the
    // read.
    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(100, 'y');
    std::string got;
    // The size known at opening was 5, under the limit of 50, yet the read is refused; with a
    // limit of 105 all 105 bytes now in the file come back.
    EXPECT_EQ(platform::read_whole_file(f, got, 50), WholeRead::too_large);
    EXPECT_EQ(got, "");
    EXPECT_EQ(platform::read_whole_file(f, got, 105), WholeRead::read);
    EXPECT_EQ(got, "12345" + std::string(100, 'y'));
}

TEST_F(FilesTest, ReadsAtOffsetsAndTheWholeLinesOfAnOpenFile)
{
    const std::string path = write("lines.txt", "1 2\n3 4\n5 6");
    const platform::ReadingFile f = platform::open_for_reading(path);
    char buffer[8] = {};
    // In "1 2\n3 4\n5 6" the second line starts at byte 4, so three bytes from there give "3 4".
    EXPECT_EQ(platform::read_at(f, 4, buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "3 4");
    // From byte 8 only "5 6" is left, so 3 of the 8 bytes asked for are read.
    EXPECT_EQ(platform::read_at(f, 8, buffer, 8), 3u); // the end
    EXPECT_EQ(platform::read_at(f, 100, buffer, 8), 0u);
    // The whole lines end at the second newline, byte 7, so they take 8 bytes; the last line "5 6"
    // has no newline and is not counted.
    EXPECT_EQ(platform::size_of_whole_lines(f), 8u);
    // A freshly opened file gives the same 8, so the earlier reads at offsets did not change the
    // answer.
    EXPECT_EQ(platform::size_of_whole_lines(platform::open_for_reading(path)), 8u);
    EXPECT_FALSE(platform::read_at(platform::ReadingFile(), 0, buffer, 8));
    EXPECT_FALSE(platform::size_of_whole_lines(platform::open_for_reading("/dev/null")));
}

TEST_F(FilesTest, AStreamReadsTheOpenFileAndFailsWithoutOne)
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += std::to_string(i) + "\n"; // several blocks
    const std::string path = write("stream.txt", text);
    platform::FileInputStream in(platform::open_for_reading(path));
    ASSERT_TRUE(in);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), text);

    platform::FileInputStream numbers(platform::open_for_reading(write("numbers.txt", "7 8\n")));
    int a = 0, b = 0;
    EXPECT_TRUE(numbers >> a >> b);
    EXPECT_EQ(a + b, 15);
    // After close, further extraction fails.
    numbers.close();
    EXPECT_FALSE(numbers >> a);

    // A missing file, a folder and a device all leave the stream failed from the start, as does a
    // stream built with no file.
    for (const std::string& bad : {(dir / "missing").string(), dir.string(), std::string("/dev/null")}) {
        SCOPED_TRACE(bad);
        platform::FileInputStream none(platform::open_for_reading(bad));
        EXPECT_TRUE(none.fail());
    }
    platform::FileInputStream unopened;
    EXPECT_TRUE(unopened.fail());
}

// The watch of a named pipe that the tests of the readers rely on: it lets a reader that waits in
// its open through and tells it, here and in a child process, and tells an open that does not wait
// from no open at all.
TEST_F(FilesTest, AWatchedPipeTellsAnOpenThatWaitsFromOneThatDoesNot)
{
    {
        WatchedPipe pipe(dir / "untouched");
        struct stat info {};
        EXPECT_EQ(::stat(pipe.path().c_str(), &info), 0);
        EXPECT_FALSE(pipe.opened());
        EXPECT_FALSE(pipe.waited());
    }
    {
        WatchedPipe pipe(dir / "looked_at");
        // A read-only open with O_NONBLOCK returns at once on a pipe with no writer, so the watch
        // records an open without a wait.
        const int fd = ::open(pipe.path().c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        ::close(fd);
        EXPECT_TRUE(pipe.opened());
        EXPECT_FALSE(pipe.waited());
    }
    {
        WatchedPipe pipe(dir / "waited_here");
        std::thread reader([&] {
            std::ifstream in(pipe.path()); // waits for a writer
            // No data is ever written, so the first read gives end of file.
            EXPECT_EQ(in.get(), std::ifstream::traits_type::eof());
        });
        reader.join();
        EXPECT_TRUE(pipe.opened());
        EXPECT_TRUE(pipe.waited());
    }
    {
        // A relative name, in a child process: as a program that the test starts.
        WatchedPipe pipe(dir / "waited_in_a_child");
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The child moves into the folder so that the bare name resolves to the watched pipe
            // there.
            if (::chdir(dir.c_str()) != 0)
                ::_exit(2);
            const int fd = ::open("waited_in_a_child", O_RDONLY);
            ::_exit(fd >= 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Exit code 0 means the blocking open returned a descriptor, which the watch allowed and
        // recorded as a wait.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(pipe.waited());
    }
}
