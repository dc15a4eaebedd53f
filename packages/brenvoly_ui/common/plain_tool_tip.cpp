#include "brenvoly_ui/common/plain_tool_tip.h"

#include <QTextDocument>
#include <QToolTip>

#include "shared/util/bounded_text.h"

namespace brenvoly::ui {

QString plainToolTip(const QString& text) {
    const QString shown = boundedText(text, kToolTipMaxUnits);
    if (!Qt::mightBeRichText(shown)) return shown;
    // "<qt>" makes the tool tip rich text on purpose; inside it every character is literal.
    return QStringLiteral("<qt>") + Qt::convertFromPlainText(shown, Qt::WhiteSpaceNormal) + QStringLiteral("</qt>");
}

void showPlainToolTip(const QPoint& globalPos, const QString& text, QWidget* widget, const QRect& rect) {
    if (text.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(globalPos, plainToolTip(text), widget, rect);
}

}  // namespace brenvoly::ui
