// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tile_view.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringList>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <algorithm>

#include "ui/tile_loader.h"

namespace pelkano {

namespace {

// Shows the plan's rows as a scrolling grid of tiles under group headers, with selection, ticks
// and pictures loaded on demand. Rebuild() turns the model's rows into groups_ and flat_, the
// tiles in shown order, and Relayout() then gives each group its top for the current width;
// painting, hit testing and keyboard moves all work from these. Two kinds of index are in use: a
// plan index names a row of the model, and a position k names a place in flat_, with positionOf_
// leading from the first to the second. Selection, current tile and anchor are held as plan
// indexes, so they keep their meaning when the tiles are regrouped.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr int kPad = 8;  // around a tile's picture
constexpr int kTickSize = 20;
// Screens of tiles above and below the shown ones whose pictures are made ahead of a scroll.
constexpr int kMarginScreens = 1;

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString FileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return FromUtf8(slash == std::string::npos ? path : path.substr(slash + 1));
}

// The name a tile shows: where the file goes, or the file itself when it goes nowhere.
QString ShownName(const PlanRow& row) {
    const bool goes = row.action == PlanAction::kMove || row.action == PlanAction::kCopy ||
                      row.action == PlanAction::kCopyDelete;
    return FileName(goes && !row.destination.empty() ? row.destination : row.source);
}

bool HasPicture(const PlanRow& row) {
    // A folder to be removed gets no picture, even when its name ends like a photo's.
    return row.action != PlanAction::kRemoveFolder &&
           (IsPictureName(row.source) || IsVideoName(row.source));
}

// The order in which a tile of companions tries its files' pictures: pictures read quickly (a
// JPEG, a HEIC), then raws, then videos.
int PictureRank(const std::string& path) {
    static constexpr std::string_view kRaws[] = {".cr2", ".cr3", ".nef", ".arw", ".dng",
                                                 ".orf", ".rw2", ".raf", ".pef"};
    if (IsVideoName(path)) {
        return 2;
    }
    QString lower = FileName(path).toLower();
    for (const std::string_view raw : kRaws) {
        if (lower.endsWith(QLatin1StringView(raw.data(), static_cast<qsizetype>(raw.size())))) {
            return 1;
        }
    }
    return 0;
}

// False for a failed image as well as for one that came back without pixels; both make a tile of
// companions go on to its next file.
bool Usable(const Thumbnail& made) {
    return (made.kind == Thumbnail::Kind::Picture || made.kind == Thumbnail::Kind::Video) &&
           !made.image.isNull();
}

// A file name's last extension, in upper case.
QString UpperExtension(const std::string& path) {
    const QString name = FileName(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    // No dot (-1) and a leading dot (0) both mean no extension: ".profile" gives an empty string,
    // "a.tar.gz" gives "GZ".
    return dot <= 0 ? QString() : name.mid(dot + 1).toUpper();
}

}  // namespace

TileView::TileView(PlanModel& model, std::shared_ptr<TileImageSource> images,
                   std::vector<std::string> destinations, bool companions, QWidget* parent)
    : QAbstractScrollArea(parent),
      model_(model),
      destinations_(std::move(destinations)),
      companions_(companions) {
    setObjectName(QStringLiteral("tileView"));
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    loader_ = new TileLoader(std::move(images), kImageSize, kLoaderThreads, this);
    connect(loader_, &TileLoader::imageReady, viewport(), [this](const QString& path) {
        viewport()->update();
        // A tile of companions whose picture failed tries the next of its files.
        const Thumbnail* made = loader_->Find(path.toStdString());
        // Only a tile of several files has another picture to turn to, so a view without
        // companions skips the new request.
        if (!members_.empty() && made != nullptr && !Usable(*made)) {
            WantShown();
        }
    });
    connect(&model_, &PlanModel::planChanged, this, [this] { Rebuild(); });
    connect(&model_, &PlanModel::ticksChanged, viewport(), [this] { viewport()->update(); });
    const int line = fontMetrics().height();
    // A tile is as wide as its padded picture and taller by two lines of text, the name and the
    // action, plus a small gap.
    m_ = Metrics{kImageSize + 2 * kPad, kImageSize + 2 * kPad + 2 * line + 4, line + 14, line};
    // Sized only here and indexed by plan index; Rebuild() does not resize it, so it counts on the
    // plan keeping its number of rows.
    selected_.assign(model_.planRows().size(), 0);
    Rebuild();
}

TileView::~TileView() {
    // The loader is a child object, deleted only in the base class's destructor; its workers are
    // ended here, before that.
    StopLoading();
}

void TileView::StopLoading() {
    loader_->Stop();
}

void TileView::Rebuild() {
    const std::vector<uint32_t> leadOf =
        companions_ ? JoinCompanions(model_.planRows()) : std::vector<uint32_t>();
    members_.clear();
    for (uint32_t i = 0; i < leadOf.size(); ++i) {
        // A row that is its own lead either stands alone or heads a tile. The lead is put in when
        // its first companion turns up, so leadOf {0, 0, 2} gives members_[0] = {0, 1} and no
        // entry for row 2.
        if (leadOf[i] != i) {
            std::vector<uint32_t>& members = members_[leadOf[i]];
            if (members.empty()) {
                members.push_back(leadOf[i]);
            }
            members.push_back(i);
        }
    }
    groups_ = GroupPlan(model_, destinations_, leadOf);
    flat_.clear();
    groupFirst_.clear();
    // Rows that end up in no group keep kNone, which the other methods read as "has no tile".
    positionOf_.assign(model_.planRows().size(), kNone);
    for (const TileGroup& group : groups_) {
        groupFirst_.push_back(flat_.size());
        for (const uint32_t i : group.tiles) {
            positionOf_[i] = flat_.size();
            flat_.push_back(i);
        }
    }
    // The current row may have lost its tile in the regrouping; keyboard moves need one that is
    // shown, so current and anchor go to the first.
    if (!flat_.empty() && positionOf_[current_] == kNone) {
        current_ = anchor_ = flat_.front();
    }
    Relayout();
}

void TileView::Relayout() {
    // At least one column, even in a viewport narrower than a tile, since other methods divide by
    // columns_.
    columns_ = std::max(1, viewport()->width() / m_.tileWidth);
    groupTop_.clear();
    int y = 0;
    for (const TileGroup& group : groups_) {
        groupTop_.push_back(y);
        // Rounded up, so that a part-filled last row counts: 7 tiles in 3 columns take (7 + 2) / 3
        // = 3 rows.
        const int rows = (static_cast<int>(group.tiles.size()) + columns_ - 1) / columns_;
        y += m_.headerHeight + rows * m_.tileHeight;
    }
    contentHeight_ = y;
    QScrollBar* bar = verticalScrollBar();
    // A smaller range can move the scroll value and so call scrollContentsBy() from here; columns_
    // and groupTop_ must be complete by then.
    bar->setRange(0, std::max(0, contentHeight_ - viewport()->height()));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(m_.tileHeight / 4);
    viewport()->update();
    WantShown();
}

// Finds the last group that starts at or above y, in content coordinates: with tops {0, 300, 700},
// y = 300 gives group 1. A y above the first group gives 0, and so does an empty view, so callers
// check that there are groups.
std::size_t TileView::GroupAtY(int y) const {
    const auto after = std::upper_bound(groupTop_.begin(), groupTop_.end(), y);
    return after == groupTop_.begin() ? 0 : static_cast<std::size_t>(after - groupTop_.begin() - 1);
}

// The same search over the groups' first positions: with firsts {0, 3, 8}, k = 3 is in group 1 and
// k = 7 is too. k must be a position in flat_.
std::size_t TileView::GroupOf(std::size_t k) const {
    const auto after = std::upper_bound(groupFirst_.begin(), groupFirst_.end(), k);
    return static_cast<std::size_t>(after - groupFirst_.begin() - 1);
}

// Content coordinates, before scrolling. Each group starts a new row under its header: with 4
// columns, the tile at 5 in its group is in column 1 of row 1.
QRect TileView::ContentRect(std::size_t k) const {
    const std::size_t g = GroupOf(k);
    const int at = static_cast<int>(k - groupFirst_[g]);
    const int x = (at % columns_) * m_.tileWidth;
    const int y = groupTop_[g] + m_.headerHeight + (at / columns_) * m_.tileHeight;
    return {x, y, m_.tileWidth, m_.tileHeight};
}

QRect TileView::TileRect(uint32_t planIndex) const {
    // A row without a tile gets a null rectangle, which ImageRect() and TickRect() pass on.
    // Otherwise the result is in viewport coordinates, as painting and the mouse use them.
    if (planIndex >= positionOf_.size() || positionOf_[planIndex] == kNone) {
        return {};
    }
    return ContentRect(positionOf_[planIndex]).translated(0, -verticalScrollBar()->value());
}

QRect TileView::ImageRect(uint32_t planIndex) const {
    const QRect tile = TileRect(planIndex);
    return tile.isNull() ? QRect()
                         : QRect(tile.x() + kPad, tile.y() + kPad, kImageSize, kImageSize);
}

QRect TileView::TickRect(uint32_t planIndex) const {
    const QRect image = ImageRect(planIndex);
    return image.isNull() ? QRect() : QRect(image.x() + 2, image.y() + 2, kTickSize, kTickSize);
}

std::size_t TileView::HitTest(const QPoint& point) const {
    if (flat_.empty()) {
        return kNone;
    }
    const int y = point.y() + verticalScrollBar()->value();
    const std::size_t g = GroupAtY(y);
    const int inTiles = y - groupTop_[g] - m_.headerHeight;
    const int column = point.x() / m_.tileWidth;
    // A point on a group's header, or in the strip to the right of the last column, hits no tile.
    if (inTiles < 0 || column >= columns_) {
        return kNone;
    }
    const std::size_t at = static_cast<std::size_t>((inTiles / m_.tileHeight) * columns_ + column);
    // Past the group's last tile there are empty cells: with 5 tiles in 3 columns, the third cell
    // of the second row is 5, which is not below 5. A point below all the content ends here too.
    return at < groups_[g].tiles.size() ? groupFirst_[g] + at : kNone;
}

// Takes content coordinates, both ends included, and returns the positions of tiles in the rows
// that the range touches, in shown order.
std::vector<std::size_t> TileView::TilesBetween(int from, int to) const {
    std::vector<std::size_t> out;
    if (flat_.empty() || to < from) {
        return out;
    }
    for (std::size_t g = GroupAtY(std::max(0, from)); g < groups_.size() && groupTop_[g] <= to;
         ++g) {
        const int tilesTop = groupTop_[g] + m_.headerHeight;
        const int count = static_cast<int>(groups_[g].tiles.size());
        const int rows = (count + columns_ - 1) / columns_;
        const int firstRow = std::max(0, (from - tilesTop) / m_.tileHeight);
        // A range that ends inside the header must yield no rows. Division alone would not do it,
        // as it rounds towards zero: with tiles from 30, to = 20 and a height of 200, -10 / 200 is
        // row 0.
        const int lastRow =
            to < tilesTop ? -1 : std::min(rows - 1, (to - tilesTop) / m_.tileHeight);
        for (int r = firstRow; r <= lastRow; ++r) {
            for (int c = 0; c < columns_ && r * columns_ + c < count; ++c) {
                out.push_back(groupFirst_[g] + static_cast<std::size_t>(r * columns_ + c));
            }
        }
    }
    return out;
}

void TileView::WantShown() {
    const int top = verticalScrollBar()->value();
    const int height = viewport()->height();
    const int margin = kMarginScreens * height;
    std::vector<std::string> paths;
    // The shown tiles first, then those a scroll down would show, then those above.
    for (const auto& part :
         {TilesBetween(top, top + height - 1), TilesBetween(top + height, top + height + margin),
          TilesBetween(top - margin, top - 1)}) {
        for (const std::size_t k : part) {
            WantPicture(flat_[k], paths);
        }
    }
    loader_->Want(paths);
}

void TileView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The number of columns follows from the width, so every group's top may change.
    Relayout();
}

