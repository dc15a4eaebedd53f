#pragma once
// The share sheet on this desktop, which has no system share sheet: the text goes to the
// clipboard and a short notice in the window says so.
#include "desktop/platform/share_sheet.h"

namespace brenvoly {

class ClipboardShareSheet : public ShareSheet {
public:
    static constexpr const char* kNotice = "In die Zwischenablage kopiert";
    void shareText(const QString& text, QWidget* anchor) override;
};

}  // namespace brenvoly
