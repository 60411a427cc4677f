// The derived-image operations, each defined once: the word quvo-tool takes
// and its parameters, the help line, the workbench's command (id, menu,
// status tip, caption suffix, dialog) and the function that computes it.
// quvo-tool's parser and help and the workbench's menus, commands and
// dialogs are all made from this table.
#pragma once

#include "command_ids.h"
#include "operation_memory.h"
#include "vbfns1.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <vector>

namespace quvo {

// The declared arguments of an operation: what its word takes after the ':',
// what the workbench's dialog asks, what Python's method takes. quvo-tool's
// parser, its help, the dialogs' checks, the fuzz target, the manual page and
// the Python methods are all made from these.
enum class ArgumentType {
    whole,   // a whole number (an int)
    number,  // a finite number, fractions allowed
    file,    // a file name (Python takes the array in its place)
};

// What an argument is measured in.
enum class ArgumentUnit {
    none,
    pixels,
    frequency,  // signed frequency steps, as the spectrum window shows u, v
};

inline constexpr double kNoBound = std::numeric_limits<double>::infinity();
inline constexpr double kNoDefault = std::numeric_limits<double>::quiet_NaN();

// One end of an argument's range: ±kNoBound for none. A number must be
// finite in any case.
struct Bound {
    double value;
    bool closed;  // the value itself is allowed
};

inline constexpr Bound kNoLow{-kNoBound, false};
inline constexpr Bound kNoHigh{kNoBound, false};

struct Argument {
    const char* name;    // Python's keyword: "sigma"
    const char* symbol;  // in the word and the help: "S"
    ArgumentType type;
    Bound low;
    Bound high;
    double defaultValue;  // kNoDefault: it must be given
    ArgumentUnit unit;
    const char* help;     // one line: what it is
    const char* label;    // the dialog's field label; nullptr where no dialog asks for it
    const char* refusal;  // what is said of a value outside its range
};

struct Arguments {
    std::span<const Argument> list;
    // Said when the word's values are not as many or not of the type
    // declared; nullptr: the word is then taken as no operation at all.
    const char* countRefusal;
    // The values must increase from the first to the last; nullptr: any order.
    const char* orderRefusal;
    // A limit that depends on the image, checked when the operation runs.
    const char* onImage;
};

// What running an operation takes beyond calling it: the transforms have
// forms that give up the input's planes, and the colour classes are drawn in
// colour.
enum class OperationKind { plain, forwardTransform, inverseTransform, colourClasses };

// The operations that are not members of the container: the spectrum-analysis
// filters and the spectrum edits.
// spectrumView: a spectrum's values shown otherwise (powerdb, phase).
// zoom: a zoom about a point.
// window: the tapers beside Hann; bragg: the lattice's spots kept.
enum class Filter { none, hann, gauss, highpass, bandpass, crop, notch, mask, spectrumView, zoom, window, bragg };

// The dialog that asks for an operation's sigmas; its fields are the
// arguments, opened with their defaults.
struct SigmaDialogSpec {
    const char* title;
    const char* explanation;
};

// Where a command stands in the workbench's menus.
struct MenuPlace {
    const char* popup;  // the menu's title, e.g. "&Tools"; nullptr: in no menu
    int position;       // order within the popup's entries from this table
};

struct OperationInfo {
    const char* word;  // quvo-tool's word, up to the ':' of its arguments
    Arguments arguments;
    const char* helpColumn;  // the help's first column when it is not the usage
    const char* help;        // its help lines ('\n' between); nullptr: not listed alone
    OperationKind kind;
    Filter filter;
    Scratch scratch;                   // what it takes beside its result
    VBfns (VBfns::*member)() const;    // the container's own operations
    // The others but mask: from the word's values in order (the sigmas, X,Y
    // of a zoom, X,Y,W,H of a crop, U,V,R of a notch), already checked
    // against the image.
    VBfns (*function)(const VBfns&, const std::vector<double>&);

    // The workbench's command; 0 where it has none.
    unsigned commandId;
    MenuPlace menu;
    const char* menuText;
    const char* statusTip;
    const char* suffix;  // the caption suffix; for the sigma filters its name before the sigmas
    const SigmaDialogSpec* dialog;
    const char* shortcut;  // its key, as "Ctrl+Shift+X"; nullptr for none
};

// Every operation, in the order of quvo-tool's help.
std::span<const OperationInfo> operationTable();

// The operation of a command id, or of quvo-tool's word (its part before
// the ':' for those with parameters); nullptr when none.
const OperationInfo* operationOfCommand(unsigned commandId);
const OperationInfo* operationOfWord(std::string_view word);

// The word as the help shows it: "gauss:S", "crop:X,Y,W,H".
std::string usageOf(const OperationInfo& op);

// The OPERATION section of quvo-tool's help.
std::string operationsHelp();

// The same list for the manual page, in roff: one tagged paragraph each.
std::string operationsManPage();

// The range of an argument as the help writes it: "a finite number > 0",
// "a whole number >= 1", "a finite number, 0 <= A <= 1".
std::string rangeText(const Argument& arg);
// An argument's whole help line: "S  the Gaussian's sigma: a finite number > 0, in pixels, default 2".
std::string argumentLine(const Argument& arg);
const char* unitText(ArgumentUnit unit);  // "pixels"; "" for none

// Whether value lies in the declared range (and, for a whole number, is one).
bool inRange(const Argument& arg, double value);

// The values of a word's part after ':', as its arguments declare them.
struct ParsedArguments {
    std::vector<double> values;  // the numbers in order
    std::string file;            // the file name of a file argument
};
// Reads text (after the ':'); word is the whole word, for the messages. On
// failure why holds "WORD: reason", or is empty when the word is to be taken
// as unknown.
std::optional<ParsedArguments> parseArguments(const OperationInfo& op, const std::string& word, std::string_view text,
                                              std::string& why);
// The first declared limit that values break (each in its range, then their
// order), as the parser words it without the word: "" when none. The values
// must be as many as the numeric arguments.
std::string argumentRefusal(const OperationInfo& op, std::span<const double> values);
// Where argumentRefusal fails: the argument's index, or -1 for the order, or
// -2 when all pass.
int refusedArgument(const OperationInfo& op, std::span<const double> values);

// The caption suffix of a sigma filter's result: ":Gauss(2)".
std::string sigmaSuffix(const OperationInfo& op, const std::vector<double>& sigmas);

// The caption suffix of any operation's result, as the workbench's window
// says it: ":FFT", ":Gauss(2)", ":Crop(56,47,257,257)"; for those without a
// command the word and its values: ":notch(12.5,-3,2)".
std::string captionSuffix(const OperationInfo& op, std::span<const double> values);

// The limits that depend on the image, as quvo-tool words them: a crop must
// lie on it ("the region does not lie on the W x H image"), a zoom's point
// within it ("the point lies outside the W x H image"); the mask must be of
// its size. "" when the values pass.
std::string imageRefusal(const OperationInfo& op, std::span<const double> values, const VBfns& image);
std::string maskSizeRefusal(int maskWidth, int maskHeight, const VBfns& image);

// The extent of the result: a zoom's, a crop's W x H, else the image's.
struct Extent {
    std::uint64_t width;
    std::uint64_t height;
};
Extent resultExtent(const OperationInfo& op, std::span<const double> values, const VBfns& image);
// The same for an image of the given extent, before any is read.
Extent resultExtent(const OperationInfo& op, std::span<const double> values, Extent image);

}  // namespace quvo
