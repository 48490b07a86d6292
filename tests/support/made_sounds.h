#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "util/temp_folder.h"

namespace quorrel::testing_support {

// Sounds that take a while to encode are made once per build folder, under
// `cache_name`, and each test run gets its own copy of them: tests may change
// their files, and another test process may be making the same set at once.
// `make` fills the folder it is given (reporting with gtest assertions); the
// result is the run's own folder, empty when making failed.
inline std::filesystem::path sounds_made_once(const std::string& cache_name, const std::string& run_prefix,
                                              const std::function<void(const std::filesystem::path&)>& make) {
    namespace fs = std::filesystem;
    const fs::path cache = fs::path(QUORREL_BINARY_DIR) / "test_data" / cache_name;
    if (!fs::is_directory(cache)) {
        fs::create_directories(cache.parent_path());
        const fs::path staging = make_temp_folder("staging_", cache.parent_path());
        make(staging);
        if (testing::Test::HasFatalFailure()) return {};
        // Another process may have finished first; either copy will do.
        std::error_code ec;
        fs::rename(staging, cache, ec);
        if (ec) fs::remove_all(staging, ec);
    }
    const fs::path dir = make_temp_folder(run_prefix);
    for (const auto& e : fs::directory_iterator(cache)) fs::copy_file(e.path(), dir / e.path().filename());
    return dir;
}

}  // namespace quorrel::testing_support
