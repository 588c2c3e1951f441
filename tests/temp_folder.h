// A resource folder of its own for one test, removed afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "rules/camera_key.h"

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string root() const { return path_.string(); }
    // Writes resource/animation/<name>.cam.
    void WriteTrack(const std::string& name, const std::vector<CameraKey>& keys);
    void WriteFile(const std::string& relative, const std::string& bytes);

private:
    std::filesystem::path path_;
};
