// SPDX-License-Identifier: GPL-3.0-or-later
// The companions of one folder: files whose names share a stem (the name without its last
// extension, ASCII letters compared without case) form a group, such as a RAW and its JPEG, a Live
// Photo's picture and film, and their sidecars. A sidecar named after a whole file name
// (IMG_0003.CR2.xmp) belongs to that file and to its group; one named after a stem (IMG_0002.xmp)
// belongs to the group of that stem. Built from one folder's listing, and as large as it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/rules/extension_list.h"
#include "engine/run/folder_listing.h"

namespace pelkano {

class CompanionGroups {
  public:
    static constexpr uint32_t kNone = UINT32_MAX;

    // sidecarExtensions: the extensions that make a file a sidecar (an empty list: none).
    explicit CompanionGroups(std::string_view sidecarExtensions);

    // Groups the files of listing; folders and other entries belong to no group.
    void Build(const FolderListing& listing);

    // The listing indices of the group of entry i, in name order (empty for an entry that is not
    // a file).
    std::span<const uint32_t> MembersOf(std::size_t i) const;
    bool IsSidecar(std::size_t i) const { return entries_[i].sidecar; }
    // Whether a file of this name is a sidecar.
    bool IsSidecarName(std::string_view name) const;
    // For a sidecar named after a whole file name: that file's listing index; else kNone.
    uint32_t OwnerOf(std::size_t i) const { return entries_[i].owner; }
    // How many bytes of entry i's name are its group's stem.
    std::size_t StemLength(std::size_t i) const;

  private:
    struct Entry {
        uint32_t group = kNone;
        uint32_t owner = kNone;
        bool sidecar = false;
    };
    struct Group {
        uint32_t first = 0;  // into members_
        uint32_t count = 0;
        uint32_t stemLength = 0;
    };

    bool noSidecars_;
    ExtensionList sidecars_;
    std::vector<Entry> entries_;
    std::vector<Group> groups_;
    std::vector<uint32_t> members_;
};

}  // namespace pelkano
