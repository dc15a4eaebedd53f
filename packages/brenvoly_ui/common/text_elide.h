#pragma once
// Cutting a display text to a width in pixels with a trailing "…". The cut lies on a grapheme
// cluster boundary, so an emoji with its modifiers or a letter with its combining marks is
// either shown whole or not at all.
#include <QFontMetrics>
#include <QString>

namespace brenvoly::ui {

// `text` itself when it fits into `width`, else its longest cluster-aligned start that fits
// together with "…" (just "…" when not even the first cluster fits). Only a start of four UTF-16
// units per pixel of `width` is measured, whatever the text's length.
QString elideToWidth(const QString& text, const QFontMetrics& metrics, int width);

}  // namespace brenvoly::ui
