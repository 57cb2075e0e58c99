// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/card_notice.h"

#include <cstdlib>

#include "model/error_text.h"

namespace pelkano {

namespace {

// Builds the text of the desktop notice for a finished run, in Japanese or English, and picks
// which of the two from the locale variables. WatchedRunNotice assembles the body from the top
// down: photo counts per card, the failures by name, then the verdict of CardFormatLine, which
// also works alone. That verdict rests on the string Obstacles returns, where empty means nothing
// stands in the way. The language is passed down to the helpers whose wording depends on it; only
// NoticeLanguageOfUser reads the environment.
bool NamesJapanese(std::string_view locale) {
    // The third character must be absent or a separator, so "ja" and "ja_JP.UTF-8" match but "jam"
    // does not. The size test comes first so that locale[2] is read only when it exists.
    return locale.size() >= 2 && locale.substr(0, 2) == "ja" &&
           (locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@' ||
            locale[2] == '-');
}

bool NamesEnglish(std::string_view locale) {
    return locale.size() >= 2 && locale.substr(0, 2) == "en" &&
           (locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@' ||
            locale[2] == '-');
}

// An empty variable counts as unset, so an empty LC_ALL lets LC_MESSAGES decide.
bool IsSet(const char* value) {
    return value != nullptr && value[0] != '\0';
}

// Adds up the summary's count for each search folder the card holds; a card with no folders gives
// 0.
uint64_t GatheredFrom(const Card& card, const RunSummary& summary) {
    uint64_t n = 0;
    for (const std::string& folder : card.folders) {
        n += summary.GatheredFrom(folder);
    }
    return n;
}

std::string Photos(uint64_t n) {
    return std::to_string(n) + (n == 1 ? " photo" : " photos");
}

// "3 photos gathered from CARD_A, 2 photos from CARD_B"
std::string EnglishCounts(const std::vector<Card>& cards, const RunSummary& summary) {
    std::string out;
    for (const Card& card : cards) {
        // Both tests see out as it was before this card is appended, so the first card alone goes
        // without a comma and gets the word "gathered".
        out += (out.empty() ? "" : ", ") + Photos(GatheredFrom(card, summary)) +
               (out.empty() ? " gathered from " : " from ") + card.Name();
    }
    return out;
}

// "CARD_A から写真 3 枚、CARD_B から写真 2 枚"
std::string JapaneseCounts(const std::vector<Card>& cards, const RunSummary& summary) {
    std::string out;
    for (const Card& card : cards) {
        out += (out.empty() ? "" : "、") + card.Name() + " から写真 " +
               std::to_string(GatheredFrom(card, summary)) + " 枚";
    }
    return out;
}

std::string FailureLine(NoticeLanguage language, const RunFailure& failure) {
    std::string reason;
    // A digest problem takes precedence over the error code. Its text is asked for without the
    // language, unlike the error's reason below.
    if (failure.digest.kind != DigestProblemKind::kNone) {
        reason = DigestProblemText(failure.digest);
    } else {
        reason = language == NoticeLanguage::kJapanese ? ErrorReason(failure.error)
                                                       : failure.error.message();
    }
    // With no reason text the path stands alone, without a dangling colon.
    return failure.path + (reason.empty() ? "" : ": " + reason);
}

std::string CardNames(NoticeLanguage language, const std::vector<Card>& cards) {
    std::string names;
    for (const Card& card : cards) {
        names += (names.empty()                           ? ""
                  : language == NoticeLanguage::kJapanese ? "、"
                                                          : ", ") +
                 card.Name();
    }
    return names;
}

// What keeps the cards from being formatted: "2 failed, 3 not verified", "" for nothing.
std::string Obstacles(NoticeLanguage language, const RunSummary& summary, bool stopped) {
    const bool japanese = language == NoticeLanguage::kJapanese;
    std::string out;
    // Puts the separator before every part but the first, so the checks below need not know which
    // of them came first.
    auto add = [&out, japanese](const std::string& part) {
        out += (out.empty() ? "" : japanese ? "、" : ", ") + part;
    };
    if (summary.failures() != 0) {
        const std::string n = std::to_string(summary.failures());
        add(japanese ? "失敗 " + n + " 件" : n + " failed");
    }
    if (summary.notVerified() != 0) {
        const std::string n = std::to_string(summary.notVerified());
        add(japanese ? "未検証 " + n + " 件" : n + " not verified");
    }
    // A stopped run is an obstacle by itself, even when both counts above are zero.
    if (stopped) {
        add(japanese ? "中断" : "the run was stopped");
    }
    return out;
}

}  // namespace

NoticeLanguage NoticeLanguageFrom(const char* language, const char* lcAll, const char* lcMessages,
                                  const char* lang) {
    // LANGUAGE is a list of languages separated by ':'.
    if (IsSet(language)) {
        // Entries in other languages are skipped: "de:ja:en" gives Japanese. When no entry
        // matches, as in "de:fr", the loop runs out and the variables below decide.
        std::string_view list = language;
        while (!list.empty()) {
            const std::size_t colon = list.find(':');
            const std::string_view entry = list.substr(0, colon);
            // The last entry has no colon, and npos + 1 would wrap to 0, removing nothing and
            // looping forever; the whole size is removed instead. entry stays valid, since only
            // the view shrinks, not the text.
            list.remove_prefix(colon == std::string_view::npos ? list.size() : colon + 1);
            if (NamesJapanese(entry)) {
                return NoticeLanguage::kJapanese;
            }
            if (NamesEnglish(entry)) {
                return NoticeLanguage::kEnglish;
            }
        }
    }
    for (const char* value : {lcAll, lcMessages, lang}) {
        if (IsSet(value)) {
            // The first variable set settles it, whatever it names: LC_ALL "de_DE" gives English
            // even when LANG is "ja_JP.UTF-8".
            return NamesJapanese(value) ? NoticeLanguage::kJapanese : NoticeLanguage::kEnglish;
        }
    }
    return NoticeLanguage::kEnglish;
}

NoticeLanguage NoticeLanguageOfUser() {
    return NoticeLanguageFrom(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                              std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

std::string CardFormatLine(NoticeLanguage language, const std::vector<Card>& cards,
                           const RunSummary& summary, bool stopped) {
    const bool japanese = language == NoticeLanguage::kJapanese;
    const std::string names = CardNames(language, cards);
    const std::string obstacles = Obstacles(language, summary, stopped);
    // The files not selected are mentioned only in the positive answer further down, never beside
    // obstacles.
    if (!obstacles.empty()) {
        return names +
               (japanese ? " はまだフォーマットできません: " : " cannot be formatted yet: ") +
               obstacles;
    }
    std::string line =
        names + (japanese ? " はフォーマットできます: 選ばれたファイルはすべて複製して検証しました"
                          : " can be formatted: every file selected was copied and verified");
    if (summary.left() != 0) {
        const std::string n = std::to_string(summary.left());
        line += japanese ? "（選ばれなかった " + n + " 件は残っています）"
                : summary.left() == 1 ? " (1 file not selected stays there)"
                                      : " (" + n + " files not selected stay there)";
    }
    return line;
}

Notice WatchedRunNotice(NoticeLanguage language, const std::vector<Card>& cards,
                        const RunSummary& summary, bool stopped) {
    // failed counts every failure while kept holds only those the summary stored, so kept may be
    // the shorter of the two.
    const uint64_t failed = summary.failures();
    const std::vector<RunFailure> kept = summary.KeptFailures();
    Notice notice;
    notice.summary = "Pelkano";
    if (language == NoticeLanguage::kJapanese) {
        notice.body =
            JapaneseCounts(cards, summary) + "を抽出、失敗 " + std::to_string(failed) + " 件";
        if (stopped) {
            notice.body += "（中断）";
        }
    } else {
        notice.body = EnglishCounts(cards, summary) + ", " + std::to_string(failed) + " failed";
        if (stopped) {
            notice.body += " (stopped)";
        }
    }
    for (const RunFailure& failure : kept) {
        notice.body += "\n" + FailureLine(language, failure);
    }
    // The comparison also keeps the unsigned subtraction from wrapping. With 12 failures and 10
    // kept, the line reads "... and 2 more".
    if (failed > kept.size()) {
        const std::string more = std::to_string(failed - kept.size());
        notice.body += language == NoticeLanguage::kJapanese ? "\nほか " + more + " 件"
                                                             : "\n... and " + more + " more";
    }
    notice.body += "\n" + CardFormatLine(language, cards, summary, stopped);
    return notice;
}

}  // namespace pelkano
