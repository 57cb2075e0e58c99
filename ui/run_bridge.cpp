// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/run_bridge.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include "engine/placement/copy_check.h"
#include "model/error_text.h"
#include "ui/language.h"

namespace pelkano {

// Carries a run's progress from the worker to the UI thread and turns its results into messages.
// Progress travels as closures: Post appends them under the mutex, and Drain runs them in the
// receiver's event loop. The results of files, folders and digests go straight into the bridge's
// members without a lock, so the UI thread may take them only after the worker has ended. Taking a
// result also clears it, so each message is given once. Only the Post that finds wakePosted_ false
// schedules a Drain, so a burst of updates costs one event.
void UpdateQueue::Post(std::function<void()> update) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(update));
        wake = !wakePosted_;
        wakePosted_ = true;
    }
    // Done after the lock is released, so that the Qt call never runs under the mutex. The lambda
    // keeps a plain pointer to the queue, which must therefore still exist when the event is
    // delivered.
    if (wake) {
        // Dropped by Qt when the receiver is gone; nothing is left to update then.
        QMetaObject::invokeMethod(
            receiver_, [this] { Drain(); }, Qt::QueuedConnection);
    }
}

// Takes batches until the queue is found empty, so updates posted while a batch runs are applied
// in the same call.
void UpdateQueue::Drain() {
    for (;;) {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) {
                // Cleared under the same lock that saw the queue empty. A Post before this point
                // is picked up by the loop, and one after it sees false and schedules a new wake.
                // Cleared outside the lock, an update could be left waiting with no wake to come.
                wakePosted_ = false;
                return;
            }
            // The batch is run without the lock, so the worker can go on posting meanwhile, and an
            // update may itself call Post without a deadlock.
            batch.swap(pending_);
        }
        for (auto& update : batch) {
            update();
        }
    }
}

namespace {

QString Tr(const char* text) {
    return QCoreApplication::translate("pelkano::RunBridge", text);
}

// A count for the numerus forms of the translations.
int Count(uint64_t n) {
    // Capped because the plural forms take an int: 3,000,000,000 becomes 2,147,483,647 instead of
    // turning negative in the cast.
    return static_cast<int>(std::min<uint64_t>(n, INT_MAX));
}

QString StepText(FailureStep step) {
    // There is no default case: kNone, or a step without a text here, falls out of the switch to
    // the untranslated name below.
    switch (step) {
        case FailureStep::kNone:
            break;
        case FailureStep::kNoDestination:
            return Tr(QT_TRANSLATE_NOOP("pelkano::RunBridge", "抽出先フォルダがありません"));
        case FailureStep::kFolderPattern:
            return Tr(QT_TRANSLATE_NOOP("pelkano::RunBridge", "日付フォルダの指定が使えません"));
        case FailureStep::kName:
            return Tr(QT_TRANSLATE_NOOP("pelkano::RunBridge", "名前を付けられません"));
        case FailureStep::kMakeFolder:
            return Tr(QT_TRANSLATE_NOOP("pelkano::RunBridge", "フォルダの作成"));
        case FailureStep::kMove:
            return Tr(QT_TRANSLATE_NOOP("pelkano::RunBridge", "移動"));
        case FailureStep::kCopy:
            return Tr(QT_TRANSLATE_NOOP("pelkano::RunBridge", "複製"));
        case FailureStep::kFlushCopy:
            return Tr(QT_TRANSLATE_NOOP("pelkano::RunBridge",
                                        "複製の書き込み (元のファイルは残っています)"));
        case FailureStep::kDeleteSource:
            return Tr(QT_TRANSLATE_NOOP("pelkano::RunBridge", "複製後の元ファイルの削除"));
        case FailureStep::kSourceChanged:
            return Tr(
                QT_TRANSLATE_NOOP("pelkano::RunBridge",
                                  "複製中に元ファイルが変わりました (元のファイルは残っています)"));
        case FailureStep::kDelete:
            return Tr(QT_TRANSLATE_NOOP("pelkano::RunBridge", "削除"));
        case FailureStep::kTrash:
            return Tr(QT_TRANSLATE_NOOP("pelkano::RunBridge", "ごみ箱へ移動"));
        case FailureStep::kRead:
            return Tr(QT_TRANSLATE_NOOP("pelkano::RunBridge", "読み込み"));
        case FailureStep::kOpenFolder:
            return Tr(QT_TRANSLATE_NOOP("pelkano::RunBridge", "フォルダを開けません"));
        case FailureStep::kReadFolder:
            return Tr(QT_TRANSLATE_NOOP("pelkano::RunBridge", "フォルダを最後まで読めません"));
        case FailureStep::kDigest:
            return Tr(QT_TRANSLATE_NOOP("pelkano::RunBridge", "ダイジェストファイル"));
    }
    return QString::fromUtf8(FailureStepName(step).data(),
                             static_cast<int>(FailureStepName(step).size()));
}

}  // namespace

