// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the README's screenshots from the real windows, offscreen:
//   render_screenshots OUTPUT_DIR
// writes main-simple.png, main-extended.png, the two with a date folder pattern
// (main-simple-dates.png, main-extended-dates.png), condition-editor.png,
// condition-editor-digest.png, progress.png, preview.png (the grid of thumbnails),
// preview-table.png and undo-question.png in Japanese, and the same with "-en" before ".png" in
// English. The windows load a sample job from a temporary settings folder, so the user's own
// settings are never read or written.
#include <QApplication>
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "model/rule_editing.h"
#include "ui/condition_editor.h"
#include "ui/extended_panes.h"
#include "ui/form_layout.h"
#include "ui/grid.h"
#include "ui/language.h"
#include "ui/main_window.h"
#include "ui/preview_window.h"
#include "ui/progress_window.h"
#include "ui/run_bridge.h"
#include "ui/tile_loader.h"
#include "ui/tile_view.h"
#include "ui/undo_last_run.h"

namespace {

constexpr char kSampleJob[] =
    "[Parameter]\r\nTarget=0\r\nswDate0=1\r\nDate0=131401985\r\nswDate1=0\r\nDate1=0\r\n"
    "CopyMode=0\r\nDelFolder=1\r\nExtMode=0\r\n\r\n"
    "[Strings]\r\nIMG\r\njpg;jpeg;jpe;png;gif;bmp;heic\r\n\r\n"
    "[Folders]\r\n1/media/card/DCIM\r\n1/home/me/Downloads\r\n0/home/me/old-backup/photos\r\n"
    "1/mnt/nas/inbox/&scans\r\n\r\n"
    // Rules: photos of 100 kB or more taken since 2024 to 01:, videos to 02:, thumbnail caches
    // left alone, Thumbs.db to the trash (switched off).
    "[Items]\r\n1,2,2,0,0,*/.thumbnails/*\r\n1,3,3,0,0,jpg;jpeg;heic\r\n"
    "-1,0,4,1073741924,0,100kB以上\r\n-1,0,5,132645121,0,2024年1月1日から\r\n"
    "1,4,3,0,0,mp4;mov\r\n0,1,0,0,0,Thumbs.db\r\n\r\n"
    "[Target 0]\r\nPartition=100\r\nNumbering=1\r\nOrder=6\r\nInit=250\r\nHead=IMG\r\nFoot=\r\n"
    "Folder=/home/me/Photos\r\n"
    "[Target 1]\r\nPartition=0\r\nNumbering=0\r\nOrder=6\r\nInit=0\r\nHead=\r\nFoot=\r\n"
    "Folder=/home/me/Videos\r\n"
    "[Target 2]\r\nPartition=0\r\nNumbering=1\r\nOrder=4\r\nInit=1\r\nHead={YYYY}{MM}{DD}_\r\n"
    "Foot=\r\n"
    "Folder=/home/me/Pictures\r\nFolderPattern={YYYY}/{YYYY}-{MM}-{DD}\r\n";

// The plan of the sample job's run from a card: photos to numbered folders, a thumbnail cache left
// alone, the card's emptied folders removed.
std::vector<pelkano::PlanRow> SamplePlan() {
    using pelkano::PlanAction;
    std::vector<pelkano::PlanRow> rows;
    int counter = 250;
    for (const char* folder : {"100CANON", "101CANON"}) {
        for (int i = 1; i <= 12; ++i) {
            const std::string name = "IMG_" + std::to_string(4800 + counter - 250) + ".JPG";
            char placed[64];
            std::snprintf(placed, sizeof placed, "/home/me/Photos/%06d/IMG%06d.JPG", counter / 100,
                          counter);
            rows.push_back({PlanAction::kMove,
                            std::string("/media/card/DCIM/") + folder + "/" + name,
                            placed,
                            pelkano::FailureStep::kNone,
                            {}});
            ++counter;
        }
        rows.push_back({PlanAction::kLeave,
                        std::string("/media/card/DCIM/") + folder + "/.thumbnails/t.dat",
                        "",
                        pelkano::FailureStep::kNone,
                        {}});
    }
    rows.push_back(
        {PlanAction::kTrash, "/home/me/Downloads/Thumbs.db", "", pelkano::FailureStep::kNone, {}});
    for (const char* folder : {"100CANON", "101CANON"}) {
        rows.push_back({PlanAction::kRemoveFolder,
                        std::string("/media/card/DCIM/") + folder,
                        "",
                        pelkano::FailureStep::kNone,
                        {}});
    }
    return rows;
}

// Stands in for the card's photos: a sky over a landscape, its hue drawn from the file's name.
class SamplePictures : public pelkano::TileImageSource {
  public:
    pelkano::Thumbnail Make(const pelkano::ThumbnailRequest& request,
                            const std::atomic_bool*) override {
        const int hue = static_cast<int>(std::hash<std::string>{}(request.path) % 360);
        QImage image(request.size, request.size * 2 / 3, QImage::Format_RGB32);
        QPainter painter(&image);
        painter.fillRect(image.rect(), QColor::fromHsv(hue, 90, 235));
        painter.setBrush(QColor::fromHsv((hue + 120) % 360, 160, 150));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPoint(image.width() / 3, image.height()), image.width() / 2,
                            image.height() / 2);
        painter.setBrush(QColor::fromHsv((hue + 200) % 360, 140, 110));
        painter.drawEllipse(QPoint(image.width(), image.height()), image.width() / 2,
                            image.height() * 2 / 3);
        painter.end();
        return {image, pelkano::Thumbnail::Kind::Picture, -1, "image/jpeg"};
    }
};

