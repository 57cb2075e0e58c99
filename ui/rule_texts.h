// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of the destination list and the rule grid as the windows show them, in the windows'
// language. The tables hold values (and, for conditions of size, date and image size, the Japanese
// summary that the settings file keeps); these functions only make texts to show from them.
#pragma once

#include <QString>
#include <cstdint>

#include "model/job_tables.h"

namespace pelkano {

// A destination row: a fixed row's caption, or "%02d:" and the target's folder.
QString ShownDestinationRow(const JobTables& tables, int row);

// The action column: "削除", "ゴミ箱", "無視", or "抽出-" and the target's number. Empty for a
// negative action.
QString ShownActionLabel(int32_t action);

// The kind column: the condition's name; empty for an unknown kind.
QString ShownKindLabel(int32_t kind);

// The text column. Japanese windows show the line's text as stored. In English, the summaries of
// size, date and image size conditions (kinds 4-8) are made anew from low and high, since the
// stored ones are Japanese; patterns and extension lists are shown as stored. A digest line shows
// its file's name and the marks of its options (DigestLineText), the marks translated.
QString ShownRuleText(const RuleItem& line);

// The text of a rule grid cell (RuleGridCell's cell) as the window shows it.
QString ShownRuleCell(const JobTables& tables, int row, int column);

// The summary of a size, date or image size condition made from low and high in the windows'
// language (in Japanese the same text as the condition editor stores); empty for other kinds.
QString RuleSummary(const RuleItem& line);

}  // namespace pelkano
