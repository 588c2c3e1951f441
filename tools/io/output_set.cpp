#include "tools/io/output_set.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "records/utf8_path.h"
#include "tools/io/platform_links.h"
#include "tools/text/text_escape.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tools {

namespace {

namespace fs = std::filesystem;

// What a path names: a file that exists by device and inode; one to be made by its folder's
// device and inode and its name. Where inodes mean nothing (Windows) the canonical path stands in.
struct Identity {
    bool standardOutput = false;
    bool characterDevice = false;
    std::string key;
};

#ifndef _WIN32
std::string FolderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// The path a chain of symbolic links ends at, which may not exist yet (where a link cannot be
// read, the last path reached).
std::string Resolved(const std::string& path) {
    std::string target;
    int code = 0;
    (void)FollowLinks(path, &target, &code);
    return target;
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
    std::transform(canonical.begin(), canonical.end(), canonical.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    std::replace(canonical.begin(), canonical.end(), '/', '\\');
    identity.key = canonical;
    return identity;
#else
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        identity.characterDevice = S_ISCHR(info.st_mode);
        identity.key = "file " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
        return identity;
    }
    const std::string target = Resolved(path);
    struct stat folder {};
    const std::string name = fs::path(target).filename().string();
    if (::stat(FolderOf(target).c_str(), &folder) == 0) {
        identity.key =
            "entry " + std::to_string(folder.st_dev) + ":" + std::to_string(folder.st_ino) + "/" + name;
    } else {
        identity.key = "path " + target;
    }
    return identity;
#endif
}

std::string Named(const NamedPath& named) { return named.role + " " + TerminalText(named.path); }

FileKeeper& SystemKeeper() {
    static FileKeeper keeper;
    return keeper;
}

#ifndef _WIN32
bool CopyBytes(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                if (put == 0) {
                    errno = ENOSPC;
                }
                return false;
            }
            done += put;
        }
    }
}
#endif

}  // namespace

bool FileKeeper::Link(const std::string& file, const std::string& backup, std::string* reason) {
    std::error_code failure;
    fs::create_hard_link(records::PathFromUtf8(file), records::PathFromUtf8(backup), failure);
    if (failure) {
        *reason = failure.message();
        return false;
    }
    return true;
}

bool FileKeeper::Copy(const std::string& file, const std::string& backup, std::string* reason) {
#ifdef _WIN32
    std::error_code failure;
    fs::copy_file(records::PathFromUtf8(file), records::PathFromUtf8(backup), fs::copy_options::none,
                  failure);
    if (failure) {
        *reason = failure.message();
        if (failure != std::errc::file_exists) {
            std::error_code ignored;
            fs::remove(records::PathFromUtf8(backup), ignored);
        }
        return false;
    }
    return true;
#else
    const int from = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        *reason = std::strerror(errno);
        return false;
    }
    struct stat info {};
    const int to = ::fstat(from, &info) == 0
                       ? ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                info.st_mode & 07777)
                       : -1;
    if (to < 0) {
        *reason = std::strerror(errno);
        ::close(from);
        return false;
    }
    // The copy is what the user gets back: the old file's permissions, not the umask's.
    bool copied = ::fchmod(to, info.st_mode & 07777) == 0 && CopyBytes(from, to);
    int code = errno;
    if (::close(to) != 0 && copied) {
        copied = false;
        code = errno;
    }
    ::close(from);
    if (!copied) {
        *reason = std::strerror(code);
        ::unlink(backup.c_str());
    }
    return copied;
#endif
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
            if (!id.standardOutput && !id.characterDevice && id.key == inputIds[input].key) {
                *error = Named(outputs[index]) + " is the same file as " + Named(inputs[input]) +
                         ", which it would destroy: nothing was written";
                return false;
            }
        }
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

bool OutputSet::Commit(std::string* error) {
    for (auto& file : files_) {
        if (!file->Finish(error)) {
            Discard();
            return false;
        }
    }
    // Each old file kept under a second name until the whole set is in place.
    struct Kept {
        std::string target;
        std::string backup;     // empty: no file was there
        bool replaces = false;  // false: written in place
        bool folder = false;    // a folder came in the target's place: it is not replaced
    };
    std::vector<Kept> kept;
    auto dropBackups = [&] {
        for (const Kept& entry : kept) {
            if (!entry.backup.empty()) {
                std::error_code ignored;
                fs::remove(records::PathFromUtf8(entry.backup), ignored);
            }
        }
    };
    for (auto& file : files_) {
        Kept entry{file->target(), "", !file->inPlace(), false};
        std::error_code failure;
        const fs::file_status status = fs::symlink_status(records::PathFromUtf8(entry.target), failure);
        entry.folder = fs::is_directory(status);
        if (entry.replaces && fs::exists(status) && !entry.folder) {
            // Beside the temporary, whose name was made exclusively: no one else's file.
            std::string backup = file->temporaryPath();
            backup.replace(backup.size() - 3, 3, "old");
            std::string linkReason, copyReason;
            if (!keeper_->Link(entry.target, backup, &linkReason) &&
                !keeper_->Copy(entry.target, backup, &copyReason)) {
                // Without it a later failure could not put the old file back.
                *error = "cannot write " + TerminalText(file->path()) +
                         ": the earlier file could be neither linked (" + linkReason + ") nor copied (" +
                         copyReason + ") aside, so nothing was replaced";
                dropBackups();
                Discard();
                return false;
            }
            entry.backup = backup;
        }
        kept.push_back(entry);
    }
    for (size_t index = 0; index < files_.size(); ++index) {
        if (files_[index]->Publish(error)) {
            continue;
        }
        // Put back what was replaced before this one.
        for (size_t back = 0; back < index; ++back) {
            const Kept& entry = kept[back];
            if (!entry.replaces || entry.folder) {
                continue;
            }
            std::error_code ignored;
            if (!entry.backup.empty()) {
                fs::rename(records::PathFromUtf8(entry.backup), records::PathFromUtf8(entry.target), ignored);
            } else {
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
