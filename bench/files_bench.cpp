// The BMP and IMG readers and writers of the container on square images of
// 4096 and 8192 pixels a side, wall-clock time, each with the thread count
// of QUVO_THREADS:
//
//   QUVO_THREADS=1 build/bench/files_bench --benchmark_repetitions=3
//   QUVO_THREADS=8 build/bench/files_bench --benchmark_repetitions=3
//
// The files lie in the system's temporary folder (TMPDIR), are read from the
// page cache after the first pass, and every save is a whole save: the
// temporary file written, synced to the disk and renamed over the last one.
// Each load goes into a fresh container, and the library's kept block is
// given back after it, so that every load faults its planes in as a new
// process would.

#include "bench_image.h"
#include "block_cache.h"
#include "cfile.h"
#include "cobject.h"
#include "vbfns1.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Saves report their sizes in a message box; the benchmarks need none.
[[maybe_unused]] const bool kQuiet = [] {
    SetMessageBoxHandler([](const char*, unsigned) { return IDOK; });
    return true;
}();

class Folder {
public:
    Folder() : path_(fs::temp_directory_path() / ("quvo-files-bench-" + std::to_string(::getpid()))) {
        fs::create_directories(path_);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

const Folder& folder() {
    static Folder f;
    return f;
}

bool save(VBfns& image, const std::string& path) {
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    CArchive ar(&file, CArchive::store);
    return image.savefile(path.c_str(), ar) == 0 && file.Close();
}

// The test image of n x n saved once as in<n><ext>, the file to read.
const std::string& input(int n, const char* ext) {
    static std::map<std::string, std::string> made;
    const std::string key = std::to_string(n) + ext;
    auto it = made.find(key);
    if (it == made.end()) {
        VBfns image(sourceImage(n));
        std::string path = folder().file("in" + key);
        if (!save(image, path))
            path.clear();
        it = made.emplace(key, path).first;
    }
    return it->second;
}

void BM_read(benchmark::State& state, const char* ext) {
    const int n = static_cast<int>(state.range(0));
    const std::string& path = input(n, ext);
    if (path.empty()) {
        state.SkipWithError("the input file could not be written");
        return;
    }
    for (auto _ : state) {
        auto image = std::make_unique<VBfns>();
        if (image->openfile(path.c_str()) != 0) {
            state.SkipWithError("the file could not be read");
            return;
        }
        state.PauseTiming();
        image.reset();
        workers::releaseKeptBlock();
        state.ResumeTiming();
    }
}

void BM_write(benchmark::State& state, const char* ext) {
    const int n = static_cast<int>(state.range(0));
    VBfns image(sourceImage(n));
    const std::string path = folder().file(std::string("out") + ext);
    for (auto _ : state) {
        if (!save(image, path)) {
            state.SkipWithError("the file could not be written");
            return;
        }
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
}

}  // namespace

BENCHMARK_CAPTURE(BM_read, bmp, ".bmp")->Apply(sizes);
BENCHMARK_CAPTURE(BM_write, bmp, ".bmp")->Apply(sizes);
BENCHMARK_CAPTURE(BM_read, img, ".img")->Apply(sizes);
BENCHMARK_CAPTURE(BM_write, img, ".img")->Apply(sizes);

BENCHMARK_MAIN();
