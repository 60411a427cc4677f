// Files and archives in the shape the document code expects. A file opened for
// writing goes to a temporary file beside the target, which replaces the target
// only when Close() finds every byte written: a failed save leaves the old file.
// A target that is a symbolic link stays one: the file it finally names gets
// the new content. A target that exists but is no regular file (a FIFO, a
// socket, a device, a folder) is refused and left alone. A replaced file keeps
// its mode; a new one gets 0666 less the umask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CFileStatus {
    std::uint64_t m_size = 0;
    std::int64_t m_mtime = 0;  // seconds since the epoch
};

class CFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,
        typeBinary = 0x8000,
    };

    CFile() = default;
    // Opens at once; IsOpen() tells whether that worked (nothing is thrown).
    // Reading never waits on a FIFO or device: such files open without
    // blocking, so that a reader can look at what it got and refuse it.
    CFile(const char* path, unsigned flags);
    ~CFile();  // an unclosed file being written is abandoned, never committed

    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    bool Open(const char* path, unsigned flags);
    bool IsOpen() const { return fd_ >= 0; }
    bool IsWriting() const { return writing_; }

    std::string GetFilePath() const { return path_; }  // absolute path
    std::string GetFileName() const;                     // last component only

    // Reads up to count bytes; returns the number read (0 at the end or on error).
    std::size_t Read(void* buffer, std::size_t count);
    // The same from pos bytes into the file, leaving the read position where
    // it was: several threads may read parts of one file at once.
    std::size_t ReadAt(std::uint64_t pos, void* buffer, std::size_t count) const;
    // Large blocks go to the file at once, after whatever is buffered; the
    // bytes written are the same as writing them one by one.
    void Write(const void* buffer, std::size_t count);
    void WriteByte(unsigned char b) {
        buf_.push_back(static_cast<char>(b));
        if (buf_.size() >= kBufferSize)
            FlushBuffer();
    }

    // Pushes everything written so far to the disk; false once any write failed.
    bool Flush();
    // Finishes the file. For a file being written: commits it over the target
    // and returns true, or discards it and returns false if anything failed.
    bool Close();
    // Discards a file being written; the target stays as it was.
    void Abort();

    bool Failed() const { return failed_; }
    const std::string& ErrorText() const { return error_; }
    // The system's error number of the first failure, 0 when it had none.
    int ErrorNumber() const { return errorNumber_; }

    static bool GetStatus(const char* path, CFileStatus& status);

    // What the open file is, from the file itself rather than its name: a
    // FIFO, a device or a folder gives false, as does a file that is not open.
    bool IsRegularFile() const;
    // The length of the open file in bytes; 0 when it is not open.
    std::uint64_t GetLength() const;

private:
    static constexpr std::size_t kBufferSize = 1 << 16;
    void FlushBuffer();
    void WriteOut(const char* p, std::size_t n);
    void startWriteback();
    void Fail(const char* what);

    bool OpenForWriting();
    bool Commit();
    bool RefuseIfNotRegular();

    int fd_ = -1;
    bool writing_ = false;
    bool unnamed_ = false;  // an O_TMPFILE file, linked into place by Close()
    bool failed_ = false;
    std::string path_;
    std::string target_;  // what the path finally names, past any symbolic links
    std::string temp_;    // the named temporary file, when not unnamed_
    std::string error_;
    int errorNumber_ = 0;
    std::vector<char> buf_;
    std::uint64_t written_ = 0;        // bytes handed to the system so far
    std::uint64_t writebackFrom_ = 0;  // where the disk has not yet been asked to start
};

class CArchive {
public:
    enum Mode : unsigned { store = 0, load = 1 };

    CArchive(CFile* file, unsigned mode) : file_(file), mode_(mode) {}

    bool IsStoring() const { return mode_ == store; }
    bool IsLoading() const { return mode_ == load; }
    CFile* GetFile() const { return file_; }

    CArchive& operator<<(unsigned char b) {
        if (file_)
            file_->WriteByte(b);
        return *this;
    }
    CArchive& operator>>(unsigned char& b);

    // For storing: writes the buffered bytes to disk; false if any write failed.
    bool Flush() { return file_ ? file_->Flush() : false; }
    void Close() { Flush(); }

private:
    CFile* file_;
    unsigned mode_;
};

namespace quvo {

// Writes size bytes at data as the whole new content of path, through CFile:
// the old file stays as it was unless every byte was written. Returns an
// empty text when done, else the reason, naming the path.
std::string writeWholeFile(const std::string& path, const void* data, std::size_t size);

}  // namespace quvo
