#include "brenvoly_ui/chat/vapor_bar.h"

#include "brenvoly_ui/chat/chat_icon_button.h"
#include "brenvoly_ui/theme/app_theme.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly::ui {

namespace {

// A compact choice chip.
class VaporChip : public QAbstractButton {
public:
    VaporChip(const QString& text, QWidget* parent) : QAbstractButton(parent) {
        setText(text);
        setCheckable(true);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(AppTheme::baseFont(11, QFont::Bold));
        return {fm.horizontalAdvance(text()) + 20, fm.height() + 10};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool on = isChecked();
        p.setPen(QPen(QColor::fromRgba(on ? colors::cyan : colors::border), 0.5));
        p.setBrush(QColor::fromRgba(on ? colors::cyan : colors::deepFill));
        p.drawRoundedRect(r, 8, 8);
        p.setFont(AppTheme::baseFont(11, QFont::Bold));
        p.setPen(QColor::fromRgba(on ? colors::black : colors::cyan));
        p.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus()) {
            p.setPen(QPen(QColor::fromRgba(on ? colors::orange : colors::cyan), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 7, 7);
        }
    }
};

// The row of chips, scrolled sideways without a scroll bar (a bar would take a row of its own
// under the chips): the wheel turns it, Tab moves through the chips and scrolls the focused one
// into view, and the chosen chip is kept in sight whenever the row changes its width.
class ChipScroller : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    void fitHeight() {
        if (!widget()) {
            return;
        }
        const int h = widget()->sizeHint().height() + 2;
        if (h != height() || minimumHeight() != h) {
            setFixedHeight(h);
        }
    }

    // Scrolls `chip` into view now (as little as needed) and after every later change of the
    // row's width (as near to the row's start as it can).
    void keepInSight(QWidget* chip) {
        kept_ = chip;
        reveal(false);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        fitHeight();
        reveal(true);
    }
    void showEvent(QShowEvent* event) override {
        QScrollArea::showEvent(event);
        reveal(true);
    }
    void wheelEvent(QWheelEvent* event) override {
        // The row only scrolls sideways: an upright wheel turns it too.
        QCoreApplication::sendEvent(horizontalScrollBar(), event);
    }

private:
    void reveal(bool fromStart) {
        if (!kept_ || !widget() || !widget()->layout()) {
            return;
        }
        widget()->layout()->activate();
        if (fromStart) {
            horizontalScrollBar()->setValue(0);
        }
        // Room beside the chip shows a part of its neighbour, a sign that the row goes on.
        ensureWidgetVisible(kept_, kRevealMargin, 0);
    }

    static constexpr int kRevealMargin = 24;
    QPointer<QWidget> kept_;
};

}  // namespace

VaporBar::VaporBar(std::optional<VaporTimer> selected, std::function<void(VaporTimer)> onSelected,
                   std::function<void()> onClose, QWidget* parent)
    : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(colors::deepFill));
    setPalette(pal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 6, 12, 6);
    column->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    // The bolt is drawn: the "⚡" character would come from the colour emoji font, in its colours.
    auto* bolt = new ui::PlainLabel(this);
    {
        const qreal dpr = devicePixelRatioF();
        QPixmap pm(QSize(16, 16) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter bp(&pm);
        bp.setRenderHint(QPainter::Antialiasing);
        paintChatIcon(bp, ChatIcon::Bolt, QRectF(0, 0, 16, 16), QColor::fromRgba(colors::cyan));
        bp.end();
        bolt->setPixmap(pm);
    }
    auto* title = new ui::PlainLabel(QStringLiteral("Vapor-Nachricht"), this);
    applyTextStyle(title, TextStyle{colors::cyan, 12, QFont::Bold});
    auto* close = new ChatIconButton(ChatIcon::Close, QColor::fromRgba(colors::cyan), 16,
                                     QStringLiteral("Vapor-Modus beenden"), this);
    close->setMinimumTarget(28);
    close_ = close;
    connect(close, &QAbstractButton::clicked, this, [onClose] {
        if (onClose) {
            onClose();
        }
    });
    header->addWidget(bolt);
    header->addWidget(title);
    header->addStretch();
    header->addWidget(close);
    column->addLayout(header);

    auto* scroll = new ChipScroller(this);
    scroller_ = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto* strip = new QWidget(scroll);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 6, 0);  // the gap of 6 after the last chip too
    row->setSpacing(6);
    for (const VaporTimer timer : VaporTimer::values()) {
        auto* chip = new VaporChip(timer.label(), strip);
        connect(chip, &QAbstractButton::clicked, this, [this, timer, onSelected] {
            setSelected(selected_);  // the panel decides; until then the old choice stays marked
            if (onSelected) {
                onSelected(timer);
            }
        });
        row->addWidget(chip, 0, Qt::AlignTop);  // at the top of the row, whatever its height
        chips_.append(chip);
    }
    row->addStretch();
    scroll->setWidget(strip);
    scroll->fitHeight();
    column->addWidget(scroll);
    setSelected(selected);
}

void VaporBar::setSelected(std::optional<VaporTimer> selected) {
    selected_ = selected;
    const QList<VaporTimer> values = VaporTimer::values();
    QAbstractButton* chosen = nullptr;
    for (int i = 0; i < chips_.size(); ++i) {
        chips_[i]->setChecked(selected && values[i] == *selected);
        if (chips_[i]->isChecked()) {
            chosen = chips_[i];
        }
    }
    static_cast<ChipScroller*>(scroller_)->keepInSight(chosen);
}

}  // namespace brenvoly::ui
