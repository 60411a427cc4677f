#include "batch.h"

#include "analysis.h"
#include "image_export.h"
#include "temporary_files.h"
#include "worker_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quvotool {

namespace {

thread_local std::ostream* tDiagnostics = nullptr;
thread_local std::uint64_t tImagePixels = 0;

// Sends a thread's reports on its file to the file's own buffer while it lives.
class DiagnosticsTo {
public:
    explicit DiagnosticsTo(std::ostream& out) : before_(tDiagnostics) { tDiagnostics = &out; }
    ~DiagnosticsTo() { tDiagnostics = before_; }
    DiagnosticsTo(const DiagnosticsTo&) = delete;
    DiagnosticsTo& operator=(const DiagnosticsTo&) = delete;

private:
    std::ostream* before_;
};

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::string oneDecimal(double v) {
    char text[32];
    // The C locale is never changed here, so the point stays a point.
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

std::string clockText(double seconds) {
    const long long s = static_cast<long long>(std::llround(std::max(0.0, seconds)));
    char text[48];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

std::uint64_t availableMemory() {
    std::ifstream in("/proc/meminfo");
    for (std::string key; in >> key;) {
        std::uint64_t kib = 0;
        in >> kib;
        if (key == "MemAvailable:")
            return kib * 1024;
        in.ignore(256, '\n');
    }
    return 0;
}

// The inputs in order: the positional one, then -i's, then the list's.
bool gatherInputs(const CommandLine& cl, std::vector<std::string>& inputs) {
    if (!cl.input.empty())
        inputs.push_back(cl.input);
    inputs.insert(inputs.end(), cl.inputs.begin(), cl.inputs.end());
    if (cl.inputsFrom.empty())
        return true;
    std::ifstream file;
    std::istream* list = &std::cin;
    if (cl.inputsFrom != "-") {
        file.open(cl.inputsFrom);
        if (!file) {
            std::cerr << "quvo-tool: cannot read the list " << cl.inputsFrom << "\n";
            return false;
        }
        list = &file;
    }
    for (std::string line; std::getline(*list, line);)
        if (!line.empty())
            inputs.push_back(line);
    if (list->bad()) {
        std::cerr << "quvo-tool: cannot read the list " << cl.inputsFrom << "\n";
        return false;
    }
    return true;
}

// The progress line on standard error, redrawn at most ten times a second
// and cleared at the end; reports of finished files are written between.
class Progress {
public:
    Progress(bool shown, std::size_t total) : shown_(shown), total_(total) {
        if (shown_)
            thread_ = std::thread([this] { tick(); });
    }
    ~Progress() { finish(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void fileDone() { ++done_; }

    // Writes text to standard error with the progress line out of its way.
    void report(const std::string& text) {
        if (text.empty())
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        clear();
        std::cerr << text << std::flush;
    }

    void finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_)
                return;
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
        std::lock_guard<std::mutex> lock(mutex_);
        clear();
    }

private:
    void tick() {
        std::unique_lock<std::mutex> lock(mutex_);
        do {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
            const std::string line = progressLine(done_.load(), total_, seconds);
            std::cerr << '\r' << line << std::string(width_ > line.size() ? width_ - line.size() : 0, ' ')
                      << std::flush;
            width_ = std::max(width_, line.size());
        } while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; }));
    }

    void clear() {
        if (width_ == 0)
            return;
        std::cerr << '\r' << std::string(width_, ' ') << '\r' << std::flush;
        width_ = 0;
    }

    bool shown_;
    std::size_t total_;
    std::atomic<std::size_t> done_{0};
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::size_t width_ = 0;  // of the line on the terminal, 0 when cleared
    std::thread thread_;
};

bool sendFile(const std::string& path, std::streambuf* data) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        const std::streamsize n = in.gcount();
        if (data->sputn(chunk, n) != n)
            return false;
    }
    return data->pubsync() == 0;
}

}  // namespace

std::ostream& diagnostics() { return tDiagnostics ? *tDiagnostics : std::cerr; }

