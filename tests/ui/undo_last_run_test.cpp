// SPDX-License-Identifier: GPL-3.0-or-later
// Undoing the window's last run: Ctrl+Z (and "元に戻す" in the end-of-run message) asks with the
// counts of what will be reversed, undoes the run with the progress window, puts the counters
// back and reports what could not be reversed. Every window run keeps the journal this needs.
#include "ui/undo_last_run.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "model/settings_file.h"
#include "platform/whole_file.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_manifest.h"
#include "ui/folder_list.h"
#include "ui/main_window.h"
#include "ui/progress_window.h"

namespace pelkano {

namespace {

using testing::TempDir;

// A main window on a settings folder of its own, shown offscreen and active (for its shortcuts),
// with its progress window. Messages that do not wait for an answer are recorded.
struct Window : testing::MainWindowFixture {
    explicit Window(const std::string& dir)
        : MainWindowFixture(
              dir,
              [this](MainWindow& window) {
                  window.SetShowMessage([this](const QString& name, const QString& text) {
                      messages.emplace_back(name, text);
                  });
              },
              true) {}
    // The message box of that name that shows now, if any.
    QMessageBox* Box(const char* name) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QMessageBox* box : form.findChildren<QMessageBox*>(QString::fromLatin1(name))) {
            if (box->isVisible()) {
                return box;
            }
        }
        return nullptr;
    }
    void PressUndoKey(QWidget* focus) {
        // The offscreen platform leaves the hidden progress window active, where a desktop gives
        // the activation back to the main window.
        for (int tries = 0; tries < 100; ++tries) {
            form.activateWindow();
            QTest::qWait(10);  // what the window system has to say about it arrives meanwhile
            if (QApplication::activeWindow() == &form) {
                break;
            }
        }
        QCOMPARE(QApplication::activeWindow(), &form);
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
    }
    // Answers the question with "元に戻す" and waits for the undo to end.
    void Undo() {
        PressUndoKey(get<QPushButton>("start"));
        QMessageBox* question = Box("UndoQuestion");
        QVERIFY(question != nullptr);
        question->findChild<QPushButton*>(QStringLiteral("UndoButton"))->click();
        QVERIFY(form.running());
        form.WaitForRun();
        QVERIFY(!form.running());
    }

    std::vector<std::pair<QString, QString>> messages;
};

// A job that moves every .jpg under dir/src into dir/dst, numbered from 5, two to a subfolder,
// removing the folders it empties.
void SetUpJob(Window& win, const TempDir& dir) {
    dir.MakeDirs("dst");
    win.form.folderList().AddFolder(dir / "src", 1);
    win.get<QLineEdit>("destinationFolder")->setText(QString::fromStdString(dir / "dst"));
    win.get<QCheckBox>("numbering")->setChecked(true);
    win.get<QLineEdit>("counter")->setText("5");
    win.get<QLineEdit>("partitionCount")->setText("2");
    win.get<QCheckBox>("deleteEmptyFolders")->setChecked(true);
}

// The file below dir/dst whose content is content.
std::string PlacedFile(const TempDir& dir, const std::string& content) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "dst")) {
        if (entry.is_regular_file() &&
            dir.Read(entry.path().string().substr(dir.path().size() + 1)) == content) {
            return entry.path().string();
        }
    }
    return {};
}

}  // namespace

class UndoLastRunTest : public QObject {
    Q_OBJECT
  private slots:
    void undoRestoresTheTreeAndTheCounterOnce();
    void cancelLeavesTheRunAndHoldsTheJobMeanwhile();
    void whatCannotBeReversedIsReported();
    void failureMessageOffersTheUndo();
    void ctrlZInATextFieldUndoesTheText();
    void aRunThatCannotKeepAJournalDoesNothing();
};

