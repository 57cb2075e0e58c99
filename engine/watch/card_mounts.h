// SPDX-License-Identifier: GPL-3.0-or-later
// Which newly mounted file systems hold a search folder of the job: the mount table read as data,
// the new mounts between two readings, and the notes watchers leave each other in the job's lock
// file so that a card two watchers see is gathered once. Plain code on values; CardWatch feeds it
// from the system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelkano {

// One line of the kernel's mount table (/proc/self/mountinfo).
struct MountEntry {
    uint64_t id = 0;         // reused by a later mount once this one is gone
    std::string device;      // "major:minor"
    std::string root;        // the folder of the file system mounted here
    std::string mountPoint;  // where it is mounted, escapes (\040 for a space ...) undone
    std::string fsType;      // "vfat", "exfat", "tmpfs", ...
    std::string source;      // "/dev/sdb1", ...
};

// The entries of a mount table text, in its order. Lines that are not well formed are passed over.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// Where a search folder lies: its path as the job names it, and the mount holding it (ids as
// platform::PlaceOfFolder gives them).
struct FolderMount {
    std::string path;
    uint64_t mountId = 0;
    uint64_t uniqueMountId = 0;  // 0 when the kernel keeps none
};

// A newly mounted file system that holds search folders.
struct Card {
    MountEntry mount;
    uint64_t uniqueMountId = 0;
    std::vector<std::string> folders;  // the search folders on it, in the job's order
    // The watcher last read the table before the card appeared at this time (BootClock
    // nanoseconds): a note about the same mount made since then is about this card.
    int64_t appearedAfter = 0;

    // How people call the card: the last part of its mount point ("CARD_A" for /media/me/CARD_A),
    // "/" for the root.
    std::string Name() const;
};

// The search folders on cards, in the cards' order: those a run the cards started walks, so that a
// card that stays mounted is not gathered again when another arrives.
std::vector<std::string> SearchFoldersOf(const std::vector<Card>& cards);

// The mounts of now that were not in before (the same id, device and mount point), in the order
// of now.
std::vector<MountEntry> NewMounts(const std::vector<MountEntry>& before,
                                  const std::vector<MountEntry>& now);

// A mount that held search folders at a reading of the table, by its unique id.
struct HeldMount {
    std::string mountPoint;
    uint64_t uniqueMountId = 0;
    bool operator==(const HeldMount&) const = default;
};

// The mounts of now that hold folders, with their unique ids, for the next NewCards.
std::vector<HeldMount> MountsHoldingFolders(const std::vector<MountEntry>& now,
                                            const std::vector<FolderMount>& folders);

// The mounts of now that are new and hold at least one of folders, in the order of now. New: not in
// before (the same id, device and mount point), or, when the kernel keeps unique ids, held before
// under another unique id at the same mount point (a card taken out and another put in between
// two readings may get the same id and device). A mount that stays mounted is never new; one
// unmounted and mounted again is. A folder counts for the mount the kernel says it lies on, so a
// folder under a mount that was there before, inside the new one, does not count.
std::vector<Card> NewCards(const std::vector<MountEntry>& before,
                           const std::vector<MountEntry>& now,
                           const std::vector<FolderMount>& folders,
                           const std::vector<HeldMount>& heldBefore = {});

// The cards a run gathers from, whenever it started: the mounts of now that hold some of folders
// (the search folders it walks) and none of destinations (the folders its targets put files in),
// each with the folders it holds, in the order of now. A search folder on the destination's own
// file system is no card: formatting it would take the copies too.
std::vector<Card> SeparateCards(const std::vector<MountEntry>& now,
                                const std::vector<FolderMount>& folders,
                                const std::vector<FolderMount>& destinations);

// A note in the job's lock file: a watcher gathered (or started to gather) the card mounted at
// mountPoint with these ids, at claimedAt (BootClock nanoseconds).
struct CardClaim {
    uint64_t mountId = 0;
    uint64_t uniqueMountId = 0;
    int64_t claimedAt = 0;
    std::string mountPoint;
};

// The notes of a lock file's text; lines not understood are passed over.
std::vector<CardClaim> ParseCardClaims(std::string_view text);
// The text for claims, keeping the newest kKeptCardClaims.
inline constexpr std::size_t kKeptCardClaims = 32;
std::string FormatCardClaims(const std::vector<CardClaim>& claims);

// Whether some watcher claimed card since it appeared: a note of the same mount (ids and mount
// point; the unique ids compared where both notes have one) made at or after card.appearedAfter.
bool ClaimedByAnother(const std::vector<CardClaim>& claims, const Card& card);

}  // namespace pelkano
