// The operation table: one entry per word and per command, quvo-tool's
// parser reads each word back to its own entry, and the OPERATION part of
// the help says of every argument what the parser does with it.
#include "command_line.h"
#include "operation_memory.h"
#include "operations.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <fstream>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

bool isFileArgument(const quvo::OperationInfo& op) {
    return op.arguments.list.size() == 1 && op.arguments.list[0].type == quvo::ArgumentType::file;
}

// A value inside an argument's range: its default, else one just inside its ends.
double insideValue(const quvo::Argument& arg) {
    if (!std::isnan(arg.defaultValue))
        return arg.defaultValue;
    const double step = arg.type == quvo::ArgumentType::whole ? 1.0 : 0.5;
    if (std::isfinite(arg.low.value))
        return arg.low.value + (arg.low.closed ? 0.0 : step);
    if (std::isfinite(arg.high.value))
        return arg.high.value - (arg.high.closed ? 0.0 : step);
    return arg.type == quvo::ArgumentType::whole ? 3.0 : 1.5;
}

// Valid values for every argument, increasing where their order is declared.
std::vector<double> insideValues(const quvo::OperationInfo& op) {
    std::vector<double> v;
    for (const quvo::Argument& arg : op.arguments.list)
        v.push_back(insideValue(arg));
    if (op.arguments.orderRefusal)
        for (std::size_t i = 1; i < v.size(); ++i)
            if (!(v[i - 1] < v[i]))
                v[i] = v[i - 1] + 1.0;
    return v;
}

std::string number(double v) {
    std::ostringstream out;
    out.precision(17);
    out << v;
    return out.str();
}

std::string wordOf(const quvo::OperationInfo& op, const std::vector<double>& values) {
    if (op.arguments.list.empty())
        return op.word;
    if (isFileArgument(op))
        return std::string(op.word) + ":m.png";
    std::string word = std::string(op.word) + ":";
    for (std::size_t i = 0; i < values.size(); ++i)
        (word += (i ? "," : "")) += number(values[i]);
    return word;
}

// What quvo-tool's parser says of the word: "" when it takes it.
std::string parserSays(const std::string& word) {
    quvotool::CommandLine cl;
    const auto problem = quvotool::parseCommandLine({"pattern", word}, cl);
    return problem ? problem->text : std::string();
}

TEST(OperationTable, WordsAndCommandsAreUniqueAndComplete) {
    std::set<std::string> words;
    std::set<unsigned> ids;
    for (const quvo::OperationInfo& op : quvo::operationTable()) {
        EXPECT_TRUE(words.insert(op.word).second) << op.word;
        EXPECT_TRUE(op.member || op.function || op.filter != quvo::Filter::none) << op.word << " has nothing to run";
        std::set<std::string> names;
        for (const quvo::Argument& arg : op.arguments.list) {
            EXPECT_TRUE(names.insert(arg.name).second) << op.word << " " << arg.name;
            EXPECT_TRUE(arg.symbol && *arg.symbol && arg.help && *arg.help) << op.word << " " << arg.name;
            // A limit of its own is said with its reason.
            if (std::isfinite(arg.low.value) || std::isfinite(arg.high.value) || arg.type == quvo::ArgumentType::number) {
                EXPECT_NE(arg.refusal, nullptr) << op.word << " " << arg.name;
            }
            if (!std::isnan(arg.defaultValue)) {
                EXPECT_TRUE(quvo::inRange(arg, arg.defaultValue)) << op.word << " " << arg.name;
            }
        }
        if (op.commandId == 0)
            continue;
        EXPECT_TRUE(ids.insert(op.commandId).second) << op.word;
        EXPECT_TRUE(op.menu.popup && op.menuText && op.statusTip && op.suffix) << op.word;
        EXPECT_EQ(quvo::operationOfCommand(op.commandId), &op);
        // A dialog asks for every argument, each with its label and default.
        if (op.dialog) {
            for (const quvo::Argument& arg : op.arguments.list)
                EXPECT_TRUE(arg.label && !std::isnan(arg.defaultValue)) << op.word << " " << arg.name;
        }
    }
}

