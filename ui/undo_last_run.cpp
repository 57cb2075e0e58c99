// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/undo_last_run.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <climits>

#include "model/error_text.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "ui/language.h"

namespace pelkano {

namespace {

// Puts an undo's course into words for the window and passes its steps on to the undo session.
// Before the undo, the journal's counts become the question. While it runs, OnUndoStep notes the
// steps that were left or failed, and afterwards Finish settles the counters and the journal, then
// joins the session's result, those notes and the counters into one report. The notes are written
// during Execute and read by Finish with no lock, so Finish must wait until Execute has returned.
constexpr char kContext[] = "pelkano::UndoSession";

// n is the count of a text with numerus forms; -1 for any other text.
QString Tr(const char* text, int64_t n = -1) {
    // kContext must equal the context written in each QT_TRANSLATE_NOOP: the macros only mark a
    // text for extraction, and the lookup happens here, so a text marked under another context
    // would stay untranslated. The count is capped before the cast, so 3000000000 becomes
    // 2147483647 instead of wrapping, while -1 passes through and leaves the text without a
    // numerus.
    return QCoreApplication::translate(kContext, text, nullptr,
                                       static_cast<int>(std::min<int64_t>(n, INT_MAX)));
}

// Pass an int64_t or a uint64_t as the count: a plain int converts equally well to both overloads,
// and the call would not compile.
QString Tr(const char* text, uint64_t n) {
    // Capped while still unsigned, because a count above the int64_t range would turn negative in
    // the cast and be taken for a text without a count.
    return Tr(text, static_cast<int64_t>(std::min<uint64_t>(n, INT_MAX)));
}

// The length is passed along, so the text is not cut at a zero byte. Bytes that are not valid
// UTF-8 become replacement characters, so the result is for display and not for opening the file.
QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString TimeText(int64_t ns) {
    // Whole milliseconds, shown in local time: 1500000000000000000 ns gives 1500000000000 ms,
    // which is 2017-07-14 02:40:00 in UTC.
    return QDateTime::fromMSecsSinceEpoch(ns / 1000000)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

// Returns an empty text for kNone, which ReportText relies on to show the system's error alone.
// The switch has no default, so a compiler that checks enum switches can point out a reason
// without a text.
QString UndoReasonText(UndoReason reason, const QString& other) {
    switch (reason) {
        case UndoReason::kNone:
            break;
        case UndoReason::kDeletedAtOnce:
            return Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession",
                                        "すぐに削除したファイルは元に戻せません"));
        case UndoReason::kChanged:
            return Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession",
                                        "抽出の後で変更されているため、そのままにしました"));
        case UndoReason::kTaken:
            // Without a path, the text below would show a gap where %1 stands.
            if (other.isEmpty()) {
                return Tr(
                    QT_TRANSLATE_NOOP("pelkano::UndoSession",
                                      "元の場所に別のファイルがあるため、そのままにしました"));
            }
            return Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession",
                                        "元の場所 %1 に別のファイルがあるため、そのままにしました"))
                .arg(other);
        case UndoReason::kFolderGone:
            return Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession",
                                        "元のフォルダがなくなっているため、そのままにしました"));
        case UndoReason::kFolderHolds:
            return Tr(QT_TRANSLATE_NOOP(
                "pelkano::UndoSession",
                "抽出で作ったフォルダに別のファイルがあるため、フォルダは残しました"));
        case UndoReason::kNotWherePlaced:
            return Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession", "抽出で置いた場所にありません"));
        case UndoReason::kNotInTrash:
            return Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession", "ごみ箱の中にありません"));
        case UndoReason::kInterruptedMoveUnproven:
            return Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession",
                                        "%1 を移動している途中で抽出が止まりました。"
                                        "ここにあるファイルがそれだとは確かめられません"))
                .arg(other);
        case UndoReason::kInterruptedMoveMissing:
            return Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession",
                                        "%1 へ移動している途中で抽出が止まり、そこにありません"))
                .arg(other);
        case UndoReason::kUnfinishedCopy:
            return Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession",
                                        "%1 の書きかけの複製のため、そのままにしました"))
                .arg(other);
        case UndoReason::kOriginalGone:
            return Tr(QT_TRANSLATE_NOOP(
                          "pelkano::UndoSession",
                          "元のファイル %1 がないか変更されているため、複製は残しました"))
                .arg(other);
        case UndoReason::kTrashEntryLost:
            return Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession",
                                        "抽出が止まったときにごみ箱へ移していたファイルです。"
                                        "ごみ箱の中に見つかりません"));
        case UndoReason::kTrashUnnamed:
            return Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession",
                                        "ごみ箱へ移しましたが、ごみ箱の中の場所がわかりません"));
        case UndoReason::kFolderNameTaken:
            return Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession",
                                        "抽出で削除したフォルダを作り直せません。"
                                        "同じ名前のものがあります"));
        case UndoReason::kFolderAboveGone:
            return Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession", "上のフォルダがなくなっています"));
        case UndoReason::kCopyBackNotDurable:
            return Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession",
                                        "元の場所へ戻す複製をディスクに書き込めませんでした。"
                                        "ファイルはそのままです"));
        case UndoReason::kChangedWhileCopiedBack:
            return Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession",
                                        "元の場所へ複製している間に変更されたため、"
                                        "そのままにしました"));
        case UndoReason::kCopiedBackCopyNotRemoved:
            return Tr(
                QT_TRANSLATE_NOOP("pelkano::UndoSession",
                                  "元の場所へ戻しましたが、抽出先の複製を削除できませんでした"));
    }
    return {};
}

