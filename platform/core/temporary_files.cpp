#include "temporary_files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace quvo {

namespace {

constexpr std::size_t kSlots = 64;
constexpr std::size_t kMaxPath = PATH_MAX;

enum SlotState : int { kFree = 0, kFilling = 1, kHeld = 2 };

struct Slot {
    std::atomic<int> state{kFree};
    char path[kMaxPath];
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots' states");

Slot slots[kSlots];

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[std::size(kStopSignals)];

std::atomic<bool> unnamedAllowed{true};

void onStopSignal(int signal, siginfo_t* info, void* context) {
    const int saved = errno;
    removeRegisteredTemporaries();
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        if (kStopSignals[i] != signal)
            continue;
        const struct sigaction& previous = previousActions[i];
        if (previous.sa_flags & SA_SIGINFO) {
            previous.sa_sigaction(signal, info, context);
        } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signal);
        } else {
            // The default action ends the process: take it, as if we had
            // never been here. The signal is blocked while we run, so it
            // arrives when the handler returns.
            struct sigaction fallback {};
            fallback.sa_handler = SIG_DFL;
            sigemptyset(&fallback.sa_mask);
            sigaction(signal, &fallback, nullptr);
            raise(signal);
        }
    }
    errno = saved;
}

void installHandlers() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        struct sigaction previous {};
        if (sigaction(kStopSignals[i], nullptr, &previous) != 0)
            continue;
        // Someone asked for the signal to be ignored (nohup, a shell's
        // background job): it must stay so.
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
            continue;
        previousActions[i] = previous;
        struct sigaction action {};
        action.sa_sigaction = onStopSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(kStopSignals[i], &action, nullptr);
    }
}

}  // namespace

std::string temporaryNameIn(const std::string& folder) {
    static std::atomic<std::uint64_t> counter{0};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Process, time and a counter mixed: distinct within a run, and unlikely
    // to meet another process's choice; the caller creates it exclusively.
    std::uint64_t bits = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull;
    bits ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    bits ^= (counter.fetch_add(1) + 1) * 0xBF58476D1CE4E5B9ull;
    bits ^= bits >> 31;
    std::string name = folder;
    if (name.empty() || name.back() != '/')
        name += '/';
    name += ".quvo-";
    for (int i = 0; i < 6; ++i, bits /= 36)
        name += kDigits[bits % 36];
    return name;
}

bool registerTemporary(const std::string& path) noexcept {
    if (path.size() >= kMaxPath)
        return false;
    static std::once_flag installed;
    try {
        std::call_once(installed, installHandlers);
    } catch (...) {
        return false;
    }
    for (Slot& slot : slots) {
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kFilling))
            continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(kHeld);
        return true;
    }
    return false;
}

void forgetTemporary(const std::string& path) noexcept {
    for (Slot& slot : slots)
        if (slot.state.load() == kHeld && path == slot.path) {
            slot.state.store(kFree);
            return;
        }
}

void removeRegisteredTemporaries() noexcept {
    for (Slot& slot : slots)
        if (slot.state.load() == kHeld)
            ::unlink(slot.path);
    // Folders only now that the files in them are gone; rmdir leaves a file
    // and a folder that still holds anything alone.
    for (Slot& slot : slots)
        if (slot.state.load() == kHeld)
            ::rmdir(slot.path);
}

StopSignalsBlocked::StopSignalsBlocked() noexcept {
    sigset_t stop;
    sigemptyset(&stop);
    for (int signal : kStopSignals)
        sigaddset(&stop, signal);
    pthread_sigmask(SIG_BLOCK, &stop, &previous_);
}

StopSignalsBlocked::~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void allowUnnamedTemporaries(bool allowed) noexcept { unnamedAllowed.store(allowed); }

bool unnamedTemporariesAllowed() noexcept { return unnamedAllowed.load(); }

}  // namespace quvo
