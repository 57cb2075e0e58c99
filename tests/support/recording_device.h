// SPDX-License-Identifier: GPL-3.0-or-later
// A paint device that keeps what is painted on it, for tests that check what a widget draws:
// render a widget onto it (QWidget::render) and read the texts and pixmaps back.
#pragma once

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPixmap>
#include <QString>
#include <QTextItem>
#include <QTransform>
#include <vector>

namespace pelkano::testing {

// A paint device that keeps what is painted on it: each text with the point it starts at and each
// pixmap with its place, in device pixels.
class RecordingDevice : public QPaintDevice {
  public:
    struct Text {
        QPoint at;  // left end of the baseline
        QString text;
    };
    struct Pixmap {
        QRect rect;
        QImage image;
    };

    explicit RecordingDevice(QSize size) : size_(size), engine_(this) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    std::vector<Text> texts;
    std::vector<Pixmap> pixmaps;

  protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth:
                return size_.width();
            case PdmHeight:
                return size_.height();
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDepth:
                return 32;
            case PdmNumColors:
                return 0x7fffffff;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
            default:
                return 0;
        }
    }

  private:
    class Engine : public QPaintEngine {
      public:
        explicit Engine(RecordingDevice* device) : QPaintEngine(AllFeatures), device_(device) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& changed) override {
            if (changed.state() & DirtyTransform) {
                transform_ = changed.transform();
            }
        }
        void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF&) override {
            device_->pixmaps.push_back({transform_.mapRect(r).toRect(), pm.toImage()});
        }
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            device_->texts.push_back({transform_.map(p).toPoint(), item.text()});
        }
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        Type type() const override { return User; }

      private:
        RecordingDevice* device_;
        QTransform transform_;
    };

    QSize size_;
    mutable Engine engine_;
};

}  // namespace pelkano::testing
