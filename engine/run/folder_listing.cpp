// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/folder_listing.h"

#include <algorithm>
#include <string_view>

#include "model/text.h"

namespace pelkano {

std::error_code FolderListing::Read(platform::Directory& dir) {
    names_.clear();
    entries_.clear();
    order_.clear();
    platform::DirEntry entry;
    std::error_code ec;
    while (dir.Next(entry, ec)) {
        entries_.push_back({names_.size(), entry.nameLength, entry.type});
        names_.append(entry.name, entry.nameLength);
        names_.push_back('\0');
    }
    order_.resize(entries_.size());
    for (uint32_t i = 0; i < order_.size(); ++i) {
        order_[i] = i;
    }
    const auto name = [this](uint32_t i) {
        return std::string_view(names_.data() + entries_[i].offset, entries_[i].length);
    };
    std::sort(order_.begin(), order_.end(),
              [&](uint32_t a, uint32_t b) { return CompareNames(name(a), name(b)) < 0; });
    return ec;
}

}  // namespace pelkano
