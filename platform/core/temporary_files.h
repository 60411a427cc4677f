// Temporary files beside a target being written. Where the file system can
// make a file without a name (O_TMPFILE) nothing needs cleaning up; elsewhere
// the names of the files being written are kept in a small fixed registry, so
// that SIGINT, SIGTERM and SIGHUP remove them before the process ends.
#pragma once

#include <csignal>
#include <string>

namespace quvo {

// A short name that no file in `folder` is likely to have: the folder, a
// slash and 12 bytes, so that the temporary of any target name the file
// system takes (up to 255 bytes) is itself a name it takes.
std::string temporaryNameIn(const std::string& folder);

// Remembers path as a file to remove if the process is stopped by one of the
// signals above, or as a folder made for such files (removed after them, when
// nothing else is in it); the handlers are installed with the first
// registration and leave a signal that is ignored ignored. False when the
// name is too long or every slot is in use: the file is then written without
// that safety net.
bool registerTemporary(const std::string& path) noexcept;
// Forgets a registered path once it was renamed or removed.
void forgetTemporary(const std::string& path) noexcept;
// Unlinks every registered file, then removes every registered folder that
// is empty by then, and keeps the registry as it is: what the signal handler
// does before it hands the signal on. Async-signal-safe.
void removeRegisteredTemporaries() noexcept;

// SIGINT, SIGTERM and SIGHUP blocked on this thread while it lives, so that a
// temporary file is never created or renamed without the registry knowing.
class StopSignalsBlocked {
public:
    StopSignalsBlocked() noexcept;
    ~StopSignalsBlocked();
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

// Whether writers may use unnamed temporary files where the system has them;
// on by default. Off makes every write take the named path, as on a file
// system without O_TMPFILE (tests use it to exercise that path).
void allowUnnamedTemporaries(bool allowed) noexcept;
bool unnamedTemporariesAllowed() noexcept;

}  // namespace quvo
