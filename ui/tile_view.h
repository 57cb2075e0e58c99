// SPDX-License-Identifier: GPL-3.0-or-later
// TileView: the preview's grid. The files a plan shows, as tiles under a header per group (see
// GroupPlan): the file's picture, its new name, its action, and its tick. Only the tiles in view
// are painted, each with a placeholder until its picture comes from the TileLoader, which is told
// after every scroll which tiles show and which lie near.
//
// Mouse: a click selects a tile (Ctrl adds or removes it, Shift takes the range from the last
// click); a click on a tick flips it. Keys: the arrows, Home, End, Page Up and Page Down move
// through the tiles (Shift extends the selection), Space flips the ticks of the selected tiles
// (all ticked when any was not), Ctrl+A selects every tile.
#pragma once

#include <QAbstractScrollArea>
#include <QIcon>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/plan_groups.h"
#include "ui/run_plan.h"
#include "ui/tile_images.h"

namespace pelkano {

class TileLoader;

class TileView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    static constexpr int kImageSize = 128;
    static constexpr int kLoaderThreads = 2;

    // companions: the companions placed together are one tile (see JoinCompanions).
    TileView(PlanModel& model, std::shared_ptr<TileImageSource> images,
             std::vector<std::string> destinations, bool companions = false,
             QWidget* parent = nullptr);
    ~TileView() override;

    const std::vector<TileGroup>& groups() const { return groups_; }
    // Where a tile, its picture and its tick lie in the viewport (empty when the file does not
    // show).
    QRect TileRect(uint32_t planIndex) const;
    QRect ImageRect(uint32_t planIndex) const;
    QRect TickRect(uint32_t planIndex) const;
    // What a tile writes on its picture: its companions' extensions ("CR2+JPG+XMP"), else a
    // video's length.
    QString BadgeText(uint32_t planIndex) const;
    // The plan indexes of the files a tile stands for, in the plan's order: itself and the
    // companions placed with it.
    std::vector<uint32_t> MembersOf(uint32_t planIndex) const;
    // The plan index of the tile with the keyboard focus, and those selected, in the grid's
    // order.
    uint32_t current() const;
    std::vector<uint32_t> Selected() const;
    void SelectAll();
    // Makes the first tile the current and only selected one.
    void SelectFirst();
    TileLoader& loader() { return *loader_; }
    // Stops making pictures (the window closes).
    void StopLoading();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    struct Metrics {
        int tileWidth = 0;
        int tileHeight = 0;
        int headerHeight = 0;
        int lineHeight = 0;
    };
    void Rebuild();
    void Relayout();
    void WantShown();
    // The tile at flat position k, in content coordinates.
    QRect ContentRect(std::size_t k) const;
    // The flat position of the tile under a viewport point, or npos.
    std::size_t HitTest(const QPoint& point) const;
    std::size_t GroupOf(std::size_t k) const;
    std::size_t GroupAtY(int y) const;
    // The flat positions of the tiles whose rows reach between two content heights, in order.
    std::vector<std::size_t> TilesBetween(int from, int to) const;
    void DrawHeader(QPainter& painter, std::size_t group, int y);
    void DrawTile(QPainter& painter, std::size_t k);
    void DrawImage(QPainter& painter, const QRect& area, uint32_t planIndex);
    // The files whose pictures may show on a tile, the quickest to make first.
    std::vector<std::string> PictureSources(uint32_t planIndex) const;
    // The tile's picture: the first of its sources that makes one, else what the last made;
    // null while one is still coming.
    const Thumbnail* PictureOf(uint32_t planIndex) const;
    // The sources wanted for a tile's picture: those tried, and the next to try.
    void WantPicture(uint32_t planIndex, std::vector<std::string>& paths) const;
    void DrawBadge(QPainter& painter, const QRect& picture, const QString& text);
    // What a tile without a picture shows: a folder, the broken-image mark, the type's icon.
    QIcon MarkOf(const PlanRow& row, const Thumbnail* made);
    // Moves the current tile to k, selecting as a click with modifiers would.
    void MoveTo(std::size_t k, Qt::KeyboardModifiers modifiers);
    std::size_t Vertical(std::size_t k, int rows) const;
    void FlipSelectedTicks();
    void EnsureShown(std::size_t k);

    PlanModel& model_;
    std::vector<std::string> destinations_;
    TileLoader* loader_ = nullptr;
    Metrics m_;
    std::vector<TileGroup> groups_;
    std::vector<int> groupTop_;                     // content y of each group's header
    std::vector<std::size_t> groupFirst_;           // flat position of each group's first tile
    std::vector<uint32_t> flat_;                    // plan indexes in the grid's order
    std::vector<std::size_t> positionOf_;           // flat position by plan index (npos: not shown)
    std::vector<uint8_t> selected_;                 // by plan index
    std::unordered_map<std::string, QIcon> icons_;  // by MIME type
    bool companions_ = false;
    std::unordered_map<uint32_t, std::vector<uint32_t>> members_;  // of the tiles of several files
    uint32_t current_ = 0;
    uint32_t anchor_ = 0;
    int columns_ = 1;
    int contentHeight_ = 0;
};

}  // namespace pelkano
