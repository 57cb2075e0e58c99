// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/plan_groups.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <unordered_map>

namespace pelkano {

namespace {

// The order of the groups that follow the destination folders.
constexpr PlanAction kOtherOrder[] = {PlanAction::kDelete, PlanAction::kTrash, PlanAction::kFail,
                                      PlanAction::kLeave, PlanAction::kRemoveFolder};

// Decides which rows are grouped by destination folder and may share a tile; rows with other
// actions are grouped by action and keep a tile of their own.
bool Places(PlanAction action) {
    return action == PlanAction::kMove || action == PlanAction::kCopy ||
           action == PlanAction::kCopyDelete;
}

// Gives an empty string both for a path without a slash and for a file directly under the root.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Where a placed file came from and where it went, its new name without its extension, in ASCII
// lower case as companions' stems compare.
std::string PlacedStemKey(const PlanRow& row) {
    const std::size_t slash = row.destination.rfind('/');
    std::string name = row.destination.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = name.rfind('.');
    // A leading dot is part of the name, so ".hidden" stays whole, while "IMG.1.JPG" loses only
    // its last extension and becomes "img.1".
    if (dot != std::string::npos && dot > 0) {
        name.resize(dot);
    }
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
        return static_cast<char>(c < 0x80 ? std::tolower(c) : c);
    });
    // A path can't contain a NUL, so the three parts can't run together into the key of another
    // file.
    return FolderOf(row.source) + '\0' + FolderOf(row.destination) + '\0' + name;
}

}  // namespace

QString FolderTitle(const std::string& folder, const std::vector<std::string>& destinations) {
    std::size_t best = 0;
    for (std::string root : destinations) {
        while (root.size() > 1 && root.back() == '/') {
            root.pop_back();
        }
        // The longest root wins. The slash test keeps "/p/out" from claiming "/p/output". For
        // "/p/out/2024" with the roots "/p" and "/p/out/", best ends at 6 and the title is "2024".
        if (!root.empty() && root.size() > best && folder.size() > root.size() &&
            folder.compare(0, root.size(), root) == 0 && folder[root.size()] == '/') {
            best = root.size();
        }
    }
    const std::string shown = best == 0 ? folder : folder.substr(best + 1);
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

std::vector<uint32_t> JoinCompanions(const std::vector<PlanRow>& rows) {
    std::vector<uint32_t> leadOf(rows.size());
    std::unordered_map<std::string, uint32_t> byStem;
    std::unordered_map<std::string, uint32_t> bySource;
    for (uint32_t i = 0; i < rows.size(); ++i) {
        leadOf[i] = i;
        const PlanRow& row = rows[i];
        // Sidecars wait for the second pass, because their photo may come later in the plan.
        if (!Places(row.action) || !row.sidecarOf.empty()) {
            continue;
        }
        leadOf[i] = byStem.try_emplace(PlacedStemKey(row), i).first->second;
        bySource.try_emplace(row.source, i);
    }
    // A sidecar follows the photo it was placed with, into that photo's tile.
    for (uint32_t i = 0; i < rows.size(); ++i) {
        const PlanRow& row = rows[i];
        if (Places(row.action) && !row.sidecarOf.empty()) {
            auto owner = bySource.find(FolderOf(row.source) + '/' + row.sidecarOf);
            if (owner != bySource.end() &&
                FolderOf(rows[owner->second].destination) == FolderOf(row.destination)) {
                // Takes the owner's lead, not the owner: a JPEG's sidecar goes to the RAW's tile
                // if the RAW leads. A lead thus always leads itself, and one lookup is enough.
                leadOf[i] = leadOf[owner->second];
            }
        }
    }
    return leadOf;
}

std::vector<TileGroup> GroupPlan(const PlanModel& model,
                                 const std::vector<std::string>& destinations,
                                 const std::vector<uint32_t>& leadOf) {
    // The ordered map is what puts the folder groups in name order.
    std::map<std::string, std::vector<uint32_t>> byFolder;
    std::vector<std::vector<uint32_t>> others(kPlanActionCount);
    for (int r = 0; r < model.rowCount(); ++r) {
        const uint32_t i = model.PlanIndexAt(r);
        const PlanRow& row = model.planRows()[i];
        // A row whose lead is filtered out gets its own tile, or it would vanish from the grid.
        if (!leadOf.empty() && leadOf[i] != i && model.IsShownRow(model.planRows()[leadOf[i]])) {
            continue;  // in its lead's tile
        }
        if (Places(row.action)) {
            byFolder[FolderOf(row.destination)].push_back(i);
        } else {
            others[static_cast<std::size_t>(row.action)].push_back(i);
        }
    }
    std::vector<TileGroup> groups;
    for (auto& [folder, tiles] : byFolder) {
        groups.push_back(TileGroup{FolderTitle(folder, destinations), folder, std::move(tiles)});
    }
    for (const PlanAction action : kOtherOrder) {
        auto& tiles = others[static_cast<std::size_t>(action)];
        if (!tiles.empty()) {
            groups.push_back(TileGroup{PlanActionText(action), {}, std::move(tiles)});
        }
    }
    return groups;
}

}  // namespace pelkano