QString CounterKeepText(const CounterStep& step) {
    switch (step.keep) {
        case CounterKeep::kNone:
            break;
        case CounterKeep::kTargetGone:
            return Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession", "抽出先がもうありません"));
        case CounterKeep::kNotEnded:
            return Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession",
                                        "抽出が終わりを記録せずに止まり、その後で変わっています"));
        case CounterKeep::kFolderChanged:
            return Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession",
                                        "抽出の後で抽出先のフォルダが変わっています"));
        case CounterKeep::kMovedSince:
            // The only reason here that carries a value: the counter as the run left it, to
            // compare with the present one in the report's line.
            return Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession",
                                        "後の抽出で変わっています (この抽出の終わりには %1)"))
                .arg(step.after);
    }
    return {};
}

QString UndoQuestionText(const RunJournal& journal, const JournalCounts& c) {
    QString text = Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession", "%1 に始めた抽出を元に戻しますか?"))
                       .arg(TimeText(journal.startedNs));
    QStringList lines;
    // The line arrives as marked source text and is translated only here, together with its count,
    // so that the plural form fits and %n is filled. Kinds with a count of 0 get no bullet.
    auto add = [&lines](uint64_t n, const char* line) {
        if (n != 0) {
            lines << QStringLiteral("• ") + Tr(line, n);
        }
    };
    add(c.moved, QT_TRANSLATE_N_NOOP("pelkano::UndoSession",
                                     "移動した %n 個のファイルを元の場所へ戻します"));
    add(c.copiedDeleted,
        QT_TRANSLATE_N_NOOP("pelkano::UndoSession",
                            "複製後に削除した %n 個のファイルを元の場所へ戻します"));
    add(c.copied,
        QT_TRANSLATE_N_NOOP("pelkano::UndoSession", "%n 個のファイルの複製を抽出先から削除します"));
    add(c.trashed, QT_TRANSLATE_N_NOOP("pelkano::UndoSession",
                                       "ごみ箱へ移した %n 個のファイルを元の場所へ戻します"));
    add(c.foldersRemoved,
        QT_TRANSLATE_N_NOOP("pelkano::UndoSession", "削除した %n 個のフォルダを作り直します"));
    add(c.foldersMade, QT_TRANSLATE_N_NOOP("pelkano::UndoSession",
                                           "作った %n 個のフォルダを、空に戻れば削除します"));
    add(c.unconfirmed, QT_TRANSLATE_N_NOOP("pelkano::UndoSession",
                                           "抽出が止まったときの %n 件の操作は、"
                                           "ディスクを見て戻すかどうかを決めます"));
    add(c.deleted,
        QT_TRANSLATE_N_NOOP("pelkano::UndoSession", "すぐに削除した %n 個のファイルは戻せません"));
    // Reached when each count above was 0, so that the question does not show an empty list.
    if (lines.isEmpty()) {
        lines << QStringLiteral("• ") +
                     Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession",
                                          "この抽出はファイルを何も変えていません"));
    }
    text += QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
    // Added whatever the counts are, since the counters can go back even when the run changed no
    // file.
    text +=
        QStringLiteral("\n\n") +
        Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession",
                             "抽出先のカウンタも抽出前の値に戻します。抽出の後で変更された"
                             "ファイルや、元の場所に別のファイルがあるものはそのままにします。"));
    return text;
}