bool Save(QWidget& window, const QString& path) {
    const bool ok = window.grab().save(path);
    std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "wrote" : "could not write",
                 qPrintable(path));
    return ok;
}

// Renders the four windows in the language installed, into files whose names end in suffix.
bool RenderWindows(QApplication& app, const QString& out, const QString& suffix) {
    QTemporaryDir settings;
    std::ofstream(QDir(settings.path()).filePath("Pelkano.ini").toStdString(), std::ios::binary)
        << kSampleJob;

    pelkano::MainWindow form(settings.path().toStdString());
    form.show();
    form.activateWindow();
    app.processEvents();
    form.controls()["searchFolders"]->setFocus();
    app.processEvents();
    bool ok = Save(form, out + "/main-simple" + suffix + ".png");

    // Preset 3 files photos into folders by the day they were taken.
    form.controls().get<QRadioButton>("preset3")->click();
    app.processEvents();
    ok = Save(form, out + "/main-simple-dates" + suffix + ".png") && ok;
    form.controls().get<QRadioButton>("preset1")->click();

    form.ToggleLayout();
    form.resize(form.width(), form.height() + 40);
    form.controls().get<pelkano::Grid>("ruleGrid")->setRow(2);
    form.controls()["ruleGrid"]->setFocus();
    app.processEvents();
    ok = Save(form, out + "/main-extended" + suffix + ".png") && ok;

    // The destination 03: chosen in the list shows its date folder pattern.
    auto* destinations = form.controls().get<pelkano::Grid>("destinationList");
    destinations->setRow(pelkano::kFixedDestinationRows + 2);
    form.panes().ShowSelectedDestination();
    destinations->setFocus();
    app.processEvents();
    ok = Save(form, out + "/main-extended-dates" + suffix + ".png") && ok;
    destinations->setRow(pelkano::kFixedDestinationRows);
    form.panes().ShowSelectedDestination();

    // The condition editor on the second rule, where the window opens it.
    pelkano::ConditionEditor editor(form.tables(), form.settingsDir(), &form);
    editor.LoadRule(1);
    editor.show();
    app.processEvents();
    ok = Save(editor, out + "/condition-editor" + suffix + ".png") && ok;

    // The usual first rule of a job that skips what was gathered before: files recorded in the
    // archive's digest are left where they are.
    pelkano::JobTables skipping;
    skipping.GrowRuleTable(2);
    skipping.rules()[0] = {1, pelkano::kActionIgnore,       pelkano::kKindDigest, 0,
                           0, "/home/me/Photos/archive.dgt"};
    skipping.rules()[1] = {1, pelkano::kActionFirstTarget, pelkano::kKindExtension, 0,
                           0, "jpg;jpeg;heic;mov"};
    pelkano::ConditionEditor digestEditor(skipping, form.settingsDir(), &form);
    digestEditor.LoadRule(0);
    digestEditor.show();
    app.processEvents();
    ok = Save(digestEditor, out + "/condition-editor-digest" + suffix + ".png") && ok;

    pelkano::ProgressWindow progress(form.runState());
    progress.show();
    // A long search folder is cut in the middle; its whole path is the line's tooltip.
    progress.ShowSearchFolder(
        pelkano::SearchFolderText("/media/me/EOS_DIGITAL/DCIM/2024-06 海辺の旅行 (予備のカード)"));
    progress.ShowFolder(QStringLiteral("100CANON"));
    app.processEvents();
    ok = Save(progress, out + "/progress" + suffix + ".png") && ok;

    // The preview of a run, and the question before the undo of one.
    pelkano::PreviewSetup setup;
    setup.destinations = {"/home/me/Photos"};
    setup.images = std::make_shared<SamplePictures>();
    pelkano::PreviewWindow preview(SamplePlan(), &form, std::move(setup));
    preview.resize(preview.width(), 560);
    preview.show();
    // One photo unticked: the run will leave it on the card.
    preview.model().SetTicked({2}, false);
    QElapsedTimer waited;
    waited.start();
    while (preview.grid->loader().held() < 12 && waited.elapsed() < 10000) {
        app.processEvents(QEventLoop::AllEvents, 50);
    }
    app.processEvents();
    ok = Save(preview, out + "/preview" + suffix + ".png") && ok;
    preview.ShowTable(true);
    preview.resize(preview.width(), 420);
    app.processEvents();
    ok = Save(preview, out + "/preview-table" + suffix + ".png") && ok;
    preview.hide();

    pelkano::RunJournal journal;
    journal.startedNs = QDateTime(QDate(2025, 3, 14), QTime(10, 15)).toMSecsSinceEpoch() * 1000000;
    pelkano::JournalCounts counts;
    counts.moved = 24;
    counts.trashed = 1;
    counts.foldersMade = 1;
    counts.foldersRemoved = 2;
    QMessageBox* question = pelkano::MakeUndoQuestion(&form, form.windowTitle(),
                                                      pelkano::UndoQuestionText(journal, counts));
    question->show();
    app.processEvents();
    ok = Save(*question, out + "/undo-question" + suffix + ".png") && ok;
    delete question;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setFont(pelkano::WindowFont());
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    pelkano::InstallTranslations(pelkano::Language::kJapanese);
    bool ok = RenderWindows(app, out, QString());
    pelkano::InstallTranslations(pelkano::Language::kEnglish);
    ok = RenderWindows(app, out, QStringLiteral("-en")) && ok;
    return ok ? 0 : 1;
}
