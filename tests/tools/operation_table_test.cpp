// The operation table: one entry per word and per command, and quvo-tool's
// parser reads each word back to its own entry.
#include "command_line.h"
#include "operations.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(OperationTable, WordsAndCommandsAreUniqueAndComplete) {
    std::set<std::string> words;
    std::set<unsigned> ids;
    for (const quvo::OperationInfo& op : quvo::operationTable()) {
        // insert returns false in second for a word already there, so a duplicate is caught at its
        // second entry and named.
        EXPECT_TRUE(words.insert(op.word).second) << op.word;
        // rfind with position 0 can match at the start alone, so this asks that the usage text
        // begin with the word.
        EXPECT_EQ(std::string(op.usage).rfind(op.word, 0), 0u) << op.usage;
        EXPECT_TRUE(op.member || op.function || op.filter != quvo::Filter::none ||
                    op.parameters == quvo::Parameters::point)
            << op.word << " has nothing to run";
        // Entries with command id 0 skip the menu checks; were 0 put in ids, the second such entry
        // would look like a duplicate.
        if (op.commandId == 0)
            continue;
        EXPECT_TRUE(ids.insert(op.commandId).second) << op.word;
        EXPECT_TRUE(op.menu.popup && op.menuText && op.statusTip && op.suffix) << op.word;
        // The comparison is by address, so op has to be a reference into the table and not a copy.
        EXPECT_EQ(quvo::operationOfCommand(op.commandId), &op);
        if (op.parameters == quvo::Parameters::sigma || op.parameters == quvo::Parameters::sigmaPair) {
            ASSERT_NE(op.dialog, nullptr) << op.word;
            EXPECT_EQ(op.dialog->count, op.parameters == quvo::Parameters::sigma ? 1u : 2u) << op.word;
        }
    }
}

TEST(OperationTable, EveryWordParsesToItsEntry) {
    // A valid set of values for each kind of parameters.
    auto sample = [](const quvo::OperationInfo& op) -> std::string {
        switch (op.parameters) {
        case quvo::Parameters::none: return op.word;
        case quvo::Parameters::point: return std::string(op.word) + ":3,4";
        case quvo::Parameters::sigma: return std::string(op.word) + ":1.5";
        case quvo::Parameters::sigmaPair: return std::string(op.word) + ":1,2.5";
        case quvo::Parameters::region: return std::string(op.word) + ":1,2,3,4";
        case quvo::Parameters::notch: return std::string(op.word) + ":1.5,-2,3";
        case quvo::Parameters::file: return std::string(op.word) + ":m.png";
        }
        // The switch has no default; a kind without a sample gives an empty word, which is not
        // expected to parse.
        return {};
    };
    for (const quvo::OperationInfo& op : quvo::operationTable()) {
        quvotool::CommandLine cl;
        const auto problem = quvotool::parseCommandLine({"pattern", sample(op)}, cl);
        ASSERT_FALSE(problem) << sample(op) << ": " << problem->text;
        ASSERT_EQ(cl.steps.size(), 1u);
        // The parsed step points at the table entry itself, so identity proves that no other entry
        // claimed the word.
        EXPECT_EQ(cl.steps[0].info, &op) << op.word;
        EXPECT_EQ(cl.steps[0].scratch, op.scratch) << op.word;
        // A word that takes values is unknown without them, and one that takes none with a ':'.
        quvotool::CommandLine bare;
        // For example fft becomes fft:1 and zoom stays bare, and both must be refused.
        const std::string wrong = op.parameters == quvo::Parameters::none ? std::string(op.word) + ":1" : op.word;
        const auto refused = quvotool::parseCommandLine({"pattern", wrong}, bare);
        ASSERT_TRUE(refused) << wrong;
        EXPECT_EQ(refused->text, "unknown operation " + wrong);
    }
}

}  // namespace
