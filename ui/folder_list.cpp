// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/folder_list.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

#include "platform/process.h"
#include "ui/destination_panel.h"
#include "ui/grid.h"

namespace pelkano {

namespace {
// A press this close to the list's left edge lands on the check image and flips it.
constexpr int kCheckHitWidth = 16;
// A folder's text width is its path's width plus room for the check image.
constexpr int kTextWidthExtra = 24;
}  // namespace

bool IsFolder(const std::string& path) {
    return platform::IsDirectory(path);
}

std::vector<std::string> DroppedPaths(const QMimeData& data) {
    std::vector<std::string> paths;
    // Order is kept because DropOnField looks only at the first path. encodeName turns the name
    // into the bytes the file system uses, the form in which paths are kept in the tables.
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile()) {
            paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
        }
    }
    return paths;
}

// The tables and images are held by reference and must outlive the pane. pickFolder must be
// callable, since BrowseAndAddFolder calls it unchecked; refused may be empty, which Report tests
// for.
FolderListPane::FolderListPane(JobTables& tables, const CheckImages& images,
                               const Controls& controls, QLineEdit* destinationField,
                               PickFolderFn pickFolder, RefusedFn refused, QObject* parent)
    : QObject(parent),
      tables_(tables),
      images_(images),
      destinationFolder(destinationField),
      pickFolder_(std::move(pickFolder)),
      refused_(std::move(refused)) {
    searchFolders = controls.get<Grid>("searchFolders");
    searchFolders->setColumnCount(1);
    searchFolders->setDrawCellHandler(
        [this](QPainter& p, int, int row, const QRect& cell, Grid::CellState state) {
            DrawFolderCell(p, row, cell, state.selected);
        });
    connect(searchFolders, &Grid::mouseDown, this,
            [this](int x, int y) { RememberListPress(x, y); });
    connect(searchFolders, &Grid::clicked, this, [this] { ClickFolderList(); });
    connect(controls.get<QPushButton>("addFolder"), &QPushButton::clicked, this,
            [this] { BrowseAndAddFolder(); });
    connect(controls.get<QPushButton>("removeFolder"), &QPushButton::clicked, this,
            [this] { RemoveSelectedFolder(); });
    connect(controls.get<QPushButton>("folderUp"), &QPushButton::clicked, this,
            [this] { MoveFolderUp(); });
    connect(controls.get<QPushButton>("folderDown"), &QPushButton::clicked, this,
            [this] { MoveFolderDown(); });

    // Folders dropped from the file manager. Qt widgets keep their native windows across the
    // layout switch, so this is done once.
    searchFolders->viewport()->setAcceptDrops(true);
    // The filter sits on the viewport, not on the grid itself, because in a Qt scroll area the
    // viewport is the widget that receives the drops. eventFilter compares against the same two
    // widgets.
    searchFolders->viewport()->installEventFilter(this);
    destinationFolder->setAcceptDrops(true);
    destinationFolder->installEventFilter(this);
}

// A path 200 pixels wide gives 224. The result is stored with the entry, so NarrowColumn can work
// without measuring again.
int FolderListPane::TextWidth(const std::string& path) const {
    return QFontMetrics(searchFolders->font()).horizontalAdvance(QString::fromStdString(path)) +
           kTextWidthExtra;
}

// A new folder goes to the end, so with 3 folders after the add its width is stored at index 2.
// The column only grows here: at 180 pixels it becomes 224 for a 224 pixel entry, and at 300 it
// stays.
JobTables::AddResult FolderListPane::AddFolder(const std::string& path, int8_t enabled) {
    const JobTables::AddResult result = tables_.AddFolder(path, enabled);
    if (result == JobTables::AddResult::kAdded) {
        const int n = tables_.FolderCount();
        const int width = TextWidth(path);
        tables_.SetFolderTextWidth(n - 1, width);
        searchFolders->setRowCount(n);
        if (searchFolders->columnWidth(0) < width) {
            searchFolders->setColumnWidth(0, width);
        }
    }
    // Repaints whatever the result, because adding a folder already listed may have changed its
    // check image.
    searchFolders->viewport()->update();
    return result;
}

