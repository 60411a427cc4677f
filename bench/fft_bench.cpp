// The 2-D forward transform against FFTW's single-precision in-place 2-D
// transform (planned once with FFTW_MEASURE, outside the timing), on the same data in one
// run, the whole FCarray::fwdfft() with its copies, and a plain copy of the
// same FCarray (the bytes fwdfft moves beyond fourt's). After the run a table
// gives the times and the ratios ours / FFTW per size.
//
//   build/bench/fft_bench --benchmark_repetitions=5
//   QUVO_THREADS=8 build/bench/fft_bench --benchmark_repetitions=5
//
// Both sides use the same thread count: ours takes QUVO_THREADS (all cores
// when unset), FFTW is planned with fftwf_plan_with_nthreads of that count.
// The large sizes (3000 x 2000, 4096^2, 8192^2) run with the others; filter
// with --benchmark_filter.
//
// FFTW is timed twice: on interleaved complex data (fftwf_plan_dft_2d, the
// yardstick) and on split real and imaginary arrays like ours
// (fftwf_plan_guru_split_dft).
//
// Every contender's planes come from the library's own large-block
// allocation (workers::allocateBlock: from 2 MB on aligned to and advised
// onto transparent huge pages), FFTW's included, so that no side is spared
// page walks that the other pays.

#include "block_cache.h"
#include "fcarray.h"
#include "fourt.h"
#include "split_scratch.h"
#include "worker_pool.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct Size {
    int rows, cols;  // rows of cols contiguous elements, as FFTW's n0 x n1
};

const Size kSizes[] = {{256, 256}, {512, 512}, {1024, 1024}, {2048, 2048},
                       {1000, 1000}, {480, 640}, {509, 509}, {1021, 1021},
                       {3000, 2000}, {4096, 4096}, {8192, 8192}};

std::string label(const Size& s) { return std::to_string(s.rows) + "x" + std::to_string(s.cols); }

std::size_t count(const Size& s) { return static_cast<std::size_t>(s.rows) * s.cols; }

// The same pseudo-random planes for every contender.
void fill(const Size& s, std::vector<float>& re, std::vector<float>& im) {
    std::mt19937 gen(1234);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    re.resize(count(s));
    im.resize(count(s));
    for (std::size_t i = 0; i < count(s); ++i) {
        re[i] = u(gen);
        im[i] = u(gen);
    }
}

