// SPDX-License-Identifier: GPL-3.0-or-later
// statx's mount ids; not for use outside platform/. Kept apart from the other platform headers:
// the C library's struct statx does not name the mount ids, the kernel's header does, and the two
// cannot be included in one source.
#pragma once

#include <cstdint>

namespace pelkano::platform::linux_statx {

// The mount ids of path (links followed): the one the mount table shows, and the kernel's unique
// one (0 when the kernel keeps none). False, with errno set, on failure.
bool MountIdsOf(const char* path, uint64_t& mountId, uint64_t& uniqueMountId);

}  // namespace pelkano::platform::linux_statx
