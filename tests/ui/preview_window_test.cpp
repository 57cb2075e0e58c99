// SPDX-License-Identifier: GPL-3.0-or-later
// The preview: "試行..." on the start button plans the run as the run itself would go, changes
// nothing, and shows the plan in PreviewWindow; its "実行" runs it. The plan's table model and
// its filters by action.
#include "ui/preview_window.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "tests/support/main_window_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_manifest.h"
#include "thumbnails/thumbnail_cache.h"
#include "ui/folder_list.h"
#include "ui/main_window.h"
#include "ui/progress_window.h"
#include "ui/run_plan.h"
#include "ui/tile_loader.h"
#include "ui/tile_view.h"

namespace pelkano {

namespace {

using testing::TempDir;

// A main window on a settings folder of its own, shown offscreen, with its progress window.
using Window = testing::MainWindowFixture;

// Counts what the view asks of the model.
class CountingModel : public QIdentityProxyModel {
  public:
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole) {
            ++asked;
        }
        return QIdentityProxyModel::data(index, role);
    }
    mutable int asked = 0;
};

PreviewWindow* OpenPreview(MainWindow& form) {
    return form.findChild<PreviewWindow*>(QStringLiteral("PreviewWindow"));
}

// A colour the grid shows is the photo's own: JPEG and scaling move it a little.
bool CloseTo(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

std::string FileNameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

std::vector<PlanRow> RowsOf(const PlanModel& model) {
    std::vector<PlanRow> rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        rows.push_back(model.RowAt(r));
    }
    return rows;
}

}  // namespace

class PreviewWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void previewPlansTheRunExactlyAndChangesNothing();
    void stoppedPreviewShowsNoPlan();
    void planRowsAndCountsFollowTheRunsEvents();
    void filtersShowAndHideActions();
    void aHundredThousandRowsAskOnlyForWhatShows();
    void gridShowsThePhotosAndTheRunTakesOnlyWhatIsTicked();
    void thumbnailsFollowTheFilesTheRunPlaced();
    void aPairWithItsSidecarIsOneTileTickedAsOne();
};

void PreviewWindowTest::previewPlansTheRunExactlyAndChangesNothing() {
    TempDir dir;
    dir.Write("src/a.jpg", "a");
    dir.Write("src/b.JPG", "bb");
    dir.Write("src/sub/c.jpg", "ccc");
    dir.Write("src/sub/d.jpg", "dddd");
    dir.Write("src/notes.txt", "left alone");
    // A photo already where the first numbered name would go: the plan steps around it.
    dir.Write("dst/000003/IMG000007.jpg", "older");
    Window win(dir.path());
    win.form.folderList().AddFolder(dir / "src", 1);
    win.get<QLineEdit>("destinationFolder")->setText(QString::fromStdString(dir / "dst"));
    win.get<QCheckBox>("numbering")->setChecked(true);
    win.get<QLineEdit>("nameHead")->setText("IMG");
    win.get<QLineEdit>("counter")->setText("7");
    win.get<QLineEdit>("partitionCount")->setText("2");
    win.get<QCheckBox>("deleteEmptyFolders")->setChecked(true);
    const testing::TreeManifest before = testing::TakeTreeManifest({dir.path()});

    // The start button's tooltip tells of its right click, which offers the preview.
    auto* start = win.get<QPushButton>("start");
    QVERIFY(start->toolTip().contains(QStringLiteral("試行...")));
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                            start->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(start, &click);
    QTRY_VERIFY(win.form.startMenu()->isVisible());
    QAction* preview = win.form.startMenu()->actions().value(0);
    QVERIFY(preview != nullptr);
    QCOMPARE(preview->text(), QStringLiteral("試行..."));
    win.form.startMenu()->hide();
    preview->trigger();
    QVERIFY(win.form.running());
    QVERIFY(win.progress->isVisible());
    win.form.WaitForRun();
    QVERIFY(!win.form.running());
    QVERIFY(!win.progress->isVisible());

    PreviewWindow* plan = OpenPreview(win.form);
    QVERIFY(plan != nullptr);
    QVERIFY(plan->isVisible());
    QCOMPARE(plan->model().Count(PlanAction::kMove), 4u);
    QCOMPARE(plan->model().Count(PlanAction::kLeave), 1u);
    QCOMPARE(plan->model().Count(PlanAction::kRemoveFolder), 1u);
    QCOMPARE(plan->model().Count(PlanAction::kFail), 0u);
    // The preview changed nothing: not the disk, not the counter the window shows, not the
    // tables the window keeps.
    QCOMPARE(testing::TakeTreeManifest({dir.path()}), before);
    QCOMPARE(win.get<QLineEdit>("counter")->text(), QStringLiteral("7"));
    QCOMPARE(win.form.tables().targets()[0].counter, 0);

    // "実行" makes exactly the plan.
    const std::vector<PlanRow> rows = RowsOf(plan->model());
    QCOMPARE(rows.size(), std::size_t{5});  // leave rows start hidden
    plan->runButton->click();
    QVERIFY(win.form.running());
    win.form.WaitForRun();
    for (const PlanRow& row : rows) {
        const std::string what = row.source + " -> " + row.destination;
        if (row.action == PlanAction::kMove) {
            QVERIFY2(!std::filesystem::exists(row.source), what.c_str());
            QVERIFY2(std::filesystem::exists(row.destination), what.c_str());
        } else {
            QCOMPARE(row.action, PlanAction::kRemoveFolder);
            QVERIFY2(!std::filesystem::exists(row.source), what.c_str());
        }
    }
    QVERIFY(dir.Exists("src/notes.txt"));
    QCOMPARE(dir.Read("dst/000003/IMG000007.jpg"), std::string("older"));
    QCOMPARE(win.get<QLineEdit>("counter")->text(), QStringLiteral("11"));
}

