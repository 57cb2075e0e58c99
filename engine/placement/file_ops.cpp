// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/placement/file_ops.h"

#include <fcntl.h>

#include "model/text.h"
#include "platform/fs.h"

namespace pelkano {

// Carries out file operations in two ways: the real layer passes them to the platform and changes
// the disk, while the dry run notes their outcome in memory and answers from those notes and the
// disk together. In the real layer a copy is staged, then claimed, and whether it was verified
// stays known until the next StageCopy. In the dry run, moves and copy claims share one set of
// planned names, new and removed folders go into a table of folder states, and departing files
// into a set that decides whether a folder may be removed.
bool FileOps::Taken(const std::string& path) {
    return platform::Exists(path);
}

std::vector<std::string> FileOps::Subfolders(const std::string& folder) {
    std::vector<std::string> names;
    platform::Directory dir;
    if (dir.Open(AT_FDCWD, folder.c_str())) {
        return names;
    }
    platform::DirEntry entry;
    std::error_code ec;
    while (dir.Next(entry, ec)) {
        if (entry.type == platform::EntryType::kDirectory) {
            names.emplace_back(entry.name, entry.nameLength);
        }
    }
    return names;
}

std::error_code RealFileOps::MakeDirectory(const std::string& path) {
    return platform::MakeDirectory(path);
}
std::error_code RealFileOps::Move(int dirFd, const char* name, const std::string& dest) {
    return platform::MoveNoReplace(dirFd, name, dest);
}
std::error_code RealFileOps::StageCopy(int dirFd, const char* name, const std::string& folder,
                                       platform::ContentSink* sink, platform::SourceAhead* ahead) {
    // Cleared before anything can fail, so that VerifiedCopy never reports the previous copy's
    // check for this one.
    verified_ = false;
    if (!verifyCopies_) {
        return staged_.Write(dirFd, name, folder, sink, ahead);
    }
    // The copy is written from the bytes hashed as they were read, then hashed again as its
    // storage gives it back; a copy that differs is this run's own, and goes.
    HashingSink read(sink);
    // Has no next sink: the bytes read back are only hashed, and the caller's sink gets the
    // content once.
    HashingSink readBack;
    if (auto ec = staged_.Write(dirFd, name, folder, &read, ahead, &readBack)) {
        return ec;
    }
    if (read.Result() != readBack.Result()) {
        staged_.Discard();
        return MakeError(CopyCheckError::kReadBackDiffers);
    }
    verifiedHash_ = read.Result();
    verified_ = true;
    return {};
}
std::error_code RealFileOps::ClaimCopy(const std::string& dest) {
    return staged_.Claim(dest);
}
void RealFileOps::DiscardCopy() {
    staged_.Discard();
}
bool RealFileOps::StagedSourceStat(platform::FileStat& out) {
    if (!staged_.IsWritten()) {
        return false;
    }
    out = staged_.source();
    return true;
}
bool RealFileOps::ClaimedCopyStat(platform::FileStat& out) {
    return staged_.ClaimedStat(out);
}
std::error_code RealFileOps::RemoveUnfinishedCopies(const std::string& folder,
                                                    std::size_t& removed) {
    return platform::RemoveUnfinishedCopies(folder, removed);
}
std::error_code RealFileOps::Flush(const std::string& path) {
    return platform::SyncFileSystem(path);
}
std::error_code RealFileOps::Delete(int dirFd, const char* name) {
    return platform::RemoveFile(dirFd, name);
}
std::error_code RealFileOps::Trash(int dirFd, const char* name, std::string_view folder,
                                   std::string* trashEntry) {
    return trash_.MoveToTrash(dirFd, name, folder, trashEntry);
}
std::error_code RealFileOps::RemoveDirectory(int dirFd, const char* name) {
    return platform::RemoveDirectory(dirFd, name);
}
std::error_code RealFileOps::Stamp(int dirFd, const char* name, platform::FileStat& out) {
    return platform::StatFile(dirFd, name, out);
}

// The first answer for a path is kept, and MakeDirectory and RemoveDirectory overwrite it. The
// table is therefore asked before the disk, which knows nothing of the plan.
DryRunFileOps::FolderState DryRunFileOps::StateOf(const std::string& path) {
    const auto known = folderStates_.find(path);
    if (known != folderStates_.end()) {
        return known->second;
    }
    platform::FileStat st;
    FolderState state = FolderState::kFolder;
    // Any failed look counts as missing, whatever its error.
    if (platform::StatFile(AT_FDCWD, path.c_str(), st)) {
        state = FolderState::kMissing;
    } else if (st.kind != platform::FileStat::Kind::kDirectory) {
        state = FolderState::kNotAFolder;
    }
    return folderStates_[path] = state;
}

std::error_code DryRunFileOps::CannotHold(const std::string& folder) {
    switch (StateOf(folder)) {
        case FolderState::kFolder:
            return {};
        case FolderState::kNotAFolder:
            return std::make_error_code(std::errc::not_a_directory);
        case FolderState::kMissing:
            break;
    }
    // A missing folder inside a file is ENOTDIR to the kernel, inside nothing ENOENT.
    std::string up = folder;
    // Climbs to the nearest ancestor that exists. For /a/b/c with /a a file, /a/b is missing and
    // /a then gives ENOTDIR; with /a a folder the climb stops there and the answer is ENOENT. The
    // root, one character long, ends the loop.
    while (up.size() > 1) {
        up = platform::ParentFolder(up);
        const FolderState state = StateOf(up);
        if (state == FolderState::kNotAFolder) {
            return std::make_error_code(std::errc::not_a_directory);
        }
        if (state == FolderState::kFolder) {
            break;
        }
    }
    return std::make_error_code(std::errc::no_such_file_or_directory);
}

// An absolute name stands by itself, as in the kernel's own calls. Otherwise FolderOpened must
// have recorded dirFd first, because departures are matched by full path.
std::string DryRunFileOps::PathOf(int dirFd, const char* name) const {
    if (name[0] == '/') {
        return name;
    }
    const auto found = folders_.find(dirFd);
    return platform::JoinPath(found == folders_.end() ? std::string() : found->second, name);
}

// Whether a folder ignores case is asked once and remembered. Where it does, only the last
// component is lowered: /card/Out/IMG.JPG is kept as /card/Out/img.jpg, so a later Img.jpg in that
// folder meets it as taken.
std::string DryRunFileOps::PlannedKey(const std::string& dest) {
    const std::size_t slash = dest.rfind('/');
    const std::string folder = platform::ParentFolder(dest);
    auto known = ignoresCase_.find(folder);
    if (known == ignoresCase_.end()) {
        known = ignoresCase_.emplace(folder, platform::NamesIgnoreCase(folder)).first;
    }
    std::string key = dest;
    if (known->second) {
        for (std::size_t i = slash == std::string::npos ? 0 : slash + 1; i < key.size(); ++i) {
            key[i] = AsciiLower(key[i]);
        }
    }
    return key;
}

bool DryRunFileOps::Taken(const std::string& path) {
    // Planned names must be looked up by their key, while the disk gets the path as written and
    // applies its own case rule.
    return planned_.count(PlannedKey(path)) != 0 || platform::Exists(path);
}

std::error_code DryRunFileOps::Claim(const std::string& dest) {
    // Checked before the name, so a destination without a folder fails with the folder's error
    // rather than as free or taken.
    if (auto ec = CannotHold(platform::ParentFolder(dest))) {
        return ec;
    }
    std::string key = PlannedKey(dest);
    if (planned_.count(key) != 0 || platform::Exists(dest)) {
        return std::make_error_code(std::errc::file_exists);
    }
    // Added only once nothing stands in the way; a refused claim leaves the plan unchanged, and
    // the caller can try another name.
    planned_.insert(std::move(key));
    return {};
}
std::error_code DryRunFileOps::MakeDirectory(const std::string& path) {
    if (auto ec = CannotHold(platform::ParentFolder(path))) {
        return ec;
    }
    // A file at path is refused with EEXIST just as a folder is, like mkdir does.
    if (StateOf(path) != FolderState::kMissing) {
        return std::make_error_code(std::errc::file_exists);
    }
    // Replaces the missing state that StateOf has just stored. After /p/000001 is planned, a claim
    // on /p/000001/x.jpg finds its folder.
    folderStates_[path] = FolderState::kFolder;
    return {};
}
std::error_code DryRunFileOps::Move(int dirFd, const char* name, const std::string& dest) {
    const std::error_code ec = Claim(dest);
    // A refused move leaves the source where it is, so it must go on counting as an entry of its
    // folder.
    if (!ec) {
        Departs(dirFd, name);
    }
    return ec;
}
std::error_code DryRunFileOps::StageCopy(int, const char*, const std::string&,
                                         platform::ContentSink*, platform::SourceAhead*) {
    return {};
}
std::error_code DryRunFileOps::ClaimCopy(const std::string& dest) {
    // The source is not marked as departing here: after a copy, only a later Delete or Trash does
    // that.
    return Claim(dest);
}
std::error_code DryRunFileOps::RemoveUnfinishedCopies(const std::string&, std::size_t& removed) {
    removed = 0;
    return {};
}
std::error_code DryRunFileOps::Flush(const std::string&) {
    return {};
}
std::error_code DryRunFileOps::Delete(int dirFd, const char* name) {
    Departs(dirFd, name);
    return {};
}
std::error_code DryRunFileOps::Trash(int dirFd, const char* name, std::string_view, std::string*) {
    Departs(dirFd, name);
    return {};
}
// The entries come from the disk, where nothing has left yet, and each is looked up among the
// planned departures. With a.jpg and b.jpg in the folder and only a.jpg moved, b.jpg makes it fail
// as not empty.
std::error_code DryRunFileOps::RemoveDirectory(int dirFd, const char* name) {
    const std::string path = PathOf(dirFd, name);
    std::vector<std::string> names;
    if (auto ec = platform::ListNames(dirFd, name, names)) {
        return ec;
    }
    for (const std::string& entry : names) {
        if (!departed_.contains(platform::JoinPath(path, entry))) {
            return std::make_error_code(std::errc::directory_not_empty);
        }
    }
    // The entries go from the set only after all of them passed, so a refused removal keeps every
    // departure on record.
    for (const std::string& entry : names) {
        departed_.erase(platform::JoinPath(path, entry));
    }
    // The folder now counts as departed from its parent, so nested folders can be removed from the
    // innermost outwards.
    departed_.insert(path);
    // Later claims inside this folder fail until MakeDirectory plans it again.
    folderStates_[path] = FolderState::kMissing;
    return {};
}

}  // namespace pelkano
