// SPDX-License-Identifier: GPL-3.0-or-later
// A temporary folder tree for one test, removed afterwards, with helpers to build and inspect it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pelkano::testing {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string operator/(std::string_view relative) const;

    // Creates the folder and its parents.
    void MakeDirs(std::string_view relative) const;
    // Creates a file (and its parents) holding content.
    void Write(std::string_view relative, std::string_view content) const;
    // Sets a file's last-write time.
    void SetMtime(std::string_view relative, int64_t seconds) const;
    bool Exists(std::string_view relative) const;
    std::string Read(std::string_view relative) const;

    // Every entry below the root as a sorted list of relative paths; folders end in "/".
    std::vector<std::string> List() const;
    // Every file below the root: relative path -> content.
    std::map<std::string, std::string> Contents() const;

  private:
    std::string path_;
};

// The whole content of the file at path; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// size bytes of reproducible content, different for each seed.
std::string Blob(unsigned seed, std::size_t size);

}  // namespace pelkano::testing
