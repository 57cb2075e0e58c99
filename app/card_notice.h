// SPDX-License-Identifier: GPL-3.0-or-later
// What the card watcher tells the desktop when a run it started ends, in the user's language.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run/run_summary.h"
#include "engine/watch/card_mounts.h"

namespace pelkano {

enum class NoticeLanguage { kJapanese, kEnglish };

// The language of the notices for the locale variables as the environment holds them (null or
// empty when unset): the first of LANGUAGE's entries that is Japanese or English decides, then
// the first set of LC_ALL, LC_MESSAGES, LANG: Japanese when it names Japanese ("ja",
// "ja_JP.UTF-8"), English for any other value and when none is set.
NoticeLanguage NoticeLanguageFrom(const char* language, const char* lcAll, const char* lcMessages,
                                  const char* lang);

// NoticeLanguageFrom for this process's environment.
NoticeLanguage NoticeLanguageOfUser();

struct Notice {
    std::string summary;  // "Pelkano"
    std::string body;     // the counts, then one line per failure kept
};

// Whether the cards a run gathered from may be formatted now, in one line: yes when it copied
// and verified every file it selected and nothing failed ("CARD_A can be formatted: every file
// selected was copied and verified", saying how many files it did not select stay there), else
// why not ("CARD_A cannot be formatted yet: 2 failed, 3 not verified, the run was stopped").
std::string CardFormatLine(NoticeLanguage language, const std::vector<Card>& cards,
                           const RunSummary& summary, bool stopped);

// The notice of a run started by cards: "120 photos gathered from CARD_A, 0 failed", each card
// with the files moved or copied from its search folders ("3 photos gathered from CARD_A, 2 photos
// from CARD_B, 0 failed"; summary counted them as it was told each search folder's walk begin),
// the failures of every kind, "stopped" when the run was cut short, and the failures named (path
// and reason), at most those summary kept, with how many more there were; last, whether the cards
// can be formatted (CardFormatLine).
Notice WatchedRunNotice(NoticeLanguage language, const std::vector<Card>& cards,
                        const RunSummary& summary, bool stopped);

}  // namespace pelkano
