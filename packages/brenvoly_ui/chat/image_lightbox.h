#pragma once
// A viewer for one picture: it fills the space it is given, pans and zooms, and closes by its
// button or Escape. The picture comes through the loader handed in. When it goes out of view, the
// focus returns to the control that had it before the viewer opened.
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "brenvoly_ui/common/accessible_roles.h"

namespace brenvoly {

class MediaLoader;
namespace ui {
class ChatIconButton;
}

class ImageLightbox : public QWidget {
    Q_OBJECT
public:
    static constexpr double minZoom = 1.0;
    static constexpr double maxZoom = 5.0;

    ImageLightbox(QString imageUrl, MediaLoader* loader, std::function<void()> onClose, QWidget* parent = nullptr);
    ~ImageLightbox() override;

    double zoom() const { return zoom_; }
    ui::ChatIconButton* closeButton() const { return close_; }
    // The control that had the focus when the viewer opened (while it is open).
    QWidget* focusOpener() const { return focusReturn_.opener(); }
    // Names that control when the focus moves on before the viewer shows.
    void setFocusOpener(QWidget* opener) { focusReturn_.setOpener(opener); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // Screen readers hear what the viewer shows instead of the picture (the failure).
    void describeState();

    QString url_;
    QPointer<MediaLoader> loader_;
    std::function<void()> onClose_;
    ui::ChatIconButton* close_;
    ui::FocusReturn focusReturn_;
    double zoom_ = 1.0;
    QPointF pan_;
    QPointF dragStart_;
    QPointF panStart_;
};

}  // namespace brenvoly
