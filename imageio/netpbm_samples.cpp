#include "netpbm_samples.h"

#include "memory_admission.h"
#include "plane_fill.h"

#include <cerrno>
#include <cstddef>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Last: its configuration header defines macros of its own.
#include <netpbm/pam.h>

namespace quvo {

namespace {

// ---- libnetpbm's error handling ---------------------------------------------
//
// On bad input libnetpbm reports through a message function and then, unless
// given a jump buffer, ends the program. Both are process-wide, so one file
// is read at a time, under this lock.

std::mutex netpbmLock;
char lastMessage[512];

void keepMessage(const char* text) { std::snprintf(lastMessage, sizeof lastMessage, "%s", text ? text : ""); }

void dropMessage(const char*) {}

void prepareLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { pm_init("quvo", 0); });
    pm_setusererrormsgfn(keepMessage);
    pm_setusermessagefn(dropMessage);
    lastMessage[0] = '\0';
}

// libnetpbm's last complaint, without its closing full stop and spaces.
std::string complaint(const char* fallback) {
    std::string text = lastMessage[0] ? lastMessage : fallback;
    while (!text.empty() && (text.back() == ' ' || text.back() == '.' || text.back() == '\n'))
        text.pop_back();
    return text;
}

// Runs call, in which libnetpbm may give up on the file: true when it
// returned, false when libnetpbm jumped out. Only call and libnetpbm's own
// frames lie between setjmp and such a jump, and the closure holds nothing to
// destroy, so the jump skips no destructor.
template <class Call>
bool survived(const Call& call) {
    static_assert(std::is_trivially_destructible_v<Call>);
    std::jmp_buf jump;
    std::jmp_buf* previous = nullptr;
    pm_setjmpbufsave(&jump, &previous);
    if (setjmp(jump) != 0) {
        pm_setjmpbuf(previous);
        return false;
    }
    call();
    pm_setjmpbuf(previous);
    return true;
}

struct RowFree {
    void operator()(tuple* row) const { pnm_freepamrow(row); }
};

struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<FILE, FileClose>;

// ---- reading ----------------------------------------------------------------

