// The C++ side of python_bench.py: the same work as the Python calls it is
// set beside, timed in one process.
//   python_peer read-fft FILE REPEATS     quvo.read(FILE).fft()
//   python_peer threads SIZE THREADS      each thread transforms its own SIZE^2 image
// Prints the median seconds of the repeats.
#include "image_import.h"
#include "vbfns1.h"
#include "worker_pool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Takes its own copy, so sorting leaves the caller's order alone. An even count gives the upper of
// the two middle values: of 4 it returns v[2].
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

VBfns pictureOf(int size, int seed) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size) * size);
    // The cast keeps bits 24 to 31 of the sum, so the picture is the same on every run: with seed
    // 0, element 1 is 158 and element 2 is 60 (316 mod 256).
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>((i * 2654435761u + static_cast<unsigned>(seed) * 97u) >> 24);
    return VBfns(Image(size, size, bytes.data(), "picture"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: python_peer read-fft FILE REPEATS | threads SIZE THREADS\n");
        return 2;
    }
    const std::string mode = argv[1];
    std::vector<double> times;
    if (mode == "read-fft") {
        for (int r = 0; r < std::atoi(argv[3]); ++r) {
            // The clock starts before the file is opened, so each sample covers reading as well as
            // the transform.
            const auto t0 = std::chrono::steady_clock::now();
            quvo::FileOutcome read = quvo::readImageFile(argv[2]);
            if (!read) {
                std::fprintf(stderr, "%s\n", read.error.c_str());
                return 1;
            }
            const VBfns spectrum = read.image->fft();
            // Read while spectrum and the image are still alive, so freeing them is not timed.
            times.push_back(seconds(t0));
        }
    } else if (mode == "threads") {
        const int size = std::atoi(argv[2]);
        const int count = std::atoi(argv[3]);
        workers::setThreadCount(1);
        std::vector<VBfns> images;
        // Built before the clock starts; the vector must not grow once threads hold a reference to
        // it.
        for (int k = 0; k < count; ++k)
            images.push_back(pictureOf(size, k));
        for (int r = 0; r < 5; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            std::vector<std::thread> threads;
            // k is captured by value because the loop goes on changing it while the threads run.
            for (int k = 0; k < count; ++k)
                threads.emplace_back([&images, k] { const VBfns spectrum = images[static_cast<std::size_t>(k)].fft(); });
            // The sample ends with the slowest thread, and a std::thread destroyed unjoined would
            // terminate the program.
            for (std::thread& t : threads)
                t.join();
            times.push_back(seconds(t0));
        }
    } else {
        return 2;
    }
    std::printf("%.6f\n", median(times));
    return 0;
}
