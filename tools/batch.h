// quvo-tool's runs over many files, and what a run of one file needs from
// the standard streams: "-" as input or output, quiet runs, and where the
// reports of the file being worked on go.
#pragma once

#include "command_line.h"
#include "image_import.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quvotool {

// Where quvo-tool's reports on the file being worked on go: standard error,
// or the file's own buffer while a batch runs it.
std::ostream& diagnostics();

// Standard input imported as a file is read (stream_import.h); the format is
// told from its first bytes.
quvo::FileOutcome importStandardInput();

// Tells the batch the size of the image just read, from which it decides how
// many files pay to be run at once and how much memory each takes.
void noteImageSize(int width, int height);

// {stem} (the input's name without its extension), {name} (with it), {dir}
// (its folder, "." for none), {reldir} (its folder relative to the batch's
// root, "." for the root itself) and {n} (its position from 0, or from the
// batch's first index).
bool hasPlaceholder(std::string_view pattern);
std::string expandPlaceholders(std::string_view pattern, const std::string& input, std::size_t n,
                               const std::string& reldir = ".");

// The folder of input relative to root ("." when it is root), lexically and
// from absolute paths; nothing when the input lies outside root.
std::optional<std::string> relativeFolder(const std::string& input, const std::string& root);

// "37/1000 files  41.2 files/s  ETA 0:23" after seconds; with total 0 (not
// known while a list streams in) "37 files  41.2 files/s".
std::string progressLine(std::size_t done, std::size_t total, double seconds);

// How many files at a time pay for images of pixels pixels on threads
// workers, when each file takes bytesPerFile of a budget of availableBytes
// (0: unknown; without bytesPerFile some 64 bytes a pixel).
int jobsFor(std::uint64_t pixels, int threads, std::uint64_t availableBytes, std::uint64_t bytesPerFile = 0);

// One memory budget shared by the files of a batch that run at once: a file
// waits for its share rather than racing the others to the admission, and
// runs alone when its share is more than the whole.
class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t total) : total_(total) {}
    std::uint64_t total() const { return total_; }
    void take(std::uint64_t bytes);
    void give(std::uint64_t bytes);

private:
    std::uint64_t total_;
    std::uint64_t used_ = 0;
    int holders_ = 0;
    std::mutex mutex_;
    std::condition_variable freed_;
};

// The process's standard streams for one quvo-tool run: while an output
// goes to standard output, the array classes' lines go to standard error;
// in a quiet run they go nowhere. --info's lines go to info().
class StandardStreams {
public:
    StandardStreams(bool quiet, bool dataOnStdout);
    ~StandardStreams();
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;

    std::ostream& info() { return *info_; }
    std::streambuf* data() { return stdout_; }  // the real standard output

private:
    std::streambuf* stdout_;
    std::unique_ptr<std::streambuf> null_;
    std::unique_ptr<std::ostream> own_;
    std::ostream* info_;
};

// Runs one input with its outputs: a "-" output is written to a temporary
// file and copied to data (standard output) when complete.
using RunFile = std::function<int(const CommandLine&, std::ostream& info)>;
int runOne(const CommandLine& cl, const RunFile& run, std::ostream& info, std::streambuf* data);

// The peak bytes the pipeline of cl takes for an image of width x height.
using EstimateFile = std::function<std::uint64_t(const CommandLine&, std::uint64_t width, std::uint64_t height)>;

// Runs every input of cl (the positional one, -i, --inputs-from, read as the
// run goes), each with its placeholders expanded, --jobs at a time within one
// memory budget, and reports the failures and the summary. A CSV output
// named without placeholders is one table of every file's rows. synopsis is
// printed with a usage error.
int runBatch(const CommandLine& cl, const RunFile& run, const EstimateFile& estimate, StandardStreams& streams,
             const char* synopsis);

}  // namespace quvotool
