// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/folder_listing.h"

#include <algorithm>
#include <string_view>

#include "model/text.h"

namespace pelkano {

// Names and keys are packed into two growing buffers, so entries hold offsets: a pointer taken
// during the loop would dangle once an append reallocates.
std::error_code FolderListing::Read(platform::Directory& dir) {
    names_.clear();
    entries_.clear();
    order_.clear();
    platform::DirEntry entry;
    keys_.clear();
    std::error_code ec;
    while (dir.Next(entry, ec)) {
        const std::size_t keyOffset = keys_.size();
        // The key is appended to the shared buffer, so its length is how far keys_ has grown since
        // keyOffset.
        AppendNameSortKey({entry.name, entry.nameLength}, keys_);
        entries_.push_back(
            {names_.size(), entry.nameLength, keyOffset, keys_.size() - keyOffset, entry.type});
        names_.append(entry.name, entry.nameLength);
        names_.push_back('\0');
    }
    // Only indices are sorted; the entries and their text stay where they were read.
    order_.resize(entries_.size());
    for (uint32_t i = 0; i < order_.size(); ++i) {
        order_[i] = i;
    }
    // By sort key, then by the names' bytes: the order of CompareNames.
    std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) {
        const Entry& x = entries_[a];
        const Entry& y = entries_[b];
        const int byKey = std::string_view(keys_.data() + x.keyOffset, x.keyLength)
                              .compare(std::string_view(keys_.data() + y.keyOffset, y.keyLength));
        if (byKey != 0) {
            return byKey < 0;
        }
        // Names with equal keys still get a fixed order, independent of the order in which the
        // directory returned them.
        return std::string_view(names_.data() + x.offset, x.length) <
               std::string_view(names_.data() + y.offset, y.length);
    });
    return ec;
}

}  // namespace pelkano
