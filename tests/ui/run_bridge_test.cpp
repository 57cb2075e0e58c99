// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/run_bridge.h"

#include <QCoreApplication>
#include <QTest>
#include <thread>
#include <vector>

#include "engine/placement/copy_check.h"

namespace pelkano {

// Checks how a worker thread's run events reach the window's thread and how failures become one
// message. Closures posted to an UpdateQueue wait there until the receiver's thread runs its event
// loop or calls Drain. A RunBridge turns run events into such updates and also counts failures in
// a RunSummary, from which the Japanese message is built; taking the message leaves nothing for a
// second call. Tests without a worker call the bridge directly and look at counts and text.
class RunBridgeTest : public QObject {
    Q_OBJECT
  private slots:
    void updatesArriveInOrderWithoutWaiting();
    void pendingUpdatesAreAppliedByDrain();
    void failuresAreCountedAndTheFirstKept();
    void aFolderThatCannotBeOpenedIsAFailureNamedInTheMessage();
    void digestProblemsAreNamedInTheWindowsLanguage();
    void aCopyThatReadBackOtherwiseIsExplainedInTheWindowsLanguage();
    void failureMessage_data();
    void failureMessage();
};

void RunBridgeTest::updatesArriveInOrderWithoutWaiting() {
    QObject receiver;
    UpdateQueue queue(&receiver);
    std::vector<int> applied;
    constexpr int kCount = 5000;
    std::thread worker([&] {
        for (int i = 0; i < kCount; ++i) {
            // i is captured by value because the closure runs after the loop has ended. applied is
            // touched by the main thread alone, so it needs no lock.
            queue.Post([&applied, i] { applied.push_back(i); });
        }
    });
    worker.join();  // the worker finished without any update having been applied
    QVERIFY(applied.empty());
    QCoreApplication::processEvents();
    QCOMPARE(static_cast<int>(applied.size()), kCount);
    // One processEvents call has applied the whole backlog, and the values 0 to 4999 stand in the
    // order they were posted.
    for (int i = 0; i < kCount; ++i) {
        QCOMPARE(applied[static_cast<std::size_t>(i)], i);
    }
}

void RunBridgeTest::pendingUpdatesAreAppliedByDrain() {
    QObject receiver;
    UpdateQueue queue(&receiver);
    QString label6;
    QString label7;
    int32_t counter = -1;
    // The callbacks take, in order, the search folder's text, the entered folder's text and the
    // number given at the end of the run. They write to locals of the main thread, so they must
    // run there and not in the worker.
    RunBridge bridge(queue,
                     {[&](const QString& t) { label6 = t; }, [&](const QString& t) { label7 = t; },
                      [&](int32_t c) { counter = c; }});
    std::thread worker([&] {
        bridge.OnSearchFolderStarted("/a");
        bridge.OnFolderEntered("sub");
        bridge.OnRunFinished(42);
    });
    // The join comes first so that all three updates are queued before Drain takes them.
    worker.join();
    queue.Drain();  // as the close does, without the event loop
    QCOMPARE(label6, QStringLiteral("抽出中 /a"));
    QCOMPARE(label7, QStringLiteral("sub"));
    QCOMPARE(counter, 42);
    // Put back to -1 so that a second delivery of the last update would show as 42.
    counter = -1;
    QCoreApplication::processEvents();  // the wake-up finds nothing left
    QCOMPARE(counter, -1);
}

void RunBridgeTest::failuresAreCountedAndTheFirstKept() {
    QObject receiver;
    UpdateQueue queue(&receiver);
    RunBridge bridge(queue, {});
    // Failures and moves alternate, so the two counts must be kept apart. The message names five
    // failures, f0 to f4; f5 is left out, and 8 - 5 = 3 go into the closing count.
    for (int i = 0; i < 8; ++i) {
        const std::string name = "f" + std::to_string(i);
        bridge.OnFile(FileEvent{FileAction::kFailed, "/src", name, "/dst/x",
                                std::make_error_code(std::errc::no_space_on_device),
                                FailureStep::kMove});
        bridge.OnFile(FileEvent{FileAction::kMoved, "/src", name, "/dst/y", {}});
    }
    QCOMPARE(bridge.summary().failedFiles(), 8u);
    QCOMPARE(bridge.summary().moved(), 8u);
    const QString text = bridge.TakeFailureMessage();
    QVERIFY(text.contains(QStringLiteral("8 件")));
    QVERIFY(text.contains(QStringLiteral("移動: /src/f4 → /dst/x")));
    QVERIFY(text.contains(QStringLiteral("(ディスクの空き容量が足りません)")));
    QVERIFY(!text.contains(QStringLiteral("/src/f5")));
    QVERIFY(text.contains(QStringLiteral("ほか 3 件")));
    QVERIFY(bridge.TakeFailureMessage().isEmpty());  // taken
}

void RunBridgeTest::aFolderThatCannotBeOpenedIsAFailureNamedInTheMessage() {
    QObject receiver;
    UpdateQueue queue(&receiver);
    RunBridge bridge(queue, {});
    // A skipped destination folder and a link loop are not failures: they leave the message empty
    // and are missing from the count of two below.
    bridge.OnFolderSkipped("/dst", FolderSkip::kDestinationFolder, {});
    bridge.OnFolderSkipped("/src/loop", FolderSkip::kLinkLoop, {});
    QVERIFY(bridge.TakeFailureMessage().isEmpty());
    // A search folder that is not there (a card not inserted) is a failure as the runner counts it.
    bridge.OnFolderSkipped("/media/card", FolderSkip::kCannotOpen,
                           std::make_error_code(std::errc::no_such_file_or_directory));
    bridge.OnFolderSkipped("/src/locked", FolderSkip::kCannotOpen,
                           std::make_error_code(std::errc::permission_denied));
    QCOMPARE(bridge.summary().failures(), 2u);
    const QString text = bridge.TakeFailureMessage();
    QVERIFY(text.contains(QStringLiteral("2 個のフォルダを検索できませんでした")));
    QVERIFY2(text.contains(QStringLiteral("フォルダを開けません: /media/card")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("フォルダを開けません: /src/locked")));
    QVERIFY(text.contains(QStringLiteral("(アクセスが許可されていません)")));
}

void RunBridgeTest::digestProblemsAreNamedInTheWindowsLanguage() {
    QObject receiver;
    UpdateQueue queue(&receiver);
    RunBridge bridge(queue, {});
    // The meaning of the number depends on the kind: 3 is the line of the condition that names no
    // file, 2 is the version of a later digest.
    bridge.OnDigestProblem("", {DigestProblemKind::kNoFileNamed, 3}, {});
    bridge.OnDigestProblem("/a.dgt", {DigestProblemKind::kNotDigest}, {});
    bridge.OnDigestProblem("/b.dgt", {DigestProblemKind::kLaterVersion, 2}, {});
    bridge.OnDigestProblem("/c.dgt", {DigestProblemKind::kNotWritten},
                           std::make_error_code(std::errc::no_space_on_device));
    QCOMPARE(bridge.summary().failures(), 4u);
    const QString text = bridge.TakeFailureMessage();
    for (const QString& part :
         {QStringLiteral("4 個のダイジェストファイルを使えませんでした"),
          QStringLiteral("(ダイジェスト条件にファイルが指定されていません (条件の 3 行目))"),
          QStringLiteral("ダイジェストファイル: /a.dgt\n    (ダイジェストファイルではありません)"),
          QStringLiteral("(バージョン 2 のダイジェストファイルです。"),
          QStringLiteral(
              "ダイジェストファイル: /c.dgt\n    (書き込めません (抽出したファイルは記録さ"
              "れていません): ディスクの空き容量が足りません)")}) {
        QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral(" in ") + text));
    }
    QVERIFY2(!text.contains(QStringLiteral("digest")), qPrintable(text));  // no English words
}

