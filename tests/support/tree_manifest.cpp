// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/tree_manifest.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/fault/manifest.h"

namespace fs = std::filesystem;

namespace pelkano::testing {

// Keys begin with the root as it was passed, and the root itself gets no entry. Folder modes and
// write times are not kept, so ManifestDifference does not show a change to those.
TreeManifest TakeTreeManifest(const std::vector<std::string>& roots) {
    TreeManifest out;
    for (const std::string& root : roots) {
        std::error_code ec;
        if (!fs::exists(root, ec)) {
            continue;
        }
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
             it.increment(ec)) {
            const std::string path = it->path().string();
            // Links are tested first because is_directory follows them and would record a link to
            // a folder as "folder".
            if (it->is_symlink(ec)) {
                out[path] = "link " + fs::read_symlink(it->path(), ec).string();
            } else if (it->is_directory(ec)) {
                out[path] = "folder";
            } else {
                std::ifstream in(it->path(), std::ios::binary);
                std::ostringstream content;
                content << in.rdbuf();
                struct stat st {};
                ::lstat(path.c_str(), &st);
                std::ostringstream mode;
                // Keeps the permission, setuid, setgid and sticky bits in octal, so 0644 reads
                // "644".
                mode << std::oct << (st.st_mode & 07777);
                out[path] = "file " + Sha256Hex(content.str()) + " " + mode.str();
            }
        }
    }
    return out;
}

// Equal manifests give an empty string. A file whose mode went from 644 to 600 gives a "-" line
// with the old text and a "+" line with the new one; the "-" lines come first, and each group is
// sorted by path.
std::string ManifestDifference(const TreeManifest& before, const TreeManifest& after) {
    std::string out;
    for (const auto& [path, what] : before) {
        const auto found = after.find(path);
        if (found == after.end() || found->second != what) {
            out += "- " + path + ": " + what + "\n";
        }
    }
    for (const auto& [path, what] : after) {
        const auto found = before.find(path);
        if (found == before.end() || found->second != what) {
            out += "+ " + path + ": " + what + "\n";
        }
    }
    return out;
}

}  // namespace pelkano::testing
