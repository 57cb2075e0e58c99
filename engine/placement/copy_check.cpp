// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/placement/copy_check.h"

#include <xxhash.h>

#include <cstdio>

#include "platform/fs.h"

namespace pelkano {

// Hashes bytes with XXH3-128 on their way to another sink, and turns the hash into text and back.
// Begin restarts the hash, Feed adds to it and hands the same bytes on, and Result reads it, so
// two sinks fed from two reads can be compared by value. When they differ, the difference is told
// as an error code of a category of its own, or as a sentence that names the destination's folder.
std::string CopyHash::Hex() const {
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(high),
                  static_cast<unsigned long long>(low));
    return text;
}

bool CopyHash::FromHex(std::string_view text, CopyHash& out) {
    if (text.size() != 32) {
        return false;
    }
    uint64_t halves[2] = {0, 0};
    for (std::size_t i = 0; i < 32; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return false;
        }
        // Digits 0 to 15 build the high half, 16 to 31 the low one. A half that starts with "1f"
        // holds 1, then 1 * 16 + 15 = 31.
        halves[i / 16] = halves[i / 16] << 4 | static_cast<uint64_t>(digit);
    }
    // Set only after the last digit passed, so a refused text leaves out as it was.
    out = CopyHash{halves[0], halves[1]};
    return true;
}

struct HashingSink::State {
    XXH3_state_t* xxh = XXH3_createState();
    ~State() { XXH3_freeState(xxh); }
};

HashingSink::HashingSink(platform::ContentSink* next)
    : state_(std::make_unique<State>()), next_(next) {
    // A newly created state is not yet initialized; the reset lets Feed work even before Begin.
    XXH3_128bits_reset(state_->xxh);
}

// Defined here because unique_ptr needs the complete State to delete it.
HashingSink::~HashingSink() = default;

void HashingSink::Begin() {
    XXH3_128bits_reset(state_->xxh);
    if (next_ != nullptr) {
        next_->Begin();
    }
}

std::span<char> HashingSink::Space() {
    return next_ != nullptr ? next_->Space() : std::span<char>();
}

void HashingSink::Feed(const void* data, std::size_t size) {
    XXH3_128bits_update(state_->xxh, data, size);
    if (next_ != nullptr) {
        next_->Feed(data, size);
    }
}

CopyHash HashingSink::Result() const {
    const XXH128_hash_t h = XXH3_128bits_digest(state_->xxh);
    return CopyHash{h.high64, h.low64};
}

namespace {

class CopyCheckCategoryImpl : public std::error_category {
  public:
    const char* name() const noexcept override { return "copy check"; }
    std::string message(int value) const override {
        switch (static_cast<CopyCheckError>(value)) {
            case CopyCheckError::kReadBackDiffers:
                return "the copy read back from the disk differs from what was read from the "
                       "source";
        }
        return "copy check error";
    }
};

}  // namespace

const std::error_category& CopyCheckCategory() {
    // Error codes compare categories by address, so every code must refer to this one object.
    static const CopyCheckCategoryImpl category;
    return category;
}

std::error_code MakeError(CopyCheckError e) {
    return {static_cast<int>(e), CopyCheckCategory()};
}

std::string ReadBackDiffersText(std::string_view destination) {
    return "the copy read back from " + platform::ParentFolder(destination) +
           " differs from what was read from the card";
}

}  // namespace pelkano