void TileView::scrollContentsBy(int, int) {
    // The base class's version is not called: tiles are painted from the scroll value, so the
    // whole viewport is drawn anew and the pictures for the new place are requested.
    viewport()->update();
    WantShown();
}

void TileView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height() - 1;
    // Starts at the group under the top edge, whose own header may already be scrolled out of
    // sight; such a header is simply clipped.
    for (std::size_t g = GroupAtY(top); g < groups_.size() && groupTop_[g] <= bottom; ++g) {
        DrawHeader(painter, g, groupTop_[g] - top);
    }
    for (const std::size_t k : TilesBetween(top, bottom)) {
        DrawTile(painter, k);
    }
}

void TileView::DrawHeader(QPainter& painter, std::size_t group, int y) {
    const TileGroup& g = groups_[group];
    const QRect area(kPad, y, viewport()->width() - 2 * kPad, m_.headerHeight);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(palette().color(QPalette::Text));
    const QString count = tr("%n 件", nullptr, static_cast<int>(g.tiles.size()));
    // The title is cut in the middle to leave room for the count. Both are measured while the bold
    // font is set, so this must come before the font is put back.
    const QString title = painter.fontMetrics().elidedText(
        g.title, Qt::ElideMiddle,
        area.width() - painter.fontMetrics().horizontalAdvance(count) - 2 * kPad);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.setFont(font());
    painter.drawText(area, Qt::AlignRight | Qt::AlignVCenter, count);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(area.left(), area.bottom() - 2, area.right(), area.bottom() - 2);
}

