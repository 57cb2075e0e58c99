// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/plan_groups.h"

#include <map>

namespace pelkano {

namespace {

// The order of the groups that follow the destination folders.
constexpr PlanAction kOtherOrder[] = {PlanAction::kDelete, PlanAction::kTrash, PlanAction::kFail,
                                      PlanAction::kLeave, PlanAction::kRemoveFolder};

bool Places(PlanAction action) {
    return action == PlanAction::kMove || action == PlanAction::kCopy ||
           action == PlanAction::kCopyDelete;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

QString FolderTitle(const std::string& folder, const std::vector<std::string>& destinations) {
    std::size_t best = 0;
    for (std::string root : destinations) {
        while (root.size() > 1 && root.back() == '/') {
            root.pop_back();
        }
        if (!root.empty() && root.size() > best && folder.size() > root.size() &&
            folder.compare(0, root.size(), root) == 0 && folder[root.size()] == '/') {
            best = root.size();
        }
    }
    const std::string shown = best == 0 ? folder : folder.substr(best + 1);
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

std::vector<TileGroup> GroupPlan(const PlanModel& model,
                                 const std::vector<std::string>& destinations) {
    std::map<std::string, std::vector<uint32_t>> byFolder;
    std::vector<std::vector<uint32_t>> others(kPlanActionCount);
    for (int r = 0; r < model.rowCount(); ++r) {
        const uint32_t i = model.PlanIndexAt(r);
        const PlanRow& row = model.planRows()[i];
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
