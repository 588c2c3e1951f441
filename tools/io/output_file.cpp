/*
 * Writes a file by way of a temporary beside it, so that the target changes in a single rename.
 * Open follows links, looks at what stands at the target and picks either the temporary or a
 * descriptor written in place; Write, Finish and Publish must then follow in that order. An empty
 * temporary_ marks the in-place case for the later steps, and finished_ lets Publish through only
 * after a Finish that succeeded. Discard returns the object to its closed state from any of these
 * points.
 */
#include "tools/io/output_file.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "platform/files.h"
#include "platform/links.h"
#include "platform/temporary_registry.h"

namespace tools {

namespace {

std::string Failure(const std::string& path, int code) {
    return "cannot write " + path + ": " + std::strerror(code);
}

std::string BaseName(const std::string& path) {
    size_t cut = path.size();
    while (cut > 0 && !platform::IsPathSeparator(path[cut - 1])) {
        --cut;
    }
    return path.substr(cut);
}

// A temporary's name adds 16 bytes to the target's; names near the 255 bytes a folder entry
// holds are cut (never inside a UTF-8 sequence) so that every legal name can be written.
constexpr size_t kLongestEntry = 255;
// A dot before the base, a dot after it, ten random characters and ".tmp" make 16, so a change to
// the name's form in CreateTemporary must change this too.
constexpr size_t kTemporaryExtra = 16;
std::string ShortBase(const std::string& base) {
    if (base.size() + kTemporaryExtra <= kLongestEntry) {
        return base;
    }
    // base[cut] is the first byte dropped; while it continues a UTF-8 sequence, the cut would
    // split a character and moves back. A 250-byte base is thus cut to 239 bytes, or up to three
    // fewer in valid UTF-8.
    size_t cut = kLongestEntry - kTemporaryExtra;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0u) == 0x80u) {
        --cut;
    }
    return base.substr(0, cut);
}

std::string RandomTail(int attempt) {
    // One generator serves all files that use the default names, so the lock keeps threads from
    // drawing from it at once.
    static std::mutex lock;
    static std::mt19937_64 generator = [] {
        std::random_device device;
        const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        std::seed_seq seed{device(), device(), static_cast<unsigned>(now), static_cast<unsigned>(now >> 32),
                           static_cast<unsigned>(platform::ProcessId())};
        return std::mt19937_64(seed);
    }();
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::lock_guard<std::mutex> guard(lock);
    std::string tail;
    uint64_t bits = generator() ^ static_cast<uint64_t>(attempt);
    // Ten base-62 digits need about 60 of the 64 bits, so one draw is enough.
    for (int letter = 0; letter < 10; ++letter) {
        tail += kLetters[bits % 62];
        bits /= 62;
    }
    return tail;
}

}  // namespace

OutputFile::OutputFile() : OutputFile(RandomTail) {}

OutputFile::OutputFile(NameSource names) : names_(std::move(names)) {}

OutputFile::~OutputFile() { Discard(); }

// Can be called in any state, and more than once. The file is removed before its signal slot is
// given up, so a signal between the two still finds it registered.
void OutputFile::Discard() {
    finished_ = false;
    if (descriptor_ >= 0 && ownsDescriptor_) {
        platform::CloseFile(descriptor_);
    }
    descriptor_ = -1;
    ownsDescriptor_ = false;
    if (!temporary_.empty()) {
        platform::RemoveFile(temporary_);
        temporary_.clear();
    }
    platform::UnregisterTemporary(signalSlot_);
    signalSlot_ = -1;
}

bool OutputFile::Open(const std::string& path, std::string* error) {
    Discard();
    path_ = path;
    if (path == "-") {
        // The same bytes on every platform: no CR added before each LF.
        descriptor_ = platform::StandardOutputForBytes();
        // ownsDescriptor_ stays false, so neither Discard nor Finish closes the program's standard
        // output.
        return true;
    }
    if (path.empty()) {
        *error = Failure("\"\"", ENOENT);
        return false;
    }
    int code = 0;
    if (!platform::FollowLinks(path, &target_, &code)) {
        *error = Failure(path, code);
        return false;
    }
    platform::FileStatus existing;
    const bool exists = platform::StatusOf(target_, &existing);
    if (exists && existing.kind == platform::FileKind::kFolder) {
        *error = Failure(path, EISDIR);
        return false;
    }
    // Renaming a temporary over a device or FIFO would replace it with a plain file.
    if (exists && existing.kind != platform::FileKind::kRegular) {
        return OpenInPlace(error);
    }
    return CreateTemporary(exists ? &existing : nullptr, error);
}