// n elements of T from the library's large-block allocation.
template <class T>
class Buffer {
public:
    explicit Buffer(std::size_t n) : n_(n), p_(static_cast<T*>(workers::allocateBlock(n * sizeof(T)))) {}
    ~Buffer() { workers::freeBlock(p_, n_ * sizeof(T)); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    T* get() const { return p_; }

private:
    std::size_t n_;
    T* p_;
};

// Transforms are unscaled, so the input is put back (untimed) before each one.
template <typename Restore, typename Transform>
void timeInPlace(benchmark::State& state, Restore restore, Transform transform) {
    for (auto _ : state) {
        state.PauseTiming();
        restore();
        state.ResumeTiming();
        transform();
        benchmark::ClobberMemory();
    }
}

// The bare engine on the split planes that FCarray's transforms lend it.
void benchFourt(benchmark::State& state, Size s) {
    std::vector<float> re0, im0;
    fill(s, re0, im0);
    const workers::SplitScratch planes(count(s));
    float* re = planes.re();
    float* im = planes.im();
    std::vector<float> wr(8192), wi(8192);
    const int dims[2] = {s.cols, s.rows}, ndims = 2, dir = 1, form = 1;
    timeInPlace(
        state,
        [&] {
            std::memcpy(re, re0.data(), count(s) * sizeof(float));
            std::memcpy(im, im0.data(), count(s) * sizeof(float));
        },
        [&] { fourt(re, im, dims, &ndims, &dir, &form, wr.data(), wi.data()); });
}

// FFTW's plans, each made once per size with FFTW_MEASURE on its own buffers
// and kept for the run: planning measures for seconds at the large sizes and
// must weigh on no repetition, nor plan anew on every call.
struct Planned {
    std::unique_ptr<Buffer<fftwf_complex>> data;
    std::unique_ptr<Buffer<float>> re, im;
    fftwf_plan plan = nullptr;
};

Planned& interleavedPlan(const Size& s) {
    static std::map<std::string, Planned> plans;
    Planned& p = plans[label(s)];
    if (!p.plan) {
        p.data = std::make_unique<Buffer<fftwf_complex>>(count(s));
        // Planning with FFTW_MEASURE overwrites the array: it is filled before each run.
        p.plan = fftwf_plan_dft_2d(s.rows, s.cols, p.data->get(), p.data->get(), FFTW_FORWARD, FFTW_MEASURE);
    }
    return p;
}

Planned& splitPlan(const Size& s) {
    static std::map<std::string, Planned> plans;
    Planned& p = plans[label(s)];
    if (!p.plan) {
        p.re = std::make_unique<Buffer<float>>(count(s));
        p.im = std::make_unique<Buffer<float>>(count(s));
        const fftwf_iodim dims[2] = {{s.rows, s.cols, s.cols}, {s.cols, 1, 1}};
        // Split arrays carry no sign: the forward transform takes (re, im) in this order.
        p.plan = fftwf_plan_guru_split_dft(2, dims, 0, nullptr, p.re->get(), p.im->get(), p.re->get(), p.im->get(),
                                           FFTW_MEASURE);
    }
    return p;
}

void benchFftw(benchmark::State& state, Size s) {
    std::vector<float> re0, im0;
    fill(s, re0, im0);
    Planned& p = interleavedPlan(s);
    fftwf_complex* data = p.data->get();
    timeInPlace(
        state,
        [&] {
            for (std::size_t i = 0; i < count(s); ++i) {
                data[i][0] = re0[i];
                data[i][1] = im0[i];
            }
        },
        [&] { fftwf_execute(p.plan); });
}

void benchFftwSplit(benchmark::State& state, Size s) {
    std::vector<float> re0, im0;
    fill(s, re0, im0);
    Planned& p = splitPlan(s);
    float* re = p.re->get();
    float* im = p.im->get();
    timeInPlace(
        state,
        [&] {
            std::memcpy(re, re0.data(), count(s) * sizeof(float));
            std::memcpy(im, im0.data(), count(s) * sizeof(float));
        },
        [&] { fftwf_execute_split_dft(p.plan, re, im, re, im); });
}

// The array transform as the workbench calls it: element (x, y) at x * Y + y.
// The test planes as an FCarray, as the commands hand it to fwdfft.
FCarray testArray(const Size& s) {
    std::vector<float> re, im;
    fill(s, re, im);
    std::vector<FComplex> v(count(s));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = FComplex(re[i], im[i]);
    return FCarray(s.rows, s.cols, v.data(), "bench");
}

// Times make(a) on the test array. One call goes untimed, so that every
// timed one gets the block the call before gave back, as repeated commands
// do (a first call in a process also waits for the kernel to clear the
// result's fresh pages).
template <class Make>
void benchMaking(benchmark::State& state, const Size& s, Make make) {
    const FCarray a = testArray(s);
    { const FCarray warm = make(a); }
    for (auto _ : state) {
        FCarray r = make(a);
        benchmark::DoNotOptimize(r.data());
    }
}

void benchFwdfft(benchmark::State& state, Size s) {
    benchMaking(state, s, [](const FCarray& a) { return a.fwdfft(); });
}

// A plain copy of the same array: reading its 16-byte elements and
// constructing as many new ones, with no arithmetic. fwdfft moves these
// bytes on top of what fourt moves on its split planes, so this is the
// memory traffic it cannot do without.
void benchCopy(benchmark::State& state, Size s) {
    benchMaking(state, s, [](const FCarray& a) { return FCarray(a); });
}

// Prints as usual and keeps, for the summary table, the fastest repetition
// of every benchmark (the machine may be busy with other work).
class TableReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                auto [it, fresh] = ms.emplace(r.run_name.function_name, r.GetAdjustedRealTime());
                if (!fresh && r.GetAdjustedRealTime() < it->second) it->second = r.GetAdjustedRealTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

void printTable(const TableReporter& rep) {
    auto cell = [&](const std::string& key, const std::string& over) {
        auto it = rep.ms.find(key), ot = rep.ms.find(over);
        char buf[64];
        if (it == rep.ms.end())
            std::snprintf(buf, sizeof buf, "%11s %6s", "-", "-");
        else if (ot == rep.ms.end() || key == over)
            std::snprintf(buf, sizeof buf, "%11.3f %6s", it->second, "");
        else
            std::snprintf(buf, sizeof buf, "%11.3f %6.2f", it->second, it->second / ot->second);
        return std::string(buf);
    };
    std::printf("\ntimes in ms; each ratio is the column's time over FFTW's (interleaved)\n");
    std::printf("%-10s %11s %6s %11s %6s %11s %6s %11s %6s %11s %6s\n", "size", "FFTW", "", "fourt", "ratio",
                "FFTW-split", "ratio", "fwdfft", "ratio", "copy", "ratio");
    for (const Size& s : kSizes) {
        const std::string l = label(s), f = "fftw/" + l;
        if (!rep.ms.count(f) && !rep.ms.count("fourt/" + l) && !rep.ms.count("fwdfft/" + l) &&
            !rep.ms.count("copy/" + l))
            continue;
        std::printf("%-10s %s %s %s %s %s\n", l.c_str(), cell(f, f).c_str(), cell("fourt/" + l, f).c_str(),
                    cell("fftw_split/" + l, f).c_str(), cell("fwdfft/" + l, f).c_str(),
                    cell("copy/" + l, f).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    fftwf_init_threads();
    fftwf_plan_with_nthreads(workers::threadCount());
    std::printf("threads: %d (ours and FFTW)\n", workers::threadCount());
    // Every contender of a size right after the others, so that all of them
    // see the machine in much the same state.
    for (const Size& s : kSizes) {
        const std::string l = label(s);
        benchmark::RegisterBenchmark(("fourt/" + l).c_str(), benchFourt, s)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("fftw/" + l).c_str(), benchFftw, s)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("fftw_split/" + l).c_str(), benchFftwSplit, s)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("fwdfft/" + l).c_str(), benchFwdfft, s)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("copy/" + l).c_str(), benchCopy, s)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printTable(reporter);
    return 0;
}
