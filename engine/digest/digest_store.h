// SPDX-License-Identifier: GPL-3.0-or-later
// A digest file: the record of files gathered before, so that a run can tell a file it has seen
// already without comparing it with the files themselves.
//
// The file is text. Its first line names the format and its version ("PELKANO-DIGEST 1"); every
// other line records one file as five fields separated by single blanks:
//
//   size  leading-crc  sha256  thumbnail  path
//
// the size in bytes (decimal), the CRC-32 of the first 64 KiB (8 hexadecimal digits), the SHA-256
// of the whole content (64 hexadecimal digits), the SHA-256 of the Exif thumbnail of a JPEG or "-",
// and the path the file was recorded at. The path is there for people and is never compared; its
// control characters are written as "?". Empty lines and lines starting with "#" are comments.
// A file that holds a NUL byte is not text, and so no digest.
//
// Lines are appended whole, one write per batch on a descriptor opened for appending, so runs that
// record into one file at the same time never mix parts of lines. A last line without its line
// feed (left by a crash) is ignored when reading, and the next batch starts on a new line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/core/run_events.h"
#include "engine/digest/content_digest.h"
#include "platform/file_stream.h"

namespace pelkano {

inline constexpr std::string_view kDigestMagic = "PELKANO-DIGEST";
inline constexpr int kDigestVersion = 1;

// The longest line a digest holds, line feed aside. Record lines are far shorter but for their
// paths, which are cut to keep within it; a file with a longer line is not a digest, so reading
// one never takes more memory than this for a line.
inline constexpr std::size_t kLongestDigestLine = 64 << 10;

// The text of one record line, without its line feed (never longer than kLongestDigestLine).
std::string DigestLine(const ContentDigest& digest, std::string_view path);
// Reads the fields of a record line (without its line feed); false when it is not one.
bool ParseDigestLine(std::string_view line, ContentDigest& out);

// An open-addressing set of record numbers whose keys live in the records themselves.
class RecordIndex {
  public:
    // The number + 1 of a record with this hash for which same(number) holds, or 0.
    template <typename Same>
    uint32_t Find(uint64_t hash, Same same) const {
        if (slots_.empty()) {
            return 0;
        }
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const uint32_t slot = slots_[i];
            if (slot == 0) {
                return 0;
            }
            if (same(slot - 1)) {
                return slot;
            }
        }
    }
    // Adds record number; hashOf gives the hash of any record number (for growing).
    template <typename HashOf>
    void Insert(uint32_t number, HashOf hashOf) {
        if ((count_ + 1) * 2 > slots_.size()) {
            Grow(slots_.empty() ? 16 : slots_.size() * 2, hashOf);
        }
        Place(hashOf(number), number);
        ++count_;
    }

  private:
    void Place(uint64_t hash, uint32_t number) {
        std::size_t i = hash & mask_;
        while (slots_[i] != 0) {
            i = (i + 1) & mask_;
        }
        slots_[i] = number + 1;
    }
    template <typename HashOf>
    void Grow(std::size_t slotCount, HashOf hashOf) {
        std::vector<uint32_t> old;
        old.swap(slots_);
        slots_.assign(slotCount, 0);
        mask_ = slotCount - 1;
        for (uint32_t slot : old) {
            if (slot != 0) {
                Place(hashOf(slot - 1), slot - 1);
            }
        }
    }

    std::vector<uint32_t> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

class DigestStore {
  public:
    enum class State {
        kReady,       // loaded (a file that does not exist is an empty digest)
        kUnreadable,  // exists but could not be read
        kForeign,     // not a digest file, or one of a version this program cannot read
    };

    // Reads the digest file at path. On failure the state says why, error holds the system's
    // reason for kUnreadable, and the store holds nothing.
    void Load(const std::string& path);
    State state() const { return state_; }
    bool usable() const { return state_ == State::kReady; }
    std::error_code loadError() const { return loadError_; }
    // Why the file is not usable (kNone when it is).
    DigestProblem problem() const;
    const std::string& path() const { return path_; }
    // Malformed lines passed over when loading.
    std::size_t skippedLines() const { return skipped_; }
    // Distinct contents recorded.
    std::size_t size() const { return loaded_.size() + added_.size(); }

    bool HasSize(uint64_t size) const;
    // The same size, leading CRC and SHA-256 (the CRC follows from the content, and narrows the
    // search).
    bool HasContent(const ContentDigest& digest) const;
    bool HasLeading(uint64_t size, uint32_t leadingCrc) const;
    bool HasThumbnail(const Sha256Digest& thumbnail) const;
    bool hasThumbnails() const { return !loadedThumbnails_.empty() || !addedThumbnails_.empty(); }

    // Records a content; false (nothing changes) when the same size and SHA-256 are recorded
    // already. With write, its line is queued for the file (only while the store is usable and no
    // write has failed).
    bool Add(const ContentDigest& digest, std::string_view recordedAt, bool write);
    std::size_t pendingBytes() const { return pending_.size(); }
    // Appends the queued lines with one write, creating the file with its header when it does not
    // exist. After a failure nothing more is written to this file, and the failure is returned
    // again by later calls.
    std::error_code WritePending();
    // WritePending, then the file is flushed to disk and closed.
    std::error_code Close();

  private:
    struct Record {
        uint64_t size;
        uint32_t leadingCrc;
        Sha256Digest sha256;
    };
    void AddRecord(const ContentDigest& digest);
    void Clear();
    // Load's steps: the file's lines into loaded_ and loadedThumbnails_, which ends in kReady,
    // kUnreadable (a read failed) or kForeign (not a digest of this version; reading stops at the
    // first NUL byte or overlong line); then the loaded records sorted and made unique for lookups.
    State ReadLines(platform::InputFile& file);
    void SortLoaded();

    std::string path_;
    State state_ = State::kReady;
    std::error_code loadError_;
    int foreignVersion_ = 0;
    std::size_t skipped_ = 0;
    // What the file held when loaded: sorted by size, leading CRC and SHA-256, each content once,
    // so that a million records take little more room than their bytes and load at the speed of
    // a sort.
    std::vector<Record> loaded_;
    std::vector<Sha256Digest> loadedThumbnails_;  // sorted, each once
    // What was added since, indexed by hash.
    std::vector<Record> added_;
    std::vector<Sha256Digest> addedThumbnails_;
    RecordIndex bySize_;
    RecordIndex byContent_;
    RecordIndex byLeading_;
    RecordIndex byThumbnail_;
    std::string pending_;
    platform::AppendFile file_;
    std::error_code writeError_;
};

}  // namespace pelkano
