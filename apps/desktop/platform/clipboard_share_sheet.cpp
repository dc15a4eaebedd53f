/*
 * Replaces the clipboard's text and shows the notice on the anchor's window; with a null anchor it
 * copies silently.
 */
#include "desktop/platform/clipboard_share_sheet.h"

#include <QClipboard>
#include <QGuiApplication>

#include "brenvoly_ui/common/snackbar.h"

namespace brenvoly {

void ClipboardShareSheet::shareText(const QString& text, QWidget* anchor) {
    QGuiApplication::clipboard()->setText(text);
    if (anchor) ui::Snackbar::show(anchor, QString::fromUtf8(kNotice));
}

}  // namespace brenvoly
