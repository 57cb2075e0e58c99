// SPDX-License-Identifier: GPL-3.0-or-later
// The destination fields of the main window (group box destinationBox): the folder
// destinationFolder with its browse button browseDestination, the date folder pattern
// folderPattern with the line patternExample below it, the split count partitionCount, the
// numbering box numberingBox (numbering, nameHead-counter, and the line nameExample below them)
// and the presets preset1-preset8 that choose the current target among the first eight. Both
// layouts share them.
#pragma once

#include <QObject>
#include <array>
#include <functional>

#include "model/folder_pattern.h"
#include "model/form_values.h"
#include "model/job_tables.h"
#include "model/name_tokens.h"
#include "ui/form_layout.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pelkano {

class DestinationPanel : public QObject {
    Q_OBJECT
  public:
    static constexpr int kPresets = 8;
    // pickFolder shows the folder picker with a title and returns the chosen path or "".
    using PickFolderFn = std::function<QString(const QString& title)>;

    DestinationPanel(JobTables& tables, const Controls& controls, PickFolderFn pickFolder,
                     QObject* parent = nullptr);

    DestinationFields Read() const;
    // The fields show values; nameHead-digits then follow numbering.
    void Show(const DestinationFields& fields);
    // The target whose values the fields show: Target, or in the extended layout the target last
    // chosen in the destination list. What the fields hold is stored into this one.
    int shownTarget() const { return shownTarget_; }
    // After Show(fields) with target's values, or when target moved to another index.
    void SetShownTarget(int target) { shownTarget_ = target; }
    // The fields show target (nothing happens for an index that is no target).
    void ShowTarget(int target);
    // Ticks the preset of target (0-7) without choosing it: nothing is stored or loaded.
    void MarkPreset(int target);
    void SetPresetsEnabled(bool enabled);

    // A preset became ticked by the user: the fields go into the target they showed until now (with
    // their repairs), the chosen target becomes current and the fields show it.
    void ChoosePreset(int target);
    // nameHead, nameFoot and digits are usable exactly when numbering is ticked.
    void EnableNumberingFields();
    // Browse: the chosen folder replaces destinationFolder's text; a cancelled picker leaves it.
    void BrowseDestination();
    // patternExample follows folderPattern as it is typed: the folders today's date would give
    // ("→ 2026/2026-12-16"), or why the pattern is refused. While a pattern is set the split count
    // is disabled and partitionNote says that the date folders replace it.
    void ShowPatternExample();
    // The problem of the pattern typed (kNone when it is empty or accepted).
    FolderPatternProblem patternProblem() const;
    // nameExample follows the numbering fields as they are typed: what a photo taken now would
    // be called.
    void ShowNameExample();

    QLineEdit* destinationFolder = nullptr;

  private:
    JobTables& tables_;
    PickFolderFn pickFolder_;
    QLineEdit* partitionCount = nullptr;
    QLineEdit* nameHead = nullptr;
    QLineEdit* nameFoot = nullptr;
    QLineEdit* digits = nullptr;
    QLineEdit* counter = nullptr;
    QCheckBox* numbering = nullptr;
    QLineEdit* folderPattern = nullptr;
    QLabel* patternExample = nullptr;
    QLabel* nameExample = nullptr;
    QLabel* partitionLabel = nullptr;
    QLabel* partitionNote = nullptr;
    QString partitionNoteText_;  // as designed, shown while no pattern is set
    std::array<QRadioButton*, kPresets> presets_{};
    bool marking_ = false;
    int shownTarget_ = 0;
};

// The title of the folder pickers of the main window, in the windows' language.
QString PickFolderTitle();

// What patternExample shows for a pattern on a day: "→ " and the folders, an explanation for an
// empty pattern, or "✕ " and why the pattern is refused; in the windows' language.
QString PatternExampleText(const std::string& pattern, PackedDate today);

// What nameExample shows for the fields at a moment: "→ " and the name a photo IMG_4512.JPG taken
// then would get, with the repairs a run makes to the fields; a note when names are kept.
QString NameExampleText(const DestinationFields& fields, const NameMoment& now);

}  // namespace pelkano
