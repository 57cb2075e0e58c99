// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's trash, laid out as the freedesktop.org Trash format says, so that the file manager
// can show and restore what a run sent there.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/fs.h"

namespace pelkano::platform {

class Trash {
  public:
    // Takes the home trash's place from the environment: $XDG_DATA_HOME/Trash, else
    // $HOME/.local/share/Trash, else the same below the account's home folder.
    Trash();
    ~Trash();
    Trash(const Trash&) = delete;
    Trash& operator=(const Trash&) = delete;

    // Moves dirFd/name into a trash on the file's own file system: the home trash when it lies
    // there, else the top directory's ($topdir/.Trash/$uid when .Trash is a sticky folder that is
    // no link, else $topdir/.Trash-$uid), made when missing. folder is the full path of dirFd (""
    // for the root); the info file records it so the file can be restored there. The info file is
    // written first (created exclusively), then the file is renamed from dirFd without replacing
    // anything, and the info file is removed again when that fails. A name too long for an info
    // file beside it is shortened; the info file keeps the whole original path.
    //
    // Fails, leaving the file where it is, when folder no longer names dirFd
    // (FsError::kFolderMoved), when no trash on the file's own file system can take it
    // (FsError::kNoTrash: a trash elsewhere would need a copy), or with the error of the step that
    // failed (a full disk, a folder that cannot be written). Every attempt ends: at most a few
    // dozen names are tried. entry (may be null) receives the trashed file's path.
    std::error_code MoveToTrash(int dirFd, const char* name, std::string_view folder,
                                std::string* entry = nullptr);

  private:
    // A trash folder in use: its files/ and info/ folders, held open for the run.
    struct Place {
        dev_t device = 0;
        int filesFd = -1;
        int infoFd = -1;
        std::string filesPath;  // the path of files/, for telling where a file went
        bool home = false;
        FileId top;  // the top directory, for paths recorded relative to it
    };

    const Place* PlaceFor(int dirFd, dev_t device, std::error_code& ec);
    bool OpenPlace(int trashFd, Place& place, std::error_code& ec);
    // The path to record in the info file for folder/name.
    std::string RecordedPath(const Place& place, std::string_view folder, std::string_view name);

    std::string homeTrash_;
    std::vector<Place> places_;
    // The last folder's path relative to its top directory, kept while the walk stays there.
    std::string relativeFolderKey_;
    std::string relativeFolder_;
    bool relativeFolderKnown_ = false;
};

// The text of a path as the info file records it: bytes other than letters, digits, "/" and
// -_.!~*'() as %XX.
std::string EncodeTrashPath(std::string_view path);

}  // namespace pelkano::platform
