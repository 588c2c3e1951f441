// The outputs of one run, committed together or not at all, and never onto an input: a run that
// fails leaves every existing output as it was, and one whose output is the same file as one of
// its inputs, or as another of its outputs, is refused before anything is written. Files are told
// apart by identity (device and inode, through symbolic links), not by how their paths are spelt.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/io/output_file.h"

namespace tools {

// A path as the user gave it, with what it is for ("-o", "--svg", "the glTF file").
struct NamedPath {
    std::string role;
    std::string path;
};

// False with an error naming both when an output is the same file as an input or as another
// output. "-" (standard output) may stand once among the outputs; character devices such as
// /dev/null may stand more than once.
bool CheckOutputsApart(const std::vector<NamedPath>& inputs, const std::vector<NamedPath>& outputs,
                       std::string* error);

// How a set keeps each file it replaces under a second name until the whole set is in place.
// Each gives false with the system's reason when it cannot; tests give one that fails.
class FileKeeper {
public:
    virtual ~FileKeeper() = default;
    // A hard link: no bytes copied.
    virtual bool Link(const std::string& file, const std::string& backup, std::string* reason);
    // A copy of the bytes and the permissions, for file systems without links (or out of them).
    virtual bool Copy(const std::string& file, const std::string& backup, std::string* reason);
};

class OutputSet {
public:
    OutputSet();
    // `keeper` must outlive the set.
    explicit OutputSet(FileKeeper& keeper);

    // Opens an output of the set; give every one before writing to any.
    OutputFile* Open(const std::string& path, std::string* error);

    // Finishes every output, keeps each file about to be replaced under a second name (a hard
    // link, or else a copy), then replaces the targets one by one. When a replacement fails the
    // ones before it are put back from what was kept, so the set is replaced whole or not at all;
    // when an old file cannot be kept at all, nothing is replaced. Devices, FIFOs and "-" are
    // written in place as the run goes, and cannot be taken back.
    bool Commit(std::string* error);

    // Drops every output; their targets stay as they were.
    void Discard();

private:
    FileKeeper* keeper_;
    std::vector<std::unique_ptr<OutputFile>> files_;
};

}  // namespace tools