void PreviewWindowTest::stoppedPreviewShowsNoPlan() {
    TempDir dir;
    dir.Write("src/a.jpg", "a");
    dir.MakeDirs("dst");  // a destination that does not exist would be planned as failures
    Window win(dir.path());
    win.form.folderList().AddFolder(dir / "src", 1);
    win.get<QLineEdit>("destinationFolder")->setText(QString::fromStdString(dir / "dst"));
    win.form.PreviewRun();
    win.progress->stopButton->click();  // 中断
    win.form.WaitForRun();
    QVERIFY(!win.form.running());
    QVERIFY(OpenPreview(win.form) == nullptr);
    QVERIFY(dir.Exists("src/a.jpg"));
    // The next preview goes to the end and shows its plan.
    win.form.PreviewRun();
    win.form.WaitForRun();
    PreviewWindow* plan = OpenPreview(win.form);
    QVERIFY(plan != nullptr);
    QCOMPARE(plan->model().Count(PlanAction::kMove), 1u);
}

void PreviewWindowTest::planRowsAndCountsFollowTheRunsEvents() {
    PlanRecorder recorder;
    const std::error_code denied = std::make_error_code(std::errc::permission_denied);
    struct Case {
        FileAction action;
        PlanAction planned;
    };
    const Case cases[] = {
        {FileAction::kMoved, PlanAction::kMove},
        {FileAction::kCopied, PlanAction::kCopy},
        {FileAction::kCopiedDeleted, PlanAction::kCopyDelete},
        {FileAction::kDeleted, PlanAction::kDelete},
        {FileAction::kTrashed, PlanAction::kTrash},
        {FileAction::kLeft, PlanAction::kLeave},
        {FileAction::kFailed, PlanAction::kFail},
    };
    for (const Case& c : cases) {
        const bool failed = c.action == FileAction::kFailed;
        recorder.OnFile(FileEvent{c.action, "/card/DCIM", "P1.JPG", "/photos/IMG1.JPG",
                                  failed ? denied : std::error_code(),
                                  failed ? FailureStep::kMove : FailureStep::kNone});
    }
    recorder.OnFolderRemoved("/card/DCIM/100");
    recorder.OnFolderSkipped("/card/locked", FolderSkip::kCannotOpen, denied);
    recorder.OnFolderSkipped("/photos", FolderSkip::kDestinationFolder, {});  // no failure

    PlanModel model(recorder.TakeRows());
    QCOMPARE(model.rowCount(), 9);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const PlanRow& row = model.RowAt(static_cast<int>(i));
        QCOMPARE(row.action, cases[i].planned);
        QCOMPARE(row.source, std::string("/card/DCIM/P1.JPG"));
        QCOMPARE(model.data(model.index(static_cast<int>(i), PlanModel::kActionColumn)).toString(),
                 PlanActionText(cases[i].planned));
    }
    QCOMPARE(model.Count(PlanAction::kFail), 2u);
    QCOMPARE(model.Count(PlanAction::kRemoveFolder), 1u);
    // A failure says which step failed and why beside where the file was meant to go.
    const QString failed = model.data(model.index(6, PlanModel::kDestinationColumn)).toString();
    QVERIFY2(failed.startsWith(QStringLiteral("/photos/IMG1.JPG (移動: ")), qPrintable(failed));
    const QString folder = model.data(model.index(8, PlanModel::kDestinationColumn)).toString();
    QVERIFY2(folder.startsWith(QStringLiteral("フォルダを開けません: ")), qPrintable(folder));
    QCOMPARE(model.data(model.index(7, PlanModel::kSourceColumn)).toString(),
             QStringLiteral("/card/DCIM/100"));

    // A file without a capture date, planned into date folders by its last-write day, says so.
    PlanRecorder dated;
    FileEvent byWriteTime{
        FileAction::kMoved, "/card", "shot.png", "/photos/2026/12-16/shot.png", {},
        FailureStep::kNone};
    byWriteTime.byWriteTime = true;
    dated.OnFile(byWriteTime);
    dated.OnFile(FileEvent{FileAction::kMoved,
                           "/card",
                           "P2.JPG",
                           "/photos/2026/12-15/P2.JPG",
                           {},
                           FailureStep::kNone});
    PlanModel datedModel(dated.TakeRows());
    QCOMPARE(datedModel.data(datedModel.index(0, PlanModel::kDestinationColumn)).toString(),
             QStringLiteral("/photos/2026/12-16/shot.png (撮影日時なし: 更新日で)"));
    QCOMPARE(datedModel.data(datedModel.index(1, PlanModel::kDestinationColumn)).toString(),
             QStringLiteral("/photos/2026/12-15/P2.JPG"));
}

