// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/digest_filling.h"

#include <QCoreApplication>
#include <QWidget>

#include "engine/digest/digest_store.h"
#include "ui/progress_window.h"

namespace pelkano {

namespace {

// A path's folder and name, as a file event carries them.
FileEvent FileAt(const std::string& path, FileAction action) {
    // Splits at the last slash: "/a/b.jpg" gives folder "/a" and name "b.jpg", while a path
    // without a slash gives an empty folder and the whole path as name. Both are cut as views into
    // path, so callers pass the event on while path is still alive.
    const std::size_t slash = path.rfind('/');
    FileEvent event;
    event.action = action;
    event.folder = std::string_view(path.data(), slash == std::string::npos ? 0 : slash);
    event.name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    return event;
}

}  // namespace

// updates_ is built on progress_.get(), so progress_ must be initialised before it.
DigestFilling::DigestFilling(std::string digestPath, std::string folder, QWidget* owner)
    : digestPath_(std::move(digestPath)),
      folder_(std::move(folder)),
      progress_(std::make_unique<ProgressWindow>(state_, owner)),
      updates_(std::make_unique<UpdateQueue>(progress_.get())) {
    progress_->setObjectName(QStringLiteral("DigestProgress"));
    progress_->setWindowTitle(
        QCoreApplication::translate("pelkano::DigestFilling", "ダイジェストの記録"));
    // Nothing else may change while the worker writes: the editor that asked for the recording
    // waits, and so does everything behind it.
    progress_->setWindowModality(Qt::ApplicationModal);
    progress_->ShowSearchFolder(QCoreApplication::translate("pelkano::DigestFilling", "記録中 %1")
                                    .arg(QString::fromStdString(folder_)));
    if (owner != nullptr) {
        const QRect frame = owner->frameGeometry();
        progress_->move(frame.center() - progress_->rect().center());
    }
}

// Run normally joins the worker itself. This covers leaving before that join, since destroying a
// joinable std::thread ends the program.
DigestFilling::~DigestFilling() {
    if (worker_.joinable()) {
        state_.store(RunPhase::kStopRequested);
        worker_.join();
    }
}

QString DigestFilling::Run() {
    progress_->show();
    // Set before the thread starts, because the worker hands state_ to RecordFolders.
    state_.store(RunPhase::kRunning);
    worker_ = std::thread([this] { Record(); });
    // If the worker's last update has already run, its quit() came before exec() and had no
    // effect; entering the loop then would wait forever.
    if (!finished_) {
        loop_.exec();
    }
    // The join comes first: after it the worker can neither post updates nor write summary_, which
    // is read below without a lock.
    worker_.join();
    updates_->Drain();
    progress_->hide();
    state_.store(RunPhase::kIdle);
    return FailureMessage(summary_);
}

void DigestFilling::Record() {
    DigestStore store;
    store.Load(digestPath_);
    if (store.usable()) {
        RecordFolders(store, {folder_}, state_, *this);
        // A Close error is added only when no digest problem has been counted yet, so one write
        // failure isn't reported twice.
        if (auto ec = store.Close(); ec && summary_.digestProblems() == 0) {
            OnWriteFailed(digestPath_, ec);
        }
    } else {
        summary_.OnDigestProblem(digestPath_, store.problem(), store.loadError());
    }
    // Posted last and on both branches, since Run's event loop waits for it.
    updates_->Post([this] {
        finished_ = true;
        loop_.quit();
    });
}

void DigestFilling::OnFolder(const std::string& text) {
    // The text is converted and captured by value, because the update may run after the caller's
    // string is gone.
    updates_->Post([this, t = QString::fromStdString(text)] { progress_->ShowFolder(t); });
}

// Writes summary_ directly rather than through updates_; Run reads it only after the join.
void DigestFilling::OnFileRecorded(const std::string& path, bool added) {
    // Recorded now counts as handled, recorded already as left alone.
    summary_.OnFile(FileAt(path, added ? FileAction::kCopied : FileAction::kLeft));
}

void DigestFilling::OnFileFailed(const std::string& path, std::error_code error) {
    FileEvent event = FileAt(path, FileAction::kFailed);
    event.step = FailureStep::kRead;
    event.error = error;
    summary_.OnFile(event);
}

void DigestFilling::OnFolderSkipped(const std::string& path, FolderSkip why,
                                    std::error_code error) {
    summary_.OnFolderSkipped(path, why, error);
}

void DigestFilling::OnWriteFailed(const std::string& path, std::error_code error) {
    summary_.OnDigestProblem(path, {DigestProblemKind::kCannotWrite}, error);
}

}  // namespace pelkano
