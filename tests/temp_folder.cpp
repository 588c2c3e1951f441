/*
 * Makes a uniquely named directory tree under the system's temporary directory, writes files into
 * it on request and deletes it with the object.
 */
#include "tests/temp_folder.h"

#include <atomic>
#include <fstream>
#include <random>

TempFolder::TempFolder() {
    // The counter separates folders made in one process; the random number separates processes
    // running at once.
    static std::atomic<int> counter{0};
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() /
            ("shotrig-test-" + std::to_string(seed()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_ / "resource" / "animation");
}

TempFolder::~TempFolder() {
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempFolder::WriteTrack(const std::string& name, const std::vector<CameraKey>& keys) {
    // The keys' memory is the file's content, without a header: two 24-byte keys make 48 bytes.
    WriteFile("resource/animation/" + name + ".cam",
              std::string(reinterpret_cast<const char*>(keys.data()), keys.size() * sizeof(CameraKey)));
}

void TempFolder::WriteFile(const std::string& relative, const std::string& bytes) {
    const std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