void TileView::DrawTile(QPainter& painter, std::size_t k) {
    const uint32_t i = flat_[k];
    const PlanRow& row = model_.planRows()[i];
    const QRect tile = TileRect(i);
    if (selected_[i] != 0) {
        QColor highlight = palette().color(QPalette::Highlight);
        highlight.setAlpha(hasFocus() ? 90 : 50);
        painter.fillRect(tile.adjusted(2, 2, -2, -2), highlight);
    }
    const QRect image = ImageRect(i);
    const bool ticked = model_.IsTicked(i);
    // Only the picture of an unticked row fades; the opacity is put back before the tick box and
    // the texts are drawn.
    painter.setOpacity(ticked ? 1.0 : 0.35);
    DrawImage(painter, image, i);
    painter.setOpacity(1.0);
    if (IsTickable(row)) {
        QStyleOptionButton tick;
        tick.initFrom(this);
        tick.rect = TickRect(i);
        tick.state = QStyle::State_Enabled | (ticked ? QStyle::State_On : QStyle::State_Off);
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &tick, &painter, this);
    }
    const QRect text(tile.x() + 4, image.bottom() + 4, tile.width() - 8, m_.lineHeight);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(text, Qt::AlignHCenter | Qt::AlignVCenter,
                     fontMetrics().elidedText(ShownName(row), Qt::ElideMiddle, text.width()));
    // A failure stands out in red only while its row is ticked.
    painter.setPen(row.action == PlanAction::kFail && ticked
                       ? QColor(Qt::red)
                       : palette().color(QPalette::PlaceholderText));
    painter.drawText(
        text.translated(0, m_.lineHeight), Qt::AlignHCenter | Qt::AlignVCenter,
        fontMetrics().elidedText(model_.ActionTextOf(i), Qt::ElideRight, text.width()));
    if (hasFocus() && i == current_) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = tile.adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void TileView::DrawImage(QPainter& painter, const QRect& area, uint32_t planIndex) {
    const PlanRow& row = model_.planRows()[planIndex];
    const Thumbnail* made = PictureOf(planIndex);
    QRect drawn = area;
    if (made != nullptr && made->kind != Thumbnail::Kind::Broken && !made->image.isNull()) {
        QSize size = made->image.size();
        // Pictures are shrunk to fit but not enlarged, then centred: in a 200 by 200 area, a 400
        // by 300 image is drawn at 200 by 150, 25 pixels down.
        if (size.width() > area.width() || size.height() > area.height()) {
            size.scale(area.size(), Qt::KeepAspectRatio);
        }
        drawn = QRect(area.x() + (area.width() - size.width()) / 2,
                      area.y() + (area.height() - size.height()) / 2, size.width(), size.height());
        painter.drawImage(drawn, made->image);
    } else if (made == nullptr && !PictureSources(planIndex).empty()) {
        painter.fillRect(area, palette().color(QPalette::AlternateBase));  // still coming
        return;
    } else {
        const QRect mark(area.center() - QPoint(24, 24), QSize(48, 48));
        MarkOf(row, made).paint(&painter, mark);
    }
    DrawBadge(painter, drawn, BadgeText(planIndex));
}