TEST(OperationTable, EveryWordParsesToItsEntry) {
    for (const quvo::OperationInfo& op : quvo::operationTable()) {
        const std::vector<double> values = insideValues(op);
        const std::string word = wordOf(op, values);
        quvotool::CommandLine cl;
        const auto problem = quvotool::parseCommandLine({"pattern", word}, cl);
        ASSERT_FALSE(problem) << word << ": " << problem->text;
        ASSERT_EQ(cl.steps.size(), 1u);
        EXPECT_EQ(cl.steps[0].info, &op) << op.word;
        EXPECT_EQ(cl.steps[0].scratch, op.scratch) << op.word;
        if (!isFileArgument(op)) {
            EXPECT_EQ(cl.steps[0].values, values) << word;
        }
        // A word that takes values is unknown without them, and one that takes none with a ':'.
        const std::string wrong = op.arguments.list.empty() ? std::string(op.word) + ":1" : op.word;
        EXPECT_EQ(parserSays(wrong), "unknown operation " + wrong);
        // One value too many or too few: the declared count refusal.
        if (!op.arguments.list.empty() && !isFileArgument(op)) {
            const std::string more = word + ",1";
            const std::string expected = op.arguments.countRefusal ? more + ": " + op.arguments.countRefusal
                                                                   : "unknown operation " + more;
            EXPECT_EQ(parserSays(more), expected);
        }
    }
}

// Every row asks for the memory its own result and scratch take before it
// runs: on the 256 x 256 pattern, one byte less than that is refused with the
// row's word, whatever the row is (a new row with no member function is no
// zoom). The mask's file is read after the admission, so none is needed.
TEST(OperationTable, EveryRowAsksForItsMemoryFirst) {
#ifdef QUVO_TOOL_PATH
    const std::string dir = testing::TempDir();
    for (const quvo::OperationInfo& op : quvo::operationTable()) {
        const std::vector<double> values = insideValues(op);
        const std::string word = wordOf(op, values);
        const quvo::Extent result = quvo::resultExtent(op, values, quvo::Extent{256, 256});
        const bool takesOver = op.member && (op.kind == quvo::OperationKind::forwardTransform ||
                                             op.kind == quvo::OperationKind::inverseTransform);
        const std::uint64_t needs = quvo::operationBytes(result.width, result.height, op.scratch, takesOver ? 0 : 1);
        // The temporary folder may be shared with other runs of this test.
        const std::string err = dir + "/admission-" + std::to_string(getpid()) + ".txt";
        const std::string line = "QUVO_MAX_MEMORY=" + std::to_string(needs - 1) + " '" + QUVO_TOOL_PATH +
                                 "' pattern '" + word + "' > /dev/null 2> '" + err + "'";
        const int status = std::system(line.c_str());
        std::ifstream in(err);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << word << ": " << said;
        EXPECT_EQ(said.rfind("quvo-tool: not enough memory for " + word + ": needs ", 0), 0u) << said;
    }
#endif
}

// The help's line of each argument, parsed back: its symbol, type, range,
// unit and default.
const std::regex kArgumentLine(
    R"(^ {25}(\S+)  (.+): a (whole number|finite number|file name)(?: (>|>=|<|<=) (-?[0-9.e+]+)|, (-?[0-9.e+]+) (<|<=) \S+ (<|<=) (-?[0-9.e+]+))?(?:, in ([a-z ]+))?(?:, default (-?[0-9.e+]+))?$)");

// What the help says of one end of a range, tried on the parser: the end
// itself and a value beyond it.
void expectEnd(const quvo::OperationInfo& op, std::size_t index, const std::string& relation, double end) {
    const quvo::Argument& arg = op.arguments.list[index];
    const double step = arg.type == quvo::ArgumentType::whole ? 1.0 : 0.25;
    const bool low = relation[0] == '>';
    const bool closed = relation.size() == 2;
    std::vector<double> values = insideValues(op);
    const std::string refusal = std::string(": ") + (arg.refusal ? arg.refusal : "");
    for (double v : {end, low ? end - step : end + step, low ? end + step : end - step}) {
        values[index] = v;
        // The order of the others stays as declared where this one moves.
        if (op.arguments.orderRefusal && quvo::refusedArgument(op, values) == -1)
            continue;
        const bool inside = v == end ? closed : (low ? v > end : v < end);
        const std::string word = wordOf(op, values);
        EXPECT_EQ(parserSays(word), inside ? std::string() : word + refusal) << word;
    }
}