QString DigestProblemReason(const DigestProblem& problem) {
    // The meaning of the number depends on the kind: a line among the conditions for kNoFileNamed,
    // a version for kLaterVersion. The other kinds ignore it.
    const QString number = QString::number(problem.number);
    switch (problem.kind) {
        case DigestProblemKind::kNone:
            break;
        case DigestProblemKind::kNoFileNamed:
            return Tr(QT_TRANSLATE_NOOP("pelkano::RunBridge",
                                        "ダイジェスト条件にファイルが指定されていません "
                                        "(条件の %1 行目)"))
                .arg(number);
        case DigestProblemKind::kUnreadable:
            return Tr(QT_TRANSLATE_NOOP("pelkano::RunBridge", "読み込めません"));
        case DigestProblemKind::kLaterVersion:
            return Tr(QT_TRANSLATE_NOOP("pelkano::RunBridge",
                                        "バージョン %1 のダイジェストファイルです。"
                                        "このプログラムでは読めません"))
                .arg(number);
        case DigestProblemKind::kNotDigest:
            return Tr(
                QT_TRANSLATE_NOOP("pelkano::RunBridge", "ダイジェストファイルではありません"));
        case DigestProblemKind::kNotWritten:
            return Tr(QT_TRANSLATE_NOOP("pelkano::RunBridge",
                                        "書き込めません (抽出したファイルは記録されていません)"));
        case DigestProblemKind::kCannotWrite:
            return Tr(QT_TRANSLATE_NOOP("pelkano::RunBridge", "書き込めません"));
        case DigestProblemKind::kPlacedNotRecorded:
            return Tr(QT_TRANSLATE_NOOP("pelkano::RunBridge",
                                        "読み込めないため、抽出しましたが記録していません"));
    }
    return {};
}

QString SearchFolderText(const std::string& path) {
    return QCoreApplication::translate("pelkano::RunBridge", "抽出中 %1")
        .arg(QString::fromStdString(path));
}

