// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/watch/card_mounts.h"

#include <algorithm>
#include <charconv>

namespace pelkano {

namespace {

// The next field separated by spaces; empty at the end of the line.
std::string_view NextField(std::string_view& rest) {
    // Each call cuts the field it returns off the front of rest, so calls in a row walk along the
    // line. From " 36 35" the first call returns "36" and leaves " 35". Several spaces count as
    // one separator.
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    const std::size_t end = rest.find(' ');
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return field;
}

// Accepts text only when all of it is a number that fits T: "12" passes, while "", "12a", "+5" and
// a value too large for T fail. out may be changed even on failure, as "12a" stores 12 before the
// end check rejects it.
template <typename T>
bool ReadInteger(std::string_view text, T& out) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

// The kernel writes space, tab, newline and backslash in paths as \ and three octal digits.
std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The length test keeps the three digit reads inside text. A backslash without three octal
        // digits after it is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size() && IsOctal(text[i + 1]) &&
            IsOctal(text[i + 2]) && IsOctal(text[i + 3])) {
            // For \040 this is 0, 4 << 3 and 0 joined, which is 32, a space.
            out.push_back(static_cast<char>(((text[i + 1] - '0') << 6) |
                                            ((text[i + 2] - '0') << 3) | (text[i + 3] - '0')));
            // Leaves i on the last digit; the loop's own step moves past it.
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The same escapes for the notes in the lock file, so that a mount point is one field.
std::string Escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        // The backslash must be escaped too, or a name that really contains \040 would come back
        // from Unescape with a space.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\\') {
            const auto byte = static_cast<unsigned char>(c);
            out.push_back('\\');
            // Three octal digits, highest first: a space (32) becomes \040 and a backslash (92)
            // becomes \134.
            out.push_back(static_cast<char>('0' + ((byte >> 6) & 7)));
            out.push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
            out.push_back(static_cast<char>('0' + (byte & 7)));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Reads the fields strictly from left to right, since each NextField call moves line on;
// reordering the calls would mix up the fields. On false, entry may be partly filled and must not
// be used.
bool ParseMountLine(std::string_view line, MountEntry& entry) {
    uint64_t parent = 0;
    // The parent's number is read only to check the line and step past it.
    if (!ReadInteger(NextField(line), entry.id) || !ReadInteger(NextField(line), parent)) {
        return false;
    }
    entry.device = std::string(NextField(line));
    entry.root = Unescape(NextField(line));
    entry.mountPoint = Unescape(NextField(line));
    NextField(line);  // mount options
    // Optional fields up to the lone "-".
    for (std::string_view field = NextField(line); field != "-"; field = NextField(line)) {
        // An empty field means the line ended without a "-". Without this test the loop would
        // never end.
        if (field.empty()) {
            return false;
        }
    }
    entry.fsType = Unescape(NextField(line));
    entry.source = Unescape(NextField(line));
    // root and source may be empty; an entry without one of these three is refused.
    return !entry.device.empty() && !entry.mountPoint.empty() && !entry.fsType.empty();
}

// The id alone is not enough, because the kernel can reuse the id of an unmounted file system for
// a later one.
bool SameMount(const MountEntry& a, const MountEntry& b) {
    return a.id == b.id && a.device == b.device && a.mountPoint == b.mountPoint;
}

}  // namespace

// Keeps the order of the lines and drops those that do not parse, so one odd line does not lose
// the others.
std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // The last line may lack a newline. end + 1 would then wrap to 0, text would never shrink
        // and the loop would not end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        MountEntry entry;
        if (ParseMountLine(line, entry)) {
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

// The last part of the mount point: "/media/CARD/" gives "CARD". The root, and an empty mount
// point, give "/".
std::string Card::Name() const {
    std::string_view point = mount.mountPoint;
    while (point.size() > 1 && point.back() == '/') {
        point.remove_suffix(1);
    }
    const std::size_t slash = point.rfind('/');
    if (point.size() <= 1 || slash == std::string_view::npos) {
        return std::string(point.empty() ? "/" : point);
    }
    return std::string(point.substr(slash + 1));
}

std::vector<std::string> SearchFoldersOf(const std::vector<Card>& cards) {
    std::vector<std::string> folders;
    for (const Card& card : cards) {
        folders.insert(folders.end(), card.folders.begin(), card.folders.end());
    }
    return folders;
}

// Compares with SameMount and keeps the order of now. Mounts that have gone since before are not
// reported.
std::vector<MountEntry> NewMounts(const std::vector<MountEntry>& before,
                                  const std::vector<MountEntry>& now) {
    std::vector<MountEntry> added;
    for (const MountEntry& mount : now) {
        bool known = false;
        for (const MountEntry& old : before) {
            if (SameMount(old, mount)) {
                known = true;
                break;
            }
        }
        if (!known) {
            added.push_back(mount);
        }
    }
    return added;
}

std::vector<HeldMount> MountsHoldingFolders(const std::vector<MountEntry>& now,
                                            const std::vector<FolderMount>& folders) {
    std::vector<HeldMount> held;
    for (const MountEntry& mount : now) {
        for (const FolderMount& folder : folders) {
            if (folder.mountId == mount.id) {
                // One folder is enough, so a mount holding several is listed once, with the unique
                // id of the first.
                held.push_back({mount.mountPoint, folder.uniqueMountId});
                break;
            }
        }
    }
    return held;
}

// A card here is a mount holding at least one of folders. It is new when before lacks it, or when
// heldBefore has its mount point under another unique id. The second test catches a swap that
// leaves id, device and mount point equal: with unique id 900 held before and 901 now, NewMounts
// sees no change, yet the card is returned.
std::vector<Card> NewCards(const std::vector<MountEntry>& before,
                           const std::vector<MountEntry>& now,
                           const std::vector<FolderMount>& folders,
                           const std::vector<HeldMount>& heldBefore) {
    const std::vector<MountEntry> added = NewMounts(before, now);
    std::vector<Card> cards;
    for (const MountEntry& mount : now) {
        Card card;
        for (const FolderMount& folder : folders) {
            if (folder.mountId == mount.id) {
                card.folders.push_back(folder.path);
                // 0 means the unique id is not known, so the first known one among the mount's
                // folders is taken.
                if (card.uniqueMountId == 0) {
                    card.uniqueMountId = folder.uniqueMountId;
                }
            }
        }
        if (card.folders.empty()) {
            continue;
        }
        bool isNew = false;
        for (const MountEntry& a : added) {
            isNew = isNew || SameMount(a, mount);
        }
        // Both unique ids must be known. With a 0 on either side, NewMounts alone decides.
        for (const HeldMount& held : heldBefore) {
            isNew = isNew || (held.mountPoint == mount.mountPoint && held.uniqueMountId != 0 &&
                              card.uniqueMountId != 0 && held.uniqueMountId != card.uniqueMountId);
        }
        if (isNew) {
            card.mount = mount;
            cards.push_back(std::move(card));
        }
    }
    return cards;
}

// Returns the mounts that hold a search folder and no destination. One destination rules out its
// whole mount: with search folders on mounts 40 and 25 and a destination on 25, only 40 is
// returned.
std::vector<Card> SeparateCards(const std::vector<MountEntry>& now,
                                const std::vector<FolderMount>& folders,
                                const std::vector<FolderMount>& destinations) {
    std::vector<Card> cards;
    for (const MountEntry& mount : now) {
        const bool holdsDestination =
            std::any_of(destinations.begin(), destinations.end(),
                        [&mount](const FolderMount& d) { return d.mountId == mount.id; });
        Card card;
        for (const FolderMount& folder : folders) {
            if (folder.mountId == mount.id) {
                card.folders.push_back(folder.path);
                card.uniqueMountId = folder.uniqueMountId;
            }
        }
        if (!holdsDestination && !card.folders.empty()) {
            card.mount = mount;
            cards.push_back(std::move(card));
        }
    }
    return cards;
}

// Reads lines such as "card 40 901 1700 /media/My\040Card": mount id, unique id, time of the
// claim, escaped mount point. A line of another form is passed over, and anything after the mount
// point is ignored.
std::vector<CardClaim> ParseCardClaims(std::string_view text) {
    std::vector<CardClaim> claims;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        CardClaim claim;
        if (NextField(line) != "card" || !ReadInteger(NextField(line), claim.mountId) ||
            !ReadInteger(NextField(line), claim.uniqueMountId) ||
            !ReadInteger(NextField(line), claim.claimedAt)) {
            continue;
        }
        claim.mountPoint = Unescape(NextField(line));
        if (!claim.mountPoint.empty()) {
            claims.push_back(std::move(claim));
        }
    }
    return claims;
}

// Writes one line per claim in the form ParseCardClaims reads. Above the limit, claims are dropped
// from the front, so those that matter most must stand last.
std::string FormatCardClaims(const std::vector<CardClaim>& claims) {
    std::string out;
    // Compared before subtracting, as the unsigned difference would wrap for a short list. If the
    // limit were 3, five claims would start at index 2.
    const std::size_t first = claims.size() > kKeptCardClaims ? claims.size() - kKeptCardClaims : 0;
    for (std::size_t i = first; i < claims.size(); ++i) {
        const CardClaim& c = claims[i];
        out += "card " + std::to_string(c.mountId) + " " + std::to_string(c.uniqueMountId) + " " +
               std::to_string(c.claimedAt) + " " + Escape(c.mountPoint) + "\n";
    }
    return out;
}

// A claim counts when mount id and mount point match, the unique ids do not contradict each other,
// and it is no older than the card's appearedAfter. The time test sets aside claims on an earlier
// card that had the same id and place: with appearedAfter at 500, a claim from 499 is ignored and
// one from 500 counts.
bool ClaimedByAnother(const std::vector<CardClaim>& claims, const Card& card) {
    for (const CardClaim& c : claims) {
        // An unknown unique id (0) on either side is no contradiction; the other tests then
        // decide.
        const bool uniqueDiffers = c.uniqueMountId != 0 && card.uniqueMountId != 0 &&
                                   c.uniqueMountId != card.uniqueMountId;
        if (c.mountId == card.mount.id && !uniqueDiffers && c.mountPoint == card.mount.mountPoint &&
            c.claimedAt >= card.appearedAfter) {
            return true;
        }
    }
    return false;
}

}  // namespace pelkano
