#pragma once
// The system's share sheet: hands a text (the user name, a mood code) to another application.
#include <QString>

class QWidget;

namespace brenvoly {

class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    // Shares `text`; `anchor` is the widget the share was started from (its window shows any
    // notice).
    virtual void shareText(const QString& text, QWidget* anchor) = 0;
};

}  // namespace brenvoly