QString FailureMessage(const RunSummary& summary) {
    // Counts every failure, while the list below holds only the kept ones; the difference becomes
    // the closing line.
    const uint64_t total = summary.failures();
    if (total == 0) {
        return {};
    }
    QString text;
    if (summary.failedFiles() > 0) {
        text += QCoreApplication::translate("pelkano::RunBridge",
                                            "%n 件のファイル操作に失敗しました。"
                                            "失敗したファイルは元の場所に残っています。\n",
                                            nullptr, Count(summary.failedFiles()));
    }
    if (summary.failedFolders() > 0) {
        text += QCoreApplication::translate("pelkano::RunBridge",
                                            "%n 個のフォルダを検索できませんでした。\n", nullptr,
                                            Count(summary.failedFolders()));
    }
    if (summary.digestProblems() > 0) {
        text += QCoreApplication::translate("pelkano::RunBridge",
                                            "%n 個のダイジェストファイルを使えませんでした。\n",
                                            nullptr, Count(summary.digestProblems()));
    }
    const std::vector<RunFailure> first = summary.KeptFailures();
    for (const RunFailure& f : first) {
        text += QStringLiteral("\n%1: %2").arg(StepText(f.step), QString::fromStdString(f.path));
        if (!f.destination.empty()) {
            text += QStringLiteral(" → ") + QString::fromStdString(f.destination);
        }
        // An error code of zero gives no reason, and the line in parentheses is then left out
        // unless there is a digest problem.
        QString reason = f.error ? Translate(kErrorReasonContext, ErrorReason(f.error)) : QString();
        // Replaces the general reason, because the user must also learn which of the two files is
        // left.
        if (f.error == MakeError(CopyCheckError::kReadBackDiffers)) {
            reason = QCoreApplication::translate("pelkano::RunBridge",
                                                 "ディスクから読み戻した複製が、元から読んだ内容と"
                                                 "違います。複製は消し、元のファイルは残しました");
        }
        // Must come after the reason is settled, since it puts the digest problem in front of it:
        // with both, the text reads "problem: reason"; with no error code, the problem stands
        // alone without a colon.
        if (f.digest.kind != DigestProblemKind::kNone) {
            reason = DigestProblemReason(f.digest) +
                     (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
        }
        if (!reason.isEmpty()) {
            text += QStringLiteral("\n    (") + reason + QStringLiteral(")");
        }
    }
    // With 12 failures and 5 kept, this reports 7 more. The test also keeps the unsigned
    // subtraction from wrapping.
    if (total > first.size()) {
        text += QCoreApplication::translate("pelkano::RunBridge", "\n\nほか %n 件", nullptr,
                                            Count(total - first.size()));
    }
    return text;
}

// The list of runs and the number of completed copies are always written, even when that number is
// 0; the lines after them appear only when they have something to tell.
QString ContinuationMessage(const ContinuationSummary& s) {
    QStringList runs;
    for (const std::string& id : s.runs) {
        runs << QString::fromStdString(id);
    }
    QString text =
        QCoreApplication::translate("pelkano::RunBridge", "中断された抽出 %1 の続きを行いました。")
            .arg(runs.join(QStringLiteral(", ")));
    text += QStringLiteral("\n") + QCoreApplication::translate("pelkano::RunBridge",
                                                               "%n 件の複製を完了させました。",
                                                               nullptr, Count(s.copiesCompleted));
    for (const ContinuationSummary::Counter& c : s.counters) {
        // The window numbers destinations from 1, as its buttons do.
        text +=
            QStringLiteral("\n") + QCoreApplication::translate(
                                       "pelkano::RunBridge", "抽出先 %1 の連番を %2 に戻しました。")
                                       .arg(c.target + 1)
                                       .arg(c.to);
    }
    if (s.left != 0) {
        text +=
            QStringLiteral("\n") + QCoreApplication::translate("pelkano::RunBridge",
                                                               "%n 件は、その後変更されていたため、"
                                                               "そのままにしました。",
                                                               nullptr, Count(s.left));
    }
    if (s.copyModeChanged) {
        text +=
            QStringLiteral("\n") + QCoreApplication::translate("pelkano::RunBridge",
                                                               "複製モードが変わっていたため、"
                                                               "その複製はそのままにしました。");
    }
    // These are target indexes from 0, shown from 1 like the counters above.
    for (const int t : s.foldersChanged) {
        text += QStringLiteral("\n") +
                QCoreApplication::translate("pelkano::RunBridge",
                                            "抽出先 %1 のフォルダが変わっていたため、"
                                            "その分はそのままにしました。")
                    .arg(t + 1);
    }
    return text;
}

QString RunBridge::TakeContinuationMessage() {
    // A summary that names no runs counts as no continuation: it is dropped and no message is
    // made.
    if (!continuation_ || (continuation_->runs.empty())) {
        continuation_.reset();
        return {};
    }
    // The text is made before the reset, which destroys the summary it reads.
    const QString text = ContinuationMessage(*continuation_);
    continuation_.reset();
    return text;
}

QString RunBridge::TakeFailureMessage() {
    const QString text = FailureMessage(summary_);
    // This clears the counts as well as the kept failures, so anything else wanted from summary()
    // must be read before this call.
    summary_.Reset();
    return text;
}

// Runs on the worker thread and posts nothing to the queue. Every event is counted, but only those
// for which PlacedBy returns true add an entry to placed_.
void RunBridge::OnFile(const FileEvent& event) {
    summary_.OnFile(event);
    PlacedPaths placed;
    if (PlacedBy(event, placed)) {
        placed_.push_back(std::move(placed));
    }
}

void RunBridge::OnSearchFolderStarted(const std::string& path) {
    // The path is captured by value, because the caller's string may be gone when the update runs.
    // The bridge is captured as a pointer, so it must outlive the updates still queued.
    queue_.Post([this, path] { handlers_.showSearchFolder(SearchFolderText(path)); });
}

void RunBridge::OnFolderEntered(const std::string& name) {
    // The text is converted here on the worker thread, and the closure owns the result.
    queue_.Post([this, t = QString::fromStdString(name)] { handlers_.showFolder(t); });
}

void RunBridge::OnRunFinished(int32_t counter) {
    // Goes through the same queue as the folder updates, so the end-of-run steps start only after
    // the updates posted before it have been applied.
    queue_.Post([this, counter] { handlers_.finished(counter); });
}

// Gives other files the step texts of the failure message, so that both use the same wording.
QString FailureStepText(FailureStep step) {
    return StepText(step);
}

}  // namespace pelkano
