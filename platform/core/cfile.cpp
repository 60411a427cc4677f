#include "cfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "temporary_files.h"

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

    if (!OpenForWriting()) {
        writing_ = false;
        return false;
    }
    buf_.reserve(kBufferSize);
    return true;
}

namespace {

// What path finally names once every symbolic link on its end is followed;
// a link to nothing names the file to create. Empty, with errno set, for a
// loop or a link that cannot be read.
std::string followLinks(const std::string& path) {
    fs::path at(path);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at.string();
        std::error_code ec;
        const fs::path next = fs::read_symlink(at, ec);
        if (ec) {
            errno = ec.value();
            return {};
        }
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    errno = ELOOP;
    return {};
}

// Linking an unnamed file into place goes through its /proc/self/fd entry.
bool procFdAvailable() {
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available;
}

std::string procFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

bool CFile::RefuseIfNotRegular() {
    struct stat st {};
    if (::lstat(target_.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return false;
    errno = 0;
    Fail("not a regular file");
    return true;
}

bool CFile::OpenForWriting() {
    target_ = followLinks(path_);
    if (target_.empty()) {
        Fail("cannot follow the link");
        return false;
    }
    // Nothing but a regular file is replaced, and nothing else is opened:
    // opening a FIFO would wait for a reader.
    if (RefuseIfNotRegular())
        return false;
    struct stat st {};
    const bool replacing = ::stat(target_.c_str(), &st) == 0;

    // The temporary file lies in the target's folder, so that it moves into
    // place by a link or rename on one file system.
    const std::string folder = fs::path(target_).parent_path().string();
    unnamed_ = false;
    if (quvo::unnamedTemporariesAllowed() && procFdAvailable()) {
        // The kernel applies the umask to the mode, as for any new file.
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        unnamed_ = fd_ >= 0;
    }
    if (!unnamed_) {
        // No unnamed files here: a named one, removed on failure and when a
        // stop signal ends the process.
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            std::string name = quvo::temporaryNameIn(folder);
            quvo::StopSignalsBlocked blocked;
            fd_ = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                temp_ = std::move(name);
                quvo::registerTemporary(temp_);
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (fd_ < 0) {
            Fail("cannot create");
            return false;
        }
    }
    if (replacing && ::fchmod(fd_, st.st_mode & 07777) != 0) {
        Fail("cannot set the mode");
        Abort();
        failed_ = true;
        return false;
    }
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
    bool ok = Flush() && Commit();
    if (::close(fd_) != 0 && ok) {
        Fail("close failed");
        ok = false;
    }
    fd_ = -1;
    writing_ = false;
    if (!temp_.empty()) {
        // Still named after a failure: the target keeps what it had.
        quvo::StopSignalsBlocked blocked;
        ::unlink(temp_.c_str());
        quvo::forgetTemporary(temp_);
    }
    temp_.clear();
    return ok;
}

// Puts the complete, synced file in place of the target; on success the
// named temporary file, if any, is gone.
bool CFile::Commit() {
    if (RefuseIfNotRegular())
        return false;
    if (unnamed_) {
        const std::string self = procFdPath(fd_);
        // A new target gets the file at once, without any other name.
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST) {
            Fail("cannot create");
            return false;
        }
        // An existing one is replaced by a rename, which needs a name first.
        quvo::StopSignalsBlocked blocked;
        const std::string folder = fs::path(target_).parent_path().string();
        for (int attempt = 0; attempt < 100 && temp_.empty(); ++attempt) {
            std::string name = quvo::temporaryNameIn(folder);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temp_ = std::move(name);
                quvo::registerTemporary(temp_);
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (temp_.empty()) {
            Fail("cannot replace the file");
            return false;
        }
    }
    quvo::StopSignalsBlocked blocked;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        Fail("cannot replace the file");
        return false;
    }
    quvo::forgetTemporary(temp_);
    temp_.clear();
    return true;
}

void CFile::Abort() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (writing_) {
        if (!temp_.empty()) {
            quvo::StopSignalsBlocked blocked;
            ::unlink(temp_.c_str());
            quvo::forgetTemporary(temp_);
        }
        // A later Close() must not report the discarded file as written.
        errno = 0;
        Fail("discarded, the file was left as it was");
    }
    writing_ = false;
    unnamed_ = false;
    temp_.clear();
    buf_.clear();
}

void CFile::Fail(const char* what) {
    if (!failed_) {
        error_ = std::string(what) + ": " + path_;
        errorNumber_ = errno;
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

std::string quvo::writeWholeFile(const std::string& path, const void* data, std::size_t size) {
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    if (file.IsOpen()) {
        file.Write(data, size);
        if (file.Close())
            return {};
    }
    return file.ErrorText().empty() ? "cannot write " + path : file.ErrorText();
}