// Reads the open file of size bytes from its start.
FileOutcome readOpened(FILE* file, std::uint64_t size, const std::string& name) {
    FileOutcome out;
    std::lock_guard<std::mutex> lock(netpbmLock);
    prepareLibrary();

    struct pam pam;
    std::memset(&pam, 0, sizeof pam);
    // The header fields up to the tuple type, as PAM_STRUCT_SIZE(tuple_type)
    // gives it, but without its member access through a null pointer.
    const int used = static_cast<int>(offsetof(struct pam, tuple_type) + sizeof pam.tuple_type);
    if (!survived([&] { pnm_readpaminit(file, &pam, used); })) {
        out.error = name + ": not a readable PGM/PPM file: " + complaint("bad header");
        return out;
    }
    const std::uint64_t w = pam.width > 0 ? static_cast<std::uint64_t>(pam.width) : 0;
    const std::uint64_t h = pam.height > 0 ? static_cast<std::uint64_t>(pam.height) : 0;
    if (w < 1 || h < 1) {
        out.error = name + ": bad PGM/PPM image size " + std::to_string(pam.width) + " x " +
                    std::to_string(pam.height);
        return out;
    }
    if (pam.depth != 1 && pam.depth != 3) {
        out.error = name + ": unsupported PGM/PPM file with " + std::to_string(pam.depth) + " samples per pixel";
        return out;
    }
    out.error = sizeRefusal(name, w, h);
    if (!out.error.empty())
        return out;
    // A header that states more pixels than the file can hold is refused
    // before anything is allocated for them. Binary samples take their
    // bytes each, bilevel ones a bit, packed in whole bytes a row; text
    // samples at least a digit and a separator, but the last, and bilevel
    // text samples a digit.
    const long at = std::ftell(file);
    const std::uint64_t rest = at >= 0 && static_cast<std::uint64_t>(at) <= size ? size - static_cast<std::uint64_t>(at) : 0;
    const std::uint64_t samples = w * h * pam.depth;
    const bool binary = pam.format == RPGM_FORMAT || pam.format == RPPM_FORMAT;
    const std::uint64_t least = pam.format == RPBM_FORMAT ? h * ((w + 7) / 8)
                                : pam.format == PBM_FORMAT ? samples
                                : binary                   ? samples * pam.bytes_per_sample
                                                           : 2 * samples - 1;
    if (rest < least) {
        out.error = name + ": truncated PGM/PPM file: its header states " + std::to_string(w) + " x " +
                    std::to_string(h) + " pixels, which take at least " + std::to_string(least) +
                    " bytes, but only " + std::to_string(rest) + " follow";
        return out;
    }

    // libnetpbm's row of tuples: a pointer and the samples of each.
    out.error = admissionRefusal(name, w, h, w * (sizeof(tuple) + pam.depth * sizeof(sample)));
    if (!out.error.empty())
        return out;
    // Samples of up to eight bits are expanded to 0..255 (bilevel white is
    // 255) and shown as they are; deeper ones stay as stored.
    const bool deep = pam.maxval > 255;
    const unsigned maxval = static_cast<unsigned>(pam.maxval);
    auto value = [&](sample v) -> float {
        if (deep || maxval == 255)
            return static_cast<float>(v);
        return static_cast<float>((v * 255 + maxval / 2) / maxval);
    };
    try {
        PlaneFill fill(static_cast<int>(w), static_cast<int>(h), deep ? ByteMapping::linear : ByteMapping::asStored);
        if (deep)
            fill.setSourceDepth(SampleDepth::bits16);  // maxval is at most 65535
        tuple* bare = nullptr;
        if (!survived([&] { bare = pnm_allocpamrow(&pam); }) || !bare) {
            out.error = memoryShortage(name, 0);
            return out;
        }
        const std::unique_ptr<tuple, RowFree> row(bare);
        const int width = static_cast<int>(w);
        for (int y = 0; y < static_cast<int>(h); ++y) {
            if (!survived([&] { pnm_readpamrow(&pam, row.get()); })) {
                out.error = name + ": corrupt or truncated PGM/PPM file: " + complaint("a row cannot be read") +
                            " (reading row " + std::to_string(y + 1) + " of " + std::to_string(h) + ")";
                return out;
            }
            const tuple* in = row.get();
            float* grey = fill.rowBuffer();
            if (pam.depth == 1) {
                for (int x = 0; x < width; ++x)
                    grey[x] = value(in[x][0]);
            } else {
                // (b + g + r) / 3 on the samples as stored, truncated.
                for (int x = 0; x < width; ++x)
                    grey[x] = value((in[x][2] + in[x][1] + in[x][0]) / 3);
            }
            fill.commitRow();
        }
        out.image = fill.finish(name);
        if (deep)
            out.white = maxval;
    } catch (const std::bad_alloc&) {
        out.error = outOfMemoryText(name, w, h);
    }
    return out;
}

}  // namespace

bool looksLikeNetpbm(const void* data, std::size_t size) {
    if (size < 2)
        return false;
    const auto* b = static_cast<const unsigned char*>(data);
    return b[0] == 'P' && b[1] >= '1' && b[1] <= '6';
}

FileOutcome readNetpbmFile(const std::string& path, const std::string& name) {
    FileOutcome out;
    // importImage has refused what is not a regular file; opened without
    // waiting all the same, so that one replaced by a FIFO since is not
    // waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        out.error = name + ": cannot open the file: " + std::strerror(errno);
        return out;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        out.error = name + ": cannot open the file: " + std::strerror(errno);
        ::close(fd);
        return out;
    }
    const FileHandle file(::fdopen(fd, "rb"));
    if (!file) {
        ::close(fd);
        out.error = name + ": cannot open the file: " + std::strerror(errno);
        return out;
    }
    return readOpened(file.get(), static_cast<std::uint64_t>(st.st_size), name);
}

FileOutcome readNetpbmData(const void* data, std::size_t size, const std::string& name) {
    FileOutcome out;
    if (!data || size == 0) {
        out.error = name + ": the file is empty";
        return out;
    }
    // fmemopen only reads through the buffer in mode "r".
    const FileHandle file(::fmemopen(const_cast<void*>(data), size, "rb"));
    if (!file) {
        out.error = name + ": cannot read the data: " + std::strerror(errno);
        return out;
    }
    return readOpened(file.get(), size, name);
}

}  // namespace quvo