// Picks the mark by what is known, most telling first: a folder's row gets the folder icon, a
// failed image the broken mark, and the rest the icon of their file type.
QIcon TileView::MarkOf(const PlanRow& row, const Thumbnail* made) {
    if (row.action == PlanAction::kRemoveFolder || row.step == FailureStep::kOpenFolder ||
        row.step == FailureStep::kReadFolder) {
        return style()->standardIcon(QStyle::SP_DirIcon, nullptr, this);
    }
    if (made != nullptr && made->kind == Thumbnail::Kind::Broken) {
        return BrokenImageIcon();
    }
    std::string mime = made != nullptr ? made->mimeType : std::string();
    if (mime.empty()) {
        static const QMimeDatabase db;
        // Matches by the name's extension alone, so painting does not open the file.
        mime = db.mimeTypeForFile(FileName(row.source), QMimeDatabase::MatchExtension)
                   .name()
                   .toStdString();
    }
    // Looked up once per type and then kept, since this runs on each repaint.
    auto found = icons_.find(mime);
    if (found == icons_.end()) {
        found = icons_.emplace(mime, TypeIcon(mime)).first;
    }
    return found->second;
}

// A row without companions comes back as a list of itself, so callers need no special case. In a
// longer list the lead is first.
std::vector<uint32_t> TileView::MembersOf(uint32_t planIndex) const {
    auto found = members_.find(planIndex);
    return found == members_.end() ? std::vector<uint32_t>{planIndex} : found->second;
}

