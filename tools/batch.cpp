#include "batch.h"

#include "analysis.h"
#include "image_export.h"
#include "stream_import.h"
#include "memory_admission.h"
#include "temporary_files.h"
#include "worker_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <unistd.h>
#include <vector>

namespace quvotool {

namespace {

thread_local std::ostream* tDiagnostics = nullptr;
thread_local std::uint64_t tImageWidth = 0;
thread_local std::uint64_t tImageHeight = 0;

// Sends a thread's reports on its file to the file's own buffer while it lives.
class DiagnosticsTo {
public:
    // Remembers the previous target and puts it back at the end, so scopes can nest. The stream
    // passed in must outlive this object.
    explicit DiagnosticsTo(std::ostream& out) : before_(tDiagnostics) { tDiagnostics = &out; }
    ~DiagnosticsTo() { tDiagnostics = before_; }
    DiagnosticsTo(const DiagnosticsTo&) = delete;
    DiagnosticsTo& operator=(const DiagnosticsTo&) = delete;

private:
    std::ostream* before_;
};

// Swallows what is written but reports success: a result of eof, or a count below n, would set the
// stream's error state.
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

// Rounds to whole seconds and treats a negative time as 0. 23.4 gives "0:23"; 3725 gives
// "1:02:05", with the hours shown from 3600 seconds on.
std::string clockText(double seconds) {
    const long long s = static_cast<long long>(std::llround(std::max(0.0, seconds)));
    char text[48];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

// The progress line on standard error, redrawn at most ten times a second
// and cleared at the end; reports of finished files are written between.
class Progress {
public:
    // When not shown, no thread starts and width_ stays 0, so clear() does nothing and report()
    // just prints.
    Progress(bool shown, std::size_t total) : shown_(shown), total_(total) {
        if (shown_)
            thread_ = std::thread([this] { tick(); });
    }
    ~Progress() { finish(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Needs no lock, as done_ is atomic; the next tick picks up the new count.
    void fileDone() { ++done_; }

    // Writes text to standard error with the progress line out of its way.
    void report(const std::string& text) {
        if (text.empty())
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        clear();
        std::cerr << text << std::flush;
    }

    // Safe to call twice: runBatch calls it before the summary and the destructor calls it again,
    // which returns at stop_.
    void finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_)
                return;
            stop_ = true;
        }
        // The lock is released by now, because tick() must take the mutex again to leave its wait;
        // joining while holding it would hang.
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
        // The drawing thread has ended here, so nothing can redraw the line after it is cleared.
        std::lock_guard<std::mutex> lock(mutex_);
        clear();
    }

private:
    // Holds the mutex while drawing and gives it up during the wait, which is when report() can
    // write. The first line is drawn before the first wait.
    void tick() {
        std::unique_lock<std::mutex> lock(mutex_);
        do {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
            const std::string line = progressLine(done_.load(), total_, seconds);
            // A shorter line must cover the longer one before it: 36 characters after 40 are
            // followed by 4 spaces.
            std::cerr << '\r' << line << std::string(width_ > line.size() ? width_ - line.size() : 0, ' ')
                      << std::flush;
            width_ = std::max(width_, line.size());
        } while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; }));
    }

    // The caller must hold mutex_. Setting the width to 0 makes a second call do nothing until
    // tick() draws again.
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
    // The last, partly filled read fails but still has a count above 0, so its bytes are sent as
    // well.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        const std::streamsize n = in.gcount();
        if (data->sputn(chunk, n) != n)
            return false;
    }
    // Buffered bytes can still fail to go out, so the flush is part of the result.
    return data->pubsync() == 0;
}

}  // namespace

std::ostream& diagnostics() { return tDiagnostics ? *tDiagnostics : std::cerr; }

quvo::FileOutcome importStandardInput() { return quvo::importStream(STDIN_FILENO, "standard input"); }

void noteImageSize(int width, int height) {
    tImageWidth = static_cast<std::uint64_t>(std::max(width, 0));
    tImageHeight = static_cast<std::uint64_t>(std::max(height, 0));
}

namespace {

constexpr std::string_view kPlaceholders[] = {"{stem}", "{name}", "{dir}", "{reldir}", "{n}"};

}  // namespace

