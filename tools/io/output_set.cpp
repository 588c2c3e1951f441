/*
 * Commits several outputs as one, and detects paths that collide. CheckOutputsApart compares file
 * identities and touches no output. Commit works in three passes over the files: finish them all,
 * keep a second name for each file to be replaced, then publish them one by one. The kept names
 * let a failure midway undo the replacements already made, and are dropped at the end either way.
 * Pointers given by Open belong to the set and end with its Commit or Discard.
 */
#include "tools/io/output_set.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/links.h"
#include "platform/utf8_path.h"
#include "tools/text/text_escape.h"

namespace tools {

namespace {

namespace fs = std::filesystem;

// What a path names, so that two names of one file are seen as one (platform/links.h).
struct Identity {
    bool standardOutput = false;
    bool characterDevice = false;
    std::string key;
};

Identity IdentityOf(const std::string& path) {
    Identity identity;
    if (path == "-") {
        identity.standardOutput = true;
        identity.key = "-";
        return identity;
    }
    identity.key = platform::SameFileKey(path, &identity.characterDevice);
    return identity;
}

std::string Named(const NamedPath& named) { return named.role + " " + TerminalText(named.path); }

FileKeeper& SystemKeeper() {
    // A static object, since a set holds only a pointer and needs the keeper to outlive it.
    static FileKeeper keeper;
    return keeper;
}

}  // namespace

bool FileKeeper::Link(const std::string& file, const std::string& backup, std::string* reason) {
    std::error_code failure;
    fs::create_hard_link(platform::PathFromUtf8(file), platform::PathFromUtf8(backup), failure);
    if (failure) {
        *reason = failure.message();
        return false;
    }
    return true;
}

bool FileKeeper::Copy(const std::string& file, const std::string& backup, std::string* reason) {
    return platform::CopyFileAside(file, backup, reason);
}

bool CheckOutputsApart(const std::vector<NamedPath>& inputs, const std::vector<NamedPath>& outputs,
                       std::string* error) {
    std::vector<Identity> inputIds;
    for (const NamedPath& input : inputs) {
        inputIds.push_back(IdentityOf(input.path));
    }
    std::vector<Identity> outputIds;
    for (size_t index = 0; index < outputs.size(); ++index) {
        const Identity id = IdentityOf(outputs[index].path);
        for (size_t input = 0; input < inputs.size(); ++input) {
            // Standard output and character devices are exempt here, so reading from and writing
            // to the same terminal is allowed.
            if (!id.standardOutput && !id.characterDevice && id.key == inputIds[input].key) {
                *error = Named(outputs[index]) + " is the same file as " + Named(inputs[input]) +
                         ", which it would destroy: nothing was written";
                return false;
            }
        }
        // Each output is compared with those before it, so a pair is seen once. Two outputs of "-"
        // share the key "-" and are refused, while /dev/null given twice passes as a character
        // device.
        for (size_t other = 0; other < index; ++other) {
            if (!id.characterDevice && id.key == outputIds[other].key) {
                *error = Named(outputs[other]) + " and " + Named(outputs[index]) +
                         " are the same file, where one would be lost: nothing was written";
                return false;
            }
        }
        outputIds.push_back(id);
    }
    return true;
}

OutputFile* OutputSet::Open(const std::string& path, std::string* error) {
    // Files are held by pointer, so growing the vector does not move those already handed out. A
    // failed Open discards the whole set, and earlier pointers must not be used after it.
    files_.push_back(std::make_unique<OutputFile>());
    if (!files_.back()->Open(path, error)) {
        Discard();
        return nullptr;
    }
    return files_.back().get();
}

void OutputSet::Discard() {
    for (auto& file : files_) {
        file->Discard();
    }
    files_.clear();
}

OutputSet::OutputSet() : OutputSet(SystemKeeper()) {}

OutputSet::OutputSet(FileKeeper& keeper) : keeper_(&keeper) {}

namespace {

// An old file kept under a second name until the whole set is in place.
struct Kept {
    std::string target;
    std::string backup;     // empty: no file was there
    bool replaces = false;  // false: written in place
    bool folder = false;    // a folder came in the target's place: it is not replaced
};

void DropBackups(const std::vector<Kept>& kept) {
    for (const Kept& entry : kept) {
        if (!entry.backup.empty()) {
            std::error_code ignored;
            fs::remove(platform::PathFromUtf8(entry.backup), ignored);
        }
    }
}

// Each file about to be replaced, linked or else copied aside; false with an error naming the
// output whose old file could be neither, since a later failure could not put it back.
bool KeepReplacedFiles(const std::vector<std::unique_ptr<OutputFile>>& files, FileKeeper& keeper,
                       std::vector<Kept>* kept, std::string* error) {
    for (const auto& file : files) {
        Kept entry{file->target(), "", !file->inPlace(), false};
        std::error_code failure;
        const fs::file_status status = fs::symlink_status(platform::PathFromUtf8(entry.target), failure);
        entry.folder = fs::is_directory(status);
        if (entry.replaces && fs::exists(status) && !entry.folder) {
            // Beside the temporary, whose name was made exclusively: no one else's file.
            std::string backup = file->temporaryPath();
            // Swaps the last three letters, "tmp", for "old". The backup stays in the target's
            // folder, as neither a hard link nor the later rename can cross file systems.
            backup.replace(backup.size() - 3, 3, "old");
            std::string linkReason, copyReason;
            if (!keeper.Link(entry.target, backup, &linkReason) &&
                !keeper.Copy(entry.target, backup, &copyReason)) {
                *error = "cannot write " + TerminalText(file->path()) +
                         ": the earlier file could be neither linked (" + linkReason + ") nor copied (" +
                         copyReason + ") aside, so nothing was replaced";
                return false;
            }
            entry.backup = backup;
        }
        // Added even when nothing was backed up, so that entry i describes file i, as PutBack
        // relies on.
        kept->push_back(entry);
    }
    return true;
}

// Puts back what the first `count` outputs replaced.
void PutBack(const std::vector<Kept>& kept, size_t count) {
    // If the third of three outputs fails, count is 2: the first two are restored, and the third
    // was never replaced.
    for (size_t back = 0; back < count; ++back) {
        const Kept& entry = kept[back];
        if (!entry.replaces || entry.folder) {
            continue;
        }
        std::error_code ignored;
        if (!entry.backup.empty()) {
            fs::rename(platform::PathFromUtf8(entry.backup), platform::PathFromUtf8(entry.target), ignored);
        } else {
            // Nothing stood here before, so undoing means removing the new file.
            fs::remove(platform::PathFromUtf8(entry.target), ignored);
        }
    }
}

}  // namespace

bool OutputSet::Commit(std::string* error) {
    // Everything is finished before the first rename, because a full disk shows here, while the
    // old files are still in place.
    for (auto& file : files_) {
        if (!file->Finish(error)) {
            Discard();
            return false;
        }
    }
    std::vector<Kept> kept;
    if (!KeepReplacedFiles(files_, *keeper_, &kept, error)) {
        DropBackups(kept);
        Discard();
        return false;
    }
    for (size_t index = 0; index < files_.size(); ++index) {
        if (!files_[index]->Publish(error)) {
            // PutBack must come before DropBackups, which would delete the files it restores from.
            // Discard then removes the temporaries not yet renamed; published outputs have
            // forgotten theirs, so it leaves their targets alone.
            PutBack(kept, index);
            DropBackups(kept);
            Discard();
            return false;
        }
    }
    DropBackups(kept);
    files_.clear();
    return true;
}

}  // namespace tools
