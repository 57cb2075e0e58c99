#include "ui/destination_panel.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <string>

#include "ui/main_form_design.h"

namespace pelkano {

namespace {

std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

void SetText(QLineEdit* edit, const std::string& text) {
    edit->setText(QString::fromStdString(text));
}

// E01, Button4, E02 and GB3 hold the tab positions 0 to 3 of GB2; the presets follow.
constexpr int kFirstPresetTab = 4;

}  // namespace

DestinationPanel::DestinationPanel(JobTables& tables, const Controls& controls,
                                   PickFolderFn pickFolder, QObject* parent)
    : QObject(parent), tables_(tables), pickFolder_(std::move(pickFolder)) {
    E01 = controls.get<QLineEdit>("E01");
    E02 = controls.get<QLineEdit>("E02");
    E03 = controls.get<QLineEdit>("E03");
    E04 = controls.get<QLineEdit>("E04");
    E05 = controls.get<QLineEdit>("E05");
    E06 = controls.get<QLineEdit>("E06");
    CB3 = controls.get<QCheckBox>("CB3");
    for (int i = 0; i < kPresets; ++i) {
        const std::string name = "R0" + std::to_string(i + 1);
        QRadioButton* preset = controls.get<QRadioButton>(name);
        presets_[static_cast<std::size_t>(i)] = preset;
        connect(preset, &QRadioButton::toggled, this, [this, preset](bool checked) {
            if (checked && !marking_) {
                R01Click(preset);
            }
        });
    }
    MarkPreset(0);
    connect(CB3, &QCheckBox::toggled, this, [this] { CB3Click(); });
    connect(controls.get<QPushButton>("Button4"), &QPushButton::clicked, this,
            [this] { Button4Click(); });
    CB3Click();
}

DestinationFields DestinationPanel::Read() const {
    DestinationFields f;
    f.folder = Text(E01);
    f.partition = Text(E02);
    f.head = Text(E03);
    f.foot = Text(E04);
    f.digits = Text(E05);
    f.counter = Text(E06);
    f.numbering = CB3->isChecked();
    return f;
}

void DestinationPanel::Show(const DestinationFields& f) {
    SetText(E01, f.folder);
    SetText(E02, f.partition);
    SetText(E03, f.head);
    SetText(E04, f.foot);
    SetText(E05, f.digits);
    SetText(E06, f.counter);
    CB3->setChecked(f.numbering);
    CB3Click();
}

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

void DestinationPanel::R01Click(QRadioButton* sender) {
    const std::string name = sender->objectName().toStdString();
    const int target = DesignedTab(name.c_str()) - kFirstPresetTab;
    if (target < 0 || target >= kPresets) {
        return;
    }
    StoreTargetFields(tables_, shownTarget_, Read());
    tables_.parameters[kParamTarget] = target;
    ShowTarget(target);
}

void DestinationPanel::ShowTarget(int target) {
    if (target < 0 || target >= static_cast<int>(tables_.targets().size())) {
        return;
    }
    DestinationFields fields;
    LoadTargetFields(tables_, target, fields);
    Show(fields);
    shownTarget_ = target;
}

void DestinationPanel::CB3Click() {
    const bool on = CB3->isChecked();
    E03->setEnabled(on);
    E04->setEnabled(on);
    E05->setEnabled(on);
}

void DestinationPanel::Button4Click() {
    const QString path = pickFolder_(QString::fromUtf8(kPickFolderTitle));
    if (!path.isEmpty()) {
        E01->setText(path);
    }
}

}  // namespace pelkano
