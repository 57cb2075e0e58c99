// SPDX-License-Identifier: GPL-3.0-or-later
// The search folder list: the grid searchFolders in searchFolderBox with its buttons addFolder,
// removeFolder, folderUp and folderDown, check images that switch a folder on and off, and folders
// dropped from the file manager onto searchFolders (added) or onto the destination field
// destinationFolder (its new text).
//
// Every change goes through JobTables' locked folder operations, so all of this stays usable while
// a run walks the list: the run sees each entry whole, before or after a change.
#pragma once

#include <QObject>
#include <QPoint>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "model/job_tables.h"
#include "ui/check_images.h"
#include "ui/form_layout.h"

class QLineEdit;
class QMimeData;
class QPainter;
class QPushButton;

namespace pelkano {

class Grid;

// True when path names a folder (the root "/" included).
bool IsFolder(const std::string& path);

// The local paths of dropped items (text/uri-list), in the order the file manager lists them.
// Items that are not local files are left out.
std::vector<std::string> DroppedPaths(const QMimeData& data);

class FolderListPane : public QObject {
    Q_OBJECT
  public:
    using PickFolderFn = std::function<QString(const QString& title)>;
    // Called once per add or drop with the paths that could not be added and why.
    using RefusedFn = std::function<void(const QStringList& lines)>;

    FolderListPane(JobTables& tables, const CheckImages& images, const Controls& controls,
                   QLineEdit* destinationField, PickFolderFn pickFolder, RefusedFn refused,
                   QObject* parent = nullptr);

    // Appends a folder (measuring its text width and widening the column when needed), or only
    // sets enabled when it is listed already.
    JobTables::AddResult AddFolder(const std::string& path, int8_t enabled);
    // After the tables were filled without the window (settings file): rows, text widths, column.
    void Reload();

    void BrowseAndAddFolder();
    void RemoveSelectedFolder();
    void MoveFolderUp();
    void MoveFolderDown();
    void RememberListPress(int x, int y);
    void ClickFolderList();
    void DrawFolderCell(QPainter& painter, int row, const QRect& cell, bool selected);

    // Drops: folders onto the list are added ticked; the first dropped item onto destinationFolder
    // becomes its text when it is a folder.
    void DropOnList(const std::vector<std::string>& paths);
    void DropOnField(const std::vector<std::string>& paths);

    Grid* searchFolders = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    int TextWidth(const std::string& path) const;
    void AddAndCollect(const std::string& path, QStringList& refused);
    void Report(const QStringList& refused);
    void NarrowColumn();

    JobTables& tables_;
    const CheckImages& images_;
    QLineEdit* destinationFolder = nullptr;
    PickFolderFn pickFolder_;
    RefusedFn refused_;
    QPoint listClickPoint_{0, 0};
};

}  // namespace pelkano
