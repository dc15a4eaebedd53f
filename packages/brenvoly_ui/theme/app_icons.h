#pragma once
// The icon set of the App: line icons drawn on a 24-unit grid, tinted at draw time with a colour
// of the palette.
#include <QIcon>
#include <QPixmap>
#include <QRgb>
#include <QString>

namespace brenvoly::ui {

enum class AppIcon {
    ArrowDown,
    Back,
    Chat,
    ChatFilled,
    Check,
    Close,
    Copy,
    Devices,
    Eye,
    EyeOff,
    Hand,
    Info,
    Key,
    Lock,
    Logout,
    People,
    PeopleFilled,
    Person,
    QrCode,
    Search,
    Settings,
    SettingsFilled,
    Shield,
    // Calls.
    Phone,
    CallEnd,
    Mic,
    MicOff,
    VolumeUp,
    VolumeOff,
    Pause,
    Play,
    Videocam,
    VideocamOff,
    FlipCamera,
    Signal,
};

class AppIcons {
public:
    // The icon tinted with `color`, drawn at `size` logical pixels for the given pixel ratio.
    static QPixmap pixmap(AppIcon icon, QRgb color, int size, qreal devicePixelRatio = 1.0);
    // The icon tinted with `color`, in the usual sizes (16 to 48).
    static QIcon icon(AppIcon icon, QRgb color);
};

}  // namespace brenvoly::ui