void PreviewWindowTest::filtersShowAndHideActions() {
    std::vector<PlanRow> rows;
    const PlanAction order[] = {PlanAction::kMove,  PlanAction::kLeave, PlanAction::kMove,
                                PlanAction::kTrash, PlanAction::kLeave, PlanAction::kMove};
    for (std::size_t i = 0; i < std::size(order); ++i) {
        rows.push_back(PlanRow{order[i],
                               "/src/" + std::to_string(i),
                               "/dst/" + std::to_string(i),
                               FailureStep::kNone,
                               {}});
    }
    PreviewWindow win(std::move(rows));
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    // Every action has its box with its count; those with no rows cannot be ticked.
    QCOMPARE(win.filter(PlanAction::kMove)->text(), QStringLiteral("移動 (3)"));
    QCOMPARE(win.filter(PlanAction::kLeave)->text(), QStringLiteral("残す (2)"));
    QVERIFY(!win.filter(PlanAction::kCopy)->isEnabled());
    QVERIFY(!win.filter(PlanAction::kLeave)->isChecked());  // what stays is hidden at first
    QCOMPARE(win.table->model()->rowCount(), 4);

    struct Step {
        PlanAction action;
        bool shown;
        std::vector<std::string> sources;  // in plan order
    };
    const Step steps[] = {
        {PlanAction::kLeave, true, {"/src/0", "/src/1", "/src/2", "/src/3", "/src/4", "/src/5"}},
        {PlanAction::kMove, false, {"/src/1", "/src/3", "/src/4"}},
        {PlanAction::kTrash, false, {"/src/1", "/src/4"}},
        {PlanAction::kLeave, false, {}},
        {PlanAction::kMove, true, {"/src/0", "/src/2", "/src/5"}},
    };
    for (const Step& step : steps) {
        win.filter(step.action)->setChecked(step.shown);
        std::vector<std::string> shown;
        for (int r = 0; r < win.table->model()->rowCount(); ++r) {
            shown.push_back(win.table->model()
                                ->index(r, PlanModel::kSourceColumn)
                                .data()
                                .toString()
                                .toStdString());
        }
        QCOMPARE(shown, step.sources);
    }
    // The counts do not depend on what shows.
    QCOMPARE(win.model().Count(PlanAction::kMove), 3u);

    bool run = false;
    connect(&win, &PreviewWindow::runRequested, [&run] { run = true; });
    win.closeButton->click();
    QVERIFY(!run && !win.isVisible());
}

