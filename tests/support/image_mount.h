// SPDX-License-Identifier: GPL-3.0-or-later
// A small file system for one test, in an image file: FAT32 or exFAT mounted through the FUSE
// drivers Debian packages (fusefat; exfat-fuse over a loop device), or ext4 through the kernel
// over a loop device. The destructor unmounts it and removes the image, also when the test failed.
// Where FUSE, loop devices, mounting or the tools are missing, mounted() is false and why() says
// what was missing, for the test to skip with.
#pragma once

#include <string>
#include <string_view>

#include "tests/support/temp_dir.h"

namespace pelkano::testing {

class ImageMount {
  public:
    enum class Kind { kFat32, kExfat, kExt4 };

    // An image of sizeMiB (sparse until written); FAT32 needs at least 34 MiB and gets clusters as
    // large as its size allows, since the FUSE driver's cost grows with the number of clusters.
    ImageMount(Kind kind, int sizeMiB);
    ~ImageMount();
    ImageMount(const ImageMount&) = delete;
    ImageMount& operator=(const ImageMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    // The mount point, the top directory of the file system.
    const std::string& path() const { return mountPoint_; }
    std::string operator/(std::string_view relative) const {
        return mountPoint_ + "/" + std::string(relative);
    }
    static const char* Name(Kind kind);

  private:
    void Fail(std::string why) { why_ = std::move(why); }

    Kind kind_;
    TempDir dir_;  // the image and the mount point
    std::string image_;
    std::string mountPoint_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace pelkano::testing