void FolderListPane::Reload() {
    const std::vector<FolderEntry>& folders = tables_.folders();
    // Starts from the present column width, so a reload never narrows the column; only
    // NarrowColumn does that. The widths are measured here because tables filled from a settings
    // file have had no font to measure with.
    int widest = searchFolders->columnWidth(0);
    for (int i = 0; i < static_cast<int>(folders.size()); ++i) {
        const int width = TextWidth(folders[static_cast<std::size_t>(i)].path);
        tables_.SetFolderTextWidth(i, width);
        widest = std::max(widest, width);
    }
    searchFolders->setRowCount(static_cast<int>(folders.size()));
    searchFolders->setColumnWidth(0, widest);
    searchFolders->viewport()->update();
}

// Adds the folder ticked and turns a refusal into one line of text. The other results, including a
// folder that was already listed, add no line.
void FolderListPane::AddAndCollect(const std::string& path, QStringList& refused) {
    switch (AddFolder(path, 1)) {
        case JobTables::AddResult::kRefusedFull:
            refused << tr("%1\n    (一覧は %2 個までです)")
                           .arg(QString::fromStdString(path))
                           .arg(kFolderListCapacity);
            break;
        case JobTables::AddResult::kRefusedInvalid:
            // Only the first 200 characters are shown, since the path may have been refused for
            // its very length.
            refused << tr("%1\n    (パスが長すぎるか、改行を含んでいます)")
                           .arg(QString::fromStdString(path).left(200));
            break;
        default:
            break;
    }
}

// Callers gather all refusals first and call this once, so dropping ten folders gives one message
// at most.
void FolderListPane::Report(const QStringList& refused) {
    if (!refused.isEmpty() && refused_) {
        refused_(refused);
    }
}

void FolderListPane::BrowseAndAddFolder() {
    const QString path = pickFolder_(PickFolderTitle());
    // An empty path means no folder was chosen.
    if (path.isEmpty()) {
        return;
    }
    QStringList refused;
    AddAndCollect(QFile::encodeName(path).toStdString(), refused);
    Report(refused);
}

// Takes the widest of the stored widths, so the column can shrink after a removal. An empty list
// gives 0.
void FolderListPane::NarrowColumn() {
    int widest = 0;
    for (const FolderEntry& f : tables_.folders()) {
        widest = std::max(widest, static_cast<int>(f.textWidth));
    }
    searchFolders->setColumnWidth(0, widest);
}

void FolderListPane::RemoveSelectedFolder() {
    // The count is taken before the removal, hence n - 1 rows below. NarrowColumn must run after
    // the removal, or the removed folder's width would still count.
    const int n = tables_.FolderCount();
    if (n == 0) {
        return;
    }
    tables_.RemoveFolder(searchFolders->row());
    searchFolders->setRowCount(n - 1);  // keeps the selected row, or the last one
    NarrowColumn();
    searchFolders->viewport()->update();
}

void FolderListPane::MoveFolderUp() {
    const int s = searchFolders->row();
    // The first folder cannot go up, and a row beyond the list, as with an empty list, is ignored.
    if (s <= 0 || s >= tables_.FolderCount()) {
        return;
    }
    // SwapFolders takes the upper index of the pair: with row 2 selected, entries 1 and 2 change
    // places and the selection follows to row 1.
    tables_.SwapFolders(s - 1);
    searchFolders->setRow(s - 1);
    searchFolders->viewport()->update();
}

void FolderListPane::MoveFolderDown() {
    const int s = searchFolders->row();
    // Stops at the last folder: of 3 folders, rows 0 and 1 can move down and row 2 cannot.
    if (s < 0 || s >= tables_.FolderCount() - 1) {
        return;
    }
    tables_.SwapFolders(s);
    searchFolders->setRow(s + 1);
    searchFolders->viewport()->update();
}

