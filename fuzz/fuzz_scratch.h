// fuzz/fuzz_scratch.h -- the working directory of the fuzz targets that run the
// door on files: a new one per process, memory-backed where there is such a
// place (every save of a roster syncs), entered, and removed at exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace fuzzScratch {

inline std::filesystem::path dir;

inline void remove() {
    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace fuzzScratch

// Makes the directory trivia-fuzz-NAME-<random>, makes it the current one and
// has it removed when the process ends; returns its path.
inline std::filesystem::path fuzzEnterScratchDir(const std::string& name) {
    namespace fs = std::filesystem;
    fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fuzzScratch::dir =
        base / ("trivia-fuzz-" + name + "-" + std::to_string(std::random_device{}()));
    fs::remove_all(fuzzScratch::dir);
    fs::create_directories(fuzzScratch::dir);
    fs::current_path(fuzzScratch::dir);
    std::atexit(fuzzScratch::remove);
    return fuzzScratch::dir;
}