void PreviewWindowTest::aHundredThousandRowsAskOnlyForWhatShows() {
    constexpr int kRows = 100000;
    std::vector<PlanRow> rows(kRows);
    for (int i = 0; i < kRows; ++i) {
        rows[static_cast<std::size_t>(i)] =
            PlanRow{PlanAction::kMove,
                    "/media/card/DCIM/100/P" + std::to_string(i) + ".JPG",
                    "/home/me/Photos/IMG" + std::to_string(i) + ".JPG",
                    FailureStep::kNone,
                    {}};
    }
    PreviewWindow win(std::move(rows));
    CountingModel counting;
    counting.setSourceModel(&win.model());
    win.table->setModel(&counting);
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    QCoreApplication::processEvents();
    win.table->scrollToBottom();
    QCoreApplication::processEvents();
    win.table->viewport()->repaint();
    QCOMPARE(counting.rowCount(), kRows);
    const int last = win.table->rowAt(win.table->viewport()->height() - 2);
    QCOMPARE(last, kRows - 1);
    // A view that measured its rows would have asked for each of them.
    QVERIFY2(counting.asked < 3000, qPrintable(QString::number(counting.asked)));
}

// A card of small coloured photos: the preview opens on the grid with each photo at its place,
// Space unticks the first, the names after it are planned again, and Ctrl+Return runs: that photo
// is the one left, and every other is gathered under the name the grid showed.
void PreviewWindowTest::gridShowsThePhotosAndTheRunTakesOnlyWhatIsTicked() {
    TempDir dir;
    struct Photo {
        const char* name;
        const char* format;
        QColor colour;
    };
    const Photo photos[] = {{"DSC_0001.JPG", "JPG", QColor(220, 30, 30)},
                            {"DSC_0002.png", "PNG", QColor(30, 200, 40)},
                            {"DSC_0003.jpg", "JPG", QColor(30, 40, 220)},
                            {"DSC_0004.PNG", "PNG", QColor(230, 220, 20)}};
    dir.MakeDirs("card/DCIM");
    dir.MakeDirs("dst");
    std::map<std::string, QColor> colourOf;
    std::map<std::string, std::string> contentOf;
    for (const Photo& photo : photos) {
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(photo.colour);
        const std::string path = dir / (std::string("card/DCIM/") + photo.name);
        QVERIFY(image.save(QString::fromStdString(path), photo.format));
        colourOf[path] = photo.colour;
        contentOf[path] = testing::ReadFile(path);
    }
    Window win(dir.path(), {}, true);
    win.form.folderList().AddFolder(dir / "card", 1);
    win.get<QLineEdit>("destinationFolder")->setText(QString::fromStdString(dir / "dst"));
    win.get<QCheckBox>("numbering")->setChecked(true);
    win.get<QLineEdit>("nameHead")->setText("IMG");
    win.get<QLineEdit>("counter")->setText("1");
    win.form.PreviewRun();
    win.form.WaitForRun();
    PreviewWindow* plan = OpenPreview(win.form);
    QVERIFY(plan != nullptr);
    QVERIFY(QTest::qWaitForWindowActive(plan));
    QVERIFY(plan->grid->isVisible());
    QVERIFY(!plan->table->isVisible());
    QTRY_VERIFY(plan->grid->hasFocus());
    const std::vector<PlanRow>& rows = plan->model().planRows();
    QCOMPARE(rows.size(), std::size(photos));

    // Each tile shows its own photo, once the pictures have come.
    QTRY_COMPARE(plan->grid->loader().held(), std::size(photos));
    const QImage shot = plan->grid->viewport()->grab().toImage();
    for (uint32_t i = 0; i < rows.size(); ++i) {
        const QRect image = plan->grid->ImageRect(i);
        QVERIFY(!image.isNull());
        // Below the tick, at the middle of the picture.
        const QColor shown = shot.pixelColor(image.center() * shot.devicePixelRatio());
        QVERIFY2(CloseTo(shown, colourOf[rows[i].source]),
                 qPrintable(QString::fromStdString(rows[i].source) + " " + shown.name()));
    }

    // The first tile has the focus; Space unticks it.
    const uint32_t first = plan->grid->current();
    QCOMPARE(plan->grid->TileRect(first).topLeft(), QPoint(0, plan->grid->TileRect(first).y()));
    const std::string left = rows[first].source;
    QCOMPARE(FileNameOf(left), std::string("DSC_0001.JPG"));
    const std::string firstName = FileNameOf(rows[first].destination);
    const std::string stem = firstName.substr(0, firstName.rfind('.'));
    QTest::keyClick(plan->grid, Qt::Key_Space);
    QVERIFY(!plan->model().IsTicked(first));
    QCOMPARE(plan->Unticked(), (std::unordered_set<std::string>{left}));
    QTRY_VERIFY(!plan->replanning());
    // The names after it are planned again: the second photo now takes the first number.
    std::map<std::string, std::string> shownNames;
    for (uint32_t i = 0; i < rows.size(); ++i) {
        if (i != first) {
            shownNames[rows[i].source] = rows[i].destination;
        }
    }
    const std::string second = FileNameOf(shownNames[dir / "card/DCIM/DSC_0002.png"]);
    QCOMPARE(second.substr(0, second.rfind('.')), stem);

    QTest::keyClick(plan->grid, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(win.form.running());
    win.form.WaitForRun();
    QCOMPARE(testing::ReadFile(left), contentOf[left]);
    for (const auto& [source, destination] : shownNames) {
        QVERIFY2(testing::ReadFile(destination) == contentOf[source],
                 (source + " -> " + destination).c_str());
    }
    std::size_t gathered = 0;
    for (const std::string& entry : dir.List()) {
        gathered += entry.starts_with("dst/") && !entry.ends_with("/") ? 1 : 0;
    }
    QCOMPARE(gathered, shownNames.size());
}

// The preview's thumbnails go into the desktop's cache; once the run started from it has moved or
// copied the photos, the cache holds them for the new places too, each named by its new file's
// URI and valid for its last-write time (the source's, which moves and copies keep).
void PreviewWindowTest::thumbnailsFollowTheFilesTheRunPlaced() {
    for (const char* mode : {"moveMode", "copyMode"}) {
        TempDir dir;
        dir.MakeDirs("card/DCIM");
        dir.MakeDirs("dst");
        const QColor colours[] = {QColor(220, 30, 30), QColor(30, 40, 220)};
        std::map<std::string, QColor> colourOf;
        const auto taken = std::filesystem::file_time_type::clock::now() - std::chrono::hours(900);
        for (int i = 0; i < 2; ++i) {
            QImage image(300, 200, QImage::Format_RGB32);
            image.fill(colours[i]);
            const std::string path = dir / ("card/DCIM/P" + std::to_string(i) + ".jpg");
            QVERIFY(image.save(QString::fromStdString(path), "JPG"));
            std::filesystem::last_write_time(path, taken);
            colourOf[path] = colours[i];
        }
        Window win(dir.path(), {}, true);
        win.form.folderList().AddFolder(dir / "card", 1);
        win.get<QLineEdit>("destinationFolder")->setText(QString::fromStdString(dir / "dst"));
        win.get<QRadioButton>(mode)->setChecked(true);
        win.form.PreviewRun();
        win.form.WaitForRun();
        PreviewWindow* plan = OpenPreview(win.form);
        QVERIFY(plan != nullptr);
        QTRY_COMPARE(plan->grid->loader().held(), std::size_t{2});
        const std::vector<PlanRow> rows = plan->model().planRows();
        QCOMPARE(rows.size(), std::size_t{2});
        const thumbnails::ThumbnailCache cache(thumbnails::ThumbnailCache::DefaultRoot());
        QVERIFY(!cache.root().empty());
        plan->runButton->click();
        win.form.WaitForRun();

        for (const PlanRow& row : rows) {
            QVERIFY2(std::filesystem::exists(row.destination), mode);
            const std::string png = cache.PathFor(row.destination, 128);
            QTRY_VERIFY2(std::filesystem::exists(png), (std::string(mode) + " " + png).c_str());
            QImage stored;
            QTRY_VERIFY(stored.load(QString::fromStdString(png), "PNG"));
            QCOMPARE(stored.text("Thumb::URI").toStdString(), thumbnails::FileUri(row.destination));
            struct stat placed {};
            QCOMPARE(::stat(row.destination.c_str(), &placed), 0);
            QCOMPARE(stored.text("Thumb::MTime").toLongLong(),
                     static_cast<qlonglong>(placed.st_mtim.tv_sec));
            QVERIFY(CloseTo(stored.pixelColor(stored.width() / 2, stored.height() / 2),
                            colourOf[row.source]));
        }
    }
}

// With companions kept, a RAW and its JPEG with their sidecar are placed together: one tile, its
// picture from the JPEG (the raw is never read for it), a badge naming the three. Unticking that
// tile leaves all three in the run; the single photo beside them is gathered.
void PreviewWindowTest::aPairWithItsSidecarIsOneTileTickedAsOne() {
    TempDir dir;
    dir.MakeDirs("card/DCIM");
    dir.MakeDirs("dst");
    const std::string raw = dir / "card/DCIM/IMG_0001.CR2";
    const std::string jpeg = dir / "card/DCIM/IMG_0001.JPG";
    const std::string sidecar = dir / "card/DCIM/IMG_0001.xmp";
    const std::string single = dir / "card/DCIM/IMG_0002.JPG";
    dir.Write("card/DCIM/IMG_0001.CR2", "not a raw a reader could use");
    dir.Write("card/DCIM/IMG_0001.xmp", "<x:xmpmeta/>");
    for (const auto& [path, colour] :
         {std::pair{jpeg, QColor(220, 30, 30)}, std::pair{single, QColor(30, 40, 220)}}) {
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(colour);
        QVERIFY(image.save(QString::fromStdString(path), "JPG"));
    }
    Window win(dir.path(), {}, true);
    win.form.folderList().AddFolder(dir / "card", 1);
    win.get<QLineEdit>("destinationFolder")->setText(QString::fromStdString(dir / "dst"));
    win.get<QLineEdit>("extensions")->setText(QStringLiteral("jpg;cr2"));
    win.get<QCheckBox>("keepCompanions")->setChecked(true);
    win.form.PreviewRun();
    win.form.WaitForRun();
    PreviewWindow* plan = OpenPreview(win.form);
    QVERIFY(plan != nullptr);
    QVERIFY(QTest::qWaitForWindowActive(plan));
    QTRY_VERIFY(plan->grid->hasFocus());
    const std::vector<PlanRow>& rows = plan->model().planRows();
    QCOMPARE(rows.size(), std::size_t{4});
    QCOMPARE(plan->grid->groups().size(), std::size_t{1});
    const std::vector<uint32_t>& tiles = plan->grid->groups()[0].tiles;
    QCOMPARE(tiles.size(), std::size_t{2});
    const uint32_t pair = plan->grid->current();
    QCOMPARE(pair, tiles[0]);
    QCOMPARE(plan->grid->MembersOf(pair).size(), std::size_t{3});
    QCOMPARE(plan->grid->MembersOf(tiles[1]), std::vector<uint32_t>{tiles[1]});
    QCOMPARE(rows[tiles[1]].source, single);
    QCOMPARE(plan->grid->BadgeText(pair), QStringLiteral("CR2+JPG+XMP"));
    QTRY_COMPARE(plan->grid->loader().held(), std::size_t{2});
    QVERIFY(plan->grid->loader().Find(jpeg) != nullptr);
    QVERIFY(plan->grid->loader().Find(raw) == nullptr);
    const QImage shot = plan->grid->viewport()->grab().toImage();
    const QPoint middle = plan->grid->ImageRect(pair).center() * shot.devicePixelRatio();
    QVERIFY(CloseTo(shot.pixelColor(middle), QColor(220, 30, 30)));

    QTest::keyClick(plan->grid, Qt::Key_Space);
    QCOMPARE(plan->Unticked(), (std::unordered_set<std::string>{raw, jpeg, sidecar}));
    QTRY_VERIFY(!plan->replanning());
    QTest::keyClick(plan->grid, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(win.form.running());
    win.form.WaitForRun();
    for (const std::string& left : {raw, jpeg, sidecar}) {
        QVERIFY2(std::filesystem::exists(left), left.c_str());
    }
    QVERIFY(!std::filesystem::exists(single));
    std::vector<std::string> gathered;
    for (const std::string& entry : dir.List()) {
        if (entry.starts_with("dst/") && !entry.ends_with("/")) {
            gathered.push_back(entry);
        }
    }
    QCOMPARE(gathered, std::vector<std::string>{"dst/IMG_0002.JPG"});
}

}  // namespace pelkano

QTEST_MAIN(pelkano::PreviewWindowTest)
#include "preview_window_test.moc"
