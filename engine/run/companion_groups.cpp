// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/companion_groups.h"

#include <string>
#include <unordered_map>

#include "model/text.h"

namespace pelkano {

namespace {

// Only the last dot counts: "IMG_3.CR2.xmp" gives "IMG_3.CR2", ".xmp" gives an empty stem, and a
// name without a dot is its own stem.
std::string_view StemOf(std::string_view name) {
    const std::size_t dot = FindLastChar(name, '.');
    return dot == kNoPosition ? name : name.substr(0, dot);
}

}  // namespace

CompanionGroups::CompanionGroups(std::string_view sidecarExtensions)
    : noSidecars_(sidecarExtensions.empty()), sidecars_(sidecarExtensions) {}

void CompanionGroups::Build(const FolderListing& listing) {
    entries_.assign(listing.size(), Entry{});
    groups_.clear();
    members_.clear();
    // Photo files by their whole name, for the sidecars named after one.
    std::unordered_map<std::string, uint32_t> photos;
    // The photo names are collected in a pass of their own because a sidecar can come before its
    // owner in the listing.
    for (uint32_t i = 0; i < listing.size(); ++i) {
        const platform::DirEntry e = listing[i];
        if (e.type != platform::EntryType::kFile) {
            continue;
        }
        const std::string_view name(e.name, e.nameLength);
        entries_[i].sidecar = IsSidecarName(name);
        if (!entries_[i].sidecar) {
            // Of names that differ only in ASCII case, emplace keeps the first in listing order as
            // the owner.
            photos.emplace(AsciiLower(name), i);
        }
    }
    std::unordered_map<std::string, uint32_t> byStem;
    std::vector<uint32_t> counts;
    for (uint32_t i = 0; i < listing.size(); ++i) {
        const platform::DirEntry e = listing[i];
        if (e.type != platform::EntryType::kFile) {
            continue;
        }
        std::string key = AsciiLower(StemOf(std::string_view(e.name, e.nameLength)));
        if (entries_[i].sidecar) {
            // For "IMG_3.CR2.xmp" the key "img_3.cr2" finds the photo; cut again to "img_3", it
            // puts the sidecar in that photo's group.
            if (const auto owner = photos.find(key); owner != photos.end()) {
                entries_[i].owner = owner->second;
                key.resize(StemOf(key).size());
            }
        }
        // The value offered is the index the next group will get, so it must be followed by the
        // push_back when the key is new.
        const auto [found, fresh] = byStem.try_emplace(std::move(key), groups_.size());
        if (fresh) {
            groups_.push_back(Group{0, 0, static_cast<uint32_t>(found->first.size())});
        }
        entries_[i].group = found->second;
        ++groups_[found->second].count;
    }
    // Each group's members in listing order, one run of members_ per group.
    uint32_t next = 0;
    // Counts of 2, 1 and 3 give starts of 0, 2 and 5. Each count returns to zero to serve as the
    // write position below, and ends at its old value.
    for (Group& g : groups_) {
        g.first = next;
        next += g.count;
        g.count = 0;
    }
    members_.resize(next);
    for (uint32_t i = 0; i < listing.size(); ++i) {
        if (entries_[i].group != kNone) {
            Group& g = groups_[entries_[i].group];
            members_[g.first + g.count++] = i;
        }
    }
}

bool CompanionGroups::IsSidecarName(std::string_view name) const {
    const std::size_t dot = FindLastChar(name, '.');
    // An empty list is ruled out before Matches is asked, and the extension is passed without its
    // dot.
    return !noSidecars_ && dot != kNoPosition && sidecars_.Matches(true, name.substr(dot + 1));
}

// The span points into members_, so the next Build invalidates it.
std::span<const uint32_t> CompanionGroups::MembersOf(std::size_t i) const {
    if (entries_[i].group == kNone) {
        return {};
    }
    const Group& g = groups_[entries_[i].group];
    return {members_.data() + g.first, g.count};
}

std::size_t CompanionGroups::StemLength(std::size_t i) const {
    return entries_[i].group == kNone ? 0 : groups_[entries_[i].group].stemLength;
}

}  // namespace pelkano
