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

QString WhatText(const std::string& what) {
    struct Name {
        const char* what;
        const char* text;
    };
    static const Name kNames[] = {
        {"move", "移動"},
        {"copy", "複製"},
        {"delete", "削除"},
        {"trash", "ごみ箱へ移動"},
        {"destination", "抽出先フォルダがありません"},
        {"name", "名前が長すぎます"},
        {"flush copy (source kept)", "複製の書き込み (元のファイルは残っています)"},
        {"delete source after copy", "複製後の元ファイルの削除"},
        {"cannot be opened", "フォルダを開けません"},
        {"could not be read to the end", "フォルダを最後まで読めません"},
    };
    for (const Name& n : kNames) {
        if (what == n.what) {
            return QString::fromUtf8(n.text);
        }
    }
    return QString::fromStdString(what);
}

}  // namespace

QString FailureMessage(uint64_t failedFiles, uint64_t failedFolders,
                       const std::vector<RunFailure>& first) {
    const uint64_t total = failedFiles + failedFolders;
    if (total == 0) {
        return {};
    }
    QString text;
    if (failedFiles > 0) {
        text += QStringLiteral(
                    "%1 件のファイル操作に失敗しました。"
                    "失敗したファイルは元の場所に残っています。\n")
                    .arg(failedFiles);
    }
    if (failedFolders > 0) {
        text += QStringLiteral("%1 個のフォルダを検索できませんでした。\n").arg(failedFolders);
    }
    for (const RunFailure& f : first) {
        text += QStringLiteral("\n%1: %2").arg(WhatText(f.what), QString::fromStdString(f.path));
        if (!f.destination.empty()) {
            text += QStringLiteral(" → ") + QString::fromStdString(f.destination);
        }
        text += QStringLiteral("\n    (") + QString::fromStdString(f.reason) + QStringLiteral(")");
    }
    if (total > first.size()) {
        text += QStringLiteral("\n\nほか %1 件").arg(total - first.size());
    }
    return text;
}

void RunBridge::Reset() {
    counts_.seen = 0;
    counts_.moved = 0;
    counts_.copied = 0;
    counts_.deleted = 0;
    counts_.trashed = 0;
    counts_.left = 0;
    counts_.failed = 0;
    counts_.foldersRemoved = 0;
    counts_.foldersFailed = 0;
    std::lock_guard lock(failuresLock_);
    failures_.clear();
}

QString RunBridge::TakeFailureMessage() {
    std::vector<RunFailure> first;
    {
        std::lock_guard lock(failuresLock_);
        first.swap(failures_);
    }
    return FailureMessage(counts_.failed.load(), counts_.foldersFailed.load(), first);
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

void RunBridge::Keep(RunFailure failure) {
    std::lock_guard lock(failuresLock_);
    if (failures_.size() < kKeptFailures) {
        failures_.push_back(std::move(failure));
    }
}

void RunBridge::OnFile(const FileEvent& event) {
    counts_.Add(event);
    if (event.action == FileAction::kFailed) {
        Keep(RunFailure{std::string(event.what), event.SourcePath(), std::string(event.destination),
                        ErrorReason(event.error)});
    }
}

void RunBridge::OnFolderRemoved(const std::string&) {
    counts_.foldersRemoved.fetch_add(1, std::memory_order_relaxed);
}

void RunBridge::OnFolderSkipped(const std::string& path, const std::string& why,
                                std::error_code error) {
    // A folder that is not there (a card not inserted, a folder gone meanwhile) held nothing to
    // gather; one that is there but cannot be read may hold files the run never saw.
    if (!error || error == std::errc::no_such_file_or_directory ||
        error == std::errc::not_a_directory) {
        return;
    }
    counts_.foldersFailed.fetch_add(1, std::memory_order_relaxed);
    Keep(RunFailure{why, path, {}, ErrorReason(error)});
}

}  // namespace pelkano
