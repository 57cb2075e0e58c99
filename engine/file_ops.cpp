/*
 * Carries out file operations for real or as a rehearsal. RealFileOps hands each call to the
 * platform layer and returns its error unchanged. DryRunFileOps reports success without acting,
 * except that Move and Copy pass their destination through Claim, whose planned names they share.
 */
#include "engine/file_ops.h"

#include "platform/fs.h"
#include "platform/trash.h"

namespace pelkano {

std::error_code RealFileOps::MakeDirectory(const std::string& path) {
    return platform::MakeDirectory(path);
}
std::error_code RealFileOps::Move(int dirFd, const char* name, const std::string& dest) {
    return platform::MoveNoReplace(dirFd, name, dest);
}
std::error_code RealFileOps::Copy(int dirFd, const char* name, const std::string& dest) {
    return platform::CopyNoReplace(dirFd, name, dest, false);
}
std::error_code RealFileOps::Flush(const std::string& path) {
    return platform::SyncFileSystem(path);
}
std::error_code RealFileOps::Delete(int dirFd, const char* name) {
    return platform::RemoveFile(dirFd, name);
}
std::error_code RealFileOps::Trash(const std::string& path) {
    return platform::MoveToTrash(path);
}
std::error_code RealFileOps::RemoveDirectory(int dirFd, const char* name) {
    return platform::RemoveDirectory(dirFd, name);
}
std::error_code RealFileOps::Stamp(int dirFd, const char* name, platform::FileStat& out) {
    return platform::StatFile(dirFd, name, out);
}

// If two sources plan "/out/a.jpg" and the disk has no such file, the first claim succeeds and
// records the name, and the second gets file_exists. Names are compared as exact strings.
std::error_code DryRunFileOps::Claim(const std::string& dest) {
    if (planned_.count(dest) != 0 || platform::Exists(dest)) {
        return std::make_error_code(std::errc::file_exists);
    }
    planned_.insert(dest);
    return {};
}
// Nothing goes into planned_, so asking for the same folder twice succeeds both times.
std::error_code DryRunFileOps::MakeDirectory(const std::string&) {
    return {};
}
// The source is not looked at, and a destination on another file system is not reported, so the
// caller sees a plain move.
std::error_code DryRunFileOps::Move(int, const char*, const std::string& dest) {
    return Claim(dest);
}
std::error_code DryRunFileOps::Copy(int, const char*, const std::string& dest) {
    return Claim(dest);
}
std::error_code DryRunFileOps::Flush(const std::string&) {
    return {};
}
std::error_code DryRunFileOps::Delete(int, const char*) {
    return {};
}
std::error_code DryRunFileOps::Trash(const std::string&) {
    return {};
}
std::error_code DryRunFileOps::RemoveDirectory(int, const char*) {
    return {};
}

}  // namespace pelkano
