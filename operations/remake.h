// What remakes a window from its source file: the quvo-tool words of the
// operations that made it, read back from the caption suffixes that each
// command gave its window, and that chain written as a quvo-tool command
// line or as Python lines of the quvo module.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quvo {

struct Recipe {
    bool known = true;               // false: no command remakes the window
    std::vector<std::string> words;  // quvo-tool's words after the source, in order
};

// The recipe of a window made from one of recipe from by the command whose
// caption suffix is suffix (":FFT", ":Gauss(2)", ":Crop(1,2,3,4):FFT"); a
// suffix that names no operation with its values makes it unknown.
Recipe derivedRecipe(const Recipe& from, std::string_view suffix);

// The same recipe with one more word.
Recipe withWord(const Recipe& from, std::string word);

// text quoted for a POSIX shell: 'a b', 'it'\''s'.
std::string shellQuoted(std::string_view text);
// text as a Python string literal in single quotes.
std::string pythonQuoted(std::string_view text);

// "quvo-tool '/data/lattice16.tif' crop:56,47,257,257 fft".
std::string commandText(const std::string& source, const Recipe& recipe);
// "import quvo\nimage = quvo.read('/data/lattice16.tif').crop(56, 47, 257, 257).fft()\n".
std::string pythonText(const std::string& source, const Recipe& recipe);

}  // namespace quvo
