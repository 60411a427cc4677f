/*
 * Writes an image's planes to disk, choosing the route from the file name and, for real values,
 * from the plane asked for. PNG, TIFF and FITS go to exportImage, BMP and names the export does
 * not know to the container's own writer, and raw float planes through Float32Writer. The two
 * local save functions return an empty string for success and a reason otherwise, which
 * FileOutcome::of turns into the outcome.
 */
#include "image_save.h"

#include "cfile.h"
#include "container_reports.h"
#include "fits_io.h"
#include "image_export.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace quvo {

namespace {

// The file's own error text names the path and the cause.
std::string writeFailure(const std::string& path, const CFile& file) {
    return file.ErrorText().empty() ? "cannot write " + path : file.ErrorText();
}

// Writes floats as little-endian IEEE single precision, whatever the host order.
class Float32Writer {
public:
    explicit Float32Writer(CFile& file) : file_(file) { chunk_.reserve(kChunk); }
    ~Float32Writer() { flush(); }
    Float32Writer(const Float32Writer&) = delete;
    Float32Writer& operator=(const Float32Writer&) = delete;

    void put(float v) {
        std::uint32_t bits = 0;
        static_assert(sizeof bits == sizeof v);
        std::memcpy(&bits, &v, sizeof bits);
        // Lowest byte first: 1.0f has the bits 0x3f800000 and goes out as 00 00 80 3f.
        for (int shift = 0; shift < 32; shift += 8)
            chunk_.push_back(static_cast<unsigned char>(bits >> shift));
        // Four bytes a value fill the chunk to exactly 65536 after 16384 values, so the reserved
        // buffer never has to grow.
        if (chunk_.size() >= kChunk)
            flush();
    }
    void flush() {
        if (!chunk_.empty())
            file_.Write(chunk_.data(), chunk_.size());
        chunk_.clear();
    }

private:
    static constexpr std::size_t kChunk = 1 << 16;
    CFile& file_;
    std::vector<unsigned char> chunk_;
};

enum class Plane { real, complex };

std::string savePlane(const VBfns& image, Plane plane, const std::string& path) {
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    if (!file.IsOpen())
        return writeFailure(path, file);
    // Cast before multiplying, so that the product is not formed in a narrower type.
    const std::size_t n = static_cast<std::size_t>(image.getvbx()) * static_cast<std::size_t>(image.getvby());
    {
        // The inner scope matters: its end destroys the writer, which flushes the last partial
        // chunk while the file is still open. Closing first would lose those values.
        Float32Writer out(file);
        if (plane == Plane::real) {
            const float* v = image.realplane().data();
            for (std::size_t i = 0; v && i < n; ++i)
                out.put(v[i]);
        } else {
            const FComplex* z = image.complexplane().data();
            for (std::size_t i = 0; z && i < n; ++i) {
                out.put(z[i].re);
                out.put(z[i].im);
            }
        }
    }
    if (!file.Close())
        return writeFailure(path, file);
    return {};
}

// Through the container's own writers, as Save does.
std::string saveThroughContainer(VBfns& image, const std::string& path) {
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    if (!file.IsOpen())
        return writeFailure(path, file);
    CArchive ar(&file, CArchive::store);
    // The writer's boxes are held, so that a refusal is told in one line:
    // the system's reason for a failed write, else the writer's first report.
    HeldMessages held;
    // Evaluated when called, so it sees the file's error and the held reports as they stand after
    // the failure.
    auto refusal = [&] {
        return path + ": " + (file.ErrorNumber() != 0 ? std::string(std::strerror(file.ErrorNumber()))
                                                      : firstContainerReport(held));
    };
    if (image.savefile(path.c_str(), ar) != 0) {
        file.Abort();
        return refusal();
    }
    // The archive writes through file, so it is closed first.
    ar.Close();
    if (!file.Close())
        return refusal();
    // Reached only on success; a refusal already carries its report in the returned text.
    held.release();
    return {};
}

}  // namespace

FileOutcome saveImageFile(VBfns& image, const std::string& path) {
    // Set by exportKindFor, and read only after that has returned true.
    ExportKind kind;
    if (exportKindFor(path, kind) && kind != ExportKind::bytesBmp)
        return exportImage(image, kind, path);
    return FileOutcome::of(saveThroughContainer(image, path));
}

FileOutcome saveRealFile(VBfns& image, const std::string& path) {
    ExportKind kind;
    // A TIFF name maps to the byte-plane kind, exchanged here for the float one.
    if (exportKindFor(path, kind) && kind == ExportKind::bytesTiff)
        return exportImage(image, ExportKind::realTiff, path);
    if (isFitsName(path))
        return exportImage(image, ExportKind::realFits, path);
    return FileOutcome::of(savePlane(image, Plane::real, path));
}

// The extension plays no part: a 3 x 2 image gives 6 pairs, 48 bytes, under any name.
FileOutcome saveComplexFile(const VBfns& image, const std::string& path) {
    return FileOutcome::of(savePlane(image, Plane::complex, path));
}

}  // namespace quvo
