// A fresh state root and Documents folder for one test case, removed after it.
#pragma once

#include "platform/files.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace velkoran::testing {

class TempRoot {
public:
    TempRoot() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velkoran-test-XXXXXX").string();
        // mkdtemp fills the XXXXXX of the pattern in place with unique characters and creates that
        // directory.
        path_ = std::filesystem::path(::mkdtemp(pattern.data()));
        // These three subfolders are the ones locations() hands out, in the same order.
        std::filesystem::create_directories(path_ / "root");
        std::filesystem::create_directories(path_ / "Documents");
        std::filesystem::create_directories(path_ / "bin");
    }
    ~TempRoot() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    // Copies are deleted so exactly one object removes the folder.
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::filesystem::path& path() const { return path_; }
    platform::Locations locations() const {
        return platform::Locations{path_ / "root", path_ / "Documents", path_ / "bin"};
    }

private:
    std::filesystem::path path_;
};

} // namespace velkoran::testing