void UndoLastRunTest::undoRestoresTheTreeAndTheCounterOnce() {
    TempDir dir;
    dir.Write("src/a.jpg", "a");
    dir.Write("src/b.jpg", "bb");
    dir.Write("src/sub/c.jpg", "ccc");
    dir.Write("src/notes.txt", "stays");
    dir.Write("dst/older.jpg", "older");
    Window win(dir.path());
    win.PressUndoKey(win.get<QPushButton>("start"));
    QCOMPARE(win.messages.size(), std::size_t{1});
    QCOMPARE(win.messages[0].first, QStringLiteral("NothingToUndo"));
    QVERIFY(win.messages[0].second.contains(QStringLiteral("元に戻せる抽出はありません")));

    SetUpJob(win, dir);
    const testing::TreeManifest before = testing::TakeTreeManifest({dir / "src", dir / "dst"});
    win.form.StartRun();
    win.form.WaitForRun();
    QVERIFY(!dir.Exists("src/sub"));
    QCOMPARE(win.get<QLineEdit>("counter")->text(), QStringLiteral("8"));

    win.PressUndoKey(win.get<QPushButton>("start"));
    QMessageBox* question = win.Box("UndoQuestion");
    QVERIFY(question != nullptr);
    const QString asked = question->text();
    QVERIFY2(asked.contains(QStringLiteral("移動した 3 個のファイルを元の場所へ戻します")),
             qPrintable(asked));
    QVERIFY2(asked.contains(QStringLiteral("削除した 1 個のフォルダを作り直します")),
             qPrintable(asked));
    QVERIFY2(asked.contains(QStringLiteral("作った 2 個のフォルダを")), qPrintable(asked));
    QVERIFY(win.form.running());  // nothing else starts while the question is open
    question->findChild<QPushButton*>(QStringLiteral("UndoButton"))->click();
    QVERIFY(win.progress->isVisible());
    win.form.WaitForRun();
    QVERIFY(!win.progress->isVisible());

    QMessageBox* report = win.Box("UndoReport");
    QVERIFY(report != nullptr);
    QCOMPARE(report->icon(), QMessageBox::Information);
    QVERIFY2(report->text().contains(QStringLiteral("元の場所へ戻したファイル: 3")),
             qPrintable(report->text()));
    QVERIFY2(report->text().contains(QStringLiteral("抽出先 1 のカウンタを 5 に戻しました")),
             qPrintable(report->text()));
    const testing::TreeManifest after = testing::TakeTreeManifest({dir / "src", dir / "dst"});
    QVERIFY2(after == before, testing::ManifestDifference(before, after).c_str());
    QCOMPARE(win.get<QLineEdit>("counter")->text(), QStringLiteral("5"));
    QCOMPARE(win.form.tables().targets()[0].counter, 5);
    platform::FileLock lock;
    QVERIFY(!LockJob(dir.path(), lock));  // the job is free again
    lock.Unlock();

    // Undone once: the next Ctrl+Z finds nothing left to undo.
    report->accept();
    win.PressUndoKey(win.get<QPushButton>("start"));
    QCOMPARE(win.messages.size(), std::size_t{2});
    QCOMPARE(win.messages[1].first, QStringLiteral("NothingToUndo"));
    QVERIFY(win.messages[1].second.contains(QStringLiteral("すべて元に戻してあります")));
    QVERIFY(win.Box("UndoQuestion") == nullptr);

    // The counter the undo put back is what the close saves.
    win.form.close();
    QVERIFY(dir.Read("Pelkano.ini").find("Init=5\r\n") != std::string::npos);
}

void UndoLastRunTest::cancelLeavesTheRunAndHoldsTheJobMeanwhile() {
    TempDir dir;
    dir.Write("src/a.jpg", "a");
    Window win(dir.path());
    SetUpJob(win, dir);
    win.form.StartRun();
    win.form.WaitForRun();
    const testing::TreeManifest ran = testing::TakeTreeManifest({dir / "src", dir / "dst"});
    for (int round = 0; round < 2; ++round) {
        win.PressUndoKey(win.get<QPushButton>("start"));
        QMessageBox* question = win.Box("UndoQuestion");
        QVERIFY(question != nullptr);
        platform::FileLock other;  // pelkano-run or another window on this job
        QCOMPARE(LockJob(dir.path(), other), std::errc::resource_unavailable_try_again);
        win.form.StartRun();  // refused meanwhile
        QVERIFY(win.Box("UndoQuestion") == question);
        question->button(QMessageBox::Cancel)->click();
        QVERIFY(!win.form.running());
        QVERIFY(!LockJob(dir.path(), other));
        other.Unlock();
        QCOMPARE(testing::TakeTreeManifest({dir / "src", dir / "dst"}), ran);
        QCOMPARE(win.get<QLineEdit>("counter")->text(), QStringLiteral("6"));
    }
    QVERIFY(win.messages.empty());
}

