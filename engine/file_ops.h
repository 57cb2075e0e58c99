// The file operations a run makes, behind one interface: RealFileOps changes the disk,
// DryRunFileOps only plans and answers as the disk would after the planned changes.
#pragma once

#include <string>
#include <system_error>
#include <unordered_set>

#include "platform/fs.h"

namespace pelkano {

class FileOps {
  public:
    virtual ~FileOps() = default;
    virtual std::error_code MakeDirectory(const std::string& path) = 0;
    // Moves dirFd/name to dest without replacing anything there (EEXIST when taken; EXDEV when dest
    // lies on another file system, so that the caller copies instead).
    virtual std::error_code Move(int dirFd, const char* name, const std::string& dest) = 0;
    // Copies dirFd/name to a new file dest (EEXIST when taken). Leaves nothing at dest on failure.
    // The copy is not yet flushed: call Flush before deleting the source.
    virtual std::error_code Copy(int dirFd, const char* name, const std::string& dest) = 0;
    // Flushes everything written on the file system that holds path.
    virtual std::error_code Flush(const std::string& path) = 0;
    virtual std::error_code Delete(int dirFd, const char* name) = 0;
    virtual std::error_code Trash(const std::string& path) = 0;
    virtual std::error_code RemoveDirectory(int dirFd, const char* name) = 0;
    // Size and last-write time of dirFd/name, taken before a copy whose source is to be deleted and
    // again before the deletion: a source that changed in between is kept. Layers that change
    // nothing on disk report an empty stamp.
    virtual std::error_code Stamp(int, const char*, platform::FileStat& out) {
        out = {};
        return {};
    }
};

class RealFileOps : public FileOps {
  public:
    std::error_code MakeDirectory(const std::string& path) override;
    std::error_code Move(int dirFd, const char* name, const std::string& dest) override;
    std::error_code Copy(int dirFd, const char* name, const std::string& dest) override;
    std::error_code Flush(const std::string& path) override;
    std::error_code Delete(int dirFd, const char* name) override;
    std::error_code Trash(const std::string& path) override;
    std::error_code RemoveDirectory(int dirFd, const char* name) override;
    std::error_code Stamp(int dirFd, const char* name, platform::FileStat& out) override;
};

// Changes nothing. A destination counts as taken when something exists there on disk or an earlier
// operation of the same run planned it; every other operation succeeds.
class DryRunFileOps : public FileOps {
  public:
    std::error_code MakeDirectory(const std::string& path) override;
    std::error_code Move(int dirFd, const char* name, const std::string& dest) override;
    std::error_code Copy(int dirFd, const char* name, const std::string& dest) override;
    std::error_code Flush(const std::string& path) override;
    std::error_code Delete(int dirFd, const char* name) override;
    std::error_code Trash(const std::string& path) override;
    std::error_code RemoveDirectory(int dirFd, const char* name) override;

  private:
    std::error_code Claim(const std::string& dest);
    std::unordered_set<std::string> planned_;
};

}  // namespace pelkano