bool hasPlaceholder(std::string_view pattern) {
    return std::any_of(std::begin(kPlaceholders), std::end(kPlaceholders),
                       [&](std::string_view p) { return pattern.find(p) != std::string_view::npos; });
}

std::string expandPlaceholders(std::string_view pattern, const std::string& input, std::size_t n,
                               const std::string& reldir) {
    const std::filesystem::path path(input);
    std::string dir = path.parent_path().string();
    if (dir.empty())
        dir = ".";
    const std::string values[] = {path.stem().string(), path.filename().string(), dir, reldir, std::to_string(n)};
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

std::optional<std::string> relativeFolder(const std::string& input, const std::string& root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = fs::absolute(fs::path(input), ec).lexically_normal().parent_path();
    const fs::path base = fs::absolute(fs::path(root.empty() ? "." : root), ec).lexically_normal();
    if (ec)
        return std::nullopt;
    fs::path rel = folder.lexically_relative(base);
    std::string text = rel.string();
    if (text.empty() && folder != base)
        return std::nullopt;
    if (text.empty() || text == ".")
        return ".";
    if (rel.begin()->string() == "..")
        return std::nullopt;
    if (text.back() == '/')
        text.pop_back();
    return text;
}

std::string progressLine(std::size_t done, std::size_t total, double seconds) {
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    std::string line = std::to_string(done) + (total > 0 ? "/" + std::to_string(total) : std::string()) + " files  " +
                       oneDecimal(rate) + " files/s";
    if (rate > 0 && total > 0)
        line += "  ETA " + clockText(static_cast<double>(total - std::min(done, total)) / rate);
    return line;
}

int jobsFor(std::uint64_t pixels, int threads, std::uint64_t availableBytes, std::uint64_t bytesPerFile) {
    // Up to a megapixel an image's operations share out poorly among the
    // workers, and files side by side use every core; larger ones fill the
    // pool on their own.
    constexpr std::uint64_t kSmall = std::uint64_t{1} << 20;
    std::uint64_t jobs = static_cast<std::uint64_t>(std::max(threads, 1));
    if (pixels > kSmall)
        jobs = std::max<std::uint64_t>(1, jobs * kSmall / pixels);
    // Without the pipeline's own figure, a file's planes and a transform's
    // copies: some 64 bytes a pixel, and half of what is free for files at
    // once.
    if (bytesPerFile == 0 && pixels > 0)
        bytesPerFile = pixels * 64 * 2;
    if (availableBytes > 0 && bytesPerFile > 0)
        jobs = std::min(jobs, std::max<std::uint64_t>(1, availableBytes / bytesPerFile));
    return static_cast<int>(jobs);
}

void MemoryBudget::take(std::uint64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A share larger than the whole runs alone, as a single run would.
    freed_.wait(lock, [&] { return holders_ == 0 || (used_ <= total_ && bytes <= total_ - used_); });
    used_ += bytes;
    ++holders_;
}

void MemoryBudget::give(std::uint64_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        used_ -= std::min(used_, bytes);
        --holders_;
    }
    freed_.notify_all();
}

StandardStreams::StandardStreams(bool quiet, bool dataOnStdout) : stdout_(std::cout.rdbuf()), info_(&std::cout) {
    if (dataOnStdout) {
        std::cout.rdbuf(std::cerr.rdbuf());
        info_ = &std::cerr;
    }
    if (quiet) {
        if (!dataOnStdout) {
            // std::cout is about to be silenced, so info() gets a stream of its own on the real
            // buffer and its lines still appear.
            own_ = std::make_unique<std::ostream>(stdout_);
            info_ = own_.get();
        }
        null_ = std::make_unique<NullBuffer>();
        std::cout.rdbuf(null_.get());
    }
}

// Flushes before switching back, so pending text goes to the buffer it was written for. std::cout
// must have its own buffer again before null_ is destroyed with the members.
StandardStreams::~StandardStreams() {
    std::cout.flush();
    if (own_)
        own_->flush();
    std::cout.rdbuf(stdout_);
}

