#include "ui/destination_panel.h"

#include <QCheckBox>
#include <QCoreApplication>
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
    for (int i = 0; i < kPresets; ++i) {
        // Each button chooses the target it was made for, wherever it stands in the tab chain.
        QRadioButton* preset = controls.get<QRadioButton>("preset" + std::to_string(i + 1));
        presets_[static_cast<std::size_t>(i)] = preset;
        connect(preset, &QRadioButton::toggled, this, [this, i](bool checked) {
            if (checked && !marking_) {
                ChoosePreset(i);
            }
        });
    }
    MarkPreset(0);
    connect(numbering, &QCheckBox::toggled, this, [this] { EnableNumberingFields(); });
    connect(controls.get<QPushButton>("browseDestination"), &QPushButton::clicked, this,
            [this] { BrowseDestination(); });
    EnableNumberingFields();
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
    return f;
}

void DestinationPanel::Show(const DestinationFields& f) {
    SetText(destinationFolder, f.folder);
    SetText(partitionCount, f.partition);
    SetText(nameHead, f.head);
    SetText(nameFoot, f.foot);
    SetText(digits, f.digits);
    SetText(counter, f.counter);
    numbering->setChecked(f.numbering);
    EnableNumberingFields();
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

void DestinationPanel::ChoosePreset(int target) {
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

void DestinationPanel::EnableNumberingFields() {
    const bool on = numbering->isChecked();
    nameHead->setEnabled(on);
    nameFoot->setEnabled(on);
    digits->setEnabled(on);
}

void DestinationPanel::BrowseDestination() {
    const QString path = pickFolder_(PickFolderTitle());
    if (!path.isEmpty()) {
        destinationFolder->setText(path);
    }
}

QString PickFolderTitle() {
    return QCoreApplication::translate("pelkano::MainWindow", "抽出対象フォルダの設定");
}

}  // namespace pelkano
