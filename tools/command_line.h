// quvo-tool's command line: the words it takes and what they mean, apart
// from running them, so that the parser can be tried on any input alone.
#pragma once

#include "vbfns1.h"

#include <optional>
#include <string>
#include <vector>

namespace quvotool {

using Operation = VBfns (VBfns::*)() const;

struct Step {
    std::string word;          // as given, for messages
    Operation op = nullptr;    // null for a zoom
    int x = 0;
    int y = 0;
};

struct CommandLine {
    std::string input;
    std::vector<Step> steps;
    std::string output;
    std::string realFile;
    std::string complexFile;
    bool info = false;
    bool help = false;
};

struct UsageError {
    std::string text;
};

// Fills cl from the words after the program's name, or returns the problem
// with them.
std::optional<UsageError> parseCommandLine(const std::vector<std::string>& args, CommandLine& cl);

}  // namespace quvotool