std::vector<std::string> TileView::PictureSources(uint32_t planIndex) const {
    std::vector<std::string> out;
    for (const uint32_t i : MembersOf(planIndex)) {
        const PlanRow& row = model_.planRows()[i];
        // Sidecars are left out even when their name is a picture's.
        if (HasPicture(row) && row.sidecarOf.empty()) {
            out.push_back(row.source);
        }
    }
    // A stable sort keeps the members' order among equals: a raw, a video and a JPEG rank 1, 2 and
    // 0, and so are tried as JPEG, raw, video.
    std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        return PictureRank(a) < PictureRank(b);
    });
    return out;
}

// Goes through the sources in order and stops at the first that is usable or not made yet, so a
// later file does not stand in while an earlier one is pending. When all have failed, the last
// failure is returned for MarkOf() to judge; null means still to come, or that there are no
// sources.
const Thumbnail* TileView::PictureOf(uint32_t planIndex) const {
    const Thumbnail* last = nullptr;
    for (const std::string& source : PictureSources(planIndex)) {
        last = loader_->Find(source);
        if (last == nullptr || Usable(*last)) {
            return last;
        }
    }
    return last;
}

void TileView::WantPicture(uint32_t planIndex, std::vector<std::string>& paths) const {
    for (const std::string& source : PictureSources(planIndex)) {
        // Failed images are asked for again along with the next source, which keeps them recent in
        // the loader's cache. Once given back they would look unmade, and the tile would start
        // over with them.
        paths.push_back(source);
        const Thumbnail* made = loader_->Find(source);
        if (made == nullptr || Usable(*made)) {
            return;
        }
    }
}

QString TileView::BadgeText(uint32_t planIndex) const {
    const std::vector<uint32_t> members = MembersOf(planIndex);
    // A tile of several files names their types, each once and in member order, such as "JPG+CR2";
    // this takes the place of a video's length.
    if (members.size() > 1) {
        QStringList extensions;
        for (const uint32_t i : members) {
            const QString extension = UpperExtension(model_.planRows()[i].source);
            if (!extension.isEmpty() && !extensions.contains(extension)) {
                extensions.append(extension);
            }
        }
        return extensions.join(u'+');
    }
    const Thumbnail* made = PictureOf(planIndex);
    if (made != nullptr && made->kind == Thumbnail::Kind::Video) {
        return VideoLengthText(made->videoMs);
    }
    return {};
}