// The box belongs to parent and is deleted with it; with a null parent the caller has to delete
// it.
QMessageBox* MakeUndoQuestion(QWidget* parent, const QString& title, const QString& question) {
    auto* box =
        new QMessageBox(QMessageBox::Question, title, question, QMessageBox::Cancel, parent);
    box->setObjectName(QStringLiteral("UndoQuestion"));
    // Looked up in the main window's context and not through Tr, so its translation has to exist
    // there.
    QPushButton* yes = box->addButton(
        QCoreApplication::translate("pelkano::MainWindow", "元に戻す"), QMessageBox::AcceptRole);
    yes->setObjectName(QStringLiteral("UndoButton"));
    // Enter pressed without reading must not start the undo.
    box->setDefaultButton(QMessageBox::Cancel);
    return box;
}

RunToUndo LastRunUndo::Find(const std::string& journalFolder, const std::string& settingsDir) {
    // The error text ends here; the caller learns the outcome from the returned RunToUndo alone.
    std::string error;
    return session_.FindNewest(journalFolder, settingsDir, true, error);
}

std::error_code LastRunUndo::Begin() {
    return session_.Begin();
}

void LastRunUndo::Execute(const RunState& stop) {
    // Passes itself as the observer, so OnUndoStep is called from within this call.
    session_.Execute(this, &stop);
}

void LastRunUndo::OnUndoStep(const UndoStep& step, std::error_code error) {
    // A folder to be made again is named by where it will stand; for the other actions the path is
    // the one the step starts from.
    const std::string& path = step.action == UndoAction::kMakeFolder ? step.to : step.from;
    std::string folder = platform::ParentFolder(path);
    // Steps in /a, /a and /b make two calls, not three. The callback is tested because calling an
    // empty std::function throws.
    if (folder != lastFolder_ && showFolder_) {
        showFolder_(folder);
        lastFolder_ = std::move(folder);
    }
    // A step that was carried out needs no note, as the session's result counts it. A step left on
    // purpose is noted even when it has no error.
    if (step.action != UndoAction::kLeave && !error) {
        return;
    }
    // Counted before the limit is applied: with 7 problems, kept_ holds 5 while problems_ is 7,
    // and the report adds that there are 2 more. Neither is reset here, so a second undo on the
    // same object would add to the first one's notes.
    ++problems_;
    if (kept_.size() < kKeptProblems) {
        kept_.push_back(Problem{path, step.why, step.other, error});
    }
}

QString LastRunUndo::Finish(JobTables& tables) {
    // A stopped undo restores nothing; its journal says it began, and the next goes on from here.
    const std::vector<CounterStep> counters = session_.RestoreCounters(tables);
    // The journal is closed after the counters: once it is marked undone, Find no longer offers
    // the run, and an interruption in between would leave the counters with no undo to restore
    // them.
    const std::error_code markError = session_.Finish();
    return ReportText(counters, markError);
}

