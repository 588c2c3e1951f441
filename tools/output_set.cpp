/*
 * Guards a group of output files against destroying one another or the inputs, and puts them in
 * place together. CheckOutputsApart turns each path into an Identity and compares the keys.
 * OutputSet owns the files: Open adds one, and Commit finishes all of them, links the old versions
 * to backup names, then publishes in order. A failed Publish puts back the earlier targets from
 * those backups where it can. Any failure in Open or Commit empties the set.
 */
#include "tools/output_set.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "records/utf8_path.h"
#include "tools/text_escape.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tools {

namespace {

namespace fs = std::filesystem;

// What a path names: a file that exists by device and inode; one to be made by its folder's
// device and inode and its name. Where inodes mean nothing (Windows) the canonical path stands in.
struct Identity {
    bool standardOutput = false;
    // A device such as /dev/null keeps nothing that could be lost, so outputs may share it.
    bool characterDevice = false;
    // The prefixes "file ", "entry " and "path " keep keys of different kinds from matching.
    std::string key;
};

#ifndef _WIN32
std::string FolderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// The path a chain of symbolic links ends at, which may not exist yet.
std::string Resolved(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        char buffer[4096];
        const ssize_t length = readlink(current.c_str(), buffer, sizeof(buffer));
        if (length < 0 || static_cast<size_t>(length) >= sizeof(buffer)) {
            // An unreadable link stands for itself: the result is used for comparing names, so
            // there is no error to report.
            return current;
        }
        std::string next(buffer, static_cast<size_t>(length));
        if (next.empty() || next[0] != '/') {
            next = FolderOf(current) + "/" + next;
        }
        current = next;
    }
    return current;
}
#endif

Identity IdentityOf(const std::string& path) {
    Identity identity;
    if (path == "-") {
        identity.standardOutput = true;
        identity.key = "-";
        return identity;
    }
#ifdef _WIN32
    std::error_code failure;
    std::string canonical = records::Utf8FromPath(fs::weakly_canonical(records::PathFromUtf8(path), failure));
    if (failure) {
        canonical = path;
    }
    // Case and slashes are evened out, so C:/Out.svg and c:\out.svg get one key.
    std::transform(canonical.begin(), canonical.end(), canonical.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    std::replace(canonical.begin(), canonical.end(), '/', '\\');
    identity.key = canonical;
    return identity;
#else
    struct stat info {};
    // stat follows links, so a symbolic link, a hard link and the file itself share one key.
    if (::stat(path.c_str(), &info) == 0) {
        identity.characterDevice = S_ISCHR(info.st_mode);
        identity.key = "file " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
        return identity;
    }
    const std::string target = Resolved(path);
    struct stat folder {};
    const std::string name = fs::path(target).filename().string();
    // For a file yet to be made, out.svg and ./out.svg meet here through the same folder and name.
    if (::stat(FolderOf(target).c_str(), &folder) == 0) {
        identity.key =
            "entry " + std::to_string(folder.st_dev) + ":" + std::to_string(folder.st_ino) + "/" + name;
    } else {
        // Without a folder to ask, only the spelling of the path is left to compare.
        identity.key = "path " + target;
    }
    return identity;
#endif
}

std::string Named(const NamedPath& named) { return named.role + " " + TerminalText(named.path); }

}  // namespace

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
            // "-" may be both an input and an output, since the two are different streams.
            if (!id.standardOutput && !id.characterDevice && id.key == inputIds[input].key) {
                *error = Named(outputs[index]) + " is the same file as " + Named(inputs[input]) +
                         ", which it would destroy: nothing was written";
                return false;
            }
        }
        for (size_t other = 0; other < index; ++other) {
            // Two outputs of "-" do clash here, as both have the key "-".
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

// The set owns the returned file, and the pointer holds until Discard or a successful Commit. A
// failure drops the files opened earlier as well, so their pointers end with it.
OutputFile* OutputSet::Open(const std::string& path, std::string* error) {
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

bool OutputSet::Commit(std::string* error) {
    // All files are finished before the first is published, so an error here comes before any
    // Publish.
    for (auto& file : files_) {
        if (!file->Finish(error)) {
            Discard();
            return false;
        }
    }
    // Each old file kept under a second name until the whole set is in place.
    struct Kept {
        std::string target;
        std::string backup;  // empty: nothing was there, or no link could be made
        // Tells a target that was new, which a rollback removes, from an old one without a backup,
        // which it must not remove.
        bool existed = false;
        bool replaces = false;  // false: written in place
    };
    std::vector<Kept> kept;
    for (auto& file : files_) {
        Kept entry{file->target(), "", false, !file->inPlace()};
        if (entry.replaces) {
            std::error_code failure;
            // symlink_status looks at the name itself, so a dangling link counts as existing.
            entry.existed = fs::exists(fs::symlink_status(records::PathFromUtf8(entry.target), failure));
#ifndef _WIN32
            if (entry.existed) {
                std::string backup = file->temporaryPath();
                // Swaps the last three characters of the temporary path for "old"; the path must
                // have at least three.
                backup.replace(backup.size() - 3, 3, "old");
                // A hard link leaves the target where it is, so undoing this step takes no more
                // than removing the extra name. If it fails, backup stays empty.
                if (::link(entry.target.c_str(), backup.c_str()) == 0) {
                    entry.backup = backup;
                }
            }
#endif
        }
        kept.push_back(entry);
    }
    auto dropBackups = [&] {
        for (const Kept& entry : kept) {
            if (!entry.backup.empty()) {
                std::error_code ignored;
                fs::remove(records::PathFromUtf8(entry.backup), ignored);
            }
        }
    };
    for (size_t index = 0; index < files_.size(); ++index) {
        if (files_[index]->Publish(error)) {
            continue;
        }
        // Put back what was replaced before this one.
        for (size_t back = 0; back < index; ++back) {
            const Kept& entry = kept[back];
            if (!entry.replaces) {
                continue;
            }
            std::error_code ignored;
            if (!entry.backup.empty()) {
                // The rename uses up the backup name, so dropBackups finds nothing there and its
                // error is ignored.
                fs::rename(records::PathFromUtf8(entry.backup), records::PathFromUtf8(entry.target), ignored);
            } else if (!entry.existed) {
                fs::remove(records::PathFromUtf8(entry.target), ignored);
            }
        }
        dropBackups();
        Discard();
        return false;
    }
    dropBackups();
    files_.clear();
    return true;
}

}  // namespace tools