void TileView::DrawBadge(QPainter& painter, const QRect& picture, const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    const QFontMetrics metrics = fontMetrics();
    // No wider than the drawn picture, which may be narrow; the text is then cut to fit.
    const int width = std::min(picture.width(), metrics.horizontalAdvance(text) + 8);
    const QRect badge(picture.right() - width - 1, picture.bottom() - metrics.height() - 3, width,
                      metrics.height() + 2);
    // Saved and restored because the same painter goes on to draw the tile's texts and the tiles
    // after it.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 170));
    painter.drawRoundedRect(badge, 3, 3);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter,
                     metrics.elidedText(text, Qt::ElideMiddle, badge.width() - 4));
    painter.restore();
}

uint32_t TileView::current() const {
    return current_;
}

// Goes through flat_ and not selected_, so the result is in shown order and leaves out rows that
// are marked but have no tile now.
std::vector<uint32_t> TileView::Selected() const {
    std::vector<uint32_t> out;
    for (const uint32_t i : flat_) {
        if (selected_[i] != 0) {
            out.push_back(i);
        }
    }
    return out;
}

void TileView::SelectAll() {
    for (const uint32_t i : flat_) {
        selected_[i] = 1;
    }
    viewport()->update();
}

void TileView::SelectFirst() {
    if (!flat_.empty()) {
        MoveTo(0, Qt::NoModifier);
        verticalScrollBar()->setValue(0);  // with the first group's header
    }
}

// The one way the keyboard and a click on a tile change the selection. k must be a position in
// flat_, so callers check first that the view is not empty.
void TileView::MoveTo(std::size_t k, Qt::KeyboardModifiers modifiers) {
    const uint32_t i = flat_[k];
    if (modifiers & Qt::ShiftModifier) {
        // Shift selects from the anchor to k and leaves the anchor in place: with the anchor at 5,
        // going to 2 selects 2 to 5, and then going to 7 selects 5 to 7. An anchor without a tile
        // counts as k itself.
        std::size_t from = positionOf_[anchor_];
        if (from == kNone) {
            from = k;
        }
        std::fill(selected_.begin(), selected_.end(), 0);
        for (std::size_t p = std::min(from, k); p <= std::max(from, k); ++p) {
            selected_[flat_[p]] = 1;
        }
    } else if (modifiers & Qt::ControlModifier) {
        selected_[i] = selected_[i] != 0 ? 0 : 1;
        anchor_ = i;
    } else {
        std::fill(selected_.begin(), selected_.end(), 0);
        selected_[i] = 1;
        anchor_ = i;
    }
    current_ = i;
    EnsureShown(k);
    viewport()->update();
}

void TileView::EnsureShown(std::size_t k) {
    const QRect rect = ContentRect(k);
    QScrollBar* bar = verticalScrollBar();
    if (rect.top() - m_.headerHeight < bar->value()) {
        // The group's header shows with its first row.
        const bool firstRow = k - groupFirst_[GroupOf(k)] < static_cast<std::size_t>(columns_);
        bar->setValue(rect.top() - (firstRow ? m_.headerHeight : 0));
    } else if (rect.bottom() > bar->value() + viewport()->height()) {
        // QRect's bottom() is the last pixel row inside the tile; the + 1 puts that row on the
        // viewport's last line.
        bar->setValue(rect.bottom() - viewport()->height() + 1);
    }
}

