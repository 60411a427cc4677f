// Helpers shared by the tests: capture what the array classes write on
// standard output, and record the message boxes instead of showing them.
#pragma once

#include "cobject.h"

#include <csignal>
#include <sys/resource.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

// Swaps std::cout's buffer for a string buffer while it lives.
class CoutCapture {
public:
    CoutCapture() : old_(std::cout.rdbuf(buf_.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(old_); }
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;

    std::string str() const { return buf_.str(); }
    void clear() { buf_.str(""); }

private:
    std::ostringstream buf_;
    std::streambuf* old_;
};

// Records every message box while it lives; each box answers `answer`.
class BoxRecorder {
public:
    explicit BoxRecorder(int answer = IDOK);
    ~BoxRecorder();
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    const std::vector<std::string>& texts() const { return texts_; }
    std::size_t count() const { return texts_.size(); }
    void clear() { texts_.clear(); }

private:
    std::vector<std::string> texts_;
    MessageBoxHandler previous_;
};

// Path of a file in tests/fixtures.
std::string fixture(const std::string& relative);

// A fresh, empty folder for one test's files; removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A file-size limit on this process while it lives: writes past it fail as on
// a full disk, also for root, who can write into a read-only folder.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old_;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int);
};
