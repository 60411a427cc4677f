// Writes that hold: links stay links, what is no regular file is left alone,
// modes survive, any legal name works, and no temporary file outlives a
// failed write or a stopped process. Each behaviour runs on both temporary
// paths: the unnamed file where the system has one, and the named one.
#include "cfile.h"
#include "temporary_files.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Whoever started the tests may have had these ignored (a background job's
// SIGINT); the stop tests need their default action, so before any write
// installs the cleanup handlers.
[[maybe_unused]] const bool kStopSignalsDefault = [] {
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, SIG_DFL);
    return true;
}();

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool writeFile(const std::string& path, const std::string& text, std::string* error = nullptr) {
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    file.Write(text.data(), text.size());
    const bool ok = file.Close();
    if (error)
        *error = file.ErrorText();
    return ok;
}

// Runs the body once with unnamed temporary files allowed and once without.
class CFileWrite : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { quvo::allowUnnamedTemporaries(GetParam()); }
    void TearDown() override { quvo::allowUnnamedTemporaries(true); }
    TempDir dir;
};

INSTANTIATE_TEST_SUITE_P(Temporaries, CFileWrite, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Unnamed" : "Named"; });

TEST_P(CFileWrite, LinkStaysALinkAndItsFinalTargetGetsTheContent) {
    fs::create_directory(dir.file("real"));
    const struct {
        const char* link;
        const char* pointsTo;  // relative to the link's folder unless absolute
        const char* target;    // the file that must receive the bytes
    } cases[] = {
        {"relative.png", "real/a.png", "real/a.png"},
        {"chain.png", "relative.png", "real/a.png"},
        {"dangling.png", "real/new.png", "real/new.png"},
        {"real/up.png", "../plain.png", "plain.png"},
    };
    { std::ofstream(dir.file("real/a.png")) << "old"; }
    { std::ofstream(dir.file("plain.png")) << "old"; }
    for (const auto& c : cases)
        fs::create_symlink(c.pointsTo, dir.file(c.link));
    fs::create_symlink(dir.file("plain.png"), dir.file("absolute.png"));

    const auto before = namesIn(dir.path());
    for (const auto& c : cases) {
        ASSERT_TRUE(writeFile(dir.file(c.link), std::string("via ") + c.link)) << c.link;
        EXPECT_TRUE(fs::is_symlink(dir.file(c.link))) << c.link;
        EXPECT_EQ(fs::read_symlink(dir.file(c.link)).string(), c.pointsTo);
        EXPECT_EQ(contents(dir.file(c.target)), std::string("via ") + c.link);
    }
    ASSERT_TRUE(writeFile(dir.file("absolute.png"), "absolute"));
    EXPECT_TRUE(fs::is_symlink(dir.file("absolute.png")));
    EXPECT_EQ(contents(dir.file("plain.png")), "absolute");
    // Nothing left over beside the links or their targets.
    EXPECT_EQ(namesIn(dir.path()), before);
    EXPECT_EQ(namesIn(dir.file("real")), (std::vector<std::string>{"a.png", "new.png", "up.png"}));

    fs::create_symlink("loop2", dir.file("loop1"));
    fs::create_symlink("loop1", dir.file("loop2"));
    std::string error;
    EXPECT_FALSE(writeFile(dir.file("loop1"), "x", &error));
    EXPECT_NE(error.find("loop1"), std::string::npos) << error;
}

TEST_P(CFileWrite, WhatIsNoRegularFileIsRefusedAndLeftAlone) {
    const std::string fifo = dir.file("pipe.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string socket = dir.file("socket.png");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socket.size(), sizeof addr.sun_path);
    std::copy(socket.begin(), socket.end(), addr.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    fs::create_directory(dir.file("folder.png"));
    fs::create_symlink("pipe.png", dir.file("to-pipe.png"));

    std::vector<std::string> targets = {fifo, socket, dir.file("folder.png"), dir.file("to-pipe.png")};
    // A device only where a mistake could not replace a real one: a node of
    // our own where we may make one, else /dev/null where nobody without
    // root's rights can create files in /dev.
    const std::string device = dir.file("null.png");
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        targets.push_back(device);
    else if (::geteuid() != 0)
        targets.push_back("/dev/null");
    const auto before = namesIn(dir.path());
    for (const std::string& target : targets) {
        struct stat was {};
        ASSERT_EQ(::stat(target.c_str(), &was), 0);
        CFile file(target.c_str(), CFile::modeCreate | CFile::modeWrite);
        EXPECT_FALSE(file.IsOpen()) << target;
        EXPECT_EQ(file.ErrorText(), "not a regular file: " + target);
        EXPECT_FALSE(file.Close());
        struct stat is {};
        ASSERT_EQ(::stat(target.c_str(), &is), 0);
        EXPECT_EQ(is.st_mode, was.st_mode) << target;
        EXPECT_EQ(is.st_ino, was.st_ino) << target;
        EXPECT_EQ(is.st_rdev, was.st_rdev) << target;
    }
    ::close(sock);
    EXPECT_EQ(namesIn(dir.path()), before);
    EXPECT_TRUE(fs::is_symlink(dir.file("to-pipe.png")));
}

TEST_P(CFileWrite, ReplacedFileKeepsItsModeAndNewOnesFollowTheUmask) {
    const std::string kept = dir.file("kept.img");
    { std::ofstream(kept) << "old"; }
    ASSERT_EQ(::chmod(kept.c_str(), 0604), 0);
    fs::create_symlink("kept.img", dir.file("link.img"));
    const mode_t oldMask = ::umask(027);
    EXPECT_TRUE(writeFile(kept, "new"));
    EXPECT_TRUE(writeFile(dir.file("link.img"), "newer"));
    EXPECT_TRUE(writeFile(dir.file("fresh.img"), "new"));
    ::umask(002);
    EXPECT_TRUE(writeFile(dir.file("other.img"), "new"));
    ::umask(oldMask);

    const struct {
        const char* name;
        mode_t mode;
    } cases[] = {{"kept.img", 0604}, {"fresh.img", 0640}, {"other.img", 0664}};
    for (const auto& c : cases) {
        struct stat st {};
        ASSERT_EQ(::stat(dir.file(c.name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
    }
    EXPECT_EQ(contents(kept), "newer");
}

TEST_P(CFileWrite, AnyNameTheFileSystemTakesWorks) {
    const std::string longest(255, 'n');
    EXPECT_TRUE(writeFile(dir.file(longest), "first"));
    EXPECT_TRUE(writeFile(dir.file(longest), "second"));
    EXPECT_EQ(contents(dir.file(longest)), "second");
    std::string error;
    EXPECT_FALSE(writeFile(dir.file(longest + "x"), "x", &error));
    EXPECT_NE(error.find("File name too long"), std::string::npos) << error;
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{longest});
}

TEST_P(CFileWrite, FailedWriteLeavesTheOldFileAndNoTemporary) {
    const std::string target = dir.file("big.img");
    { std::ofstream(target) << "old"; }
    {
        FileSizeLimit limit(1000);
        std::string error;
        EXPECT_FALSE(writeFile(target, std::string(5000, 'x'), &error));
        EXPECT_NE(error.find("write failed"), std::string::npos) << error;
    }
    {
        CFile abandoned(target.c_str(), CFile::modeCreate | CFile::modeWrite);
        abandoned.Write("half", 4);
    }
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"big.img"});
}

// A child writes part of a file and is stopped; the folder must hold only
// the old target afterwards.
void expectStoppedWriterLeavesNothing(const TempDir& dir, bool unnamed, int signal) {
    const std::string target = dir.file("out.img");
    { std::ofstream(target) << "old"; }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        quvo::allowUnnamedTemporaries(unnamed);
        CFile file(target.c_str(), CFile::modeCreate | CFile::modeWrite);
        const std::string block(1 << 20, 'x');
        file.Write(block.data(), block.size());
        if (!file.IsOpen() || file.Failed())
            _exit(3);
        ::raise(signal);
        _exit(4);  // not reached: every signal here ends the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.img"}) << "signal " << signal;
}

TEST(CFileStop, NamedTemporaryIsRemovedOnStopSignals) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir dir;
        expectStoppedWriterLeavesNothing(dir, false, signal);
    }
}

TEST(CFileStop, UnnamedTemporaryLeavesNothingEvenWhenKilled) {
    TempDir dir;
    const int probe = ::open(dir.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0)
        GTEST_SKIP() << "no O_TMPFILE on this file system";
    ::close(probe);
    expectStoppedWriterLeavesNothing(dir, true, SIGKILL);
}

TEST(CFileStop, RegistryRemovesWhatItHolds) {
    TempDir dir;
    const std::string held = dir.file("held"), other = dir.file("other");
    { std::ofstream(held) << "x"; }
    { std::ofstream(other) << "x"; }
    // A folder made for a temporary goes after the file in it, even when
    // registered first; one that holds anything else stays.
    const std::string folder = dir.file("folder"), inside = folder + "/file", kept = dir.file("kept");
    fs::create_directory(folder);
    fs::create_directory(kept);
    { std::ofstream(inside) << "x"; }
    { std::ofstream(kept + "/file") << "x"; }
    for (const std::string& path : {folder, held, inside, kept})
        ASSERT_TRUE(quvo::registerTemporary(path)) << path;
    quvo::removeRegisteredTemporaries();
    for (const std::string& path : {folder, held, inside, kept})
        quvo::forgetTemporary(path);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"kept", "other"}));
    EXPECT_EQ(namesIn(kept), std::vector<std::string>{"file"});
    EXPECT_FALSE(quvo::registerTemporary(std::string(PATH_MAX, 'p')));
}

}  // namespace
