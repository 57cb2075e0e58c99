// SPDX-License-Identifier: GPL-3.0-or-later
// Every file and folder below some roots, names included: what a tree must be again after an undo.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace pelkano::testing {

// Path below each root -> "folder", "file <SHA-256 of the content> <mode>" or "link <target>".
// Symbolic links are not followed. Roots that do not exist are left out.
using TreeManifest = std::map<std::string, std::string>;
TreeManifest TakeTreeManifest(const std::vector<std::string>& roots);

// The differences between two manifests, one line each ("- path: what" / "+ path: what"), for a
// failure message.
std::string ManifestDifference(const TreeManifest& before, const TreeManifest& after);

}  // namespace pelkano::testing
