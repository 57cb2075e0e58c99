// SPDX-License-Identifier: GPL-3.0-or-later
// ConditionEditor, the condition editor "拡張条件設定": one rule of the rule table, one row per
// condition kind. The dialog writes straight into the rule table when one of its two store buttons
// is pressed and closes at once; cancel, Esc and the close box leave the table untouched. The
// editing rules themselves live in model/rule_editing.h; this class only maps its controls to a
// ConditionForm.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "model/job_tables.h"
#include "model/rule_editing.h"

class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;

namespace pelkano {

class ConditionEditor : public QDialog {
    Q_OBJECT
  public:
    // Opens the editor modally over parent and returns when it closes.
    // - line >= 0 and an existing rule line: the editor shows the whole rule holding that line, and
    //   "現在の条件を変更" (enabled, the default button) rewrites that rule in place. Otherwise the
    //   editor opens empty for a new rule and "現在の条件を変更" is disabled.
    // - "新規条件として追加" appends a new rule (nothing when no row is ticked).
    // - settingsDir: the folder the digest file chooser starts in.
    // - posX, posY: the editor's outer left and top in screen pixels, applied as they are; on
    //   return they hold the editor's last position, whatever the result.
    // Returns true when the editor closed through one of its store buttons (the rule table and its
    // line count may have changed: repaint the rule grid and set its row count), false on cancel.
    // The caller must keep runs from reading the rule table meanwhile.
    static bool Edit(QWidget* parent, JobTables& tables, int line, const std::string& settingsDir,
                     int32_t& posX, int32_t& posY);

    // The dialog as designed: every row unticked and empty, both units "バイト", "現在の条件を変更"
    // enabled.
    ConditionEditor(JobTables& tables, std::string settingsDir, QWidget* parent = nullptr);
    ~ConditionEditor() override;

    // A new rule: rows and units cleared, "現在の条件を変更" disabled.
    void ClearConditions();
    // Shows the rule holding line and enables "現在の条件を変更". False (nothing shown) when there
    // is no such line.
    bool LoadRule(int line);
    // "現在の条件を変更" usable and the default button (Enter), or disabled.
    void SetChangeEnabled(bool enabled);

    // The digest file chooser of "参照", prepared and not shown. It takes a file that does not
    // exist yet, in a folder that does.
    std::unique_ptr<QFileDialog> MakeDigestDialog();
    // The question whether to record a folder into the new digest file at path now, and the
    // folder picker that asks which; prepared and not shown.
    std::unique_ptr<QMessageBox> MakeFillQuestion(const QString& path);
    std::unique_ptr<QFileDialog> MakeFillFolderDialog();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Build();
    ConditionForm ReadForm() const;
    void ShowForm(const ConditionForm& form);

    void AddAsNewRule();
    void ChangeCurrentRule();
    void CycleMinUnit();
    void CycleMaxUnit();
    void ChooseLeadingCrcOnly(bool checked);
    void ChooseCompareThumbnails(bool checked);
    void BrowseDigestFile();
    void OfferToFillDigest(const QString& path);

    JobTables& tables_;
    std::string settingsDir_;
    ConditionForm form_;  // what the controls do not show: units, ruleStart, ruleEnd

    std::array<QCheckBox*, kConditionKindCount> kindChecks{};
    std::array<QLineEdit*, kConditionKindCount> kindEdits{};
    std::array<QLineEdit*, kConditionFieldCount> edits_{};
    QLabel* sizeMinUnit = nullptr;
    QLabel* sizeMaxUnit = nullptr;
    QCheckBox* leadingCrcOnly = nullptr;
    QCheckBox* compareThumbnails = nullptr;
    QPushButton* browseDigest = nullptr;
    QPushButton* changeRule = nullptr;
    QPushButton* addRule = nullptr;
    QPushButton* cancel = nullptr;
};

}  // namespace pelkano