// Kept for ClickFolderList, whose signal brings no position along.
void FolderListPane::RememberListPress(int x, int y) {
    listClickPoint_ = QPoint(x, y);
}

void FolderListPane::ClickFolderList() {
    const int n = tables_.FolderCount();
    if (n < 1) {
        return;
    }
    int col = 0;
    int row = 0;
    // A press that hits no cell, or a row with no folder behind it, neither selects nor flips.
    if (!searchFolders->MouseToCell(listClickPoint_, col, row) || row >= n) {
        return;
    }
    searchFolders->setRow(row);
    // Presses at x 0 to 15 flip the check image; from 16 on they only select the row. The position
    // is measured in the viewport, not within the cell.
    if (listClickPoint_.x() >= kCheckHitWidth) {
        return;
    }
    tables_.SetFolderEnabled(row, tables_.folders()[static_cast<std::size_t>(row)].enabled ? 0 : 1);
    searchFolders->viewport()->update();
}

// The selected state is not used: only the check image and the path are drawn here.
void FolderListPane::DrawFolderCell(QPainter& painter, int row, const QRect& cell, bool) {
    const std::vector<FolderEntry>& folders = tables_.folders();
    if (row < 0 || row >= static_cast<int>(folders.size())) {
        return;
    }
    const FolderEntry& entry = folders[static_cast<std::size_t>(row)];
    images_.Draw(painter, cell.left() + CheckImages::kOffsetX, cell.top() + CheckImages::kOffsetY,
                 entry.enabled);
    // The left edge moves past the check image, and the right edge keeps a margin of 4 pixels.
    QRect text = cell.adjusted(4 + CheckImages::kTextShift, 1, -4, -1);
    // Clipped at the sides only: the font's descent reaches one pixel into the cell's bottom
    // margin.
    painter.setClipRect(QRect(text.left(), cell.top(), text.width(), cell.height()));
    painter.drawText(QRect(text.left(), text.top(), text.width(), cell.bottom() - text.top() + 1),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     QString::fromStdString(entry.path));
}

// Dropped items that are not folders are passed over without a message; only folders the table
// refuses are reported, all together after the loop.
void FolderListPane::DropOnList(const std::vector<std::string>& paths) {
    QStringList refused;
    for (const std::string& path : paths) {
        if (IsFolder(path)) {
            AddAndCollect(path, refused);
        }
    }
    Report(refused);
}

void FolderListPane::DropOnField(const std::vector<std::string>& paths) {
    // Only the first item counts: if it is a plain file, the field keeps its text even when a
    // folder follows.
    if (!paths.empty() && IsFolder(paths.front())) {
        destinationFolder->setText(QString::fromStdString(paths.front()));
    }
}

// Returning true ends the handling of the event here; false lets the watched widget handle it as
// usual.
bool FolderListPane::eventFilter(QObject* watched, QEvent* event) {
    const bool list = watched == searchFolders->viewport();
    if (!list && watched != destinationFolder) {
        return false;
    }
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // One cast serves both cases, because Qt's drag enter and drag move events derive from
            // QDropEvent.
            auto* drag = static_cast<QDropEvent*>(event);
            if (!drag->mimeData()->hasUrls()) {
                return false;  // text dragged within the fields keeps its usual handling
            }
            // The action is set to copy explicitly, so the file manager is not told that its
            // folders were moved, which could make it remove them.
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!drop->mimeData()->hasUrls()) {
                return false;
            }
            const std::vector<std::string> paths = DroppedPaths(*drop->mimeData());
            drop->setDropAction(Qt::CopyAction);
            // The event is answered before the paths are used, so the reply is already set when
            // the refused callback runs.
            drop->accept();
            if (list) {
                DropOnList(paths);
            } else {
                DropOnField(paths);
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace pelkano
