// SPDX-License-Identifier: GPL-3.0-or-later
// The preview's grid: how a plan's files are grouped, which have ticks and what a tick changes,
// how a new plan renames the ticked files, how the tiles' pictures are made (the shown first,
// far ones given back, all work stopped at the close), and the grid's keys and clicks.
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "ui/plan_groups.h"
#include "ui/preview_window.h"
#include "ui/run_plan.h"
#include "ui/tile_images.h"
#include "ui/tile_loader.h"
#include "ui/tile_view.h"

namespace pelkano {

namespace {

PlanRow Row(PlanAction action, std::string source, std::string destination = {},
            FailureStep step = FailureStep::kNone) {
    PlanRow row;
    row.action = action;
    row.source = std::move(source);
    row.destination = std::move(destination);
    row.step = step;
    return row;
}

struct Shown {
    QString title;
    std::vector<std::string> sources;
    bool operator==(const Shown&) const = default;
};

std::vector<Shown> ShownGroups(const PlanModel& model, const std::vector<std::string>& roots) {
    std::vector<Shown> out;
    for (const TileGroup& group : GroupPlan(model, roots)) {
        Shown shown{group.title, {}};
        for (const uint32_t i : group.tiles) {
            shown.sources.push_back(model.planRows()[i].source);
        }
        out.push_back(std::move(shown));
    }
    return out;
}

char* Describe(const std::vector<Shown>& groups) {
    QString text;
    for (const Shown& g : groups) {
        text += g.title + QStringLiteral(":");
        for (const std::string& s : g.sources) {
            text += QStringLiteral(" ") + QString::fromStdString(s);
        }
        text += QStringLiteral("; ");
    }
    return qstrdup(qPrintable(text));
}

// A picture of one colour for every file, made at once, counting the requests.
class FlatSource : public TileImageSource {
  public:
    Thumbnail Make(const ThumbnailRequest& request, const std::atomic_bool*) override {
        std::lock_guard lock(mutex);
        asked.push_back(request.path);
        QImage image(request.size, request.size / 2, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return Thumbnail{image, Thumbnail::Kind::Picture, -1, "image/png"};
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return asked.size();
    }
    std::mutex mutex;
    std::vector<std::string> asked;
};

// Every file a video of the given length, or, for names holding "broken", unreadable.
class VideoSource : public TileImageSource {
  public:
    explicit VideoSource(int64_t ms) : ms_(ms) {}
    Thumbnail Make(const ThumbnailRequest& request, const std::atomic_bool*) override {
        if (request.path.find("broken") != std::string::npos) {
            return Thumbnail{{}, Thumbnail::Kind::Broken, -1, "video/mp4"};
        }
        QImage image(request.size, request.size / 2, QImage::Format_RGB32);
        image.fill(Qt::white);
        return Thumbnail{image, Thumbnail::Kind::Video, ms_, "video/mp4"};
    }

  private:
    int64_t ms_;
};

// Holds every request until it is let go (or the loader cancels), so that a test decides what
// is being made when.
class GatedSource : public TileImageSource {
  public:
    Thumbnail Make(const ThumbnailRequest& request, const std::atomic_bool* cancel) override {
        std::unique_lock lock(mutex);
        asked.push_back(request.path);
        changed.notify_all();
        // The cancel flag is the loader's: it is looked at every few milliseconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!open && !cancel->load() && std::chrono::steady_clock::now() < deadline) {
            changed.wait_for(lock, std::chrono::milliseconds(5));
        }
        sawCancel += !open && cancel->load() ? 1 : 0;
        return Thumbnail{QImage(4, 4, QImage::Format_RGB32), Thumbnail::Kind::Picture, -1, {}};
    }
    void Open() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    // Waits until count requests have come in; false at the deadline.
    bool WaitAsked(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return asked.size() >= count; });
    }
    std::vector<std::string> Asked() {
        std::lock_guard lock(mutex);
        return asked;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> asked;
    bool open = false;
    int sawCancel = 0;
};

// The CRC-32 of a PNG chunk's type and data.
uint32_t Crc32(const QByteArray& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

std::vector<std::string> Paths(const char* stem, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        out.push_back("/card/" + std::string(stem) + std::to_string(i) + ".jpg");
    }
    return out;
}

}  // namespace

class PreviewGridTest : public QObject {
    Q_OBJECT
  private slots:
    void filesAreGroupedByTheFoldersTheyGoTo();
    void groupTitlesAreThePathsBelowTheDestination();
    void ticksBelongToTheFilesTheWalkDecides();
    void aNewPlanRenamesOnlyTheTickedFiles();
    void theShownPicturesAreMadeFirst();
    void farPicturesAreGivenBack();
    void closingStopsTheWork();
    void keysAndClicksSelectAndFlipTicks();
    void tickChangesPlanTheNamesAgain();
    void aPlanWithoutPicturesOpensOnTheTable();
    void tenThousandTilesMakeOnlyTheShownPictures();
    void thumbnailerBoundsAndTurnsThePictures();
    void videoTilesShowTheirLength();
    void iconsComeFromTheDesktopTheme();
    void companionsPlacedTogetherShareATile();
};

