// The derived-image operations, each defined once: the word quvo-tool takes
// and its parameters, the help line, the workbench's command (id, menu,
// status tip, caption suffix, dialog) and the function that computes it.
// quvo-tool's parser and help and the workbench's menus, commands and
// dialogs are all made from this table.
#pragma once

#include "command_ids.h"
#include "operation_memory.h"
#include "vbfns1.h"

#include <span>
#include <string>
#include <vector>

namespace quvo {

// What the word carries after its ':'.
enum class Parameters {
    none,       // fft
    point,      // zoom:X,Y, whole numbers
    sigma,      // gauss:S
    sigmaPair,  // bandpass:S1,S2 with S1 < S2
    region,     // crop:X,Y,W,H, whole numbers, W and H at least 1
    notch,      // notch:U,V,R, R above 0
    file,       // mask:FILE
};

// What running an operation takes beyond calling it: the transforms have
// forms that give up the input's planes, and the colour classes are drawn in
// colour.
enum class OperationKind { plain, forwardTransform, inverseTransform, colourClasses };

// The operations that are not members of the container: the spectrum-analysis
// filters and the spectrum edits.
// spectrumView: a spectrum's values shown otherwise (powerdb, phase).
enum class Filter { none, hann, gauss, highpass, bandpass, crop, notch, mask, spectrumView };

// The dialog that asks for an operation's sigmas, and the defaults it opens with.
struct SigmaDialogSpec {
    const char* title;
    const char* explanation;
    const char* labels[2];  // one or two fields; nullptr for none
    std::size_t count;
    double defaults[2];
};

// Where a command stands in the workbench's menus.
struct MenuPlace {
    const char* popup;  // the menu's title, e.g. "&Tools"; nullptr: in no menu
    int position;       // order within the popup's entries from this table
};

struct OperationInfo {
    const char* word;  // quvo-tool's word, up to the ':' of its parameters
    Parameters parameters;
    const char* usage;       // the word as the help shows it: "gauss:S"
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

// The OPERATION section of quvo-tool's help.
std::string operationsHelp();

// The caption suffix of a sigma filter's result: ":Gauss(2)".
std::string sigmaSuffix(const OperationInfo& op, const std::vector<double>& sigmas);

}  // namespace quvo