void UndoLastRunTest::whatCannotBeReversedIsReported() {
    TempDir dir;
    dir.Write("src/a.jpg", "a");
    dir.Write("src/b.jpg", "bb");
    dir.Write("src/c.jpg", "ccc");
    Window win(dir.path());
    SetUpJob(win, dir);
    win.form.StartRun();
    win.form.WaitForRun();
    // Since the run: a placed photo was edited, another's original path is taken again, and
    // the counter was typed anew. (Status-change times come from the kernel's coarse clock: an
    // edit within its tick of the run's end would look untouched.)
    QTest::qWait(50);
    const std::string edited = PlacedFile(dir, "a");
    QVERIFY(!edited.empty());
    {
        std::FILE* f = std::fopen(edited.c_str(), "ab");
        QVERIFY(f != nullptr);
        std::fputs(" retouched", f);
        std::fclose(f);
    }
    const std::string kept = PlacedFile(dir, "bb");
    dir.Write("src/b.jpg", "a new b");
    win.get<QLineEdit>("counter")->setText("42");

    win.Undo();
    QMessageBox* report = win.Box("UndoReport");
    QVERIFY(report != nullptr);
    QCOMPARE(report->icon(), QMessageBox::Warning);
    const QString text = report->text();
    QVERIFY2(text.contains(QStringLiteral("元の場所へ戻したファイル: 1")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("2 件は元に戻せませんでした")), qPrintable(text));
    QVERIFY2(text.contains(QString::fromStdString(edited) +
                           QStringLiteral("\n    (抽出の後で変更されているため")),
             qPrintable(text));
    QVERIFY2(text.contains(QString::fromStdString(kept) +
                           QStringLiteral("\n    (元の場所に別のファイルがあるため")),
             qPrintable(text));
    // The folders holding them stay, and say so.
    QVERIFY2(text.contains(QStringLiteral("フォルダは残しました")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("抽出先 1 のカウンタは 42 のままです")),
             qPrintable(text));
    // Nothing was overwritten or lost.
    QCOMPARE(dir.Read("src/c.jpg"), std::string("ccc"));
    QCOMPARE(dir.Read("src/b.jpg"), std::string("a new b"));
    QCOMPARE(PlacedFile(dir, "bb"), kept);
    QCOMPARE(PlacedFile(dir, "a retouched"), edited);
    QVERIFY(!dir.Exists("src/a.jpg"));
    QCOMPARE(win.get<QLineEdit>("counter")->text(), QStringLiteral("42"));
}

void UndoLastRunTest::failureMessageOffersTheUndo() {
    TempDir dir;
    dir.Write("src/a.jpg", "a");
    Window win(dir.path());
    SetUpJob(win, dir);
    win.form.folderList().AddFolder(dir / "not-there", 1);  // a card not inserted
    win.form.StartRun();
    win.form.WaitForRun();
    QMessageBox* failures = win.Box("RunFailures");
    QVERIFY(failures != nullptr);
    auto* undo = failures->findChild<QPushButton*>(QStringLiteral("UndoButton"));
    QVERIFY(undo != nullptr);
    QCOMPARE(undo->text(), QStringLiteral("元に戻す"));
    undo->click();
    QMessageBox* question = win.Box("UndoQuestion");
    QVERIFY(question != nullptr);
    QVERIFY(question->text().contains(QStringLiteral("移動した 1 個のファイル")));
    question->findChild<QPushButton*>(QStringLiteral("UndoButton"))->click();
    win.form.WaitForRun();
    QCOMPARE(dir.Read("src/a.jpg"), std::string("a"));
}

void UndoLastRunTest::ctrlZInATextFieldUndoesTheText() {
    TempDir dir;
    dir.Write("src/a.jpg", "a");
    Window win(dir.path());
    SetUpJob(win, dir);
    win.form.StartRun();
    win.form.WaitForRun();
    auto* extensions = win.get<QLineEdit>("extensions");
    const QString typed = extensions->text();
    extensions->setFocus();
    QTest::keyClicks(extensions, ";tif");
    win.PressUndoKey(extensions);
    QVERIFY(win.Box("UndoQuestion") == nullptr);
    QVERIFY(!win.form.running());
    QCOMPARE(extensions->text(), typed);
    QVERIFY(!dir.Exists("src/a.jpg"));
}

void UndoLastRunTest::aRunThatCannotKeepAJournalDoesNothing() {
    TempDir dir;
    dir.Write("src/a.jpg", "a");
    dir.Write("not-a-folder", "x");
    const std::string state = std::getenv("XDG_STATE_HOME");
    ::setenv("XDG_STATE_HOME", (dir / "not-a-folder").c_str(), 1);
    Window win(dir.path());
    SetUpJob(win, dir);
    win.form.StartRun();
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    QVERIFY(!win.form.running());
    QCOMPARE(win.messages.size(), std::size_t{1});
    QCOMPARE(win.messages[0].first, QStringLiteral("NoJournal"));
    QVERIFY2(win.messages[0].second.contains(QString::fromStdString(dir / "not-a-folder")),
             qPrintable(win.messages[0].second));
    QCOMPARE(dir.Read("src/a.jpg"), std::string("a"));
    platform::FileLock lock;
    QVERIFY(!LockJob(dir.path(), lock));
}

}  // namespace pelkano

QTEST_MAIN(pelkano::UndoLastRunTest)
#include "undo_last_run_test.moc"