bool OutputFile::OpenInPlace(std::string* error) {
    descriptor_ = platform::OpenToWriteInPlace(target_);
    if (descriptor_ < 0) {
        *error = Failure(path_, errno);
        return false;
    }
    ownsDescriptor_ = true;
    return true;
}

bool OutputFile::CreateTemporary(const platform::FileStatus* replaced, std::string* error) {
    const std::string stem = platform::FolderOfPath(target_) + "/." + ShortBase(BaseName(target_)) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = stem + names_(attempt) + ".tmp";
        // Holds back ending signals from creation to registration; one arriving between them would
        // leave a temporary nobody removes.
        const platform::EndingSignalsHeld held;
        descriptor_ = platform::CreateExclusive(candidate, 0666);
        if (descriptor_ >= 0) {
            temporary_ = candidate;
            ownsDescriptor_ = true;
            signalSlot_ = platform::RegisterTemporary(candidate);
            // A replaced file keeps who may read it.
            if (replaced != nullptr) {
                (void)platform::SetPermissions(descriptor_, replaced->permissions);
            }
            return true;
        }
        // Only a taken name is worth another attempt, up to 100; other errors end the search at
        // once.
        if (errno != EEXIST) {
            *error = Failure(path_, errno);
            return false;
        }
    }
    *error = Failure(path_, EEXIST);
    return false;
}

bool OutputFile::Write(std::string_view data, std::string* error) {
    if (descriptor_ < 0) {
        *error = Failure(path_, EBADF);
        return false;
    }
    while (!data.empty()) {
        const auto written = platform::WriteSome(descriptor_, data.data(), data.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A short write loops for the rest. Zero bytes written counts as a full disk, since trying
        // again could loop for ever.
        if (written <= 0) {
            const int code = written < 0 ? errno : ENOSPC;
            *error = Failure(path_, code);
            Discard();
            return false;
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool OutputFile::Finish(std::string* error) {
    if (descriptor_ < 0) {
        *error = Failure(path_, EBADF);
        return false;
    }
    if (temporary_.empty()) {
        const bool closed = !ownsDescriptor_ || platform::CloseFile(descriptor_) == 0;
        const int code = errno;
        descriptor_ = -1;
        ownsDescriptor_ = false;
        finished_ = closed;
        if (!closed) {
            *error = Failure(path_, code);
        }
        return closed;
    }
    // Some file systems report a full disk only when the data is synced or the file closed.
    int code = platform::SyncFile(descriptor_) == 0 ? 0 : errno;
    // Closed even when the sync failed, but the first error is the one reported.
    if (platform::CloseFile(descriptor_) != 0 && code == 0) {
        code = errno;
    }
    descriptor_ = -1;
    ownsDescriptor_ = false;
    if (code != 0) {
        *error = Failure(path_, code);
        Discard();
        return false;
    }
    finished_ = true;
    return true;
}

bool OutputFile::Publish(std::string* error) {
    if (!finished_) {
        *error = Failure(path_, EBADF);
        return false;
    }
    finished_ = false;
    if (temporary_.empty()) {
        return true;
    }
    std::string reason;
    if (!platform::RenameOver(temporary_, target_, &reason)) {
        *error = "cannot write " + path_ + ": " + reason;
        Discard();
        return false;
    }
    // The name no longer belongs to this object; forgetting it keeps a later Discard from removing
    // whatever may take it.
    temporary_.clear();
    platform::UnregisterTemporary(signalSlot_);
    signalSlot_ = -1;
    return true;
}

bool OutputFile::Commit(std::string* error) { return Finish(error) && Publish(error); }

bool WriteFileAtomically(const std::string& path, const std::string& content, std::string* error) {
    OutputFile file;
    return file.Open(path, error) && file.Write(content, error) && file.Commit(error);
}

}  // namespace tools
