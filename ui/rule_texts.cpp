// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/rule_texts.h"

#include <QCoreApplication>

#include "model/rule_editing.h"
#include "ui/language.h"

namespace pelkano {

namespace {

// Makes the texts of destination rows and rule grid cells from the job tables, keeping no state of
// its own. ShownRuleCell finds the rule of a grid row and hands its action, kind or text to the
// function for that column. ShownRuleText then returns the stored text, or has RuleSummary build
// one from the rule's low and high bounds with the size, date and image helpers. The language is
// looked up on each call, so texts already shown must be fetched again after it changes.
QString Tr(const char* text) {
    return QCoreApplication::translate("pelkano::Rules", text);
}

QString Number(uint32_t n) {
    return QString::number(n);
}

// A bound holds both a count and the index of its unit. The unit's name is passed with its length,
// because a string_view need not end in a null character.
QString SizeBoundText(SizeBound bound) {
    const std::string_view unit = sizeUnitNames[SizeBoundUnit(bound)];
    return Number(SizeBoundCount(bound)) +
           QString::fromUtf8(unit.data(), static_cast<qsizetype>(unit.size()));
}

// A count of zero means no bound on that side, whatever its unit; with neither side bound the text
// is empty.
QString SizeText(SizeBound low, SizeBound high) {
    const bool hasLow = SizeBoundCount(low) != 0;
    const bool hasHigh = SizeBoundCount(high) != 0;
    if (hasLow && hasHigh) {
        return Tr(QT_TRANSLATE_NOOP("pelkano::Rules", "%1以上 %2以下"))
            .arg(SizeBoundText(low), SizeBoundText(high));
    }
    if (hasLow) {
        return Tr(QT_TRANSLATE_NOOP("pelkano::Rules", "%1以上")).arg(SizeBoundText(low));
    }
    if (hasHigh) {
        return Tr(QT_TRANSLATE_NOOP("pelkano::Rules", "%1以下")).arg(SizeBoundText(high));
    }
    return {};
}

// The day is in the low 8 bits, the month in the next 8 and the year above them: 0x07E8030F gives
// 2024, 3 and 15, without leading zeros.
QString DateText(const char* format, PackedDate d) {
    return Tr(format).arg(Number(d >> 16), Number((d >> 8) & 255), Number(d & 255));
}

// A zero date leaves that side open. The space is added only between two dates, so a single one
// has no stray blank.
QString DatesText(PackedDate low, PackedDate high) {
    const QString from =
        low != 0 ? DateText(QT_TRANSLATE_NOOP("pelkano::Rules", "%1年%2月%3日から"), low)
                 : QString();
    const QString until =
        high != 0 ? DateText(QT_TRANSLATE_NOOP("pelkano::Rules", "%1年%2月%3日まで"), high)
                  : QString();
    return (!from.isEmpty() && !until.isEmpty()) ? from + QLatin1Char(' ') + until : from + until;
}

// The bounds are shown signed, as typed.
QString ImageText(const char* format, uint32_t low, uint32_t high) {
    // A stored 0xFFFFFFFF shows as -1. Unlike sizes and dates, a zero bound is still shown.
    return Tr(format).arg(static_cast<int32_t>(low)).arg(static_cast<int32_t>(high));
}

}  // namespace

QString ShownDestinationRow(const JobTables& tables, int row) {
    // Checked before the cast, so that a negative row cannot become a huge index; rows outside the
    // fixed ones go to DestinationRowText.
    if (row >= 0 && row < kFixedDestinationRows) {
        return Translate(kRuleTextContext, destinationLabels[static_cast<std::size_t>(row)]);
    }
    return QString::fromStdString(DestinationRowText(tables, row));
}

QString ShownActionLabel(int32_t action) {
    if (action >= kActionFirstTarget) {
        // Targets are numbered from 1 for the user: kActionFirstTarget + 2 shows as 3.
        return Tr(QT_TRANSLATE_NOOP("pelkano::Rules", "抽出-%1"))
            .arg(action - kActionFirstTarget + 1);
    }
    return Translate(kRuleTextContext, ActionLabel(action));
}

QString ShownKindLabel(int32_t kind) {
    return Translate(kRuleTextContext, KindLabel(kind));
}

QString RuleSummary(const RuleItem& line) {
    switch (line.kind) {
        case kKindSize:
            return SizeText(line.low, line.high);
        case kKindCreated:
        case kKindUpdated:
        case kKindCaptured:
            return DatesText(line.low, line.high);
        case kKindWidth:
            return ImageText(QT_TRANSLATE_NOOP("pelkano::Rules", "画像 幅 %1以上 %2以下"), line.low,
                             line.high);
        case kKindHeight:
            return ImageText(QT_TRANSLATE_NOOP("pelkano::Rules", "画像 高さ %1以上 %2以下"),
                             line.low, line.high);
        default:
            return {};
    }
}

QString ShownRuleText(const RuleItem& line) {
    if (line.kind == kKindDigest) {
        return QString::fromStdString(
            DigestLineText(line, Translate(kRuleTextContext, kDigestLeadingCrcMark).toStdString(),
                           Translate(kRuleTextContext, kDigestThumbnailMark).toStdString()));
    }
    // The range test relies on the numeric order of the kinds, and kKindCaptured is tested by
    // itself. A kind let in here must also have a case in RuleSummary, or its cell would be empty
    // in English.
    if (CurrentLanguage() == Language::kEnglish &&
        ((line.kind >= kKindSize && line.kind <= kKindHeight) || line.kind == kKindCaptured)) {
        return RuleSummary(line);
    }
    return QString::fromStdString(line.text);
}

QString ShownRuleCell(const JobTables& tables, int row, int column) {
    const RuleCell cell = RuleGridCell(tables, row, column);
    if (!cell.drawn) {
        return {};
    }
    // Grid row 1 is rule 0. The index is not checked here, so the drawn test above must come
    // first.
    const RuleItem& line = tables.rules()[static_cast<std::size_t>(row - 1)];
    switch (column) {
        case 0:
            return cell.check ? ShownActionLabel(line.action) : QString();
        case 1:
            return ShownKindLabel(line.kind);
        default:
            return ShownRuleText(line);
    }
}

}  // namespace pelkano