int runOne(const CommandLine& cl, const RunFile& run, std::ostream& info, std::streambuf* data) {
    CommandLine local = cl;
    FileOutput* toStdout = nullptr;
    // The entries point into local, so local must stay in place while they are used; changing a
    // path here leaves the caller's cl alone.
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
        // Covers both making the folder and registering it, so a stop signal cannot fall between
        // the two and leave the folder behind.
        const quvo::StopSignalsBlocked blocked;
        if (!mkdtemp(dir.data())) {
            diagnostics() << "quvo-tool: cannot make a temporary folder in " << (tmp && *tmp ? tmp : "/tmp") << "\n";
            return 1;
        }
        *toStdout->path = dir + "/stdout" + toStdout->stdoutExtension;
        quvo::registerTemporary(dir);
        quvo::registerTemporary(*toStdout->path);
    }
    // run sees an ordinary file name in place of "-"; its bytes are passed on only if it returns
    // 0.
    int status = run(local, info);
    if (status == 0 && !sendFile(*toStdout->path, data)) {
        diagnostics() << "quvo-tool: cannot write standard output\n";
        status = 1;
    }
    const quvo::StopSignalsBlocked blocked;
    std::error_code ignored;
    // Removed first and forgotten after, so the names stay registered for as long as the files may
    // exist. A failed removal does not change the status.
    std::filesystem::remove_all(dir, ignored);
    quvo::forgetTemporary(*toStdout->path);
    quvo::forgetTemporary(dir);
    return status;
}

namespace {

// The inputs in order: the positional one, then -i's, then the list's, read
// a line at a time as the batch goes.
class InputSource {
public:
    explicit InputSource(const CommandLine& cl) : cl_(cl) {}

    // A list in a regular file can be read twice: once to check the names
    // before any work, once to run them.
    bool rereadable() const {
        std::error_code ec;
        return cl_.inputsFrom.empty() || (cl_.inputsFrom != "-" && std::filesystem::is_regular_file(cl_.inputsFrom, ec));
    }

    bool open() {
        given_ = 0;
        line_ = 0;
        if (cl_.inputsFrom.empty() || cl_.inputsFrom == "-")
            return true;
        file_.close();
        file_.clear();
        file_.open(cl_.inputsFrom, std::ios::binary);
        if (!file_)
            return fail(1, "cannot read the list " + cl_.inputsFrom);
        return true;
    }

    // The next input; false at the end or when the list is bad (failure()).
    bool next(std::string& input) {
        const std::size_t fixed = (cl_.input.empty() ? 0 : 1) + cl_.inputs.size();
        if (given_ < fixed) {
            input = given_ == 0 && !cl_.input.empty() ? cl_.input : cl_.inputs[given_ - (cl_.input.empty() ? 0 : 1)];
            ++given_;
            return true;
        }
        if (cl_.inputsFrom.empty() || status_ != 0)
            return false;
        std::istream& list = cl_.inputsFrom == "-" ? std::cin : file_;
        while (std::getline(list, input)) {
            ++line_;
            if (input.find('\0') != std::string::npos)
                return fail(2, "the list " + listName() + " holds a NUL byte on line " + std::to_string(line_) +
                                   "; it takes one path a line");
            if (!input.empty())
                return true;
        }
        if (list.bad())
            return fail(1, "cannot read the list " + listName());
        return false;
    }

    int status() const { return status_; }
    const std::string& failure() const { return failure_; }

private:
    std::string listName() const { return cl_.inputsFrom == "-" ? "on standard input" : cl_.inputsFrom; }
    bool fail(int status, std::string text) {
        status_ = status;
        failure_ = std::move(text);
        return false;
    }

