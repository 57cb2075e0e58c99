#include "ui/run_bridge.h"

#include <QMetaObject>
#include <cerrno>
#include <utility>

#include "model/error_text.h"

namespace pelkano {

void UpdateQueue::Post(std::function<void()> update) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(update));
        wake = !wakePosted_;
        wakePosted_ = true;
    }
    if (wake) {
        // Dropped by Qt when the receiver is gone; nothing is left to update then.
        QMetaObject::invokeMethod(
            receiver_, [this] { Drain(); }, Qt::QueuedConnection);
    }
}

void UpdateQueue::Drain() {
    for (;;) {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) {
                wakePosted_ = false;
                return;
            }
            batch.swap(pending_);
        }
        for (auto& update : batch) {
            update();
        }
    }
}

namespace {

QString StepText(FailureStep step) {
    switch (step) {
        case FailureStep::kNone:
            break;
        case FailureStep::kNoDestination:
            return QStringLiteral("抽出先フォルダがありません");
        case FailureStep::kName:
            return QStringLiteral("名前を付けられません");
        case FailureStep::kMakeFolder:
            return QStringLiteral("フォルダの作成");
        case FailureStep::kMove:
            return QStringLiteral("移動");
        case FailureStep::kCopy:
            return QStringLiteral("複製");
        case FailureStep::kFlushCopy:
            return QStringLiteral("複製の書き込み (元のファイルは残っています)");
        case FailureStep::kDeleteSource:
            return QStringLiteral("複製後の元ファイルの削除");
        case FailureStep::kSourceChanged:
            return QStringLiteral("複製中に元ファイルが変わりました (元のファイルは残っています)");
        case FailureStep::kDelete:
            return QStringLiteral("削除");
        case FailureStep::kTrash:
            return QStringLiteral("ごみ箱へ移動");
        case FailureStep::kRead:
            return QStringLiteral("読み込み");
        case FailureStep::kOpenFolder:
            return QStringLiteral("フォルダを開けません");
        case FailureStep::kReadFolder:
            return QStringLiteral("フォルダを最後まで読めません");
        case FailureStep::kDigest:
            return QStringLiteral("ダイジェストファイル");
    }
    return QString::fromUtf8(FailureStepName(step).data(),
                             static_cast<int>(FailureStepName(step).size()));
}

}  // namespace

QString FailureMessage(const RunSummary& summary) {
    const uint64_t total = summary.failures();
    if (total == 0) {
        return {};
    }
    QString text;
    if (summary.failedFiles() > 0) {
        text += QStringLiteral(
                    "%1 件のファイル操作に失敗しました。"
                    "失敗したファイルは元の場所に残っています。\n")
                    .arg(summary.failedFiles());
    }
    if (summary.failedFolders() > 0) {
        text += QStringLiteral("%1 個のフォルダを検索できませんでした。\n")
                    .arg(summary.failedFolders());
    }
    if (summary.digestProblems() > 0) {
        text += QStringLiteral("%1 個のダイジェストファイルを使えませんでした。\n")
                    .arg(summary.digestProblems());
    }
    const std::vector<RunFailure> first = summary.KeptFailures();
    for (const RunFailure& f : first) {
        text += QStringLiteral("\n%1: %2").arg(StepText(f.step), QString::fromStdString(f.path));
        if (!f.destination.empty()) {
            text += QStringLiteral(" → ") + QString::fromStdString(f.destination);
        }
        QString reason = f.error ? QString::fromStdString(ErrorReason(f.error)) : QString();
        if (!f.detail.empty()) {
            reason = QString::fromStdString(f.detail) +
                     (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
        }
        if (!reason.isEmpty()) {
            text += QStringLiteral("\n    (") + reason + QStringLiteral(")");
        }
    }
    if (total > first.size()) {
        text += QStringLiteral("\n\nほか %1 件").arg(total - first.size());
    }
    return text;
}

QString RunBridge::TakeFailureMessage() {
    const QString text = FailureMessage(summary_);
    summary_.Reset();
    return text;
}

void RunBridge::ShowSearchFolder(const std::string& text) {
    queue_.Post([this, t = QString::fromStdString(text)] { handlers_.showSearchFolder(t); });
}

void RunBridge::ShowFolder(const std::string& text) {
    queue_.Post([this, t = QString::fromStdString(text)] { handlers_.showFolder(t); });
}

void RunBridge::RunFinished(int32_t counter) {
    queue_.Post([this, counter] { handlers_.finished(counter); });
}

}  // namespace pelkano
