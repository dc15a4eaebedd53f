#pragma once
// The system share sheet, given one text and no subject. This platform has none: the text goes
// to the clipboard and a notice says so.
#include <QString>

class QWidget;

namespace brenvoly {

class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    // Offers `text`; `anchor` is the widget whose window shows any notice.
    virtual void share(QWidget* anchor, const QString& text) = 0;
};

class ClipboardShareSheet : public ShareSheet {
public:
    void share(QWidget* anchor, const QString& text) override;
    static QString noticeText() { return QStringLiteral("In die Zwischenablage kopiert"); }
};

}  // namespace brenvoly
