// SPDX-License-Identifier: GPL-3.0-or-later
// The card watcher's decisions on plain values: the mount table's text, which new mounts hold a
// search folder, and the notes watchers of one job leave each other.

#include "engine/watch/card_mounts.h"

#include <gtest/gtest.h>

namespace pelkano {
namespace {

MountEntry Mount(uint64_t id, std::string device, std::string point) {
    MountEntry m;
    m.id = id;
    m.device = std::move(device);
    m.root = "/";
    m.mountPoint = std::move(point);
    m.fsType = "vfat";
    m.source = "/dev/sdb1";
    return m;
}

TEST(MountInfoTest, ReadsEveryWellFormedLine) {
    const std::string text =
        "22 1 0:21 / / rw,relatime shared:1 - ext4 /dev/root rw\n"
        // Optional fields of every kind, a space and a backslash escaped in the mount point.
        "97 22 8:17 / /media/me/CARD\\040A rw,nosuid shared:55 master:2 propagate_from:3 - vfat "
        "/dev/sdb1 rw,fmask=0022\n"
        "98 22 8:18 /sub /media/a\\134b rw - exfat /dev/sdb2 rw\n"
        // No optional field at all.
        "99 22 0:50 / /run/x rw - tmpfs none rw\n"
        // Not well formed: no separator, a missing id, an empty line, a line cut short.
        "100 22 0:51 / /bad rw shared:1 tmpfs none rw\n"
        "x 22 0:52 / /bad2 rw - tmpfs none rw\n"
        "\n"
        "101 22 0:53";
    const std::vector<MountEntry> entries = ParseMountInfo(text);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_EQ(entries[1].id, 97u);
    EXPECT_EQ(entries[1].device, "8:17");
    EXPECT_EQ(entries[1].mountPoint, "/media/me/CARD A");
    EXPECT_EQ(entries[1].fsType, "vfat");
    EXPECT_EQ(entries[1].source, "/dev/sdb1");
    EXPECT_EQ(entries[2].root, "/sub");
    EXPECT_EQ(entries[2].mountPoint, "/media/a\\b");
    EXPECT_EQ(entries[3].fsType, "tmpfs");
}

TEST(NewCardsTest, OnlyNewMountsHoldingASearchFolderAreCards) {
    const MountEntry root = Mount(22, "0:21", "/");
    const MountEntry card = Mount(97, "8:17", "/media/me/CARD_A");
    const MountEntry other = Mount(98, "8:33", "/media/me/USB");
    const MountEntry inner = Mount(99, "0:60", "/media/me/CARD_A/DCIM");
    struct Case {
        const char* name;
        std::vector<MountEntry> before;
        std::vector<MountEntry> now;
        std::vector<FolderMount> folders;
        std::vector<std::string> expected;  // mount point: folders, per card
        std::vector<HeldMount> heldBefore = {};
    };
    const FolderMount onCard{"/media/me/CARD_A/DCIM", 97, 5001};
    const Case cases[] = {
        {"a card mounted under a search folder",
         {root},
         {root, card},
         {onCard},
         {"/media/me/CARD_A: /media/me/CARD_A/DCIM"}},
        {"the card stays mounted", {root, card}, {root, card}, {onCard}, {}},
        {"a mount elsewhere", {root, card}, {root, card, other}, {onCard}, {}},
        {"a new mount holding no search folder", {root}, {root, card}, {{"/home/me", 22, 1}}, {}},
        // Unmounted and mounted again between two readings: the kernel may give the same id, but
        // the device differs.
        {"mounted again with the same id",
         {root, card},
         {root, Mount(97, "8:18", card.mountPoint)},
         {onCard},
         {"/media/me/CARD_A: /media/me/CARD_A/DCIM"}},
        // The folder lies on a mount that was there before, inside the new one.
        {"a folder on an older deeper mount",
         {root, inner},
         {root, card, inner},
         {{"/media/me/CARD_A/DCIM", 99, 7}},
         {}},
        {"two cards, folders in the job's order",
         {root},
         {root, card, other},
         {{"/media/me/USB/b", 98, 0}, onCard, {"/media/me/USB/a", 98, 0}},
         {"/media/me/CARD_A: /media/me/CARD_A/DCIM",
          "/media/me/USB: /media/me/USB/b /media/me/USB/a"}},
        {"no folder can be reached", {root}, {root, card}, {}, {}},
        // Another card at the same place between two readings, with the same id and device: its
        // unique id tells it from the one before.
        {"another card, same id and device",
         {root, card},
         {root, card},
         {onCard},
         {"/media/me/CARD_A: /media/me/CARD_A/DCIM"},
         {{"/media/me/CARD_A", 5000}}},
        {"the same card held before",
         {root, card},
         {root, card},
         {onCard},
         {},
         {{"/media/me/CARD_A", 5001}}},
        {"no unique ids kept",
         {root, card},
         {root, card},
         {{"/media/me/CARD_A/DCIM", 97, 0}},
         {},
         {{"/media/me/CARD_A", 0}}},
        // A search folder that is a mount point lies on the file system above once unmounted:
        // that is no card.
        {"unmounted from a search folder",
         {root, card},
         {root},
         {{"/media/me/CARD_A", 22, 1}},
         {},
         {{"/media/me/CARD_A", 5001}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> got;
        for (const Card& found : NewCards(c.before, c.now, c.folders, c.heldBefore)) {
            std::string line = found.mount.mountPoint + ":";
            for (const std::string& folder : found.folders) {
                line += " " + folder;
            }
            got.push_back(line);
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(NewCardsTest, MountsHoldingFoldersAreKeptByMountPoint) {
    const std::vector<MountEntry> now = {Mount(22, "0:21", "/"), Mount(97, "8:17", "/media/c"),
                                         Mount(98, "8:33", "/media/u")};
    const std::vector<HeldMount> held =
        MountsHoldingFolders(now, {{"/media/c/a", 97, 5001}, {"/media/c/b", 97, 5001}});
    EXPECT_EQ(held, (std::vector<HeldMount>{{"/media/c", 5001}}));
}

TEST(NewCardsTest, CardsTakeTheUniqueIdAndANameFromTheMountPoint) {
    const std::vector<Card> cards =
        NewCards({}, {Mount(97, "8:17", "/media/me/CARD_A")}, {{"/media/me/CARD_A", 97, 5001}});
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].uniqueMountId, 5001u);
    EXPECT_EQ(cards[0].Name(), "CARD_A");
    Card atRoot;
    atRoot.mount.mountPoint = "/";
    EXPECT_EQ(atRoot.Name(), "/");
    Card trailing;
    trailing.mount.mountPoint = "/mnt/usb/";
    EXPECT_EQ(trailing.Name(), "usb");
}

// A run's cards: the mounts its search folders lie on, unless a destination lies there too.
TEST(SeparateCardsTest, SearchFoldersApartFromEveryDestinationAreCards) {
    const std::vector<MountEntry> now = {Mount(1, "8:1", "/"), Mount(7, "179:1", "/media/me/SD"),
                                         Mount(9, "8:17", "/media/me/BACKUP")};
    struct Case {
        const char* name;
        std::vector<FolderMount> folders;
        std::vector<FolderMount> destinations;
        std::vector<std::string> cards;  // mount point: folders
    };
    const Case cases[] = {
        {"card to the home disk",
         {{"/media/me/SD/DCIM", 7, 70}, {"/media/me/SD/PRIVATE", 7, 70}},
         {{"/home/me/Photos", 1, 10}},
         {"/media/me/SD: /media/me/SD/DCIM /media/me/SD/PRIVATE"}},
        {"a folder on the destination's own disk is none",
         {{"/home/me/Inbox", 1, 10}, {"/media/me/SD/DCIM", 7, 70}},
         {{"/home/me/Photos", 1, 10}},
         {"/media/me/SD: /media/me/SD/DCIM"}},
        {"a destination on the card itself",
         {{"/media/me/SD/DCIM", 7, 70}},
         {{"/home/me/Photos", 1, 10}, {"/media/me/SD/sorted", 7, 70}},
         {}},
        {"no destination reachable: every folder's mount",
         {{"/media/me/SD/DCIM", 7, 70}, {"/home/me/Inbox", 1, 10}},
         {},
         {"/: /home/me/Inbox", "/media/me/SD: /media/me/SD/DCIM"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> got;
        for (const Card& card : SeparateCards(now, c.folders, c.destinations)) {
            std::string text = card.mount.mountPoint + ":";
            for (const std::string& folder : card.folders) {
                text += " " + folder;
            }
            got.push_back(text);
            EXPECT_NE(card.uniqueMountId, 0u);
        }
        EXPECT_EQ(got, c.cards);
    }
}

TEST(CardClaimsTest, NotesSurviveTheirTextAndOnlyTheNewestAreKept) {
    std::vector<CardClaim> claims;
    for (int i = 0; i < 40; ++i) {
        claims.push_back({static_cast<uint64_t>(i), 9000u + static_cast<uint64_t>(i), 100 + i,
                          "/media/me/CARD A\\" + std::to_string(i)});
    }
    // Lines of another kind and broken ones are passed over.
    const std::string text = "something else\ncard 1 2\ncard x 2 3 /m\n" + FormatCardClaims(claims);
    const std::vector<CardClaim> read = ParseCardClaims(text);
    ASSERT_EQ(read.size(), kKeptCardClaims);
    EXPECT_EQ(read.front().mountId, 40u - kKeptCardClaims);
    EXPECT_EQ(read.back().mountId, 39u);
    EXPECT_EQ(read.back().uniqueMountId, 9039u);
    EXPECT_EQ(read.back().claimedAt, 139);
    EXPECT_EQ(read.back().mountPoint, "/media/me/CARD A\\39");
}

TEST(CardClaimsTest, ANoteMadeSinceTheCardAppearedClaimsIt) {
    Card card;
    card.mount = Mount(97, "8:17", "/media/me/CARD_A");
    card.uniqueMountId = 5001;
    card.appearedAfter = 1000;
    struct Case {
        const char* name;
        CardClaim claim;
        bool claimed;
    };
    const Case cases[] = {
        {"the same mount, claimed after it appeared", {97, 5001, 1500, "/media/me/CARD_A"}, true},
        {"claimed at the very reading", {97, 5001, 1000, "/media/me/CARD_A"}, true},
        {"an earlier mounting, claimed before", {97, 5001, 999, "/media/me/CARD_A"}, false},
        {"another unique id", {97, 5002, 1500, "/media/me/CARD_A"}, false},
        {"a note without a unique id", {97, 0, 1500, "/media/me/CARD_A"}, true},
        {"another mount id", {96, 5001, 1500, "/media/me/CARD_A"}, false},
        {"another mount point", {97, 5001, 1500, "/media/me/CARD_B"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClaimedByAnother({c.claim}, card), c.claimed);
    }
    EXPECT_FALSE(ClaimedByAnother({}, card));
}

}  // namespace
}  // namespace pelkano
