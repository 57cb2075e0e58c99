// SPDX-License-Identifier: GPL-3.0-or-later
// The card watcher's notice: its language from the locale variables and its words.

#include "app/card_notice.h"

#include <gtest/gtest.h>

#include "model/error_text.h"

namespace pelkano {
namespace {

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
        SCOPED_TRACE(std::string(c.language ? c.language : "-") + " " + (c.lcAll ? c.lcAll : "-") +
                     " " + (c.lcMessages ? c.lcMessages : "-") + " " + (c.lang ? c.lang : "-"));
        EXPECT_EQ(NoticeLanguageFrom(c.language, c.lcAll, c.lcMessages, c.lang), c.expected);
    }
}

FileEvent Event(FileAction action, std::string_view folder, std::string_view name,
                std::error_code error = {}) {
    FileEvent e{action, folder, name, {}, {}, {}};
    e.error = error;
    if (action == FileAction::kFailed) {
        e.step = FailureStep::kCopy;
    }
    return e;
}

TEST(CardNoticeTest, CountsGatheredFilesAndNamesTheFailures) {
    RunSummary summary(2);
    summary.OnFile(Event(FileAction::kMoved, "/media/me/CARD_A/DCIM", "a.jpg"));
    summary.OnFile(Event(FileAction::kCopied, "/media/me/CARD_A/DCIM", "b.jpg"));
    summary.OnFile(Event(FileAction::kLeft, "/media/me/CARD_A/DCIM", "c.txt"));
    const Notice clean =
        WatchedRunNotice(NoticeLanguage::kEnglish, {"CARD_A", "CARD_B"}, summary, false);
    EXPECT_EQ(clean.summary, "Pelkano");
    EXPECT_EQ(clean.body, "2 photos gathered from CARD_A, CARD_B, 0 failed");

    const auto noSpace = std::make_error_code(std::errc::no_space_on_device);
    for (const char* name : {"d.jpg", "e.jpg", "f.jpg"}) {
        summary.OnFile(Event(FileAction::kFailed, "/media/me/CARD_A/DCIM", name, noSpace));
    }
    const Notice english = WatchedRunNotice(NoticeLanguage::kEnglish, {"CARD_A"}, summary, true);
    EXPECT_EQ(english.body,
              "2 photos gathered from CARD_A, 3 failed (stopped)\n"
              "/media/me/CARD_A/DCIM/d.jpg: " +
                  noSpace.message() +
                  "\n"
                  "/media/me/CARD_A/DCIM/e.jpg: " +
                  noSpace.message() +
                  "\n"
                  "... and 1 more");
    const Notice japanese = WatchedRunNotice(NoticeLanguage::kJapanese, {"CARD_A"}, summary, false);
    EXPECT_EQ(japanese.body.substr(0, japanese.body.find('\n')),
              "CARD_A から写真 2 枚を抽出、失敗 3 件");
    EXPECT_NE(japanese.body.find("/media/me/CARD_A/DCIM/d.jpg: " + ErrorReason(noSpace)),
              std::string::npos);
    EXPECT_NE(japanese.body.find("ほか 1 件"), std::string::npos);

    RunSummary one;
    one.OnFile(Event(FileAction::kCopied, "/m", "a.jpg"));
    EXPECT_EQ(WatchedRunNotice(NoticeLanguage::kEnglish, {"SD"}, one, false).body,
              "1 photo gathered from SD, 0 failed");
}

}  // namespace
}  // namespace pelkano
