#pragma once
// A painted icon button of the chat components: a chat icon or a text glyph in a colour, on an
// optional filled surface, with a touch target of at least 44 x 44 (or as set) and a German
// tooltip that is also its accessible name.
#include <QAbstractButton>
#include <QColor>
#include <optional>

#include "brenvoly_ui/chat/chat_icons.h"

namespace brenvoly::ui {

class ChatIconButton : public QAbstractButton {
    Q_OBJECT
public:
    ChatIconButton(ChatIcon icon, QColor color, int iconSize, const QString& tooltip, QWidget* parent = nullptr);
    // A text glyph ("⚡") instead of an icon.
    ChatIconButton(const QString& glyph, QColor color, int glyphSize, const QString& tooltip, QWidget* parent = nullptr);

    void setIcon(ChatIcon icon);
    void setGlyph(const QString& glyph);
    void setColor(QColor color);
    // Disabled look: the icon in this colour.
    void setDisabledColor(QColor color) { disabledColor_ = color; update(); }
    // A filled surface behind the icon (corner radius), with an optional glow.
    void setSurface(QColor fill, qreal radius, QColor glow = QColor());
    void setLabel(const QString& tooltip);
    void setMinimumTarget(int size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::optional<ChatIcon> icon_;
    QString glyph_;
    QColor color_;
    QColor disabledColor_;
    int iconSize_;
    int target_ = 44;
    QColor fill_;
    qreal radius_ = 0;
    QColor glow_;
    bool hovered_ = false;
};

}  // namespace brenvoly::ui
