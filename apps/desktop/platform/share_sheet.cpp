/*
 * Shares a text by putting it on the clipboard, then shows a notice when an anchor widget is
 * given.
 */
#include "desktop/platform/share_sheet.h"

#include <QClipboard>
#include <QGuiApplication>

#include "brenvoly_ui/common/snackbar.h"

namespace brenvoly {

void ClipboardShareSheet::share(QWidget* anchor, const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    if (anchor) ui::Snackbar::show(anchor, noticeText());
}

}  // namespace brenvoly
