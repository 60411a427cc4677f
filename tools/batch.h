// quvo-tool's runs over many files, and what a run of one file needs from
// the standard streams: "-" as input or output, quiet runs, and where the
// reports of the file being worked on go.
#pragma once

#include "command_line.h"
#include "image_import.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace quvotool {

// Where quvo-tool's reports on the file being worked on go: standard error,
// or the file's own buffer while a batch runs it.
std::ostream& diagnostics();

// Standard input read whole and imported; the format is told from its first
// bytes.
quvo::FileOutcome importStandardInput();

// Tells the batch the size of the image just read, from which it decides how
// many files pay to be run at once.
void noteImageSize(int width, int height);

// {stem} (the input's name without its extension), {name} (with it), {dir}
// (its folder, "." for none) and {n} (its position from 0).
bool hasPlaceholder(std::string_view pattern);
std::string expandPlaceholders(std::string_view pattern, const std::string& input, std::size_t n);

// "37/1000 files  41.2 files/s  ETA 0:23" after seconds.
std::string progressLine(std::size_t done, std::size_t total, double seconds);

// How many files at a time pay for images of pixels pixels on threads
// workers with availableBytes of memory (0: unknown).
int jobsFor(std::uint64_t pixels, int threads, std::uint64_t availableBytes);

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

// Runs every input of cl (the positional one, -i, --inputs-from), each with
// its placeholders expanded, --jobs at a time, and reports the failures and
// the summary. synopsis is printed with a usage error.
int runBatch(const CommandLine& cl, const RunFile& run, StandardStreams& streams, const char* synopsis);

}  // namespace quvotool
