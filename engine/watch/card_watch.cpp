// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/watch/card_watch.h"

namespace pelkano {

namespace {

// The notes are a few lines; anything larger is not ours to read.
constexpr std::size_t kClaimsLimit = 64 * 1024;

}  // namespace

namespace {

// Looks up the mount each folder lies on, keeping the input order. A folder whose place cannot be
// found is left out, so it can match no mount later.
std::vector<FolderMount> PlacesOf(const std::vector<std::string>& searchFolders) {
    std::vector<FolderMount> folders;
    for (const std::string& path : searchFolders) {
        platform::FolderPlace place;
        if (!platform::PlaceOfFolder(path, place)) {
            folders.push_back({path, place.mountId, place.uniqueMountId});
        }
    }
    return folders;
}

}  // namespace

std::vector<Card> CardsOfRun(const std::vector<std::string>& searchFolders,
                             const std::vector<std::string>& destinations) {
    platform::MountTable table;
    std::string text;
    // Both calls yield true on an error, so the read runs only after the open succeeded.
    if (table.Open() || table.Read(text)) {
        return {};
    }
    return SeparateCards(ParseMountInfo(text), PlacesOf(searchFolders), PlacesOf(destinations));
}

std::error_code CardWatch::Start(const std::vector<std::string>& searchFolders,
                                 const std::string& tablePath) {
    known_.clear();
    held_.clear();
    if (auto ec = table_.Open(tablePath)) {
        return ec;
    }
    std::string text;
    // Taken before the read: a card missing from this table was mounted after this time. A clock
    // read afterwards could be later than another watcher's note on that card, and the note would
    // then be ignored.
    lastReadAt_ = platform::BootClockNanoseconds();
    if (auto ec = table_.Read(text)) {
        // Closing makes started() false again.
        table_.Close();
        return ec;
    }
    known_ = ParseMountInfo(text);
    held_ = MountsHoldingFolders(known_, PlacesOf(searchFolders));
    return {};
}

std::vector<std::string> EnabledSearchFolders(const JobTables& tables) {
    std::vector<std::string> folders;
    FolderEntry entry;
    for (int i = 0; tables.FolderAt(i, entry); ++i) {
        if (entry.enabled != 0) {
            folders.push_back(entry.path);
        }
    }
    return folders;
}

std::vector<Card> CardWatch::TakeNewCards(const std::vector<std::string>& searchFolders,
                                          std::error_code* error) {
    const int64_t previousReadAt = lastReadAt_;
    const int64_t readAt = platform::BootClockNanoseconds();
    std::string text;
    // A failed read leaves lastReadAt_, known_ and held_ alone, so the next good read still
    // compares with the last good one.
    if (auto ec = table_.Read(text)) {
        if (error != nullptr) {
            *error = ec;
        }
        return {};
    }
    lastReadAt_ = readAt;
    std::vector<MountEntry> now = ParseMountInfo(text);
    const std::vector<FolderMount> folders = PlacesOf(searchFolders);
    // Needs known_ and held_ as the previous reading left them, so both are replaced only
    // afterwards.
    std::vector<Card> cards = NewCards(known_, now, folders, held_);
    held_ = MountsHoldingFolders(now, folders);
    for (Card& card : cards) {
        // With readings at 100 and 200, a card found at 200 gets 100: a note made at 150 counts
        // against it, one from 90 does not.
        card.appearedAfter = previousReadAt;
    }
    lastNewMounts_ = NewMounts(known_, now);
    // Last use of now, which is moved from here.
    known_ = std::move(now);
    return cards;
}

std::vector<Card> CardWatch::ClaimCards(platform::FileLock& lock, std::vector<Card> cards) const {
    std::string text;
    // Nothing is written on this path, so notes that could not be read are not replaced.
    if (lock.ReadContent(text, kClaimsLimit)) {
        return cards;
    }
    std::vector<CardClaim> claims = ParseCardClaims(text);
    std::vector<Card> left;
    const int64_t now = platform::BootClockNanoseconds();
    for (Card& card : cards) {
        if (ClaimedByAnother(claims, card)) {
            continue;
        }
        // Copies the card's fields before the move below empties it.
        claims.push_back({card.mount.id, card.uniqueMountId, now, card.mount.mountPoint});
        left.push_back(std::move(card));
    }
    // With no card left there is no new note, and the file stays as it is.
    if (!left.empty()) {
        lock.ReplaceContent(FormatCardClaims(claims));
    }
    return left;
}

}  // namespace pelkano
