/*
 * Turns caption suffixes back into command words, and writes a chain of words as a shell command
 * or as Python. derivedRecipe splits a suffix at its colons, and wordOfPiece finds the operation
 * for each piece by trial: it builds a candidate word and accepts it only if captionSuffix gives
 * the same piece back. commandText and pythonText read the words without looking at known, so the
 * caller has to test that first.
 */
#include "remake.h"

#include "analysis.h"
#include "operations.h"

#include <optional>

namespace quvo {

namespace {

// The word of one suffix piece ("FFT", "Gauss(2)", "Crop(1,2,3,4)"): the
// operation whose caption suffix, made from these values, is the piece.
std::optional<std::string> wordOfPiece(std::string_view piece) {
    const auto open = piece.find('(');
    std::string values;
    if (open != std::string_view::npos) {
        if (piece.back() != ')')
            return std::nullopt;
        // For "Gauss(2)" open is 5 and the size 8, so one character from index 6 is taken: "2".
        values = std::string(piece.substr(open + 1, piece.size() - open - 2));
    }
    for (const OperationInfo& op : operationTable()) {
        const bool fileArgument = op.arguments.list.size() == 1 && op.arguments.list[0].type == ArgumentType::file;
        // An operation with arguments can only match a piece with values, and one without only a
        // bare piece. One whose sole argument is a file is never returned from here.
        if (fileArgument || op.arguments.list.empty() != values.empty())
            continue;
        const std::string word = op.arguments.list.empty() ? std::string(op.word) : std::string(op.word) + ":" + values;
        std::vector<double> parsed;
        if (!op.arguments.list.empty()) {
            std::string why;
            auto args = parseArguments(op, word, values, why);
            // Values that do not parse only rule out this operation; the search goes on and the
            // text in why is dropped.
            if (!args)
                continue;
            parsed = std::move(args->values);
        }
        // The piece must be exactly what the command writes for these values.
        if (const std::string suffix = captionSuffix(op, parsed); suffix.size() == piece.size() + 1 && suffix[0] == ':' && suffix.compare(1, std::string::npos, piece) == 0)
            return word;
    }
    return std::nullopt;
}

}  // namespace

Recipe derivedRecipe(const Recipe& from, std::string_view suffix) {
    Recipe r = from;
    if (!r.known)
        return r;
    if (suffix.empty() || suffix.front() != ':') {
        r.known = false;
        return r;
    }
    suffix.remove_prefix(1);
    for (;;) {
        const auto colon = suffix.find(':');
        const auto word = wordOfPiece(suffix.substr(0, colon));
        if (!word) {
            // Words of earlier pieces stay in the list, so a recipe that is not known may hold
            // part of a chain.
            r.known = false;
            return r;
        }
        r.words.push_back(*word);
        if (colon == std::string_view::npos)
            return r;
        suffix.remove_prefix(colon + 1);
    }
}

Recipe withWord(const Recipe& from, std::string word) {
    Recipe r = from;
    r.words.push_back(std::move(word));
    return r;
}

std::string shellQuoted(std::string_view text) {
    // Nothing can be escaped inside shell single quotes, so a quote in the text closes the string,
    // adds \' and opens it again.
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string pythonQuoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\\' || c == '\'')
            out += '\\';
        // A literal in single quotes cannot run over a line end.
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "'";
}

std::string commandText(const std::string& source, const Recipe& recipe) {
    std::string out = "quvo-tool " + shellQuoted(source);
    for (const std::string& word : recipe.words)
        out += " " + (word.find_first_of(" '\"\\$`*?[]{}()<>|&;#~") == std::string::npos ? word : shellQuoted(word));
    return out;
}

std::string pythonText(const std::string& source, const Recipe& recipe) {
    std::string out = "import quvo\nimage = quvo.read(" + pythonQuoted(source) + ")";
    for (const std::string& word : recipe.words) {
        const auto colon = word.find(':');
        const OperationInfo* op = operationOfWord(std::string_view(word).substr(0, colon));
        std::string why;
        const auto args = op && colon != std::string::npos
                              ? parseArguments(*op, word, std::string_view(word).substr(colon + 1), why)
                              : std::nullopt;
        // A mask file is read as quvo-tool reads it.
        if (!op || (colon != std::string::npos && (!args || !args->file.empty()))) {
            // The whole word goes in as one string when its operation is not found, its values do
            // not parse or it names a file.
            out += ".apply(" + pythonQuoted(word) + ")";
            continue;
        }
        ((out += '.') += op->word) += '(';
        // Without a colon args is empty, so the parentheses stay empty.
        for (std::size_t i = 0; args && i < args->values.size(); ++i)
            out += (i ? ", " : "") + formatNumber(args->values[i]);
        out += ")";
    }
    return out + "\n";
}

}  // namespace quvo