TEST(OperationHelp, EveryArgumentLineIsWhatTheParserDoes) {
    const std::string help = quvo::operationsHelp();
    std::istringstream lines(help);
    const quvo::OperationInfo* op = nullptr;
    std::size_t seen = 0;
    std::size_t declared = 0;
    for (const quvo::OperationInfo& o : quvo::operationTable())
        if (o.help)
            declared += o.arguments.list.size();
    for (std::string line; std::getline(lines, line);) {
        // An operation's first line names its usage in the word's column.
        if (line.size() > 11 && line[11] != ' ') {
            const std::string usage = line.substr(11, line.find(' ', 11) - 11);
            op = quvo::operationOfWord(usage.substr(0, usage.find(':')));
            ASSERT_TRUE(op) << line;
            EXPECT_EQ(usage, quvo::usageOf(*op)) << line;
            continue;
        }
        std::smatch m;
        if (!std::regex_match(line, m, kArgumentLine))
            continue;
        ASSERT_TRUE(op) << line;
        std::size_t index = 0;
        while (index < op->arguments.list.size() && m[1] != op->arguments.list[index].symbol)
            ++index;
        ASSERT_LT(index, op->arguments.list.size()) << line;
        const quvo::Argument& arg = op->arguments.list[index];
        ++seen;
        EXPECT_EQ(m[2].str(), arg.help) << line;
        EXPECT_EQ(m[10].str(), quvo::unitText(arg.unit)) << line;
        if (m[11].matched) {
            EXPECT_EQ(std::stod(m[11]), arg.defaultValue) << line;
        } else {
            EXPECT_TRUE(std::isnan(arg.defaultValue)) << line;
        }
        if (m[3] == "file name") {
            EXPECT_EQ(arg.type, quvo::ArgumentType::file) << line;
            const std::string empty = std::string(op->word) + ":";
            EXPECT_EQ(parserSays(empty), empty + ": " + op->arguments.countRefusal);
            continue;
        }
        std::vector<double> values = insideValues(*op);
        const bool whole = m[3] == "whole number";
        EXPECT_EQ(whole, arg.type == quvo::ArgumentType::whole) << line;
        // A fraction where a whole number is asked for, or a number that is
        // not finite, is refused.
        values[index] = whole ? insideValue(arg) + 0.5 : INFINITY;
        const std::string bad = wordOf(*op, values);
        if (whole) {
            EXPECT_NE(parserSays(bad), "") << bad;
        } else {
            EXPECT_EQ(parserSays(bad), bad + ": " + arg.refusal) << bad;
        }
        if (m[4].matched)
            expectEnd(*op, index, m[4], std::stod(m[5]));
        if (m[6].matched) {
            expectEnd(*op, index, m[7] == "<" ? ">" : ">=", std::stod(m[6]));
            expectEnd(*op, index, m[8], std::stod(m[9]));
        }
        if (!m[4].matched && !m[6].matched) {
            EXPECT_FALSE(std::isfinite(arg.low.value) || std::isfinite(arg.high.value)) << line;
        }
    }
    EXPECT_EQ(seen, declared) << help;
}

TEST(OperationHelp, OrderLinesAreWhatTheParserDoes) {
    for (const quvo::OperationInfo& op : quvo::operationTable()) {
        if (!op.arguments.orderRefusal)
            continue;
        std::string order;
        for (const quvo::Argument& arg : op.arguments.list)
            order += (order.empty() ? "" : " < ") + std::string(arg.symbol);
        EXPECT_NE(quvo::operationsHelp().find(std::string(25, ' ') + order + "\n"), std::string::npos) << order;
        std::vector<double> values = insideValues(op);
        values.back() = values.front();
        const std::string word = wordOf(op, values);
        EXPECT_EQ(parserSays(word), word + ": " + op.arguments.orderRefusal);
    }
}