void PreviewGridTest::filesAreGroupedByTheFoldersTheyGoTo() {
    std::vector<PlanRow> rows = {
        Row(PlanAction::kMove, "/card/a.jpg", "/dst/2026/12-15/N2.jpg"),
        Row(PlanAction::kMove, "/card/b.jpg", "/dst/2026/12-14/N1.jpg"),
        Row(PlanAction::kCopy, "/card/c.jpg", "/dst/2026/12-15/N3.jpg"),
        Row(PlanAction::kDelete, "/card/d.jpg"),
        Row(PlanAction::kFail, "/card/e.jpg", "/dst/2026/12-15/N4.jpg", FailureStep::kMove),
        Row(PlanAction::kLeave, "/card/f.txt"),
        Row(PlanAction::kTrash, "/card/g.jpg"),
        Row(PlanAction::kRemoveFolder, "/card/100"),
        Row(PlanAction::kCopyDelete, "/card/h.jpg", "/other/h.jpg"),
        Row(PlanAction::kMove, "/card/i.jpg", "/dst/2026/12-15/N5.jpg"),
    };
    PlanModel model(std::move(rows));
    const std::vector<std::string> roots = {"/dst"};
    struct Step {
        const char* what;
        PlanAction action;
        bool shown;
        std::vector<Shown> groups;
    };
    const Step steps[] = {
        {"all shown",
         PlanAction::kLeave,
         true,
         {{"2026/12-14", {"/card/b.jpg"}},
          {"2026/12-15", {"/card/a.jpg", "/card/c.jpg", "/card/i.jpg"}},
          {"/other", {"/card/h.jpg"}},
          {"削除", {"/card/d.jpg"}},
          {"ごみ箱へ", {"/card/g.jpg"}},
          {"失敗", {"/card/e.jpg"}},
          {"残す", {"/card/f.txt"}},
          {"フォルダ削除", {"/card/100"}}}},
        {"moves hidden",
         PlanAction::kMove,
         false,
         {{"2026/12-15", {"/card/c.jpg"}},
          {"/other", {"/card/h.jpg"}},
          {"削除", {"/card/d.jpg"}},
          {"ごみ箱へ", {"/card/g.jpg"}},
          {"失敗", {"/card/e.jpg"}},
          {"残す", {"/card/f.txt"}},
          {"フォルダ削除", {"/card/100"}}}},
        {"and what stays hidden",
         PlanAction::kLeave,
         false,
         {{"2026/12-15", {"/card/c.jpg"}},
          {"/other", {"/card/h.jpg"}},
          {"削除", {"/card/d.jpg"}},
          {"ごみ箱へ", {"/card/g.jpg"}},
          {"失敗", {"/card/e.jpg"}},
          {"フォルダ削除", {"/card/100"}}}},
    };
    for (const Step& step : steps) {
        model.SetShown(step.action, step.shown);
        const std::vector<Shown> groups = ShownGroups(model, roots);
        QVERIFY2(groups == step.groups, qPrintable(QString(step.what) + ": " + Describe(groups)));
    }
}

void PreviewGridTest::groupTitlesAreThePathsBelowTheDestination() {
    struct Case {
        std::string folder;
        std::vector<std::string> roots;
        QString title;
    };
    const Case cases[] = {
        {"/dst/2026/12-15", {"/dst"}, "2026/12-15"},
        {"/dst/2026/12-15", {"/dst/"}, "2026/12-15"},         // a root written with a slash
        {"/dst/2026/12-15", {"/dst", "/dst/2026"}, "12-15"},  // the nearest root names it
        {"/dst/2026/12-15", {"/dst/2026", "/dst"}, "12-15"},  // whatever their order
        {"/dst", {"/dst"}, "/dst"},                           // files straight into a root
        {"/dst2/x", {"/dst"}, "/dst2/x"},                     // not below it, only alike
        {"/photos/a", {}, "/photos/a"},
    };
    for (const Case& c : cases) {
        QCOMPARE(FolderTitle(c.folder, c.roots), c.title);
    }
}

