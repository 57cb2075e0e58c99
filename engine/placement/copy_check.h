// SPDX-License-Identifier: GPL-3.0-or-later
// Proving a copy by reading it back: the XXH3-128 hash of the bytes read from the source as they
// pass into the copy, against the hash of the copy as its storage gives it back.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file_stream.h"

namespace pelkano {

// An XXH3-128 hash.
struct CopyHash {
    uint64_t high = 0;
    uint64_t low = 0;

    bool operator==(const CopyHash&) const = default;
    // 32 lowercase hexadecimal digits, the high half first (as xxhsum writes it).
    std::string Hex() const;
    // The reverse of Hex; false when text is not 32 hexadecimal digits.
    static bool FromHex(std::string_view text, CopyHash& out);
};

// Hashes the bytes fed to it and passes them on to next (when given), whose buffer it lends the
// reader, so that one read of a file feeds every hash and the copy.
class HashingSink : public platform::ContentSink {
  public:
    explicit HashingSink(platform::ContentSink* next = nullptr);
    ~HashingSink() override;
    HashingSink(const HashingSink&) = delete;
    HashingSink& operator=(const HashingSink&) = delete;

    void Begin() override;
    std::span<char> Space() override;
    void Feed(const void* data, std::size_t size) override;
    // The hash of the bytes fed since the last Begin.
    CopyHash Result() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
    platform::ContentSink* next_;
};

enum class CopyCheckError {
    kReadBackDiffers = 1,  // the copy as its storage gives it back is not what was read
};
const std::error_category& CopyCheckCategory();
std::error_code MakeError(CopyCheckError e);

// The words a run uses for a copy that read back differently: "the copy read back from FOLDER
// differs from what was read from the card".
std::string ReadBackDiffersText(std::string_view destination);

}  // namespace pelkano