void RunBridgeTest::aCopyThatReadBackOtherwiseIsExplainedInTheWindowsLanguage() {
    QObject receiver;
    UpdateQueue queue(&receiver);
    RunBridge bridge(queue, {});
    // The error is one of the copy check's own codes, not a std::errc value, and must still get
    // its explanation in Japanese.
    bridge.OnFile(FileEvent{FileAction::kFailed, "/media/card/DCIM", "a.jpg", "/photos/a.jpg",
                            MakeError(CopyCheckError::kReadBackDiffers), FailureStep::kCopy});
    const QString text = bridge.TakeFailureMessage();
    QVERIFY2(
        text.contains(QStringLiteral("/media/card/DCIM/a.jpg → /photos/a.jpg\n    ("
                                     "ディスクから読み戻した複製が、元から読んだ内容と違います。"
                                     "複製は消し、元のファイルは残しました)")),
        qPrintable(text));
}

void RunBridgeTest::failureMessage_data() {
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("folders");
    // How many failed files the summary keeps by name; those beyond it are just counted.
    QTest::addColumn<int>("kept");
    QTest::addColumn<QStringList>("has");
    QTest::addColumn<QStringList>("hasNot");
    QTest::newRow("nothing failed") << 0 << 0 << 0 << QStringList{} << QStringList{"件"};
    QTest::newRow("all shown") << 2 << 0 << 2 << QStringList{"2 件のファイル操作", "/p1"}
                               << QStringList{"ほか", "フォルダを検索"};
    // Nine files with five kept leave 9 - 5 = 4 for the closing count. The folder is named all the
    // same and is not added to those four.
    QTest::newRow("more than shown")
        << 9 << 1 << 5 << QStringList{"9 件", "1 個のフォルダ", "/f0", "ほか 4 件"}
        << QStringList{};
}

void RunBridgeTest::failureMessage() {
    QFETCH(int, files);
    QFETCH(int, folders);
    QFETCH(int, kept);
    QFETCH(QStringList, has);
    QFETCH(QStringList, hasNot);
    RunSummary summary(static_cast<std::size_t>(kept));
    for (int i = 0; i < files; ++i) {
        const std::string name = "p" + std::to_string(i);
        // The folder is empty here, so the name p1 appears in the message as /p1.
        summary.OnFile(FileEvent{FileAction::kFailed, "", name, "/d",
                                 std::make_error_code(std::errc::no_space_on_device),
                                 FailureStep::kCopy});
    }
    for (int i = 0; i < folders; ++i) {
        summary.OnFolderSkipped("/f" + std::to_string(i), FolderSkip::kNotReadToEnd,
                                std::make_error_code(std::errc::io_error));
    }
    const QString text = FailureMessage(summary);
    // The text is empty exactly when nothing failed; one failure of either sort is enough to
    // produce a message.
    QCOMPARE(text.isEmpty(), files + folders == 0);
    for (const QString& s : has) {
        QVERIFY2(text.contains(s), qPrintable(s + " in " + text));
    }
    for (const QString& s : hasNot) {
        QVERIFY2(!text.contains(s), qPrintable(s));
    }
}

}  // namespace pelkano

// No widget is created, so a QCoreApplication is enough to run the event loop.
QTEST_GUILESS_MAIN(pelkano::RunBridgeTest)
#include "run_bridge_test.moc"