void PreviewGridTest::ticksBelongToTheFilesTheWalkDecides() {
    struct Case {
        PlanRow row;
        bool tickable;
    };
    PlanRow continued = Row(PlanAction::kCopyDelete, "/card/k.jpg", "/dst/k.jpg");
    continued.continued = true;
    const Case cases[] = {
        {Row(PlanAction::kMove, "/card/a.jpg", "/dst/a.jpg"), true},
        {Row(PlanAction::kCopy, "/card/b.jpg", "/dst/b.jpg"), true},
        {Row(PlanAction::kCopyDelete, "/card/c.jpg", "/dst/c.jpg"), true},
        {Row(PlanAction::kDelete, "/card/d.jpg"), true},
        {Row(PlanAction::kTrash, "/card/e.jpg"), true},
        {Row(PlanAction::kFail, "/card/f.jpg", "/dst/f.jpg", FailureStep::kCopy), true},
        {Row(PlanAction::kLeave, "/card/g.txt"), false},
        {Row(PlanAction::kRemoveFolder, "/card/100"), false},
        {Row(PlanAction::kFail, "/card/locked", {}, FailureStep::kOpenFolder), false},
        {continued, false},
    };
    std::vector<PlanRow> rows;
    std::vector<uint32_t> all;
    for (const Case& c : cases) {
        QCOMPARE(IsTickable(c.row), c.tickable);
        all.push_back(static_cast<uint32_t>(rows.size()));
        rows.push_back(c.row);
    }
    PlanModel model(std::move(rows));
    QSignalSpy ticks(&model, &PlanModel::ticksChanged);
    QVERIFY(model.Unticked().empty());
    QVERIFY(model.SetTicked(all, false));
    QCOMPARE(ticks.count(), 1);
    QVERIFY(!model.SetTicked(all, false));  // nothing changes, nothing is said
    QCOMPARE(ticks.count(), 1);
    std::unordered_set<std::string> unticked;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const QModelIndex action = model.index(static_cast<int>(i), PlanModel::kActionColumn);
        QCOMPARE(model.IsTicked(static_cast<uint32_t>(i)), !cases[i].tickable);
        QCOMPARE(model.flags(action).testFlag(Qt::ItemIsUserCheckable), cases[i].tickable);
        QCOMPARE(model.data(action, Qt::CheckStateRole).isValid(), cases[i].tickable);
        if (cases[i].tickable) {
            unticked.insert(cases[i].row.source);
            QCOMPARE(model.data(action).toString(), QStringLiteral("残す (チェックなし)"));
        } else {
            QCOMPARE(model.data(action).toString(), PlanActionText(cases[i].row.action));
        }
    }
    QCOMPARE(model.Unticked(), unticked);
    // The table's tick is the same tick.
    QVERIFY(
        model.setData(model.index(0, PlanModel::kActionColumn), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(model.IsTicked(0));
    QCOMPARE(model.data(model.index(0, PlanModel::kActionColumn)).toString(),
             PlanActionText(PlanAction::kMove));
    QVERIFY(!model.Unticked().contains("/card/a.jpg"));
}

void PreviewGridTest::aNewPlanRenamesOnlyTheTickedFiles() {
    PlanModel model({
        Row(PlanAction::kMove, "/card/a.jpg", "/dst/N0.jpg"),
        Row(PlanAction::kMove, "/card/b.jpg", "/dst/N1.jpg"),
        Row(PlanAction::kMove, "/card/c.jpg", "/dst/N2.jpg"),
        Row(PlanAction::kMove, "/card/d.jpg", "/dst/N3.jpg"),
        Row(PlanAction::kRemoveFolder, "/card/100"),
    });
    model.SetTicked({0}, false);
    QSignalSpy changed(&model, &PlanModel::planChanged);
    // As a dry run with a.jpg unticked plans it: a.jpg left, the others one number earlier, the
    // folder no longer emptied; d.jpg now fails.
    model.ApplyPlan({
        Row(PlanAction::kLeave, "/card/a.jpg"),
        Row(PlanAction::kMove, "/card/b.jpg", "/dst/N0.jpg"),
        Row(PlanAction::kMove, "/card/c.jpg", "/dst/N1.jpg"),
        Row(PlanAction::kFail, "/card/d.jpg", "/dst/N2.jpg", FailureStep::kMove),
    });
    QCOMPARE(changed.count(), 1);
    struct Expected {
        PlanAction action;
        std::string destination;
        bool ticked;
    };
    const Expected expected[] = {
        {PlanAction::kMove, "/dst/N0.jpg", false},  // keeps its place and what it showed
        {PlanAction::kMove, "/dst/N0.jpg", true},  {PlanAction::kMove, "/dst/N1.jpg", true},
        {PlanAction::kFail, "/dst/N2.jpg", true},  {PlanAction::kLeave, "", true},
    };
    for (uint32_t i = 0; i < std::size(expected); ++i) {
        const PlanRow& row = model.planRows()[i];
        QCOMPARE(row.action, expected[i].action);
        QCOMPARE(row.destination, expected[i].destination);
        QCOMPARE(model.IsTicked(i), expected[i].ticked);
    }
    QCOMPARE(model.Count(PlanAction::kMove), 3u);
    QCOMPARE(model.Count(PlanAction::kFail), 1u);
    QCOMPARE(model.Count(PlanAction::kRemoveFolder), 0u);
    QCOMPARE(model.Count(PlanAction::kLeave), 1u);
}

void PreviewGridTest::theShownPicturesAreMadeFirst() {
    auto source = std::make_shared<GatedSource>();
    TileLoader loader(source, 128, 1);
    const std::vector<std::string> before = Paths("before", 3);
    loader.Want(before);
    QVERIFY(source->WaitAsked(1));  // the one worker holds before0
    // A scroll: what shows now comes first, and what showed before is no longer made.
    const std::vector<std::string> after = Paths("after", 3);
    loader.Want(after);
    source->Open();
    QTRY_COMPARE(loader.made(), std::size_t{4});
    QCOMPARE(source->Asked(), (std::vector<std::string>{before[0], after[0], after[1], after[2]}));
    for (const std::string& path : after) {
        QVERIFY(loader.Find(path) != nullptr);
    }
    QVERIFY(loader.Find(before[1]) == nullptr);
    // Wanted again once made, a picture is found at once and not made again.
    loader.Want(after);
    QCOMPARE(source->Asked().size(), std::size_t{4});
}

void PreviewGridTest::farPicturesAreGivenBack() {
    auto source = std::make_shared<FlatSource>();
    TileLoader loader(source, 64, 2);
    const std::vector<std::string> first = Paths("first", 100);
    loader.Want(first);
    QTRY_COMPARE(loader.made(), std::size_t{100});
    QCOMPARE(loader.held(), std::size_t{100});
    const std::vector<std::string> next = Paths("next", 100);
    loader.Want(next);
    QTRY_COMPARE(loader.made(), std::size_t{200});
    // Those wanted now, and no more than the spare ones besides.
    QCOMPARE(loader.held(), next.size() + TileLoader::kSpare);
    for (const std::string& path : next) {
        QVERIFY(loader.Find(path) != nullptr);
    }
    std::size_t kept = 0;
    for (const std::string& path : first) {
        kept += loader.Find(path) != nullptr ? 1 : 0;
    }
    QCOMPARE(kept, TileLoader::kSpare);
}

void PreviewGridTest::closingStopsTheWork() {
    auto source = std::make_shared<GatedSource>();
    auto loader = std::make_unique<TileLoader>(source, 128, 2);
    loader->Want(Paths("p", 50));
    QVERIFY(source->WaitAsked(2));  // both workers hold a request
    loader->Stop();
    // The two being made were asked to give up; the rest were never begun.
    QCOMPARE(source->Asked().size(), std::size_t{2});
    QCOMPARE(source->sawCancel, 2);
    QCoreApplication::processEvents();
    QCOMPARE(loader->made(), std::size_t{0});
    loader.reset();  // a loader stopped ends at once
}

void PreviewGridTest::keysAndClicksSelectAndFlipTicks() {
    std::vector<PlanRow> rows;
    for (int i = 0; i < 6; ++i) {
        rows.push_back(Row(PlanAction::kMove, "/card/P" + std::to_string(i) + ".JPG",
                           "/dst/N" + std::to_string(i) + ".JPG"));
    }
    rows.push_back(Row(PlanAction::kRemoveFolder, "/card/100"));
    PreviewSetup setup;
    setup.images = std::make_shared<FlatSource>();
    PreviewWindow win(std::move(rows), nullptr, std::move(setup));
    win.show();
    // An X server without a window manager makes no window active by itself.
    win.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&win));
    TileView* grid = win.grid;
    QVERIFY(grid->isVisible());
    QTRY_VERIFY(grid->hasFocus());
    QCOMPARE(grid->current(), 0u);
    QCOMPARE(grid->Selected(), std::vector<uint32_t>{0});
    PlanModel& model = win.model();
    auto ticked = [&model] {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < model.planRows().size(); ++i) {
            if (model.IsTicked(i)) {
                out.push_back(i);
            }
        }
        return out;
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<uint32_t> selected;
        std::vector<uint32_t> ticked;
    };
    const Step steps[] = {
        {"Space unticks the first",
         [&] { QTest::keyClick(grid, Qt::Key_Space); },
         {0},
         {1, 2, 3, 4, 5, 6}},
        {"Space again ticks it",
         [&] { QTest::keyClick(grid, Qt::Key_Space); },
         {0},
         {0, 1, 2, 3, 4, 5, 6}},
        {"Right, then Shift+Right selects two",
         [&] {
             QTest::keyClick(grid, Qt::Key_Right);
             QTest::keyClick(grid, Qt::Key_Right, Qt::ShiftModifier);
         },
         {1, 2},
         {0, 1, 2, 3, 4, 5, 6}},
        {"Space unticks both",
         [&] { QTest::keyClick(grid, Qt::Key_Space); },
         {1, 2},
         {0, 3, 4, 5, 6}},
        {"Ctrl+A selects every tile",
         [&] { QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier); },
         {0, 1, 2, 3, 4, 5, 6},
         {0, 3, 4, 5, 6}},
        {"Space ticks them all when any was not",
         [&] { QTest::keyClick(grid, Qt::Key_Space); },
         {0, 1, 2, 3, 4, 5, 6},
         {0, 1, 2, 3, 4, 5, 6}},
        {"a click on a tick flips that one alone",
         [&] {
             QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->TickRect(4).center());
         },
         {0, 1, 2, 3, 4, 5, 6},
         {0, 1, 2, 3, 5, 6}},
        {"a click on a picture selects its tile",
         [&] {
             QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                               grid->ImageRect(5).center() + QPoint(0, 30));
         },
         {5},
         {0, 1, 2, 3, 5, 6}},
        {"Ctrl+click adds a tile",
         [&] {
             QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                               grid->ImageRect(3).center() + QPoint(0, 30));
         },
         {3, 5},
         {0, 1, 2, 3, 5, 6}},
    };
    for (const Step& step : steps) {
        step.act();
        QVERIFY2(grid->Selected() == step.selected, step.what);
        QVERIFY2(ticked() == step.ticked, step.what);
    }
    // The folder removal has no tick to flip.
    QVERIFY(model.IsTicked(6));
    // The tiles wanted pictures of the photos, and of nothing else.
    QTRY_COMPARE(grid->loader().held(), std::size_t{6});

    // Ctrl+T shows the table, with the same ticks; the filters hide tiles and rows alike.
    QTest::keyClick(&win, Qt::Key_T, Qt::ControlModifier);
    QTRY_VERIFY(win.table->isVisible() && !grid->isVisible());  // the button's click is animated
    QCOMPARE(win.table->model()->index(4, PlanModel::kActionColumn).data(Qt::CheckStateRole),
             QVariant(Qt::Unchecked));
    win.filter(PlanAction::kMove)->setChecked(false);
    QCOMPARE(win.table->model()->rowCount(), 1);
    QCOMPARE(grid->groups().size(), std::size_t{1});
    win.viewToggle->click();
    QVERIFY(grid->isVisible());
}

