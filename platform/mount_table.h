// SPDX-License-Identifier: GPL-3.0-or-later
// The kernel's table of mounted file systems: reading it, waiting for it to change, and which
// mount a folder lies on.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace pelkano::platform {

// An open mount table (/proc/self/mountinfo unless another file is given). The kernel marks it
// changed whenever a file system is mounted, unmounted or moved in this process's mount namespace.
class MountTable {
  public:
    MountTable() = default;
    ~MountTable() { Close(); }
    MountTable(const MountTable&) = delete;
    MountTable& operator=(const MountTable&) = delete;

    // Opens the table. Returns the reason when it cannot be opened; the table stays closed.
    std::error_code Open(const std::string& path = "/proc/self/mountinfo");
    void Close();
    bool open() const { return fd_ >= 0; }
    // The whole table as the kernel shows it now, read from its start. Reading also takes notice
    // of the changes made so far: Wait then waits for the next one.
    std::error_code Read(std::string& text);
    // The descriptor to wait on: POLLPRI (with POLLERR) when the table changed since it was last
    // read or waited on. For a window's event loop; -1 while closed.
    int fd() const { return fd_; }

    enum class Wake { kChanged, kStopped, kFailed };
    // Sleeps, without using the processor, until the table changes (kChanged) or stopFd (when not
    // -1) becomes readable (kStopped, checked first). kFailed when the wait itself fails.
    Wake Wait(int stopFd) const;

  private:
    int fd_ = -1;
};

// The mount a folder lies on, following symbolic links: the id the mount table shows for it (reused
// by a later mount once it is unmounted), the kernel's unique id of that mount (never given to
// another mount until the system restarts; 0 where the kernel keeps none, before Linux 6.8), and
// the folder's path with every link resolved. Fails with the reason when the folder cannot be
// reached.
struct FolderPlace {
    uint64_t mountId = 0;
    uint64_t uniqueMountId = 0;
    std::string realPath;
};
std::error_code PlaceOfFolder(const std::string& path, FolderPlace& out);

// Nanoseconds since the system started, counting time asleep: comparable between the processes of
// one boot.
int64_t BootClockNanoseconds();

}  // namespace pelkano::platform
