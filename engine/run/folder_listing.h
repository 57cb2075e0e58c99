// SPDX-License-Identifier: GPL-3.0-or-later
// One folder's entries in name order (CompareNames), read whole before the first is handed out.
// The walk holds one listing per folder level it is in, and each listing only while its folder is
// walked, so its memory is bounded by the folders' listings on the way down, never by the tree.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fs.h"

namespace pelkano {

class FolderListing {
  public:
    // Reads every entry of dir (as Directory::Next gives them) and puts them in name order.
    // A failed read keeps the entries read before it and is returned; the listing is usable
    // either way.
    std::error_code Read(platform::Directory& dir);

    std::size_t size() const { return order_.size(); }
    // The i-th entry in name order. Its name stays valid until the next Read.
    platform::DirEntry operator[](std::size_t i) const {
        const Entry& e = entries_[order_[i]];
        return {names_.data() + e.offset, e.length, e.type};
    }

  private:
    struct Entry {
        std::size_t offset;  // into names_, where the zero-terminated name starts
        std::size_t length;
        std::size_t keyOffset;  // into keys_, where the name's sort key starts
        std::size_t keyLength;
        platform::EntryType type;
    };
    std::string names_;
    std::string keys_;
    std::vector<Entry> entries_;
    std::vector<uint32_t> order_;
};

}  // namespace pelkano