void PreviewGridTest::tickChangesPlanTheNamesAgain() {
    std::vector<PlanRow> rows;
    for (int i = 0; i < 4; ++i) {
        rows.push_back(Row(PlanAction::kMove, "/card/P" + std::to_string(i) + ".JPG",
                           "/dst/N" + std::to_string(i) + ".JPG"));
    }
    std::mutex mutex;
    std::vector<std::unordered_set<std::string>> asked;
    PreviewSetup setup;
    setup.images = std::make_shared<FlatSource>();
    // Numbers the ticked files from 0, as the run would.
    setup.replan = [&](const std::unordered_set<std::string>& unticked, RunState&) {
        std::lock_guard lock(mutex);
        asked.push_back(unticked);
        std::vector<PlanRow> planned;
        int number = 0;
        for (int i = 0; i < 4; ++i) {
            const std::string source = "/card/P" + std::to_string(i) + ".JPG";
            planned.push_back(
                unticked.contains(source)
                    ? Row(PlanAction::kLeave, source)
                    : Row(PlanAction::kMove, source, "/dst/N" + std::to_string(number++) + ".JPG"));
        }
        return planned;
    };
    PreviewWindow win(std::move(rows), nullptr, std::move(setup));
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    QVERIFY(!win.replanning());
    win.model().SetTicked({1}, false);
    win.model().SetTicked({0}, false);  // before the first plan was begun: one plan for both
    QVERIFY(win.replanning());
    QTRY_VERIFY(!win.replanning());
    {
        std::lock_guard lock(mutex);
        QCOMPARE(asked.size(), std::size_t{1});
        QCOMPARE(asked[0], (std::unordered_set<std::string>{"/card/P0.JPG", "/card/P1.JPG"}));
    }
    const std::vector<PlanRow>& now = win.model().planRows();
    QCOMPARE(now[2].destination, std::string("/dst/N0.JPG"));
    QCOMPARE(now[3].destination, std::string("/dst/N1.JPG"));
    QCOMPARE(now[0].destination, std::string("/dst/N0.JPG"));  // unticked: as it was
    QCOMPARE(win.Unticked(), (std::unordered_set<std::string>{"/card/P0.JPG", "/card/P1.JPG"}));
}

