#include "support/gallery/gallery_frame.h"

#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QApplication>
#include <QLayout>
#include <QVBoxLayout>

#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/common/snackbar.h"
#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly::gallery {

namespace {
// Whether an item view under `root` is still laying out its rows: a long list lays them out in
// batches, one per turn of the event loop, on a timer of no delay.
bool layingOut(QWidget* root) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!root || !dispatcher) return false;
    for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) {
        for (const QAbstractEventDispatcher::TimerInfo& timer : dispatcher->registeredTimers(view)) {
            if (timer.interval == 0) return true;
        }
    }
    return false;
}

// A few turns of the event loop, and more while a list lays out its rows (a picture shows
// each list whole, as a person sees it a moment later).
void settle(QWidget* root = nullptr) {
    for (int i = 0; i < 4 || (i < 1000 && layingOut(root)); ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

bool isOverlay(QWidget* w) {
    return qobject_cast<ui::ModalOverlay*>(w) != nullptr || qobject_cast<ui::Snackbar*>(w) != nullptr;
}
}  // namespace

GalleryFrame::GalleryFrame(const GalleryEntry& entry) : frame_(std::make_unique<QWidget>()) {
    frame_->setAutoFillBackground(true);
    frame_->setWindowTitle(entry.name);
    auto* layout = new QVBoxLayout(frame_.get());
    layout->setContentsMargins(16, 16, 16, 16);
    if (entry.size.isValid()) {
        frame_->resize(entry.size);
    } else {
        frame_->resize(entry.width, 100);
    }
    component_ = entry.factory ? entry.factory(frame_.get()) : nullptr;
    if (!component_) {
        return;
    }
    if (!isOverlay(component_) && component_->parentWidget() == frame_.get()) {
        layout->addWidget(component_);
    }
    if (!entry.size.isValid()) {
        const int w = entry.width;
        const int h = layout->hasHeightForWidth() ? layout->totalHeightForWidth(w) : layout->totalSizeHint().height();
        frame_->resize(w, qMax(h, 24));
    }
    frame_->show();
    settle(frame_.get());
}

GalleryFrame::~GalleryFrame() {
    frame_.reset();
    settle();
}

QImage GalleryFrame::grab() {
    settle(frame_.get());
    return frame_->grab().toImage();
}

QString fileSafeName(const QString& name) {
    QString out;
    for (QChar c : name.toLower()) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_') {
            out += c;
        } else if (c == u' ' || c == u'.' || c == u'/') {
            out += u'_';
        }
    }
    return out.isEmpty() ? QStringLiteral("entry") : out;
}

}  // namespace brenvoly::gallery