    const CommandLine& cl_;
    std::ifstream file_;
    std::size_t given_ = 0;
    std::uint64_t line_ = 0;
    int status_ = 0;
    std::string failure_;
};

// An output name as two independent 64-bit hashes: a manifest's names are
// told apart in 16 bytes each, not kept whole.
struct NameKey {
    std::uint64_t a = 0, b = 0;
    bool operator==(const NameKey&) const = default;
    bool operator<(const NameKey& o) const { return a != o.a ? a < o.a : b < o.b; }
};

NameKey keyOf(std::string_view name) {
    NameKey key{1469598103934665603ull, 0x9e3779b97f4a7c15ull};
    for (unsigned char c : name) {
        key.a = (key.a ^ c) * 1099511628211ull;
        key.b = (key.b + c + 1) * 0xff51afd7ed558ccdull;
        key.b ^= key.b >> 29;
    }
    return key;
}

struct NameKeyHash {
    std::size_t operator()(const NameKey& k) const { return static_cast<std::size_t>(k.a ^ (k.b << 1)); }
};

// The file outputs of a batch's command line: those that name each file's
// own, and the CSV outputs named without placeholders, which collect every
// file's rows in one table.
struct OutputPlan {
    std::vector<std::size_t> perFile;  // indices into fileOutputs()
    std::vector<std::size_t> tables;
};

OutputPlan planOutputs(CommandLine& base) {
    OutputPlan plan;
    std::vector<FileOutput> outputs = fileOutputs(base);
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        const std::string& path = *outputs[k].path;
        if (path.empty())
            continue;
        if (path != "-" && outputs[k].stdoutExtension == ".csv" && !hasPlaceholder(path))
            plan.tables.push_back(k);
        else
            plan.perFile.push_back(k);
    }
    return plan;
}

// Fills line with input's command line, its outputs expanded; false with the
// reason when {reldir} cannot name the input's folder.
bool planFile(const CommandLine& base, const OutputPlan& plan, const std::string& input, std::uint64_t n,
              CommandLine& line, std::string& why) {
    line = base;
    line.input = input;
    std::vector<FileOutput> outputs = fileOutputs(line);
    std::optional<std::string> reldir;
    for (std::size_t k : plan.perFile) {
        std::string& path = *outputs[k].path;
        if (path == "-")
            continue;
        if (path.find("{reldir}") != std::string::npos && !reldir) {
            reldir = relativeFolder(input, base.inputRoot);
            if (!reldir) {
                why = input + " lies outside " + (base.inputRoot.empty() ? "the current folder" : base.inputRoot) +
                      ", so {reldir} cannot name its folder";
                return false;
            }
        }
        path = expandPlaceholders(path, input, static_cast<std::size_t>(n), reldir.value_or("."));
    }
    return true;
}

// The first field of a CSV row, unquoted.
std::string firstField(const std::string& row) {
    if (row.empty() || row.front() != '"')
        return row.substr(0, row.find(','));
    std::string field;
    for (std::size_t i = 1; i < row.size(); ++i) {
        if (row[i] == '"') {
            if (i + 1 < row.size() && row[i + 1] == '"')
                ++i;
            else
                break;
        }
        field += row[i];
    }
    return field;
}

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// One table of a batch: every file's rows with the file first, appended as
// the files finish, so that a stopped run keeps the rows of those it did.
class Table {
public:
    Table(const char* option, std::string path) : option_(option), path_(std::move(path)) {}
    ~Table() {
        if (file_)
            std::fclose(file_);
    }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    const char* option() const { return option_; }
    const std::string& path() const { return path_; }