void PreviewGridTest::aPlanWithoutPicturesOpensOnTheTable() {
    struct Case {
        std::string source;
        bool grid;
    };
    const Case cases[] = {{"/card/notes.txt", false},
                          {"/card/IMG.CR2", true},
                          {"/card/clip.MOV", true},
                          {"/card/photo.jpeg", true},
                          {"/card/archive.jpg.gz", false}};
    for (const Case& c : cases) {
        PreviewWindow win({Row(PlanAction::kMove, c.source, "/dst/x"),
                           Row(PlanAction::kRemoveFolder, "/card/a.jpg")},
                          nullptr, PreviewSetup{{}, std::make_shared<FlatSource>(), {}});
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        QVERIFY2(win.grid->isVisible() == c.grid, c.source.c_str());
        QVERIFY2(win.table->isVisible() == !c.grid, c.source.c_str());
        QVERIFY2(win.viewToggle->isChecked() == !c.grid, c.source.c_str());
    }
}

// Of ten thousand tiles only those in view and near it get pictures, at the top and after a
// scroll to the end alike, and the pictures held stay as few.
void PreviewGridTest::tenThousandTilesMakeOnlyTheShownPictures() {
    constexpr int kFiles = 10000;
    std::vector<PlanRow> rows;
    for (int i = 0; i < kFiles; ++i) {
        char folder[32];
        std::snprintf(folder, sizeof folder, "/dst/%06d/", i / 1000);
        rows.push_back(Row(PlanAction::kMove, "/card/P" + std::to_string(i) + ".JPG",
                           folder + std::to_string(i) + ".JPG"));
    }
    auto source = std::make_shared<FlatSource>();
    PreviewWindow win(std::move(rows), nullptr, PreviewSetup{{"/dst"}, source, {}});
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    TileView* grid = win.grid;
    QCOMPARE(grid->groups().size(), std::size_t{10});
    QTRY_VERIFY(grid->loader().made() > 0 && grid->loader().made() == source->Count());
    QTRY_VERIFY(grid->loader().Find("/card/P0.JPG") != nullptr);
    const std::size_t atTop = grid->loader().made();
    QVERIFY2(atTop < 200, qPrintable(QString::number(atTop)));

    QTest::keyClick(grid, Qt::Key_End);
    QCOMPARE(grid->current(), static_cast<uint32_t>(kFiles - 1));
    QVERIFY(grid->viewport()->rect().contains(grid->TileRect(kFiles - 1)));
    QTRY_VERIFY(grid->loader().Find("/card/P9999.JPG") != nullptr);
    QTRY_VERIFY(grid->loader().made() == source->Count());
    QVERIFY2(grid->loader().made() < 2 * atTop + 10,
             qPrintable(QString::number(grid->loader().made())));
}

