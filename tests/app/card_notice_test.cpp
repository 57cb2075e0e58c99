// SPDX-License-Identifier: GPL-3.0-or-later
// The card watcher's notice: its language from the locale variables and its words.

#include "app/card_notice.h"

#include <gtest/gtest.h>

#include "model/error_text.h"

namespace pelkano {
namespace {

// The four values go in as plain arguments, so the cases do not touch the environment the test
// runs in. A null pointer stands for a variable that is not set.
TEST(CardNoticeTest, LanguageFollowsTheLocaleVariables) {
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        NoticeLanguage expected;
    };
    const auto ja = NoticeLanguage::kJapanese;
    const auto en = NoticeLanguage::kEnglish;
    // The rows fix the precedence. The first argument is a colon-separated list whose first
    // supported entry wins: "fr:ja" gives Japanese over an English lang, and "en_GB:ja" gives
    // English over a Japanese one. A list with no supported entry, such as "fr", decides nothing
    // and the locale values are asked. Among those lcAll comes before lcMessages, and lcMessages
    // before lang. A locale that is neither Japanese nor English ends in English.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "ja_JP.UTF-8", ja},
        {nullptr, nullptr, nullptr, "en_US.UTF-8", en},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", en},
        {nullptr, nullptr, nullptr, "C", en},
        {nullptr, nullptr, nullptr, nullptr, en},
        {nullptr, nullptr, nullptr, "jam_JM", en},  // Jamaican, not Japanese
        {nullptr, "ja_JP.UTF-8", nullptr, "en_US.UTF-8", ja},
        {nullptr, "", "ja_JP.eucJP", "en_US.UTF-8", ja},
        {nullptr, nullptr, "en_GB.UTF-8", "ja_JP.UTF-8", en},
        {"fr:ja", nullptr, nullptr, "en_US.UTF-8", ja},
        {"en_GB:ja", nullptr, nullptr, "ja_JP.UTF-8", en},
        {"fr", nullptr, nullptr, "ja_JP.UTF-8", ja},
        {"", nullptr, nullptr, "ja", ja},
    };
    for (const Case& c : cases) {
        // A null pointer must not reach std::string, so an unset value is shown as "-". Wrapping
        // the first operand in std::string makes the rest of the chain string concatenation.
        SCOPED_TRACE(std::string(c.language ? c.language : "-") + " " + (c.lcAll ? c.lcAll : "-") +
                     " " + (c.lcMessages ? c.lcMessages : "-") + " " + (c.lang ? c.lang : "-"));
        EXPECT_EQ(NoticeLanguageFrom(c.language, c.lcAll, c.lcMessages, c.lang), c.expected);
    }
}

// Builds the event of one file. It does not set verified, so a copied or moved file made here
// counts as not verified unless the caller sets the flag afterwards.
FileEvent Event(FileAction action, std::string_view folder, std::string_view name,
                std::error_code error = {}) {
    FileEvent e{action, folder, name, {}, {}, {}};
    e.error = error;
    // Only a failure gets a step; for the other actions the field stays as initialized.
    if (action == FileAction::kFailed) {
        e.step = FailureStep::kCopy;
    }
    return e;
}

// A card mounted at mountPoint that holds the search folders.
Card CardAt(const std::string& mountPoint, std::vector<std::string> folders) {
    Card card;
    card.mount.mountPoint = mountPoint;
    card.folders = std::move(folders);
    return card;
}

