// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/placement/file_ops.h"

#include <fcntl.h>

#include "model/text.h"
#include "platform/fs.h"

namespace pelkano {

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
    return staged_.Write(dirFd, name, folder, sink, ahead);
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

std::error_code DryRunFileOps::Claim(const std::string& dest) {
    const std::size_t slash = dest.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : dest.substr(0, slash);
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
    if (planned_.count(key) != 0 || platform::Exists(dest)) {
        return std::make_error_code(std::errc::file_exists);
    }
    planned_.insert(std::move(key));
    return {};
}
std::error_code DryRunFileOps::MakeDirectory(const std::string&) {
    return {};
}
std::error_code DryRunFileOps::Move(int, const char*, const std::string& dest) {
    return Claim(dest);
}
std::error_code DryRunFileOps::StageCopy(int, const char*, const std::string&,
                                         platform::ContentSink*, platform::SourceAhead*) {
    return {};
}
std::error_code DryRunFileOps::ClaimCopy(const std::string& dest) {
    return Claim(dest);
}
std::error_code DryRunFileOps::RemoveUnfinishedCopies(const std::string&, std::size_t& removed) {
    removed = 0;
    return {};
}
std::error_code DryRunFileOps::Flush(const std::string&) {
    return {};
}
std::error_code DryRunFileOps::Delete(int, const char*) {
    return {};
}
std::error_code DryRunFileOps::Trash(int, const char*, std::string_view, std::string*) {
    return {};
}
std::error_code DryRunFileOps::RemoveDirectory(int, const char*) {
    return {};
}

}  // namespace pelkano
