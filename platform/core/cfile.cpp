#include "cfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

CFile::CFile(const char* path, unsigned flags) { Open(path, flags); }

CFile::~CFile() {
    if (writing_)
        Abort();
    else if (fd_ >= 0)
        ::close(fd_);
}

bool CFile::Open(const char* path, unsigned flags) {
    if (fd_ >= 0)
        Close();
    failed_ = false;
    error_.clear();
    buf_.clear();
    written_ = 0;
    writebackFrom_ = 0;
    if (!path || !*path) {
        Fail("no file name");
        return false;
    }
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    path_ = ec ? std::string(path) : abs.lexically_normal().string();

    writing_ = (flags & (modeWrite | modeReadWrite)) != 0;
    if (!writing_) {
        // Without O_NONBLOCK, opening a FIFO waits for a writer for ever.
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) {
            Fail("cannot open");
            return false;
        }
        return true;
    }

    // Write into a temporary file in the target's folder, so that the final
    // rename stays on one file system.
    fs::path target(path_);
    std::string tmpl = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) {
        writing_ = false;
        Fail("cannot create");
        return false;
    }
    temp_ = name.data();
    // mkstemp makes the file private; give it the target's mode, or the usual one.
    struct stat st {};
    mode_t mode = 0666;
    if (::stat(path_.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    ::fchmod(fd_, mode);
    buf_.reserve(kBufferSize);
    return true;
}

std::string CFile::GetFileName() const { return fs::path(path_).filename().string(); }

namespace {

// Calls part(to, n, done) until count bytes are in or it gives the end or an
// error; returns the bytes read.
template <class Part>
std::size_t readFully(void* buffer, std::size_t count, Part part) {
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = part(out + done, count - done, done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace

std::size_t CFile::Read(void* buffer, std::size_t count) {
    if (fd_ < 0 || writing_)
        return 0;
    return readFully(buffer, count, [this](char* to, std::size_t n, std::size_t) { return ::read(fd_, to, n); });
}

std::size_t CFile::ReadAt(std::uint64_t pos, void* buffer, std::size_t count) const {
    if (fd_ < 0 || writing_ || pos > static_cast<std::uint64_t>(INT64_MAX))
        return 0;
    return readFully(buffer, count, [this, pos](char* to, std::size_t n, std::size_t done) {
        return ::pread(fd_, to, n, static_cast<off_t>(pos + done));
    });
}

void CFile::Write(const void* buffer, std::size_t count) {
    const auto* p = static_cast<const char*>(buffer);
    if (count >= kBufferSize) {
        // Copying a block this large into the buffer first would only cost time.
        FlushBuffer();
        WriteOut(p, count);
        return;
    }
    buf_.insert(buf_.end(), p, p + count);
    if (buf_.size() >= kBufferSize)
        FlushBuffer();
}

void CFile::FlushBuffer() {
    if (buf_.empty())
        return;
    WriteOut(buf_.data(), buf_.size());
    buf_.clear();
}

void CFile::WriteOut(const char* p, std::size_t n) {
    if (fd_ < 0 || !writing_) {
        Fail("not open for writing");
        return;
    }
    std::size_t done = 0;
    while (done < n && !failed_) {
        ssize_t w = ::write(fd_, p + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            Fail("write failed");
        else
            done += static_cast<std::size_t>(w);
    }
    written_ += done;
    startWriteback();
}

// Close() waits until every byte is on the disk. Starting the disk on each
// few megabytes as they come lets it work while the rest is being made, so
// that the final sync of a large file waits for its last part only.
void CFile::startWriteback() {
#if defined(__linux__)
    constexpr std::uint64_t kWritebackStep = std::uint64_t{4} << 20;
    if (written_ - writebackFrom_ < kWritebackStep)
        return;
    // Only a hint: where it fails, the sync does the work as before.
    ::sync_file_range(fd_, static_cast<off_t>(writebackFrom_), static_cast<off_t>(written_ - writebackFrom_),
                      SYNC_FILE_RANGE_WRITE);
    writebackFrom_ = written_;
#endif
}

bool CFile::Flush() {
    if (!writing_)
        return !failed_ && fd_ >= 0;
    FlushBuffer();
    if (!failed_ && ::fsync(fd_) != 0)
        Fail("sync failed");
    return !failed_;
}

bool CFile::Close() {
    if (fd_ < 0)
        return !failed_ && !writing_;
    if (!writing_) {
        ::close(fd_);
        fd_ = -1;
        return true;
    }
    bool ok = Flush();
    if (::close(fd_) != 0 && ok) {
        Fail("close failed");
        ok = false;
    }
    fd_ = -1;
    writing_ = false;
    if (ok && ::rename(temp_.c_str(), path_.c_str()) != 0) {
        Fail("cannot replace the file");
        ok = false;
    }
    if (!ok)
        ::unlink(temp_.c_str());
    temp_.clear();
    return ok;
}

void CFile::Abort() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (writing_ && !temp_.empty()) {
        ::unlink(temp_.c_str());
        // A later Close() must not report the discarded file as written.
        errno = 0;
        Fail("discarded, the file was left as it was");
    }
    writing_ = false;
    temp_.clear();
    buf_.clear();
}

void CFile::Fail(const char* what) {
    if (!failed_) {
        error_ = std::string(what) + ": " + path_;
        if (errno)
            error_ += std::string(" (") + std::strerror(errno) + ")";
    }
    failed_ = true;
}

bool CFile::GetStatus(const char* path, CFileStatus& status) {
    struct stat st {};
    if (!path || ::stat(path, &st) != 0)
        return false;
    status.m_size = static_cast<std::uint64_t>(st.st_size);
    status.m_mtime = static_cast<std::int64_t>(st.st_mtime);
    return true;
}

bool CFile::IsRegularFile() const {
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

std::uint64_t CFile::GetLength() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size < 0)
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}


CArchive& CArchive::operator>>(unsigned char& b) {
    if (!file_ || file_->Read(&b, 1) != 1)
        b = 0;
    return *this;
}