// Each block brings its own blank line in front, so a block with nothing to say leaves no gap.
QString LastRunUndo::ReportText(const std::vector<CounterStep>& counters,
                                std::error_code markError) const {
    QString text;
    if (session_.result().stopped) {
        text = Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession",
                                    "元に戻す処理を中断しました。もう一度 Ctrl+Z を押すと、"
                                    "残りを元に戻します。"));
    } else {
        text = Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession", "%1 に始めた抽出を元に戻しました。"))
                   .arg(TimeText(session_.journal().startedNs));
    }
    QStringList lines;
    // Unlike the question's lines, these have a plain %1 and no plural forms, so the count is put
    // in by arg in full, without the cap in Tr.
    auto add = [&lines](uint64_t n, const char* line) {
        if (n != 0) {
            lines << Tr(line).arg(n);
        }
    };
    auto made = [this](UndoAction a) {
        // The action's enum value is the index, so the result's array must have a place for each
        // action asked for below.
        return session_.result().made[static_cast<std::size_t>(a)];
    };
    add(made(UndoAction::kMoveBack),
        QT_TRANSLATE_NOOP("pelkano::UndoSession", "元の場所へ戻したファイル: %1"));
    add(made(UndoAction::kRemoveCopy),
        QT_TRANSLATE_NOOP("pelkano::UndoSession", "削除した複製: %1"));
    add(made(UndoAction::kRestoreTrashed),
        QT_TRANSLATE_NOOP("pelkano::UndoSession", "ごみ箱から戻したファイル: %1"));
    add(made(UndoAction::kMakeFolder),
        QT_TRANSLATE_NOOP("pelkano::UndoSession", "作り直したフォルダ: %1"));
    add(made(UndoAction::kRemoveFolder),
        QT_TRANSLATE_NOOP("pelkano::UndoSession", "削除したフォルダ: %1"));
    // Kept apart from the counts above, so that a resumed undo does not claim what an earlier,
    // interrupted one had restored.
    add(session_.result().alreadyBack,
        QT_TRANSLATE_NOOP("pelkano::UndoSession", "前回の中断までに戻してあったもの: %1"));
    if (!lines.isEmpty()) {
        text += QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
    }
    // This count comes from the session, whereas problems_ also includes the steps left on
    // purpose, so the two numbers may differ.
    if (session_.result().failed != 0) {
        text += QStringLiteral("\n\n") +
                Tr(QT_TRANSLATE_N_NOOP("pelkano::UndoSession", "%n 件は元に戻せませんでした。"),
                   session_.result().failed);
    }
    if (!kept_.empty()) {
        // One line break is enough, as each entry below begins with its own.
        text += QStringLiteral("\n");
        for (const Problem& p : kept_) {
            QString why = UndoReasonText(p.why, FromUtf8(p.other));
            // The system's error follows the reason after a colon, or stands alone when there is
            // no reason. For kFolderHolds the reason already says what stopped the removal.
            if (p.error && p.why != UndoReason::kFolderHolds) {
                const QString reason = Translate(kErrorReasonContext, ErrorReason(p.error));
                why = why.isEmpty() ? reason : why + QStringLiteral(": ") + reason;
            }
            text += QStringLiteral("\n") + FromUtf8(p.path);
            // A step left with neither reason nor error shows its path alone, without empty
            // brackets.
            if (!why.isEmpty()) {
                text += QStringLiteral("\n    (") + why + QStringLiteral(")");
            }
        }
        // problems_ grows with each entry put in kept_, so it is never the smaller one and the
        // unsigned subtraction cannot wrap.
        if (problems_ > kept_.size()) {
            text += QStringLiteral("\n\n") +
                    Tr(QT_TRANSLATE_N_NOOP("pelkano::UndoSession", "ほか %n 件"),
                       problems_ - kept_.size());
        }
    }
    QStringList counterLines;
    for (const CounterStep& c : counters) {
        if (c.restore) {
            // Indexes start at 0 but destinations are shown from 1, so index 0 reads as
            // destination 1.
            counterLines << Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession",
                                                 "抽出先 %1 のカウンタを %2 に戻しました。"))
                                .arg(c.index + 1)
                                .arg(c.before);
        } else {
            // The reason goes in last: each arg fills the lowest marker left, so a marker inside
            // text inserted earlier would be taken for one of this line's own.
            counterLines << Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession",
                                                 "抽出先 %1 のカウンタは %2 のままです (%3)。"))
                                .arg(c.index + 1)
                                .arg(c.now)
                                .arg(CounterKeepText(c));
        }
    }
    if (!counterLines.isEmpty()) {
        text += QStringLiteral("\n\n") + counterLines.join(QLatin1Char('\n'));
    }
    // Only the record failed here, so the report above still stands and this is added to it.
    if (markError) {
        text += QStringLiteral("\n\n") +
                Tr(QT_TRANSLATE_NOOP("pelkano::UndoSession",
                                     "元に戻したことを記録に書き込めませんでした (%1)。"))
                    .arg(Translate(kErrorReasonContext, ErrorReason(markError)));
    }
    return text;
}

}  // namespace pelkano
