// SPDX-License-Identifier: GPL-3.0-or-later
// A manifest of every regular file below a folder (path, size, SHA-256), and the comparison the
// fault battery makes between one taken before a run and one taken after.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pelkano::testing {

// SHA-256 of bytes, as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

struct ManifestEntry {
    uint64_t size = 0;
    std::string sha256;
    bool operator==(const ManifestEntry&) const = default;
};

// Full path -> entry for every regular file below each root. Symbolic links are not followed, so a
// link loop is listed once.
using Manifest = std::map<std::string, ManifestEntry>;
Manifest TakeManifest(const std::vector<std::string>& roots);

struct ManifestVerdict {
    // Contents present before (counted with their multiplicity) that no file holds afterwards.
    int lost = 0;
    // Files that existed before below a destination root and afterwards are gone or hold
    // something else.
    int overwritten = 0;
    // Files afterwards whose content no file held before (a partial copy, for example).
    int unknown = 0;
    // Extra copies of a content beyond its count before.
    int duplicates = 0;
    std::vector<std::string> details;  // one line per lost, overwritten or unknown file
};

// Compares before with after. destinationRoots name the folders whose existing files must never be
// replaced.
ManifestVerdict CompareManifests(const Manifest& before, const Manifest& after,
                                 const std::vector<std::string>& destinationRoots);

}  // namespace pelkano::testing