// Moves one row per step, down for positive rows, and stays put at the first and last rows of the
// view. The starting column is remembered, so it returns in the next group after a short row.
std::size_t TileView::Vertical(std::size_t k, int rows) const {
    std::size_t g = GroupOf(k);
    int at = static_cast<int>(k - groupFirst_[g]);
    const int column = at % columns_;
    for (int step = 0; step < std::abs(rows); ++step) {
        const int count = static_cast<int>(groups_[g].tiles.size());
        if (rows > 0) {
            const int lastRowStart = ((count - 1) / columns_) * columns_;
            if (at < lastRowStart) {
                // A short last row takes its last tile: with 5 tiles in 3 columns, down from 2
                // aims at 5 and lands on 4. The next step goes to column 2 of the group below.
                at = std::min(at + columns_, count - 1);
            } else if (g + 1 < groups_.size()) {
                ++g;
                // Relies on each group holding at least one tile; an empty one would make this -1.
                at = std::min(column, static_cast<int>(groups_[g].tiles.size()) - 1);
            }
        } else if (at >= columns_) {
            at -= columns_;
        } else if (g > 0) {
            --g;
            const int previous = static_cast<int>(groups_[g].tiles.size());
            // Enters the group above in its last row: with 5 tiles in 3 columns and column 2, 3 +
            // 2 = 5 is cut to 4.
            at = std::min(((previous - 1) / columns_) * columns_ + column, previous - 1);
        }
    }
    return groupFirst_[g] + static_cast<std::size_t>(at);
}

void TileView::FlipSelectedTicks() {
    std::vector<uint32_t> chosen = Selected();
    if (chosen.empty() && !flat_.empty()) {
        chosen.push_back(current_);
    }
    // A mixed selection becomes all ticked; only when each tickable tile is ticked already are
    // they all unticked. Rows that cannot be ticked have no say.
    const bool anyUnticked = std::any_of(chosen.begin(), chosen.end(), [this](uint32_t i) {
        return IsTickable(model_.planRows()[i]) && !model_.IsTicked(i);
    });
    std::vector<uint32_t> files;
    for (const uint32_t i : chosen) {
        // The other files of a tile have no tile of their own, so they are ticked along with it
        // here.
        const std::vector<uint32_t> members = MembersOf(i);
        files.insert(files.end(), members.begin(), members.end());
    }
    model_.SetTicked(files, anyUnticked);
}

void TileView::mousePressEvent(QMouseEvent* event) {
    const std::size_t k = HitTest(event->position().toPoint());
    if (k == kNone || event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const uint32_t i = flat_[k];
    // A click on the tick box changes the ticks and the current tile but leaves the selection and
    // the anchor alone. Where the row cannot be ticked, the same spot selects the tile.
    if (TickRect(i).contains(event->position().toPoint()) && IsTickable(model_.planRows()[i])) {
        model_.SetTicked(MembersOf(i), !model_.IsTicked(i));
        current_ = i;
        viewport()->update();
        return;
    }
    MoveTo(k, event->modifiers());
}

void TileView::keyPressEvent(QKeyEvent* event) {
    if (flat_.empty()) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    const std::size_t k = positionOf_[current_] == kNone ? 0 : positionOf_[current_];
    // At least one row, so that paging still moves in a view lower than a tile.
    const int pageRows = std::max(1, viewport()->height() / m_.tileHeight);
    // Only Shift is passed on. With Control let through, MoveTo() would flip the selection of each
    // tile the arrows reach.
    const Qt::KeyboardModifiers moving = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
        case Qt::Key_Space:
            FlipSelectedTicks();
            return;
        case Qt::Key_Left:
            MoveTo(k == 0 ? 0 : k - 1, moving);
            return;
        case Qt::Key_Right:
            MoveTo(std::min(k + 1, flat_.size() - 1), moving);
            return;
        case Qt::Key_Up:
            MoveTo(Vertical(k, -1), moving);
            return;
        case Qt::Key_Down:
            MoveTo(Vertical(k, 1), moving);
            return;
        case Qt::Key_PageUp:
            MoveTo(Vertical(k, -pageRows), moving);
            return;
        case Qt::Key_PageDown:
            MoveTo(Vertical(k, pageRows), moving);
            return;
        case Qt::Key_Home:
            MoveTo(0, moving);
            return;
        case Qt::Key_End:
            MoveTo(flat_.size() - 1, moving);
            return;
        default:
            QAbstractScrollArea::keyPressEvent(event);
    }
}

void TileView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The selection's strength and the focus frame depend on hasFocus(), so both focus events
    // repaint.
    viewport()->update();
}

void TileView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

}  // namespace pelkano