quvo::FileOutcome importStandardInput() {
    std::vector<char> bytes;
    char chunk[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    const std::string name = "standard input";
    if (std::ferror(stdin))
        return quvo::FileOutcome::refused(name + ": cannot be read");
    return quvo::importImageData(bytes.data(), bytes.size(), "", name);
}

void noteImageSize(int width, int height) {
    tImagePixels = static_cast<std::uint64_t>(std::max(width, 0)) * static_cast<std::uint64_t>(std::max(height, 0));
}

namespace {

constexpr std::string_view kPlaceholders[] = {"{stem}", "{name}", "{dir}", "{n}"};

}  // namespace

bool hasPlaceholder(std::string_view pattern) {
    return std::any_of(std::begin(kPlaceholders), std::end(kPlaceholders),
                       [&](std::string_view p) { return pattern.find(p) != std::string_view::npos; });
}

std::string expandPlaceholders(std::string_view pattern, const std::string& input, std::size_t n) {
    const std::filesystem::path path(input);
    std::string dir = path.parent_path().string();
    if (dir.empty())
        dir = ".";
    const std::string values[] = {path.stem().string(), path.filename().string(), dir, std::to_string(n)};
    std::string out;
    while (!pattern.empty()) {
        bool replaced = false;
        for (std::size_t k = 0; k < std::size(kPlaceholders) && !replaced; ++k) {
            if (pattern.starts_with(kPlaceholders[k])) {
                out += values[k];
                pattern.remove_prefix(kPlaceholders[k].size());
                replaced = true;
            }
        }
        if (!replaced) {
            out += pattern.front();
            pattern.remove_prefix(1);
        }
    }
    return out;
}

std::string progressLine(std::size_t done, std::size_t total, double seconds) {
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    std::string line = std::to_string(done) + "/" + std::to_string(total) + " files  " + oneDecimal(rate) + " files/s";
    if (rate > 0)
        line += "  ETA " + clockText(static_cast<double>(total - std::min(done, total)) / rate);
    return line;
}

int jobsFor(std::uint64_t pixels, int threads, std::uint64_t availableBytes) {
    // Up to a megapixel an image's operations share out poorly among the
    // workers, and files side by side use every core; larger ones fill the
    // pool on their own.
    constexpr std::uint64_t kSmall = std::uint64_t{1} << 20;
    std::uint64_t jobs = static_cast<std::uint64_t>(std::max(threads, 1));
    if (pixels > kSmall)
        jobs = std::max<std::uint64_t>(1, jobs * kSmall / pixels);
    // A file's planes and a transform's copies: some 64 bytes a pixel. Half
    // of what is free goes to files at once.
    if (availableBytes > 0 && pixels > 0)
        jobs = std::min(jobs, std::max<std::uint64_t>(1, availableBytes / 2 / (pixels * 64)));
    return static_cast<int>(jobs);
}

StandardStreams::StandardStreams(bool quiet, bool dataOnStdout) : stdout_(std::cout.rdbuf()), info_(&std::cout) {
    if (dataOnStdout) {
        std::cout.rdbuf(std::cerr.rdbuf());
        info_ = &std::cerr;
    }
    if (quiet) {
        if (!dataOnStdout) {
            own_ = std::make_unique<std::ostream>(stdout_);
            info_ = own_.get();
        }
        null_ = std::make_unique<NullBuffer>();
        std::cout.rdbuf(null_.get());
    }
}

StandardStreams::~StandardStreams() {
    std::cout.flush();
    if (own_)
        own_->flush();
    std::cout.rdbuf(stdout_);
}

int runOne(const CommandLine& cl, const RunFile& run, std::ostream& info, std::streambuf* data) {
    CommandLine local = cl;
    FileOutput* toStdout = nullptr;
    std::vector<FileOutput> outputs = fileOutputs(local);
    for (FileOutput& f : outputs)
        if (*f.path == "-")
            toStdout = &f;
    if (!toStdout)
        return run(cl, info);
    // Written to a file first, as every output is, so that a failed run puts
    // no half picture on standard output. The folder and the file in it go
    // also when a stop signal ends the run.
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/quvo-tool-XXXXXX";
    {
        const quvo::StopSignalsBlocked blocked;
        if (!mkdtemp(dir.data())) {
            diagnostics() << "quvo-tool: cannot make a temporary folder in " << (tmp && *tmp ? tmp : "/tmp") << "\n";
            return 1;
        }
        *toStdout->path = dir + "/stdout" + toStdout->stdoutExtension;
        quvo::registerTemporary(dir);
        quvo::registerTemporary(*toStdout->path);
    }
    int status = run(local, info);
    if (status == 0 && !sendFile(*toStdout->path, data)) {
        diagnostics() << "quvo-tool: cannot write standard output\n";
        status = 1;
    }
    const quvo::StopSignalsBlocked blocked;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    quvo::forgetTemporary(*toStdout->path);
    quvo::forgetTemporary(dir);
    return status;
}

int runBatch(const CommandLine& cl, const RunFile& run, StandardStreams& streams, const char* synopsis) {
    std::vector<std::string> inputs;
    if (!gatherInputs(cl, inputs))
        return 1;
    const std::size_t total = inputs.size();

    // Every file's output names, checked before any file is read.
    CommandLine base = cl;
    base.inputs.clear();
    base.inputsFrom.clear();
    base.batch = false;
    std::vector<CommandLine> lines(total, base);
    std::map<std::string, std::size_t> writer;  // output name -> input that writes it
    for (std::size_t n = 0; n < total; ++n) {
        lines[n].input = inputs[n];
        for (FileOutput& f : fileOutputs(lines[n])) {
            if (f.path->empty())
                continue;
            if (total > 1 && !hasPlaceholder(*f.path)) {
                std::cerr << "quvo-tool: with more than one input, " << f.option
                          << " needs {stem}, {name}, {dir} or {n} in its name: " << *f.path << "\n"
                          << synopsis << "Try 'quvo-tool --help'.\n";
                return 2;
            }
            *f.path = expandPlaceholders(*f.path, inputs[n], n);
            const auto [at, fresh] = writer.emplace(*f.path, n);
            if (!fresh && at->second != n) {
                std::cerr << "quvo-tool: " << inputs[at->second] << " and " << inputs[n] << " would both write "
                          << *f.path << "\n"
                          << synopsis << "Try 'quvo-tool --help'.\n";
                return 2;
            }
        }
    }

    struct Outcome {
        bool finished = false;
        int status = 0;
        std::string err;
        std::string info;
    };
    std::vector<Outcome> outcomes(total);
    std::mutex outcomeMutex;
    std::size_t nextToShow = 0;
    Progress progress(!cl.quiet && (cl.progress || isatty(2)), total);

    auto process = [&](std::size_t n) {
        std::ostringstream err;
        std::ostringstream info;
        int status = 0;
        {
            DiagnosticsTo reports(err);
            for (FileOutput& f : fileOutputs(lines[n])) {
                const std::filesystem::path folder = std::filesystem::path(*f.path).parent_path();
                std::error_code ec;
                if (!f.path->empty() && *f.path != "-" && !folder.empty() &&
                    !std::filesystem::create_directories(folder, ec) && ec) {
                    err << "quvo-tool: cannot make the folder " << folder.string() << ": " << ec.message() << "\n";
                    status = 1;
                }
            }
            // Whatever goes wrong with one file, the others still run.
            try {
                if (status == 0)
                    status = runOne(lines[n], run, info, streams.data());
            } catch (const std::exception& e) {
                err << "quvo-tool: " << inputs[n] << ": " << e.what() << "\n";
                status = 1;
            }
        }
        progress.fileDone();
        // Reports and --info lines come out in the order of the inputs.
        std::lock_guard<std::mutex> lock(outcomeMutex);
        outcomes[n] = {true, status, err.str(), info.str()};
        while (nextToShow < total && outcomes[nextToShow].finished) {
            Outcome& o = outcomes[nextToShow++];
            progress.report(o.err);
            streams.info() << o.info << std::flush;
            o.err.clear();
            o.info.clear();
        }
    };

    quvo::prepareImageFormats();
    std::size_t next = 0;
    int jobs = cl.jobs;
    if (jobs == 0) {
        // The first image read tells how many pay at once; until then files
        // run one at a time on the whole pool.
        tImagePixels = 0;
        while (next < total && tImagePixels == 0)
            process(next++);
        jobs = jobsFor(tImagePixels, workers::threadCount(), availableMemory());
    }
    jobs = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(jobs), total - std::min(next, total)));
    if (jobs <= 1) {
        while (next < total)
            process(next++);
    } else {
        std::atomic<std::size_t> shared{next};
        auto work = [&] {
            for (std::size_t n; (n = shared.fetch_add(1)) < total;)
                process(n);
        };
        std::vector<std::thread> threads;
        for (int j = 1; j < jobs; ++j)
            threads.emplace_back(work);
        work();
        for (std::thread& t : threads)
            t.join();
    }
    progress.finish();

    std::string failedList;
    std::size_t failed = 0;
    for (std::size_t n = 0; n < total; ++n)
        if (outcomes[n].status != 0) {
            ++failed;
            failedList += inputs[n] + "\n";
        }
    bool listWritten = true;
    if (!cl.failedFile.empty()) {
        std::string error;
        listWritten = quvo::writeTextFile(cl.failedFile, failedList, error);
        if (!listWritten)
            std::cerr << "quvo-tool: " << error << "\n";
    }
    std::cerr << total << (total == 1 ? " file: " : " files: ") << total - failed << " done, " << failed
              << " failed\n";
    return failed > 0 || !listWritten ? 1 : 0;
}

}  // namespace quvotool