TEST(CardNoticeTest, CountsGatheredFilesAndNamesTheFailures) {
    const Card cardA = CardAt("/media/me/CARD_A", {"/media/me/CARD_A/DCIM"});
    // The argument limits how many failures the notice spells out: of the three failures below,
    // d.jpg and e.jpg get a line each and f.jpg becomes "... and 1 more".
    RunSummary summary(2);
    summary.OnSearchFolderStarted("/media/me/CARD_A/DCIM");
    summary.OnFile(Event(FileAction::kMoved, "/media/me/CARD_A/DCIM", "a.jpg"));
    summary.OnFile(Event(FileAction::kCopied, "/media/me/CARD_A/DCIM", "b.jpg"));
    summary.OnFile(Event(FileAction::kLeft, "/media/me/CARD_A/DCIM", "c.txt"));
    // Moved and copied files both count as gathered, which makes 2. The file that was left adds
    // neither to that count nor to the unverified ones.
    const Notice clean = WatchedRunNotice(NoticeLanguage::kEnglish, {cardA}, summary, false);
    EXPECT_EQ(clean.summary, "Pelkano");
    EXPECT_EQ(clean.body,
              "2 photos gathered from CARD_A, 0 failed\n"
              "CARD_A cannot be formatted yet: 2 not verified");

    const auto noSpace = std::make_error_code(std::errc::no_space_on_device);
    // The failures go into the same summary, so the next notices still report the 2 gathered files
    // beside the 3 failed ones.
    for (const char* name : {"d.jpg", "e.jpg", "f.jpg"}) {
        summary.OnFile(Event(FileAction::kFailed, "/media/me/CARD_A/DCIM", name, noSpace));
    }
    // The last argument says that the run was stopped. It shows up twice: after the counts on the
    // first line and as the last reason on the formatting line.
    const Notice english = WatchedRunNotice(NoticeLanguage::kEnglish, {cardA}, summary, true);
    // The reason is taken from the error code itself, because its wording depends on the standard
    // library.
    EXPECT_EQ(english.body,
              "2 photos gathered from CARD_A, 3 failed (stopped)\n"
              "/media/me/CARD_A/DCIM/d.jpg: " +
                  noSpace.message() +
                  "\n"
                  "/media/me/CARD_A/DCIM/e.jpg: " +
                  noSpace.message() +
                  "\n"
                  "... and 1 more\n"
                  "CARD_A cannot be formatted yet: 3 failed, 2 not verified, the run was stopped");
    // Built from the same summary but not as stopped, so the first line ends after the failure
    // count.
    const Notice japanese = WatchedRunNotice(NoticeLanguage::kJapanese, {cardA}, summary, false);
    EXPECT_EQ(japanese.body.substr(0, japanese.body.find('\n')),
              "CARD_A から写真 2 枚を抽出、失敗 3 件");
    // The Japanese notice words the reason through ErrorReason, where the English one uses the
    // message of the error code.
    EXPECT_NE(japanese.body.find("/media/me/CARD_A/DCIM/d.jpg: " + ErrorReason(noSpace)),
              std::string::npos);
    EXPECT_NE(japanese.body.find("ほか 1 件"), std::string::npos);

    // A count of one takes the singular "photo". Here the search folder is the mount point itself,
    // and the card is still named by the last part of that path.
    RunSummary one;
    one.OnSearchFolderStarted("/m/SD");
    one.OnFile(Event(FileAction::kCopied, "/m/SD", "a.jpg"));
    EXPECT_EQ(
        WatchedRunNotice(NoticeLanguage::kEnglish, {CardAt("/m/SD", {"/m/SD"})}, one, false).body,
        "1 photo gathered from SD, 0 failed\nSD cannot be formatted yet: 1 not verified");
}

