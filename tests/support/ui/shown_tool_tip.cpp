/*
 * Tool tip text is either taken as it stands or, when Qt would treat it as rich text, laid out and
 * painted in a document that notes the resources asked for. The hover path sends a help event to
 * the widget under the point and reads QToolTip's current text through that same routine. Pictures
 * and hiding work on the tool tip's own window, found among the visible top-level widgets.
 */
#include "support/ui/shown_tool_tip.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <QToolTip>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace brenvoly::testing {

namespace {

// A document that lists the resources its text names instead of loading them.
class RecordingDocument : public QTextDocument {
public:
    QStringList requested;

protected:
    // Notes the resource type and name, so an image "pic.png" is listed as "2:pic.png", and
    // answers an invalid QVariant without calling the base class.
    QVariant loadResource(int type, const QUrl& name) override {
        requested << QStringLiteral("%1:%2").arg(type).arg(name.toString());
        return {};
    }
};

QLabel* toolTipWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowType() == Qt::ToolTip && w->isVisible()) {
            if (auto* label = qobject_cast<QLabel*>(w)) return label;
        }
    }
    return nullptr;
}

}  // namespace

ShownToolTip toolTipAsShown(const QString& text) {
    ShownToolTip tip;
    tip.visible = !text.isEmpty();
    tip.text = text;
    // The tool tip is a label: it renders its text as rich text exactly when Qt guesses so.
    tip.richText = Qt::mightBeRichText(text);
    if (!tip.richText) {
        tip.shown = text;
        return tip;
    }
    RecordingDocument document;
    document.setHtml(text);
    document.setTextWidth(400);
    // Laying out and painting is when images are read.
    const QSizeF size = document.documentLayout()->documentSize();
    // The height is rounded up and kept within 1 to 4000: 23.4 gives 24. A height of 0 would make
    // a null image that cannot be painted on, and the upper limit bounds the memory a very long
    // text takes.
    QImage canvas(QSize(400, std::clamp(static_cast<int>(std::ceil(size.height())), 1, 4000)), QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    document.drawContents(&painter);
    painter.end();
    tip.shown = document.toPlainText();
    tip.resources = document.requested;
    return tip;
}

ShownToolTip shownToolTip() {
    if (!QToolTip::isVisible()) return {};
    return toolTipAsShown(QToolTip::text());
}

QImage toolTipPicture() {
    QLabel* label = toolTipWindow();
    return label ? label->grab().toImage() : QImage();
}

void hideToolTipNow() {
    QToolTip::hideText();
    if (QLabel* label = toolTipWindow()) label->hide();
}

ShownToolTip hoverForToolTip(QWidget* window, const QPoint& pos) {
    // An older tool tip must go first, or it would be read as the answer when the widget shows
    // none.
    if (QToolTip::isVisible()) hideToolTipNow();
    QWidget* target = window->childAt(pos);
    if (!target) target = window;
    const QPoint local = target->mapFrom(window, pos);
    QHelpEvent help(QEvent::ToolTip, local, target->mapToGlobal(local));
    QApplication::sendEvent(target, &help);
    return shownToolTip();
}

}  // namespace brenvoly::testing
