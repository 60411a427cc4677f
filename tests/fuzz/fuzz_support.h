// What every fuzz target shares: quiet message boxes and standard output,
// a private folder for the files a reader must open by name, and a check
// that stops the run where an invariant does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

// Message boxes answer OK without being shown, std::cout goes nowhere and
// one worker thread does the work, for as long as the process runs; called
// by every target on each input.
void quiet();

// The path of name inside this process's own folder, removed at exit.
std::string scratch(const std::string& name);

// Writes size bytes to path, replacing what was there.
void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size);

// Stops the run with the reason when cond is false: the fuzzer keeps the
// input that led there, and the replay fails on it.
void check(bool cond, const char* what);

// A refusal's reason as two reads of the same bytes must agree on it: what
// memory is available changes from one read to the next, so a refusal for
// memory is taken without that figure.
std::string refusalReason(const std::string& error);

}  // namespace fuzzing

class VBfns;

namespace fuzzing {

// A 3 x 2 container with 42 at (1, 1): what a failed load must leave.
VBfns marked();

// After a load that returned result into v (which was marked() before):
// a success holds a whole image named path, a failure left v as it was.
void checkLoad(const VBfns& v, int result, const std::string& path);

// A loaded image saves to path (whose extension picks the format) and
// loads again from there with the same bytes.
void checkSavesAndReloads(VBfns& v, const std::string& path);

// openfile on in, into a marked() container, checked by checkLoad; a
// success also goes through checkSavesAndReloads onto out.
void checkOpenFile(const std::string& in, const std::string& out);

}  // namespace fuzzing
