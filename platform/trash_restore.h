// SPDX-License-Identifier: GPL-3.0-or-later
// Finding and taking back files from the desktop's trash (the freedesktop.org Trash format: a
// trashed file sits in TRASH/files/NAME, its origin is told by TRASH/info/NAME.trashinfo).
#pragma once

#include <string>
#include <vector>

namespace pelkano::platform {

// The info file of a trashed file: TRASH/files/NAME gives TRASH/info/NAME.trashinfo. Empty when
// entry does not lie in a trash's "files" folder.
std::string TrashInfoPath(const std::string& entry);
// The other way: TRASH/info/NAME.trashinfo gives TRASH/files/NAME; empty when info is no info file.
std::string TrashEntryOfInfo(const std::string& info);

// The trashed files whose info file names original, in the trashes that may hold it: the home
// trash ($XDG_DATA_HOME/Trash) and the trashes of the top folder of original's file system
// ($topdir/.Trash/$uid, $topdir/.Trash-$uid). The origin may be written plain or percent-encoded,
// absolute or relative to the top folder.
std::vector<std::string> FindTrashEntries(const std::string& original);

// The info files in those trashes whose name begins with original's name and that name original
// or name nothing at all (their writing was cut short).
std::vector<std::string> FindTrashInfoFiles(const std::string& original);

}  // namespace pelkano::platform
