// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "platform/sys_calls.h"

namespace pelkano::platform {

namespace {

int RealOpenat(int dirFd, const char* path, int flags, mode_t mode) {
    return ::openat(dirFd, path, flags, mode);
}
int RealRenameat2(int oldDir, const char* oldPath, int newDir, const char* newPath,
                  unsigned flags) {
    return ::renameat2(oldDir, oldPath, newDir, newPath, flags);
}
ssize_t RealCopyFileRange(int in, off64_t* inOff, int out, off64_t* outOff, size_t len,
                          unsigned flags) {
    return ::copy_file_range(in, inOff, out, outOff, len, flags);
}

const SysCalls kReal = {
    RealOpenat,        ::close,    ::mkdirat, ::unlinkat, RealRenameat2, ::linkat,
    RealCopyFileRange, ::read,     ::write,   ::fsync,    ::syncfs,      ::fchmod,
    ::futimens,        ::renameat, ::pread,   ::fstat,    ::utimensat,
};

}  // namespace

SysCalls& Sys() {
    static SysCalls calls = kReal;
    return calls;
}

const SysCalls& RealSysCalls() {
    return kReal;
}

}  // namespace pelkano::platform
