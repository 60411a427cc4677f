/*
 * Holds the shared steps of a fuzz run: it silences the process, gives it one temporary folder,
 * and tests a container before and after a load. checkOpenFile runs the whole chain: a container
 * from marked() is loaded, checkLoad judges the result, and only a success goes on to
 * checkSavesAndReloads. The path in folder() is the state that scratch() fills once and
 * removeFolder() clears at exit. Failed comparisons end in check(), which aborts, so code after a
 * check may rely on its condition.
 */
#include "fuzz_support.h"

#include "cobject.h"
#include "worker_pool.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <streambuf>
#include <unistd.h>

namespace fuzzing {

namespace {

// A stream buffer that drops everything.
class NullBuffer : public std::streambuf {
protected:
    // EOF is the failure answer of overflow, so a call with EOF returns 0 to keep the stream in a
    // good state.
    int overflow(int c) override { return c == EOF ? 0 : c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::string& folder() {
    static std::string path;
    return path;
}

// Runs as an exit handler, so it uses the error_code overload, which reports a failed removal
// without throwing.
void removeFolder() {
    std::error_code ec;
    if (!folder().empty())
        std::filesystem::remove_all(folder(), ec);
}

}  // namespace

void quiet() {
    static bool done = false;
    if (done)
        return;
    done = true;
    SetMessageBoxHandler([](const char*, unsigned) { return IDOK; });
    // One worker: the fuzzer runs an input at a time on one core, and the
    // results are the same for any count.
    workers::setThreadCount(1);
    // Never destroyed: std::cout is flushed at exit, after function statics go.
    std::cout.rdbuf(new NullBuffer);
}

std::string scratch(const std::string& name) {
    if (folder().empty()) {
        // Memory-backed where there is such a folder: the targets write a file per input.
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : P_tmpdir;
        std::string tmpl = std::string(base) + "/quvo-fuzz.XXXXXX";
        // mkdtemp replaces the six X in place, so it needs a writable string.
        if (!mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        // Stored only after the folder exists, so removeFolder() never gets a path this process
        // did not create. The static string was built before atexit is called, so it outlives the
        // handler.
        folder() = tmpl;
        std::atexit(removeFolder);
    }
    return folder() + "/" + name;
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr, "cannot write a scratch file");
    if (size)
        check(std::fwrite(data, 1, size, f) == size, "cannot write a scratch file");
    std::fclose(f);
}

void check(bool cond, const char* what) {
    if (cond)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

std::string refusalReason(const std::string& error) {
    // Only a text that begins with the prefix is cut, at its last ", ": "not enough memory for A,
    // B" becomes "not enough memory for A". Without a ", " the whole text stays.
    return error.rfind("not enough memory for ", 0) == 0 ? error.substr(0, error.rfind(", ")) : error;
}

}  // namespace fuzzing

#include "cfile.h"
#include "vbfns1.h"

#include <cstring>

namespace fuzzing {

VBfns marked() {
    VBfns v(3, 2);
    v.setel(1, 1, static_cast<unsigned char>(42));
    return v;
}

void checkLoad(const VBfns& v, int result, const std::string& path) {
    if (result != 0) {
        check(v.getvbx() == 3 && v.getvby() == 2, "a failed load changed the extents");
        check(v.getbyte(1, 1) == 42 && v.getreal(1, 1) == 42.0f, "a failed load changed the planes");
        return;
    }
    const int w = v.getvbx(), h = v.getvby();
    check(w >= 1 && h >= 1, "a load succeeded without extents");
    // The null test comes first because comparing a std::string with a null pointer is undefined.
    check(v.getname() && path == v.getname(), "a loaded image is not named after its file");
    const Image& bytes = v.byteplane();
    const Farray& real = v.realplane();
    const FCarray& complex = v.complexplane();
    check(bytes.xdim() == w && bytes.ydim() == h && bytes.data(), "byte plane out of step");
    check(real.xdim() == w && real.ydim() == h && real.data(), "real plane out of step");
    check(complex.xdim() == w && complex.ydim() == h && complex.data(), "complex plane out of step");
    // Widened before the product, so large extents do not overflow int.
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    for (std::size_t i = 0; i < n; ++i) {
        check(real.data()[i] == bytes.data()[i], "real plane differs from the bytes");
        check(complex.data()[i].re == bytes.data()[i] && complex.data()[i].im == 0.0f,
              "complex plane differs from the bytes");
    }
}

void checkSavesAndReloads(VBfns& v, const std::string& path) {
    {
        CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&f, CArchive::store);
        check(v.savefile(path.c_str(), ar) == 0, "a loaded image does not save");
        // The archive is closed before the file it writes to, and both before the reload opens the
        // same path.
        ar.Close();
        check(f.Close(), "a saved image was not committed");
    }
    VBfns back = marked();
    check(back.openfile(path.c_str()) == 0, "a saved image does not load");
    const int w = v.getvbx(), h = v.getvby();
    check(w == back.getvbx() && h == back.getvby(), "a saved image reloads with other extents");
    // The extents were found equal above, so w * h bytes can be read from both planes.
    check(std::memcmp(v.byteplane().data(), back.byteplane().data(), static_cast<std::size_t>(w) * h) == 0,
          "a saved image reloads with other bytes");
}

void checkOpenFile(const std::string& in, const std::string& out) {
    VBfns v = marked();
    const int r = v.openfile(in.c_str());
    checkLoad(v, r, in);
    if (r == 0)
        checkSavesAndReloads(v, out);
}

}  // namespace fuzzing
