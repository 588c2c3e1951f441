/*
 * Writes the bytes to a randomly numbered temporary name beside `path`, then renames that over it.
 * Either failure removes the temporary file and sets `error`.
 */
#include "tools/output_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace tools {

bool WriteFileAtomically(const std::string& path, const std::string& content, std::string* error) {
    namespace fs = std::filesystem;
    std::random_device seed;
    const std::string temporary = path + ".tmp" + std::to_string(seed() % 1000000);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.close();
        // Tested after close, which flushes the buffer and may be the first to meet a full disk. A
        // failed open ends up here too.
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            *error = "cannot write " + path;
            return false;
        }
    }
    std::error_code failure;
    fs::rename(temporary, path, failure);
    if (failure) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        *error = "cannot write " + path + ": " + failure.message();
        return false;
    }
    return true;
}

}  // namespace tools
