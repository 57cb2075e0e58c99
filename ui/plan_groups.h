// SPDX-License-Identifier: GPL-3.0-or-later
// The preview's grid groups the files of a plan shown: first one group per destination folder
// that files go to, in the folders' name order, each named by its path below the destination
// folder it lies in; then the files deleted, sent to the trash, failed, left, and the folders
// removed, each in a group of its own. Within a group, the files keep the plan's order.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/run_plan.h"

namespace pelkano {

struct TileGroup {
    QString title;                // the folder below its destination, or the action's name
    std::string folder;           // the destination folder (placements only)
    std::vector<uint32_t> tiles;  // indexes into the plan
};

// The groups of the rows model shows. destinations: the targets' folders, the longest that holds
// a file's folder naming it. leadOf (when not empty, see JoinCompanions): a row shown whose lead
// is another row shown has no tile of its own.
std::vector<TileGroup> GroupPlan(const PlanModel& model,
                                 const std::vector<std::string>& destinations,
                                 const std::vector<uint32_t>& leadOf = {});

// The companions placed together, as one tile: the files of one folder placed in one folder under
// one new stem (a RAW and its JPEG), and the sidecars placed with them. By plan index, the row
// whose tile shows it: the first of its companions in the plan's order, or itself.
std::vector<uint32_t> JoinCompanions(const std::vector<PlanRow>& rows);

// A destination folder as its group's title: its path below the destination that holds it, or
// the whole path when it is a destination itself or lies below none.
QString FolderTitle(const std::string& folder, const std::vector<std::string>& destinations);

}  // namespace pelkano