// The thumbnail maker as the tiles' source (no cache): scaled to fit the tile, never enlarged,
// turned as the Exif orientation says; what cannot be read, or claims more pixels than may be
// allocated, shows as broken, and a file of another type as its type.
void PreviewGridTest::thumbnailerBoundsAndTurnsThePictures() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto write = [&dir](const QString& name, const QImage& image, const char* format) {
        return image.save(dir.filePath(name), format);
    };
    auto raw = [&dir](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    // Red above blue, once turned a quarter clockwise: its left half red.
    QImage halves(300, 200, QImage::Format_RGB32);
    halves.fill(Qt::blue);
    QPainter(&halves).fillRect(0, 0, 150, 200, Qt::red);
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::green);
    QVERIFY(write("wide.png", halves, "png"));
    // A JPEG as a camera held on its side writes it: the pixels as taken, and an Exif
    // orientation of 6 (turn a quarter clockwise to show).
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && halves.save(&buffer, "JPG"));
    const QByteArray exif(
        "Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0"
        "\0\0\0\0",
        30);
    const QByteArray app1 = QByteArray("\xFF\xE1", 2) + static_cast<char>(0) +
                            static_cast<char>(exif.size() + 2) + exif;
    QVERIFY(raw("turned.jpg", jpeg.left(2) + app1 + jpeg.mid(2)));
    QVERIFY(write("small.PNG", small, "png"));
    QVERIFY(raw("cut.jpg", jpeg.left(300)));
    // A PNG that claims 30000 x 30000 pixels: 3.6 GB were it decoded.
    const QByteArray header("IHDR\0\0\x75\x30\0\0\x75\x30\x08\x06\0\0\0", 17);
    QByteArray huge = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0d", 12) + header;
    const uint32_t crc = Crc32(header);
    for (int shift = 24; shift >= 0; shift -= 8) {
        huge.append(static_cast<char>((crc >> shift) & 0xFF));
    }
    // The start of the pixels: a reader allocates the whole picture before it reads them.
    huge += QByteArray("\0\0\0\x08IDAT", 8) + QByteArray(12, 'x');
    QVERIFY(raw("huge.png", huge));
    QVERIFY(raw("notes.txt", "a note"));
    QVERIFY(raw("clip.mp4", QByteArray(64, '\0')));

    struct Case {
        const char* name;
        Thumbnail::Kind kind;
        QSize size;
        QColor top;  // the colour at the middle of the top edge
    };
    const Case cases[] = {
        {"wide.png", Thumbnail::Kind::Picture, QSize(128, 85), QColor(Qt::red)},
        {"turned.jpg", Thumbnail::Kind::Picture, QSize(85, 128), QColor(Qt::red)},
        {"small.PNG", Thumbnail::Kind::Picture, QSize(40, 30), QColor(Qt::green)},
        {"cut.jpg", Thumbnail::Kind::Broken, QSize(), QColor()},
        {"huge.png", Thumbnail::Kind::Broken, QSize(), QColor()},
        {"notes.txt", Thumbnail::Kind::TypeIcon, QSize(), QColor()},
        {"clip.mp4", Thumbnail::Kind::TypeIcon, QSize(), QColor()},
    };
    ThumbnailerSource source;
    std::atomic_bool cancel{false};
    for (const Case& c : cases) {
        const Thumbnail made =
            source.Make({dir.filePath(c.name).toStdString(), TileView::kImageSize}, &cancel);
        QVERIFY2(made.kind == c.kind, c.name);
        if (c.kind != Thumbnail::Kind::Picture) {
            continue;
        }
        QCOMPARE(made.image.size(), c.size);
        const QColor top = made.image.pixelColor(made.image.width() / 4, 2);
        QVERIFY2(std::abs(top.red() - c.top.red()) < 60 &&
                     std::abs(top.green() - c.top.green()) < 60 &&
                     std::abs(top.blue() - c.top.blue()) < 60,
                 qPrintable(QString(c.name) + " " + top.name()));
    }
}

