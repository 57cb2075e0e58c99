// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/digest/digest_store.h"

#include <fcntl.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace pelkano {

namespace {

uint64_t Mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

uint64_t Head64(const Sha256Digest& d) {
    uint64_t x;
    std::memcpy(&x, d.bytes.data(), sizeof x);
    return x;
}

uint64_t SizeHash(uint64_t size) {
    return Mix(size);
}
uint64_t ContentHash(uint64_t size, const Sha256Digest& sha) {
    return Mix(size) ^ Head64(sha);
}
uint64_t LeadingHash(uint64_t size, uint32_t crc) {
    return Mix(size ^ (uint64_t{crc} << 32) ^ crc);
}

// Order of the loaded records: size, then leading CRC, then the SHA-256 taken as four 64-bit
// words (any fixed order will do; this one needs no byte-by-byte comparison).
template <typename R>
int Compare(const R& r, uint64_t size, uint32_t crc, const Sha256Digest& sha) {
    if (r.size != size) {
        return r.size < size ? -1 : 1;
    }
    if (r.leadingCrc != crc) {
        return r.leadingCrc < crc ? -1 : 1;
    }
    for (std::size_t i = 0; i < sha.bytes.size(); i += 8) {
        uint64_t a;
        uint64_t b;
        std::memcpy(&a, r.sha256.bytes.data() + i, 8);
        std::memcpy(&b, sha.bytes.data() + i, 8);
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    return 0;
}

bool ParseSize(std::string_view text, uint64_t& out) {
    if (text.empty() || text.size() > 20) {
        return false;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

// The next field up to a blank (or the end); rest starts behind the blank.
std::string_view NextField(std::string_view& rest) {
    const std::size_t blank = rest.find(' ');
    const std::string_view field = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    return field;
}

// Longer than any header line this program writes or reads as one.
constexpr std::size_t kLongestHeaderLine = 4096;

std::string HeaderText() {
    return std::string(kDigestMagic) + " " + std::to_string(kDigestVersion) +
           "\n# size, CRC-32 of the first 64 KiB, SHA-256, SHA-256 of the Exif thumbnail or -, "
           "path when recorded\n";
}

// -1 when line is not a header; otherwise the version it names (0 when unreadable).
int HeaderVersion(std::string_view line) {
    if (line.empty() || line[0] != kDigestMagic[0] ||
        line.substr(0, kDigestMagic.size()) != kDigestMagic ||
        line.size() < kDigestMagic.size() + 2 || line[kDigestMagic.size()] != ' ') {
        return -1;
    }
    std::string_view rest = line.substr(kDigestMagic.size() + 1);
    int version = 0;
    std::size_t i = 0;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && version < 100000; ++i) {
        version = version * 10 + (rest[i] - '0');
    }
    if (i == 0 || (i < rest.size() && rest[i] != ' ')) {
        return 0;
    }
    return version;
}

}  // namespace

std::string DigestLine(const ContentDigest& d, std::string_view path) {
    char head[48];
    std::snprintf(head, sizeof head, "%" PRIu64 " %08" PRIx32 " ", d.size, d.leadingCrc);
    std::string line(head);
    line += ToHex(d.sha256);
    line += ' ';
    line += d.hasThumbnail ? ToHex(d.thumbnail) : "-";
    line += ' ';
    // The path is for people: a path too long for the line is cut at the start of a character.
    std::size_t room = kLongestDigestLine - line.size();
    if (path.size() > room) {
        while (room > 0 && (static_cast<unsigned char>(path[room]) & 0xC0) == 0x80) {
            --room;
        }
        path = path.substr(0, room);
    }
    for (char c : path) {
        const auto u = static_cast<unsigned char>(c);
        line += (u < 0x20 || u == 0x7F) ? '?' : c;
    }
    return line;
}

bool ParseDigestLine(std::string_view line, ContentDigest& out) {
    std::string_view rest = line;
    const std::string_view size = NextField(rest);
    const std::string_view crc = NextField(rest);
    const std::string_view sha = NextField(rest);
    const std::string_view thumbnail = NextField(rest);
    ContentDigest d;
    if (!ParseSize(size, d.size) || !FromHex(crc, d.leadingCrc) || !FromHex(sha, d.sha256)) {
        return false;
    }
    if (thumbnail != "-") {
        if (!FromHex(thumbnail, d.thumbnail)) {
            return false;
        }
        d.hasThumbnail = true;
    }
    out = d;
    return true;
}

void DigestStore::Clear() {
    loaded_ = {};
    loadedThumbnails_ = {};
    added_ = {};
    addedThumbnails_ = {};
    bySize_ = {};
    byContent_ = {};
    byLeading_ = {};
    byThumbnail_ = {};
}

void DigestStore::Load(const std::string& path) {
    path_ = path;
    state_ = State::kReady;
    loadError_ = {};
    skipped_ = 0;
    Clear();

    platform::InputFile file;
    if (auto ec = file.Open(AT_FDCWD, path.c_str())) {
        if (ec != std::errc::no_such_file_or_directory) {
            state_ = State::kUnreadable;
            loadError_ = ec;
        }
        return;  // a digest that does not exist yet is empty
    }
    // No room is reserved by the file's size: a file that is not a digest (a hole of many GiB)
    // would claim it before a line is read. The records grow as they are read.
    state_ = ReadLines(file);
    if (state_ != State::kReady) {
        Clear();
        return;
    }
    SortLoaded();
}

DigestStore::State DigestStore::ReadLines(platform::InputFile& file) {
    // Not zeroed: the pages a small digest's read never reaches are never touched.
    constexpr std::size_t kBufferBytes = 4 << 20;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferBytes);
    std::string carry;  // the start of a line that continues in the next piece
    bool first = true;
    bool foreign = false;
    auto takeLine = [&](std::string_view line) {
        if (line.size() > kLongestDigestLine) {
            foreign = true;  // no line this program writes is as long
            return;
        }
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (first) {
            first = false;
            const int version = HeaderVersion(line);
            if (version != kDigestVersion) {
                foreign = true;
                foreignVersion_ = version;
            }
            return;
        }
        if (line.empty() || line[0] == '#' || HeaderVersion(line) == kDigestVersion) {
            return;  // comments, and the header a concurrent first recording may have repeated
        }
        ContentDigest d;
        if (ParseDigestLine(line, d)) {
            loaded_.push_back(Record{d.size, d.leadingCrc, d.sha256});
            if (d.hasThumbnail) {
                loadedThumbnails_.push_back(d.thumbnail);
            }
        } else {
            ++skipped_;
        }
    };
    for (;;) {
        std::size_t got = 0;
        if (auto ec = file.Read(buffer.get(), kBufferBytes, got)) {
            loadError_ = ec;
            return State::kUnreadable;
        }
        std::string_view piece(buffer.get(), got);
        if (piece.find('\0') != std::string_view::npos) {
            foreign = true;  // not text: nothing more of it is read
            break;
        }
        while (!foreign) {
            const std::size_t end = piece.find('\n');
            if (end == std::string_view::npos) {
                break;
            }
            if (carry.empty()) {
                takeLine(piece.substr(0, end));
            } else {
                carry.append(piece.substr(0, end));
                takeLine(carry);
                carry.clear();
            }
            piece.remove_prefix(end + 1);
        }
        if (foreign) {
            break;
        }
        // A line longer than any record line, however it goes on, makes this no digest: reading
        // it whole would take memory by the file's size.
        if (carry.size() + piece.size() > (first ? kLongestHeaderLine : kLongestDigestLine)) {
            foreign = true;
            break;
        }
        carry.append(piece);
        if (got < kBufferBytes) {
            break;
        }
    }
    // A last line without its line feed is one a crash cut short: it is passed over. A file that is
    // only the header without its line feed is an empty digest.
    if (!foreign && first && !carry.empty() && HeaderVersion(carry) != kDigestVersion) {
        foreign = true;
        foreignVersion_ = HeaderVersion(carry);
    }
    return foreign ? State::kForeign : State::kReady;
}

void DigestStore::SortLoaded() {
    auto less = [](const Record& a, const Record& b) {
        return Compare(a, b.size, b.leadingCrc, b.sha256) < 0;
    };
    auto same = [](const Record& a, const Record& b) {
        return Compare(a, b.size, b.leadingCrc, b.sha256) == 0;
    };
    std::sort(loaded_.begin(), loaded_.end(), less);
    loaded_.erase(std::unique(loaded_.begin(), loaded_.end(), same), loaded_.end());
    auto thumbLess = [](const Sha256Digest& a, const Sha256Digest& b) { return a.bytes < b.bytes; };
    std::sort(loadedThumbnails_.begin(), loadedThumbnails_.end(), thumbLess);
    loadedThumbnails_.erase(std::unique(loadedThumbnails_.begin(), loadedThumbnails_.end()),
                            loadedThumbnails_.end());
    // The room left over from growing while reading is given back.
    loaded_.shrink_to_fit();
    loadedThumbnails_.shrink_to_fit();
}

DigestProblem DigestStore::problem() const {
    switch (state_) {
        case State::kReady:
            break;
        case State::kUnreadable:
            return {DigestProblemKind::kUnreadable};
        case State::kForeign:
            if (foreignVersion_ > kDigestVersion) {
                return {DigestProblemKind::kLaterVersion, foreignVersion_};
            }
            return {DigestProblemKind::kNotDigest};
    }
    return {};
}

void DigestStore::AddRecord(const ContentDigest& d) {
    const auto number = static_cast<uint32_t>(added_.size());
    added_.push_back(Record{d.size, d.leadingCrc, d.sha256});
    if (bySize_.Find(SizeHash(d.size), [&](uint32_t n) { return added_[n].size == d.size; }) == 0) {
        bySize_.Insert(number, [&](uint32_t n) { return SizeHash(added_[n].size); });
    }
    byContent_.Insert(number,
                      [&](uint32_t n) { return ContentHash(added_[n].size, added_[n].sha256); });
    auto leadingOf = [&](uint32_t n) { return LeadingHash(added_[n].size, added_[n].leadingCrc); };
    if (byLeading_.Find(leadingOf(number), [&](uint32_t n) {
            return added_[n].size == d.size && added_[n].leadingCrc == d.leadingCrc;
        }) == 0) {
        byLeading_.Insert(number, leadingOf);
    }
    if (d.hasThumbnail && !HasThumbnail(d.thumbnail)) {
        const auto t = static_cast<uint32_t>(addedThumbnails_.size());
        addedThumbnails_.push_back(d.thumbnail);
        byThumbnail_.Insert(t, [&](uint32_t n) { return Head64(addedThumbnails_[n]); });
    }
}

bool DigestStore::HasSize(uint64_t size) const {
    const auto it = std::lower_bound(loaded_.begin(), loaded_.end(), size,
                                     [](const Record& r, uint64_t s) { return r.size < s; });
    if (it != loaded_.end() && it->size == size) {
        return true;
    }
    return bySize_.Find(SizeHash(size), [&](uint32_t n) { return added_[n].size == size; }) != 0;
}

bool DigestStore::HasContent(const ContentDigest& d) const {
    const auto it = std::lower_bound(loaded_.begin(), loaded_.end(), d,
                                     [](const Record& r, const ContentDigest& k) {
                                         return Compare(r, k.size, k.leadingCrc, k.sha256) < 0;
                                     });
    if (it != loaded_.end() && Compare(*it, d.size, d.leadingCrc, d.sha256) == 0) {
        return true;
    }
    return byContent_.Find(ContentHash(d.size, d.sha256), [&](uint32_t n) {
        return added_[n].size == d.size && added_[n].sha256 == d.sha256;
    }) != 0;
}

bool DigestStore::HasLeading(uint64_t size, uint32_t leadingCrc) const {
    const auto it =
        std::lower_bound(loaded_.begin(), loaded_.end(), std::pair{size, leadingCrc},
                         [](const Record& r, const std::pair<uint64_t, uint32_t>& k) {
                             return r.size != k.first ? r.size < k.first : r.leadingCrc < k.second;
                         });
    if (it != loaded_.end() && it->size == size && it->leadingCrc == leadingCrc) {
        return true;
    }
    return byLeading_.Find(LeadingHash(size, leadingCrc), [&](uint32_t n) {
        return added_[n].size == size && added_[n].leadingCrc == leadingCrc;
    }) != 0;
}

bool DigestStore::HasThumbnail(const Sha256Digest& thumbnail) const {
    if (std::binary_search(
            loadedThumbnails_.begin(), loadedThumbnails_.end(), thumbnail,
            [](const Sha256Digest& a, const Sha256Digest& b) { return a.bytes < b.bytes; })) {
        return true;
    }
    return byThumbnail_.Find(Head64(thumbnail),
                             [&](uint32_t n) { return addedThumbnails_[n] == thumbnail; }) != 0;
}

bool DigestStore::Add(const ContentDigest& digest, std::string_view recordedAt, bool write) {
    if (HasContent(digest)) {
        return false;
    }
    AddRecord(digest);
    if (write && usable() && !writeError_) {
        pending_ += DigestLine(digest, recordedAt);
        pending_ += '\n';
    }
    return true;
}

std::error_code DigestStore::WritePending() {
    if (writeError_ || pending_.empty()) {
        return writeError_;
    }
    std::string batch;
    if (!file_.IsOpen()) {
        if (auto ec = file_.Open(path_)) {
            writeError_ = ec;
            pending_.clear();
            return ec;
        }
        if (file_.sizeAtOpen() == 0) {
            batch = HeaderText();
        } else if (!file_.endedWithNewline()) {
            batch = "\n";  // a line cut short by a crash stays a line of its own
        }
    }
    if (batch.empty()) {
        batch.swap(pending_);
    } else {
        batch += pending_;
    }
    pending_.clear();
    writeError_ = file_.Append(batch);
    return writeError_;
}

std::error_code DigestStore::Close() {
    std::error_code ec = WritePending();
    if (file_.IsOpen()) {
        if (!ec) {
            ec = file_.Sync();
        }
        const std::error_code closeError = file_.Close();
        if (!ec) {
            ec = closeError;
        }
        if (ec) {
            writeError_ = ec;
        }
    }
    return ec;
}

}  // namespace pelkano