    // continuing: keep the rows there are (and their header) of the inputs
    // in done and add to them. Rows of any other input are those of a run
    // stopped before it could list the input as done: they go, and the
    // input's run writes them again.
    bool open(bool continuing, const std::unordered_set<std::string>& done, std::string& why) {
        const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
        std::error_code ec;
        if (!folder.empty())
            std::filesystem::create_directories(folder, ec);
        if (continuing) {
            std::ifstream in(path_, std::ios::binary);
            if (in && std::getline(in, header_) && header_.starts_with("input,")) {
                header_.erase(0, 6);
                std::string kept = "input," + header_ + "\n";
                bool dropped = false;
                for (std::string row; std::getline(in, row);) {
                    if (done.count(firstField(row)) > 0)
                        kept += row + "\n";
                    else
                        dropped = true;
                }
                in.close();
                if (dropped && !quvo::writeTextFile(path_, kept, why))
                    return false;
            } else {
                header_.clear();
            }
        }
        file_ = std::fopen(path_.c_str(), continuing && !header_.empty() ? "ab" : "wb");
        if (!file_) {
            why = "cannot write " + path_ + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

    // Adds the rows of csv (a header line, then rows) for input. A file
    // whose columns differ from the table's is refused, with why.
    bool add(const std::string& input, const std::string& csv, std::string& why) {
        const std::size_t eol = csv.find('\n');
        const std::string header = csv.substr(0, eol);
        if (header_.empty()) {
            header_ = header;
            write("input," + header_ + "\n");
        } else if (header != header_) {
            why = input + ": its " + option_ + " columns (" + header + ") are not those of " + path_ + " (" +
                  header_ + ")";
            return false;
        }
        const std::string field = csvField(input) + ",";
        std::string rows;
        for (std::size_t at = eol == std::string::npos ? csv.size() : eol + 1; at < csv.size();) {
            std::size_t end = csv.find('\n', at);
            if (end == std::string::npos)
                end = csv.size();
            rows += field;
            rows.append(csv, at, end - at);
            rows += '\n';
            at = end + 1;
        }
        write(rows);
        if (std::fflush(file_) != 0 || std::ferror(file_)) {
            why = "cannot write " + path_ + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

private:
    void write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), file_); }

    const char* option_;
    std::string path_;
    std::string header_;  // without the input column; empty until known
    std::FILE* file_ = nullptr;
};

// A list of inputs appended one a line as the files finish.
class InputLog {
public:
    ~InputLog() {
        if (file_)
            std::fclose(file_);
    }
    bool open(const std::string& path, const char* mode) {
        path_ = path;
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        std::error_code ec;
        if (!folder.empty())
            std::filesystem::create_directories(folder, ec);
        file_ = std::fopen(path.c_str(), mode);
        return file_ != nullptr;
    }
    bool add(const std::string& input) {
        if (!file_)
            return true;
        std::fwrite(input.data(), 1, input.size(), file_);
        std::fputc('\n', file_);
        return std::fflush(file_) == 0 && !std::ferror(file_);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::FILE* file_ = nullptr;
};

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int usageError(const std::string& text, const char* synopsis) {
    std::cerr << "quvo-tool: " << text << "\n" << synopsis << "Try 'quvo-tool --help'.\n";
    return 2;
}

}  // namespace

int runBatch(const CommandLine& cl, const RunFile& run, const EstimateFile& estimate, StandardStreams& streams,
             const char* synopsis) {
    CommandLine base = cl;
    base.inputs.clear();
    base.inputsFrom.clear();
    base.batch = false;
    const OutputPlan plan = planOutputs(base);
    std::vector<FileOutput> baseOutputs = fileOutputs(base);
    if (cl.skipExisting && !plan.tables.empty() && cl.doneFile.empty())
        return usageError("--skip-existing with a table (" + std::string(baseOutputs[plan.tables.front()].option) +
                              " " + *baseOutputs[plan.tables.front()].path +
                              ") needs --done FILE, which says whose rows the table holds",
                          synopsis);

    InputSource source(cl);
    if (!source.open()) {
        std::cerr << "quvo-tool: " << source.failure() << "\n";
        return source.status();
    }
    // Every file's output names are checked before any file is read when the
    // list can be read twice; a list that streams in is checked as it comes,
    // and a file that would write what an earlier one wrote is refused.
    const bool checkedFirst = source.rereadable();
    std::uint64_t total = 0;
    std::string input;
    CommandLine line;
    std::string why;
    if (checkedFirst) {
        std::vector<std::pair<NameKey, std::uint64_t>> claims;
        for (std::size_t k : plan.tables)
            claims.emplace_back(keyOf(*baseOutputs[k].path), UINT64_MAX);
        for (; source.next(input); ++total) {
            if (!planFile(base, plan, input, cl.firstIndex + total, line, why))
                return usageError(why, synopsis);
            std::vector<FileOutput> outputs = fileOutputs(line);
            for (std::size_t k : plan.perFile)
                if (*outputs[k].path != "-")
                    claims.emplace_back(keyOf(*outputs[k].path), total);
        }
        if (source.status() != 0) {
            std::cerr << "quvo-tool: " << source.failure() << "\n";
            return source.status();
        }
        for (std::size_t k : plan.perFile) {
            const std::string& path = *baseOutputs[k].path;
            if (total > 1 && (path == "-" || !hasPlaceholder(path)))
                return usageError("with more than one input, " + std::string(baseOutputs[k].option) +
                                      " needs {stem}, {name}, {dir}, {reldir} or {n} in its name: " + path,
                                  synopsis);
        }
        std::sort(claims.begin(), claims.end());
        for (std::size_t k = 1; k < claims.size(); ++k) {
            if (!(claims[k].first == claims[k - 1].first) || claims[k].second == claims[k - 1].second)
                continue;
            // Found: read the inputs again for their names. A table claims
            // its name for the whole batch, under no input.
            const std::uint64_t one = std::min(claims[k].second, claims[k - 1].second);
            const std::uint64_t two = std::max(claims[k].second, claims[k - 1].second);
            const bool table = two == UINT64_MAX;
            const std::uint64_t last = table ? one : two;
            std::string first, second, name;
            source.open();
            for (std::uint64_t n = 0; n <= last && source.next(input); ++n) {
                if (n == one)
                    first = input;
                if (n == last)
                    second = input;
            }
            planFile(base, plan, second, cl.firstIndex + last, line, why);
            std::vector<FileOutput> outputs = fileOutputs(line);
            for (std::size_t j : plan.perFile)
                if (keyOf(*outputs[j].path) == claims[k].first)
                    name = *outputs[j].path;
            if (table)
                return usageError(second + " would write " + name + ", the batch's table of that name", synopsis);
            return usageError(first + " and " + second + " would both write " + name, synopsis);
        }
        if (cl.checkOutputs) {
            for (std::size_t k : plan.tables)
                streams.info() << *baseOutputs[k].path << "\n";
            std::cerr << "quvo-tool: " << total << (total == 1 ? " input" : " inputs")
                      << ": no two write the same output\n";
            return 0;
        }
        source.open();
    } else {
        for (std::size_t k : plan.perFile) {
            const std::string& path = *baseOutputs[k].path;
            if (path == "-" || !hasPlaceholder(path))
                return usageError("with a list of inputs, " + std::string(baseOutputs[k].option) +
                                      " needs {stem}, {name}, {dir}, {reldir} or {n} in its name: " + path,
                                  synopsis);
        }
    }

    // The lists and tables that grow as files finish.
    InputLog failedLog, doneLog;
    if (!cl.failedFile.empty() && !failedLog.open(cl.failedFile, "wb")) {
        std::cerr << "quvo-tool: cannot write " << cl.failedFile << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    std::unordered_set<std::string> alreadyDone;
    if (!cl.doneFile.empty()) {
        if (cl.skipExisting) {
            std::ifstream in(cl.doneFile, std::ios::binary);
            for (std::string entry; std::getline(in, entry);)
                alreadyDone.insert(entry);
        }
        if (!doneLog.open(cl.doneFile, cl.skipExisting ? "ab" : "wb")) {
            std::cerr << "quvo-tool: cannot write " << cl.doneFile << ": " << std::strerror(errno) << "\n";
            return 1;
        }
    }
    std::vector<std::unique_ptr<Table>> tables;
    for (std::size_t k : plan.tables) {
        // Under --table-dir a table keeps its name below that folder (an
        // absolute one below abs/), for a collector to merge it with others.
        std::string path = *baseOutputs[k].path;
        if (!cl.tableDir.empty())
            path = cl.tableDir + (path.front() == '/' ? "/abs" : "/") + path;
        tables.push_back(std::make_unique<Table>(baseOutputs[k].option, path));
        if (!tables.back()->open(cl.skipExisting, alreadyDone, why)) {
            std::cerr << "quvo-tool: " << why << "\n";
            return 1;
        }
    }
    // Each file writes its rows to a file of its own here first.
    std::string scratchDir;
    if (!tables.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        scratchDir = std::string(tmp && *tmp ? tmp : "/tmp") + "/quvo-tool-XXXXXX";
        const quvo::StopSignalsBlocked blocked;
        if (!mkdtemp(scratchDir.data())) {
            std::cerr << "quvo-tool: cannot make a temporary folder in " << (tmp && *tmp ? tmp : "/tmp") << "\n";
            return 1;
        }
        quvo::registerTemporary(scratchDir);
    }

    struct Outcome {
        bool finished = false;
        bool skipped = false;
        int status = 0;
        std::string input;
        std::string err;
        std::string info;
        std::vector<std::string> rows;  // the file's table parts, as tables
    };
    std::map<std::uint64_t, Outcome> pending;  // finished, not yet shown
    std::mutex outcomeMutex;
    std::uint64_t nextToShow = 0;
    std::uint64_t done = 0, skipped = 0, failed = 0;
    bool listsWritten = true;
    Progress progress(!cl.quiet && (cl.progress || isatty(2)), static_cast<std::size_t>(total));

    // Shown in the order of the inputs: reports, --info lines, table rows,
    // then the file in the done or failed list.
    auto show = [&](Outcome& o) {
        // A file done before whose outputs were made again has its rows
        // in the tables already.
        const bool again = alreadyDone.count(o.input) > 0;
        if (o.status == 0 && !o.skipped && !again) {
            for (std::size_t t = 0; t < tables.size(); ++t) {
                std::string refusal;
                const std::string rows = readWhole(o.rows[t]);
                if (!tables[t]->add(o.input, rows, refusal)) {
                    o.err += "quvo-tool: " + refusal + "\n";
                    o.status = 1;
                }
            }
        }
        for (const std::string& part : o.rows) {
            std::error_code ignored;
            std::filesystem::remove(part, ignored);
            quvo::forgetTemporary(part);
        }
        progress.report(o.err);
        streams.info() << o.info << std::flush;
        if (o.skipped) {
            ++skipped;
            // Done in a run that ended before it could say so.
            if (!again)
                listsWritten = doneLog.add(o.input) && listsWritten;
        } else if (o.status == 0) {
            ++done;
            if (!again)
                listsWritten = doneLog.add(o.input) && listsWritten;
        } else {
            ++failed;
            listsWritten = failedLog.add(o.input) && listsWritten;
        }
    };
    auto finish = [&](std::uint64_t position, Outcome o) {
        progress.fileDone();
        std::lock_guard<std::mutex> lock(outcomeMutex);
        o.finished = true;
        pending[position] = std::move(o);
        for (auto at = pending.find(nextToShow); at != pending.end(); at = pending.find(nextToShow)) {
            show(at->second);
            pending.erase(at);
            ++nextToShow;
        }
    };

    // The next input with its command line, handed out one at a time.
    std::mutex sourceMutex;
    std::uint64_t position = 0;
    std::unordered_map<NameKey, std::uint64_t, NameKeyHash> streamedClaims;
    struct Work {
        std::uint64_t position = 0;
        CommandLine line;
        std::string refusal;
    };
    auto fetch = [&](Work& work) {
        std::lock_guard<std::mutex> lock(sourceMutex);
        std::string next;
        if (!source.next(next))
            return false;
        work.position = position++;
        work.refusal.clear();
        if (!planFile(base, plan, next, cl.firstIndex + work.position, work.line, work.refusal))
            return true;
        if (!checkedFirst) {
            std::vector<FileOutput> outputs = fileOutputs(work.line);
            for (std::size_t k : plan.perFile) {
                const auto [at, fresh] = streamedClaims.emplace(keyOf(*outputs[k].path), work.position);
                if (!fresh && at->second != work.position) {
                    work.refusal = "input " + std::to_string(at->second + 1) + " of the list and " + next +
                                   " would both write " + *outputs[k].path + "; " + next + " is left out";
                    break;
                }
            }
        }
        return true;
    };

    // The largest image read so far decides each file's share of the budget.
    MemoryBudget budget(quvo::availableMemory());
    std::mutex sizeMutex;
    std::uint64_t largestWidth = 0, largestHeight = 0;
    auto share = [&](const CommandLine& fileLine) -> std::uint64_t {
        std::lock_guard<std::mutex> lock(sizeMutex);
        return largestWidth == 0 ? 0 : estimate(fileLine, largestWidth, largestHeight);
    };

    auto process = [&](Work& work) {
        Outcome o;
        CommandLine& fileLine = work.line;
        o.input = fileLine.input;
        if (!work.refusal.empty()) {
            o.err = "quvo-tool: " + work.refusal + "\n";
            o.status = 1;
            finish(work.position, std::move(o));
            return;
        }
        std::vector<FileOutput> outputs = fileOutputs(fileLine);
        if (cl.skipExisting) {
            bool complete = !plan.perFile.empty() || !tables.empty();
            for (std::size_t k : plan.perFile)
                complete = complete && *outputs[k].path != "-" && fileExists(*outputs[k].path);
            if (!tables.empty())
                complete = complete && alreadyDone.count(fileLine.input) > 0;
            if (complete) {
                o.skipped = true;
                finish(work.position, std::move(o));
                return;
            }
        }
        for (std::size_t t = 0; t < plan.tables.size(); ++t) {
            std::string& path = *outputs[plan.tables[t]].path;
            path = scratchDir + "/" + std::to_string(work.position) + "-" + std::to_string(t) + ".csv";
            quvo::registerTemporary(path);
            o.rows.push_back(path);
        }
        std::ostringstream err;
        std::ostringstream info;
        int status = 0;
        const std::uint64_t bytes = share(fileLine);
        budget.take(bytes);
        tImageWidth = tImageHeight = 0;
        {
            DiagnosticsTo reports(err);
            for (std::size_t k : plan.perFile) {
                const std::filesystem::path folder = std::filesystem::path(*outputs[k].path).parent_path();
                std::error_code ec;
                if (*outputs[k].path != "-" && !folder.empty() && !std::filesystem::create_directories(folder, ec) &&
                    ec) {
                    err << "quvo-tool: cannot make the folder " << folder.string() << ": " << ec.message() << "\n";
                    status = 1;
                }
            }
            // Whatever goes wrong with one file, the others still run.
            try {
                if (status == 0)
                    status = runOne(fileLine, run, info, streams.data());
            } catch (const std::exception& e) {
                err << "quvo-tool: " << fileLine.input << ": " << e.what() << "\n";
                status = 1;
            }
        }
        budget.give(bytes);
        {
            std::lock_guard<std::mutex> lock(sizeMutex);
            if (tImageWidth * tImageHeight > largestWidth * largestHeight) {
                largestWidth = tImageWidth;
                largestHeight = tImageHeight;
            }
        }
        o.status = status;
        o.err = err.str();
        o.info = info.str();
        finish(work.position, std::move(o));
    };

    quvo::prepareImageFormats();
    // Until an image has been read, files run one at a time on the whole
    // pool: the first image tells how many pay at once and what each takes.
    Work work;
    bool more = true;
    while (largestWidth == 0 && (more = fetch(work)))
        process(work);
    int jobs = cl.jobs;
    if (more && jobs == 0) {
        const CommandLine& sample = work.line;
        jobs = jobsFor(largestWidth * largestHeight, workers::threadCount(), budget.total(),
                       share(sample));
    }
    if (more && jobs <= 1) {
        while (fetch(work))
            process(work);
    } else if (more) {
        auto worker = [&] {
            for (Work mine; fetch(mine);)
                process(mine);
        };
        std::vector<std::thread> threads;
        for (int j = 1; j < jobs; ++j)
            threads.emplace_back(worker);
        worker();
        for (std::thread& t : threads)
            t.join();
    }
    progress.finish();
    if (!scratchDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(scratchDir, ignored);
        quvo::forgetTemporary(scratchDir);
    }

    if (!listsWritten)
        std::cerr << "quvo-tool: cannot write the list of done or failed inputs\n";
    const std::uint64_t shown = done + skipped + failed;
    std::cerr << shown << (shown == 1 ? " file: " : " files: ") << done << " done, ";
    if (cl.skipExisting)
        std::cerr << skipped << " skipped, ";
    std::cerr << failed << " failed\n";
    if (source.status() != 0) {
        std::cerr << "quvo-tool: " << source.failure() << "\n";
        return source.status();
    }
    return failed > 0 || !listsWritten ? 1 : 0;
}

}  // namespace quvotool