// A card may be formatted once every file the run selected on it was copied and verified and
// nothing failed; otherwise the line says what stands in the way.
TEST(CardNoticeTest, TheLastLineSaysWhetherTheCardsCanBeFormatted) {
    // The events below all lie on CARD_A, yet each expected line names both cards: one verdict is
    // given for the whole list, not one for each card.
    const std::vector<Card> cards = {CardAt("/media/me/CARD_A", {"/media/me/CARD_A/DCIM"}),
                                     CardAt("/media/me/CARD_B", {"/media/me/CARD_B"})};
    auto verified = [](FileAction action, const char* name) {
        FileEvent e = Event(action, "/media/me/CARD_A/DCIM", name);
        e.verified = true;
        return e;
    };
    struct Case {
        const char* name;
        std::vector<FileEvent> events;
        bool stopped;
        std::string english;
        std::string japanese;
    };
    const auto noSpace = std::make_error_code(std::errc::no_space_on_device);
    // Each row that refuses has a single obstacle, so its reason stands alone. A file that was
    // left does not block formatting and is only mentioned in brackets. A failed file counts as
    // failed and not as unverified too. A stopped run refuses even though the one file it handled
    // was verified.
    const Case cases[] = {
        {"all verified",
         {verified(FileAction::kCopiedDeleted, "a.jpg"), verified(FileAction::kMoved, "b.jpg")},
         false,
         "CARD_A, CARD_B can be formatted: every file selected was copied and verified",
         "CARD_A、CARD_B はフォーマットできます: 選ばれたファイルはすべて複製して検証しました"},
        {"others left there",
         {verified(FileAction::kCopied, "a.jpg"),
          Event(FileAction::kLeft, "/media/me/CARD_A/DCIM", "c.txt")},
         false,
         "CARD_A, CARD_B can be formatted: every file selected was copied and verified (1 file "
         "not selected stays there)",
         "CARD_A、CARD_B はフォーマットできます: "
         "選ばれたファイルはすべて複製して検証しました（選ばれなかった 1 件は残っています）"},
        {"one copied unverified",
         {verified(FileAction::kCopied, "a.jpg"),
          Event(FileAction::kCopied, "/media/me/CARD_A/DCIM", "b.jpg")},
         false,
         "CARD_A, CARD_B cannot be formatted yet: 1 not verified",
         "CARD_A、CARD_B はまだフォーマットできません: 未検証 1 件"},
        {"one failed",
         {verified(FileAction::kCopied, "a.jpg"),
          Event(FileAction::kFailed, "/media/me/CARD_A/DCIM", "b.jpg", noSpace)},
         false,
         "CARD_A, CARD_B cannot be formatted yet: 1 failed",
         "CARD_A、CARD_B はまだフォーマットできません: 失敗 1 件"},
        {"stopped",
         {verified(FileAction::kCopied, "a.jpg")},
         true,
         "CARD_A, CARD_B cannot be formatted yet: the run was stopped",
         "CARD_A、CARD_B はまだフォーマットできません: 中断"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSummary summary;
        for (const FileEvent& e : c.events) {
            // No search folder is announced first; the checks below look only at the formatting
            // line, not at the counts for each card.
            summary.OnFile(e);
        }
        EXPECT_EQ(CardFormatLine(NoticeLanguage::kEnglish, cards, summary, c.stopped), c.english);
        EXPECT_EQ(CardFormatLine(NoticeLanguage::kJapanese, cards, summary, c.stopped), c.japanese);
        const std::string body =
            WatchedRunNotice(NoticeLanguage::kEnglish, cards, summary, c.stopped).body;
        // The text after the last line break must be the very line CardFormatLine returns, so the
        // notice and the function cannot drift apart.
        EXPECT_EQ(body.substr(body.rfind('\n') + 1), c.english);
    }
}

TEST(CardNoticeTest, EachCardIsNamedWithTheFilesGatheredFromItsOwnFolders) {
    // Two search folders on CARD_A, one on CARD_B, and one on a card that stayed mounted, which
    // the run did not walk.
    RunSummary summary;
    // The folder is announced before its files, as in a real walk. Each call also adds one left
    // file, which must not raise the number of photos.
    const auto gather = [&summary](const std::string& folder, int moved, int copied) {
        summary.OnSearchFolderStarted(folder);
        for (int i = 0; i < moved; ++i) {
            summary.OnFile(Event(FileAction::kMoved, folder, "m.jpg"));
        }
        for (int i = 0; i < copied; ++i) {
            summary.OnFile(Event(FileAction::kCopiedDeleted, folder, "c.jpg"));
        }
        summary.OnFile(Event(FileAction::kLeft, folder, "notes.txt"));
    };
    // CARD_A is walked in two parts with CARD_B in between, so its total has to be summed over its
    // folders: 2 + 1 from DCIM and 0 + 2 from PRIVATE make 5. CARD_B gets 1.
    gather("/media/me/CARD_A/DCIM", 2, 1);
    gather("/media/me/CARD_B/DCIM", 1, 0);
    gather("/media/me/CARD_A/PRIVATE", 0, 2);
    summary.OnFile(Event(FileAction::kFailed, "/media/me/CARD_A/PRIVATE", "x.jpg",
                         std::make_error_code(std::errc::io_error)));
    const Card cardA =
        CardAt("/media/me/CARD_A", {"/media/me/CARD_A/DCIM", "/media/me/CARD_A/PRIVATE"});
    const Card cardB = CardAt("/media/me/CARD_B", {"/media/me/CARD_B/DCIM"});
    const Card stayed = CardAt("/media/me/OLD", {"/media/me/OLD/DCIM"});
    struct Case {
        const char* name;
        std::vector<Card> cards;
        NoticeLanguage language;
        std::string body;
    };
    // Cards appear in the order they are passed, not the order they were walked. The failure count
    // belongs to the whole run: the one failure lies on CARD_A but is also reported when only
    // CARD_B or the card not walked is named.
    const Case cases[] = {
        {"two cards",
         {cardA, cardB},
         NoticeLanguage::kEnglish,
         "5 photos gathered from CARD_A, 1 photo from CARD_B, 1 failed"},
        {"in the other order",
         {cardB, cardA},
         NoticeLanguage::kEnglish,
         "1 photo gathered from CARD_B, 5 photos from CARD_A, 1 failed"},
        {"one card", {cardB}, NoticeLanguage::kEnglish, "1 photo gathered from CARD_B, 1 failed"},
        {"a card not walked",
         {stayed},
         NoticeLanguage::kEnglish,
         "0 photos gathered from OLD, 1 failed"},
        {"in Japanese",
         {cardA, cardB},
         NoticeLanguage::kJapanese,
         "CARD_A から写真 5 枚、CARD_B から写真 1 枚を抽出、失敗 1 件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = WatchedRunNotice(c.language, c.cards, summary, false).body;
        // Only the first line is compared; the failure and formatting lines after it are covered
        // by the other tests.
        EXPECT_EQ(body.substr(0, body.find('\n')), c.body);
    }
}

}  // namespace
}  // namespace pelkano
