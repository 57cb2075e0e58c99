// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/destination_panel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <string>

namespace pelkano {

namespace {

std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

void SetText(QLineEdit* edit, const std::string& text) {
    edit->setText(QString::fromStdString(text));
}

}  // namespace

// Looks the controls up by name first, since every connection and helper below uses these
// pointers. The fields are not loaded from tables here: shownTarget_ stays 0 and the controls keep
// their designed contents until ShowTarget or Show fills them.
DestinationPanel::DestinationPanel(JobTables& tables, const Controls& controls,
                                   PickFolderFn pickFolder, QObject* parent)
    : QObject(parent), tables_(tables), pickFolder_(std::move(pickFolder)) {
    destinationFolder = controls.get<QLineEdit>("destinationFolder");
    partitionCount = controls.get<QLineEdit>("partitionCount");
    nameHead = controls.get<QLineEdit>("nameHead");
    nameFoot = controls.get<QLineEdit>("nameFoot");
    digits = controls.get<QLineEdit>("digits");
    counter = controls.get<QLineEdit>("counter");
    numbering = controls.get<QCheckBox>("numbering");
    folderPattern = controls.get<QLineEdit>("folderPattern");
    patternExample = controls.get<QLabel>("patternExample");
    nameExample = controls.get<QLabel>("nameExample");
    partitionLabel = controls.get<QLabel>("partitionLabel");
    partitionNote = controls.get<QLabel>("partitionNote");
    // Must be read before the first ShowPatternExample, which may replace this caption. The copy
    // is what brings the designed text back once the pattern is cleared.
    partitionNoteText_ = partitionNote->text();
    // The pattern field keeps Qt's own length limit: one of the pattern's would cut a longer
    // pattern from the settings file into another, which might be taken; too long a pattern is
    // refused with that reason instead.
    folderPattern->setToolTip(
        tr("撮影日ごとのフォルダ: {YYYY} 年, {YY} 年の下2桁, {MM} 月, {DD} 日 と文字 "
           "(例: {YYYY}/{YYYY}-{MM}-{DD})。撮影日時のないファイルは更新日時で分けます。"
           "空欄なら日付で分けません。"));
    const QString tokens =
        tr("使える記号: {YYYY} 年, {YY} 年の下2桁, {MM} 月, {DD} 日, {hh} 時, {mm} 分, {ss} 秒 "
           "(撮影日時、なければ更新日時), {name} 元のファイル名 (拡張子を除く)。"
           "例: {YYYY}{MM}{DD}-{hh}{mm}{ss}_");
    nameHead->setToolTip(tokens);
    nameFoot->setToolTip(tokens);
    for (int i = 0; i < kPresets; ++i) {
        // Each button chooses the target it was made for, wherever it stands in the tab chain.
        QRadioButton* preset = controls.get<QRadioButton>("preset" + std::to_string(i + 1));
        presets_[static_cast<std::size_t>(i)] = preset;
        // toggled also fires for the button that loses its tick, so just the newly ticked one
        // acts. marking_ filters out ticks set by MarkPreset.
        connect(preset, &QRadioButton::toggled, this, [this, i](bool checked) {
            if (checked && !marking_) {
                ChoosePreset(i);
            }
        });
    }
    // The handlers are already connected at this point. Without marking_, this tick would run
    // ChoosePreset(0) and store the still unfilled fields into target 0.
    MarkPreset(0);
    connect(numbering, &QCheckBox::toggled, this, [this] { EnableNumberingFields(); });
    connect(controls.get<QPushButton>("browseDestination"), &QPushButton::clicked, this,
            [this] { BrowseDestination(); });
    connect(folderPattern, &QLineEdit::textChanged, this, [this] { ShowPatternExample(); });
    // textChanged, unlike textEdited, also fires for setText, so the example follows values loaded
    // by Show as well as typing.
    for (QLineEdit* field : {nameHead, nameFoot, digits, counter}) {
        connect(field, &QLineEdit::textChanged, this, [this] { ShowNameExample(); });
    }
    // The signals report changes only, so the initial enabled states and both example lines have
    // to be set once by hand.
    EnableNumberingFields();
    ShowPatternExample();
}

DestinationFields DestinationPanel::Read() const {
    DestinationFields f;
    f.folder = Text(destinationFolder);
    f.partition = Text(partitionCount);
    f.head = Text(nameHead);
    f.foot = Text(nameFoot);
    f.digits = Text(digits);
    f.counter = Text(counter);
    f.numbering = numbering->isChecked();
    f.folderPattern = Text(folderPattern);
    return f;
}

// Leaves shownTarget_ alone: a caller that shows another target's values must set it too, or the
// next ChoosePreset stores them into the wrong target. The two calls at the end are needed because
// setChecked and setText emit nothing when the value stays the same.
void DestinationPanel::Show(const DestinationFields& f) {
    SetText(destinationFolder, f.folder);
    SetText(partitionCount, f.partition);
    SetText(nameHead, f.head);
    SetText(nameFoot, f.foot);
    SetText(digits, f.digits);
    SetText(counter, f.counter);
    numbering->setChecked(f.numbering);
    SetText(folderPattern, f.folderPattern);
    EnableNumberingFields();
    ShowPatternExample();
}

// An index outside 0-7, such as a target past the eighth, leaves the present tick as it is.
// setChecked emits toggled before it returns, so marking_ needs to be set only around that one
// call.
void DestinationPanel::MarkPreset(int target) {
    if (target < 0 || target >= kPresets) {
        return;
    }
    marking_ = true;
    presets_[static_cast<std::size_t>(target)]->setChecked(true);
    marking_ = false;
}

void DestinationPanel::SetPresetsEnabled(bool enabled) {
    for (QRadioButton* preset : presets_) {
        preset->setEnabled(enabled);
    }
}

// The order matters: Read must run before ShowTarget overwrites the fields and shownTarget_. With
// target 2 shown and 5 chosen, the typed values go into target 2, kParamTarget becomes 5, then
// target 5 is loaded and shownTarget_ becomes 5.
void DestinationPanel::ChoosePreset(int target) {
    if (target < 0 || target >= kPresets) {
        return;
    }
    StoreTargetFields(tables_, shownTarget_, Read());
    tables_.parameters[kParamTarget] = target;
    ShowTarget(target);
}

// The limit is the number of targets, not kPresets, so targets without a preset can be shown as
// well. Values typed for the previous target are overwritten without being stored; a caller that
// wants to keep them stores them first, as ChoosePreset does.
void DestinationPanel::ShowTarget(int target) {
    if (target < 0 || target >= static_cast<int>(tables_.targets().size())) {
        return;
    }
    DestinationFields fields;
    LoadTargetFields(tables_, target, fields);
    Show(fields);
    shownTarget_ = target;
}

// counter stays usable either way. The example is refreshed here because ticking numbering changes
// it without any text changing.
void DestinationPanel::EnableNumberingFields() {
    const bool on = numbering->isChecked();
    nameHead->setEnabled(on);
    nameFoot->setEnabled(on);
    digits->setEnabled(on);
    ShowNameExample();
}

// Only the field changes here; the path reaches the tables when the fields are next stored.
void DestinationPanel::BrowseDestination() {
    const QString path = pickFolder_(PickFolderTitle());
    if (!path.isEmpty()) {
        destinationFolder->setText(path);
    }
}

FolderPatternProblem DestinationPanel::patternProblem() const {
    return CheckFolderPattern(Text(folderPattern));
}

void DestinationPanel::ShowPatternExample() {
    const std::string pattern = Text(folderPattern);
    const QDate today = QDate::currentDate();
    patternExample->setText(
        PatternExampleText(pattern, PackDate(today.year(), today.month(), today.day())));
    // The same check that PatternExampleText makes, repeated because its text alone doesn't say
    // whether the pattern was refused. An empty style sheet gives the label its normal colour
    // back.
    const bool refused = CheckFolderPattern(pattern) != FolderPatternProblem::kNone;
    patternExample->setStyleSheet(refused ? QStringLiteral("color: #c00000") : QString());
    patternExample->setToolTip(patternExample->text());
    // A pattern replaces the numbered split; the count stays as typed for when it is cleared.
    const bool split = pattern.empty();
    partitionCount->setEnabled(split);
    partitionLabel->setEnabled(split);
    partitionNote->setText(split ? partitionNoteText_ : tr("(日付フォルダを使用)"));
    WidenToCaption(partitionNote);
}

// A free function, so the translation context is spelled out instead of coming from tr.
// QT_TRANSLATE_NOOP only marks the literals for extraction; shown looks them up at run time. Each
// refusal returns from the switch, so the code after it sees accepted patterns only.
QString PatternExampleText(const std::string& pattern, PackedDate today) {
    auto shown = [](const char* text) {
        return QCoreApplication::translate("pelkano::DestinationPanel", text);
    };
    switch (CheckFolderPattern(pattern)) {
        case FolderPatternProblem::kNone:
            break;
        case FolderPatternProblem::kAbsolute:
            return shown(
                QT_TRANSLATE_NOOP("pelkano::DestinationPanel", "✕ 「/」で始めることはできません"));
        case FolderPatternProblem::kDotName:
            return shown(QT_TRANSLATE_NOOP("pelkano::DestinationPanel",
                                           "✕ 「.」「..」のフォルダは使えません"));
        case FolderPatternProblem::kEmptyName:
            return shown(
                QT_TRANSLATE_NOOP("pelkano::DestinationPanel", "✕ 空のフォルダ名があります"));
        case FolderPatternProblem::kUnknownToken:
            return shown(QT_TRANSLATE_NOOP("pelkano::DestinationPanel",
                                           "✕ 使えるのは {YYYY} {YY} {MM} {DD}"));
        case FolderPatternProblem::kBadCharacter:
            return shown(QT_TRANSLATE_NOOP("pelkano::DestinationPanel", "✕ 改行は使えません"));
        case FolderPatternProblem::kTooLong:
            return shown(QT_TRANSLATE_NOOP("pelkano::DestinationPanel", "✕ 長すぎます"));
    }
    // The empty pattern passes the check as kNone, so it needs its own answer before the
    // expansion. Otherwise "{YY}-{MM}" on 16 December 2026 gives "→ 26-12".
    if (pattern.empty()) {
        return shown(QT_TRANSLATE_NOOP("pelkano::DestinationPanel", "(空欄 = 日付で分けない)"));
    }
    return QStringLiteral("→ ") + QString::fromStdString(ExpandFolderPattern(pattern, today));
}

void DestinationPanel::ShowNameExample() {
    // Taken once, so that the date and the time of the example belong to the same moment even
    // around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const NameMoment moment{now.date().year(), now.date().month(),  now.date().day(),
                            now.time().hour(), now.time().minute(), now.time().second()};
    nameExample->setText(NameExampleText(Read(), moment));
    nameExample->setToolTip(nameExample->text());
}

QString NameExampleText(const DestinationFields& fields, const NameMoment& now) {
    if (!fields.numbering) {
        return QCoreApplication::translate("pelkano::DestinationPanel", "(元のファイル名のまま)");
    }
    // The fields go through StoreTargetFields into a throwaway table, so the example gets the same
    // conversions as a real store while the panel's own tables stay untouched.
    JobTables scratch;
    StoreTargetFields(scratch, 0, fields);
    const Target& t = scratch.targets()[0];
    std::string name;
    // Uses the counter as stored and does not advance it, so repeated previews of the same fields
    // show the same number.
    AppendSequentialName(name, t, FindNameStyle(t, NameRules{}), t.counter,
                         NameTokenValues{now, "IMG_4512"}, ".JPG");
    return QStringLiteral("→ ") + QString::fromStdString(name);
}

QString PickFolderTitle() {
    return QCoreApplication::translate("pelkano::MainWindow", "抽出対象フォルダの設定");
}

}  // namespace pelkano
