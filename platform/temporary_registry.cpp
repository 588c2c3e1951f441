#include "platform/temporary_registry.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/utf8_path.h"

#ifdef _WIN32
#include <io.h>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

// Names are kept in the system's own form, made before any signal: wide on Windows.
using NativeChar = std::filesystem::path::value_type;
#ifdef _WIN32
int RemoveFile(const NativeChar* path) { return _wunlink(path); }
#else
int RemoveFile(const NativeChar* path) { return ::unlink(path); }
#endif

// Temporaries still on disk, for the signal handler: it may only unlink and read atomics.
constexpr int kSignalSlots = 16;
std::atomic<NativeChar*> liveTemporaries[kSignalSlots];

extern "C" void RemoveTemporariesAndDie(int signal) {
    for (auto& slot : liveTemporaries) {
        if (NativeChar* name = slot.load()) {
            RemoveFile(name);
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Every signal whose default ends the program while it writes: an interrupt, a closed terminal
// (SIGHUP), a quit key, a file-size limit reached (SIGXFSZ), a reader gone (SIGPIPE, where the
// program has not chosen to see that as a failed write). Windows raises only the first two.
constexpr int kEndingSignals[] = {
    SIGINT, SIGTERM,
#ifndef _WIN32
    SIGHUP, SIGQUIT, SIGXFSZ, SIGPIPE,
#endif
};

void InstallHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int signal : kEndingSignals) {
#ifdef _WIN32
            void (*previous)(int) = std::signal(signal, RemoveTemporariesAndDie);
            if (previous != SIG_DFL) {
                std::signal(signal, previous);
            }
#else
            // A program that handles or ignores these itself keeps its choice.
            struct sigaction current {};
            if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
                struct sigaction ours {};
                ours.sa_handler = RemoveTemporariesAndDie;
                sigemptyset(&ours.sa_mask);
                sigaction(signal, &ours, nullptr);
            }
#endif
        }
    });
}

}  // namespace

int RegisterTemporary(const std::string& name) {
    InstallHandlers();
    const std::filesystem::path::string_type native = platform::PathFromUtf8(name).native();
    NativeChar* copy = new NativeChar[native.size() + 1];
    std::memcpy(copy, native.c_str(), (native.size() + 1) * sizeof(NativeChar));
    for (int slot = 0; slot < kSignalSlots; ++slot) {
        NativeChar* empty = nullptr;
        if (liveTemporaries[slot].compare_exchange_strong(empty, copy)) {
            return slot;
        }
    }
    // More open outputs than slots: this one is still removed on failure, just not on a signal.
    delete[] copy;
    return -1;
}

void UnregisterTemporary(int slot) {
    if (slot >= 0) {
        delete[] liveTemporaries[slot].exchange(nullptr);
    }
}

EndingSignalsHeld::EndingSignalsHeld() {
    InstallHandlers();
#ifndef _WIN32
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kEndingSignals) {
        sigaddset(&held, signal);
    }
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
#endif
}

EndingSignalsHeld::~EndingSignalsHeld() {
#ifndef _WIN32
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
#endif
}

}  // namespace platform