// The limits stand in the argument lines alone; what else the help says
// holds only the formulas' own numbers and the zoom's sizes.
TEST(OperationHelp, NoOtherLimitsAndEveryNumberFromTheCode) {
    std::istringstream lines(quvo::operationsHelp());
    const std::set<std::string> formula = {"0", "0.5", "1", "2", "10", "255",
                                           // the fixed neighbourhoods of the coherence measures and the smoothing
                                           "3", "5", "7", "9",
                                           // the coefficients of the windows beside Hann
                                           "0.54", "0.46", "0.42", "0.08", "4"};
    const std::set<std::string> zoom = {std::to_string(quvo::kZoomExtent), std::to_string(quvo::kZoomExtent / 4)};
    const std::regex numberToken(R"((^|[^A-Za-z0-9_.])([0-9]+(\.[0-9]+)?)(?![A-Za-z0-9_]))");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        // The argument lines and the order lines (made from the declarations, checked above).
        if (std::regex_match(line, m, kArgumentLine) ||
            std::regex_match(line, std::regex(R"(^ {25}[A-Z]+[0-9]*( < [A-Z]+[0-9]*)+$)")))
            continue;
        // A bound in words of its own: a comparison with a number.
        EXPECT_FALSE(std::regex_search(line, std::regex(R"([<>]=? *-?[0-9]|[0-9] *[<>])"))) << line;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), numberToken); it != std::sregex_iterator(); ++it) {
            const std::string n = (*it)[2];
            EXPECT_TRUE(formula.count(n) || zoom.count(n)) << n << " in: " << line;
        }
    }
}

}  // namespace

namespace {

// The manual page lists what the help lists, each argument with its line.
TEST(OperationHelp, ManualPageListsTheSameOperations) {
    const std::string page = quvo::operationsManPage();
    auto unescaped = [](std::string s) {
        for (std::size_t at; (at = s.find("\\-")) != std::string::npos;)
            s.erase(at, 1);
        return s;
    };
    const std::string text = unescaped(page);
    for (const quvo::OperationInfo& op : quvo::operationTable()) {
        if (!op.help)
            continue;
        if (!op.helpColumn) {
            EXPECT_NE(text.find(op.word), std::string::npos) << op.word;
        }
        for (const quvo::Argument& arg : op.arguments.list)
            EXPECT_NE(text.find(quvo::argumentLine(arg).substr(std::strlen(arg.symbol) + 2)), std::string::npos)
                << op.word << " " << arg.symbol;
    }
    // Every line is text or a request; none starts with a stray control character.
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);)
        EXPECT_FALSE(line.empty() || line[0] == '\'') << line;
}

}  // namespace

#include "remake.h"

namespace {

// A window's caption suffixes read back to the words that remake it, and
// those written for a shell and for Python.
TEST(Remake, CaptionSuffixesGiveTheWordsThatMadeThem) {
    const struct {
        const char* suffix;
        std::vector<std::string> words;  // empty: no command remakes it
    } cases[] = {
        {":FFT", {"fft"}},
        {":Crop(56,47,257,257):FFT", {"crop:56,47,257,257", "fft"}},
        {":Gauss(2.5)", {"gauss:2.5"}},
        {":Bandpass(1.5,6)", {"bandpass:1.5,6"}},
        {":Hann:IFT", {"hann", "ifft"}},
        {":Cohere1", {"cohere1"}},
        {":Zoom", {}},            // the point is given by the double click
        {":Masked", {}},          // the mask is the window's own
        {":Crop(1,2,3)", {}},
        {":Gauss(0)", {}},        // outside its range
        {"Radial", {}},
    };
    for (const auto& c : cases) {
        const quvo::Recipe r = quvo::derivedRecipe({}, c.suffix);
        EXPECT_EQ(r.known, !c.words.empty()) << c.suffix;
        if (r.known) {
            EXPECT_EQ(r.words, c.words) << c.suffix;
        }
    }
    // Once unknown, always unknown.
    EXPECT_FALSE(quvo::derivedRecipe(quvo::derivedRecipe({}, ":Zoom"), ":FFT").known);
}

TEST(Remake, CommandAndPythonTexts) {
    const quvo::Recipe r = quvo::derivedRecipe({}, ":Crop(56,47,257,257):FFT:notch(12.5,-3,2)");
    ASSERT_TRUE(r.known);
    EXPECT_EQ(quvo::commandText("/data/it's here/l.tif", r),
              "quvo-tool '/data/it'\\''s here/l.tif' crop:56,47,257,257 fft notch:12.5,-3,2");
    EXPECT_EQ(quvo::pythonText("/data/it's here/l.tif", quvo::withWord(r, "mask:/data/l.mask.png")),
              "import quvo\nimage = quvo.read('/data/it\\'s here/l.tif').crop(56, 47, 257, 257).fft()"
              ".notch(12.5, -3, 2).apply('mask:/data/l.mask.png')\n");
}

}  // namespace
