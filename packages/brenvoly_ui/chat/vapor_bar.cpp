#include "brenvoly_ui/chat/vapor_bar.h"

#include "brenvoly_ui/chat/chat_icon_button.h"
#include "brenvoly_ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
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
    }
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
    auto* bolt = new ui::PlainLabel(QStringLiteral("⚡"), this);
    applyTextStyle(bolt, TextStyle{colors::cyan, 16, QFont::Normal});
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

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    auto* strip = new QWidget(scroll);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (const VaporTimer timer : VaporTimer::values()) {
        auto* chip = new VaporChip(timer.label(), strip);
        connect(chip, &QAbstractButton::clicked, this, [this, timer, onSelected] {
            setSelected(selected_);  // the panel decides; until then the old choice stays marked
            if (onSelected) {
                onSelected(timer);
            }
        });
        row->addWidget(chip);
        chips_.append(chip);
    }
    row->addStretch();
    scroll->setWidget(strip);
    scroll->setFixedHeight(strip->sizeHint().height() + 2);
    column->addWidget(scroll);
    setSelected(selected);
}

void VaporBar::setSelected(std::optional<VaporTimer> selected) {
    selected_ = selected;
    const QList<VaporTimer> values = VaporTimer::values();
    for (int i = 0; i < chips_.size(); ++i) {
        chips_[i]->setChecked(selected && values[i] == *selected);
    }
}

}  // namespace brenvoly::ui
