// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <linux/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/mount_id_linux.h"

#ifndef STATX_MNT_ID_UNIQUE
// Looks up a path's mount ID through the raw statx system call, then asks separately for the
// unique ID, which older kernels do not supply.
#define STATX_MNT_ID_UNIQUE 0x00004000U
#endif

namespace pelkano::platform::linux_statx {

bool MountIdsOf(const char* path, uint64_t& mountId, uint64_t& uniqueMountId) {
    struct statx st {};
    if (::syscall(SYS_statx, AT_FDCWD, path, 0, STATX_MNT_ID, &st) != 0) {
        return false;
    }
    // A successful call may still omit a field, so the mask decides. A missing unique ID is no
    // failure and leaves 0.
    if ((st.stx_mask & STATX_MNT_ID) == 0) {
        errno = ENOTSUP;
        return false;
    }
    mountId = st.stx_mnt_id;
    uniqueMountId = 0;
    struct statx unique {};
    if (::syscall(SYS_statx, AT_FDCWD, path, 0, STATX_MNT_ID_UNIQUE, &unique) == 0 &&
        (unique.stx_mask & STATX_MNT_ID_UNIQUE) != 0) {
        uniqueMountId = unique.stx_mnt_id;
    }
    return true;
}

}  // namespace pelkano::platform::linux_statx
