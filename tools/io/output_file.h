// Output files that a reader never sees half-written and that never clobber what they should not.
// "-" is standard output. A target that exists and is not a regular file (a device, a FIFO, the
// terminal) is written in place; a symbolic link is followed and the file it names is replaced,
// the link kept. Otherwise the bytes go to a temporary created exclusively beside the target,
// synced and renamed over it on Commit; the temporary is removed on failure, on destruction
// without Commit, and when a signal ends the program (platform/temporary_registry.h).
// Errors name the path and the system's reason; callers exit with kExitIoFailure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace tools {

class OutputFile {
public:
    // Gives the tail of the temporary's name for each attempt; tests plant files under those names.
    using NameSource = std::function<std::string(int attempt)>;

    OutputFile();
    explicit OutputFile(NameSource names);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool Open(const std::string& path, std::string* error);
    // May be called many times, for rows written as they come.
    bool Write(std::string_view data, std::string* error);
    // Finish, then Publish.
    bool Commit(std::string* error);
    // Commit in two steps, for several outputs that go together (OutputSet): Finish syncs and
    // closes, where a full disk shows; Publish renames the temporary over the target.
    bool Finish(std::string* error);
    bool Publish(std::string* error);
    // Closes and removes the temporary; the target stays as it was. After a failed Write or
    // Finish this has been done already, so a later Commit fails and renames nothing.
    void Discard();

    // The temporary being written, or empty when writing in place.
    const std::string& temporaryPath() const { return temporary_; }
    // The file that is replaced: the path, or where its symbolic links lead.
    const std::string& target() const { return target_; }
    const std::string& path() const { return path_; }
    bool inPlace() const { return temporary_.empty(); }

private:
    // For a device or a FIFO: written where it is.
    bool OpenInPlace(std::string* error);
    // Beside the target, under a name made exclusively; with the permissions of the file it
    // replaces, when there is one.
    bool CreateTemporary(const platform::FileStatus* replaced, std::string* error);

    NameSource names_;
    std::string path_;
    std::string target_;
    std::string temporary_;
    int descriptor_ = -1;
    bool ownsDescriptor_ = false;
    int signalSlot_ = -1;
    bool finished_ = false;
};

bool WriteFileAtomically(const std::string& path, const std::string& content, std::string* error);

}  // namespace tools