// A video's tile writes its length on its frame, dark on the white picture; a broken one writes
// nothing. The length reads as m:ss, h:mm:ss from an hour.
void PreviewGridTest::videoTilesShowTheirLength() {
    struct Length {
        int64_t ms;
        const char* text;
    };
    const Length lengths[] = {{-1, ""},         {0, "0:00"},        {59'999, "0:59"},
                              {65'000, "1:05"}, {600'000, "10:00"}, {3'723'000, "1:02:03"}};
    for (const Length& l : lengths) {
        QCOMPARE(VideoLengthText(l.ms), QString::fromLatin1(l.text));
    }

    std::vector<PlanRow> rows = {Row(PlanAction::kCopy, "/card/MVI_0001.MP4", "/dst/A.MP4"),
                                 Row(PlanAction::kCopy, "/card/broken.MP4", "/dst/B.MP4")};
    PreviewSetup setup;
    setup.images = std::make_shared<VideoSource>(65'000);
    PreviewWindow win(std::move(rows), nullptr, std::move(setup));
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    TileView* grid = win.grid;
    QTRY_COMPARE(grid->loader().held(), std::size_t{2});
    QCOMPARE(grid->BadgeText(0), QStringLiteral("1:05"));
    QCOMPARE(grid->BadgeText(1), QString());
    const QImage shot = grid->viewport()->grab().toImage();
    auto darkAt = [&](uint32_t tile) {
        // The lower right corner of the frame (128 x 64, centred in the tile's picture box).
        const QRect box = grid->ImageRect(tile);
        const QRect corner(box.right() - 12, box.center().y() + TileView::kImageSize / 4 - 8, 12,
                           8);
        int dark = 0;
        for (int y = corner.top(); y <= corner.bottom(); ++y) {
            for (int x = corner.left(); x <= corner.right(); ++x) {
                dark += shot.pixelColor(QPoint(x, y) * shot.devicePixelRatio()).lightness() < 100;
            }
        }
        return dark > corner.width() * corner.height() / 3;
    };
    QVERIFY(darkAt(0));
    QVERIFY(!darkAt(1));
}

// A tile with nothing to show draws the desktop theme's icon for its type, else the type's
// generic icon, else a plain file's; an unreadable file the theme's broken-image mark.
void PreviewGridTest::iconsComeFromTheDesktopTheme() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString theme = dir.filePath(QStringLiteral("test-theme"));
    QVERIFY(QDir().mkpath(theme + QStringLiteral("/48x48/mimetypes")));
    QVERIFY(QDir().mkpath(theme + QStringLiteral("/48x48/status")));
    QFile index(theme + QStringLiteral("/index.theme"));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write(
        "[Icon Theme]\nName=test-theme\nDirectories=48x48/mimetypes,48x48/status\n\n"
        "[48x48/mimetypes]\nSize=48\n\n[48x48/status]\nSize=48\n");
    index.close();
    QImage square(48, 48, QImage::Format_ARGB32);
    square.fill(Qt::magenta);
    for (const char* name :
         {"mimetypes/video-mp4", "mimetypes/image-x-generic", "status/image-missing"}) {
        QVERIFY(square.save(theme + QStringLiteral("/48x48/") + name + QStringLiteral(".png")));
    }
    const QStringList paths = QIcon::themeSearchPaths();
    const QString name = QIcon::themeName();
    QIcon::setThemeSearchPaths({dir.path()});
    QIcon::setThemeName(QStringLiteral("test-theme"));

    struct Case {
        const char* mime;
        const char* icon;  // the theme's icon's name; empty: the style's plain file
    };
    const Case cases[] = {
        {"video/mp4", "video-mp4"},
        {"image/x-canon-cr2", "image-x-generic"},  // no icon of its own in the theme
        {"application/x-no-such-type", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        const QIcon icon = TypeIcon(c.mime);
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.name(), QString::fromLatin1(c.icon));
    }
    QCOMPARE(BrokenImageIcon().name(), QStringLiteral("image-missing"));
    QIcon::setThemeSearchPaths({});
    QIcon::setThemeName(QStringLiteral("no-such-theme"));
    QVERIFY(!BrokenImageIcon().isNull());
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(name);
}

// Which rows join their companions' tile: those of one source folder placed in one folder under
// one new stem, and the sidecars placed with them; nothing else.
void PreviewGridTest::companionsPlacedTogetherShareATile() {
    auto sidecar = [](PlanRow row, std::string of) {
        row.sidecarOf = std::move(of);
        return row;
    };
    struct Case {
        const char* what;
        std::vector<PlanRow> rows;
        std::vector<uint32_t> leadOf;
    };
    const Case cases[] = {
        {"a pair, its sidecars of both spellings, and a single",
         {Row(PlanAction::kMove, "/c/A.CR2", "/d/N1.CR2"),
          Row(PlanAction::kMove, "/c/A.JPG", "/d/N1.JPG"),
          sidecar(Row(PlanAction::kMove, "/c/A.JPG.xmp", "/d/N1.JPG.xmp"), "A.JPG"),
          sidecar(Row(PlanAction::kMove, "/c/A.xmp", "/d/N1.xmp"), "A.CR2"),
          Row(PlanAction::kMove, "/c/B.JPG", "/d/N2.JPG")},
         {0, 0, 0, 0, 4}},
        {"the rules split a group: each folder its own tile, the sidecar with its photo",
         {Row(PlanAction::kCopy, "/c/A.CR2", "/raw/N1.CR2"),
          Row(PlanAction::kCopy, "/c/A.JPG", "/d/N1.JPG"),
          sidecar(Row(PlanAction::kCopy, "/c/A.JPG.xmp", "/d/N1.JPG.xmp"), "A.JPG")},
         {0, 1, 1}},
        {"one stem from two folders, a left raw and a failed copy stay apart",
         {Row(PlanAction::kMove, "/c/1/A.JPG", "/d/A.JPG"),
          Row(PlanAction::kMove, "/c/2/A.CR2", "/d/A.CR2"), Row(PlanAction::kLeave, "/c/1/A.CR2"),
          Row(PlanAction::kFail, "/c/1/A.xmp", "/d/A.xmp", FailureStep::kCopy)},
         {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        QVERIFY2(JoinCompanions(c.rows) == c.leadOf, c.what);
    }

    // In the grid: one tile for the first case's group, whose tick is every member's.
    PreviewSetup setup;
    setup.images = std::make_shared<FlatSource>();
    setup.companions = true;
    PreviewWindow win(cases[0].rows, nullptr, std::move(setup));
    QCOMPARE(win.grid->groups().size(), std::size_t{1});
    QCOMPARE(win.grid->groups()[0].tiles, (std::vector<uint32_t>{0, 4}));
    QCOMPARE(win.grid->BadgeText(0), QStringLiteral("CR2+JPG+XMP"));
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    QTest::mouseClick(win.grid->viewport(), Qt::LeftButton, {}, win.grid->TickRect(0).center());
    QCOMPARE(win.Unticked(),
             (std::unordered_set<std::string>{"/c/A.CR2", "/c/A.JPG", "/c/A.JPG.xmp", "/c/A.xmp"}));
}

}  // namespace pelkano

QTEST_MAIN(pelkano::PreviewGridTest)
#include "preview_grid_test.moc"
