#include "brenvoly_ui/theme/app_icons.h"

#include <QColor>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace brenvoly::ui {

namespace {
QString fileName(AppIcon icon) {
    switch (icon) {
    case AppIcon::ArrowDown: return QStringLiteral("arrow_down");
    case AppIcon::Back: return QStringLiteral("back");
    case AppIcon::Chat: return QStringLiteral("chat");
    case AppIcon::ChatFilled: return QStringLiteral("chat_filled");
    case AppIcon::Check: return QStringLiteral("check");
    case AppIcon::Close: return QStringLiteral("close");
    case AppIcon::Copy: return QStringLiteral("copy");
    case AppIcon::Devices: return QStringLiteral("devices");
    case AppIcon::Eye: return QStringLiteral("eye");
    case AppIcon::EyeOff: return QStringLiteral("eye_off");
    case AppIcon::Hand: return QStringLiteral("hand");
    case AppIcon::Info: return QStringLiteral("info");
    case AppIcon::Key: return QStringLiteral("key");
    case AppIcon::Lock: return QStringLiteral("lock");
    case AppIcon::Logout: return QStringLiteral("logout");
    case AppIcon::People: return QStringLiteral("people");
    case AppIcon::PeopleFilled: return QStringLiteral("people_filled");
    case AppIcon::Person: return QStringLiteral("person");
    case AppIcon::QrCode: return QStringLiteral("qr_code");
    case AppIcon::Search: return QStringLiteral("search");
    case AppIcon::Settings: return QStringLiteral("settings");
    case AppIcon::SettingsFilled: return QStringLiteral("settings_filled");
    case AppIcon::Shield: return QStringLiteral("shield");
    case AppIcon::Phone: return QStringLiteral("phone");
    case AppIcon::CallEnd: return QStringLiteral("call_end");
    case AppIcon::Mic: return QStringLiteral("mic");
    case AppIcon::MicOff: return QStringLiteral("mic_off");
    case AppIcon::VolumeUp: return QStringLiteral("volume_up");
    case AppIcon::VolumeOff: return QStringLiteral("volume_off");
    case AppIcon::Pause: return QStringLiteral("pause");
    case AppIcon::Play: return QStringLiteral("play");
    case AppIcon::Videocam: return QStringLiteral("videocam");
    case AppIcon::VideocamOff: return QStringLiteral("videocam_off");
    case AppIcon::FlipCamera: return QStringLiteral("flip_camera");
    case AppIcon::Signal: return QStringLiteral("signal");
    }
    return QStringLiteral("info");
}

const QByteArray& svgSource(AppIcon icon) {
    static QHash<int, QByteArray> cache;
    auto it = cache.find(static_cast<int>(icon));
    if (it == cache.end()) {
        QFile file(QStringLiteral(":/brenvoly_ui/icons/%1.svg").arg(fileName(icon)));
        QByteArray data;
        if (file.open(QIODevice::ReadOnly)) {
            data = file.readAll();
        }
        it = cache.insert(static_cast<int>(icon), data);
    }
    return it.value();
}
}  // namespace

QPixmap AppIcons::pixmap(AppIcon icon, QRgb color, int size, qreal devicePixelRatio) {
    // Painted rows ask for the same few icons again and again: render each variant once.
    const QString key = QStringLiteral("brenvoly_icon_%1_%2_%3_%4")
                            .arg(static_cast<int>(icon))
                            .arg(color, 8, 16, QLatin1Char('0'))
                            .arg(size)
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) {
        return cached;
    }
    QByteArray svg = svgSource(icon);
    svg.replace("currentColor", QColor::fromRgba(color).name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    const int px = qMax(1, qRound(size * devicePixelRatio));
    QPixmap pixmap(px, px);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(qAlpha(color) / 255.0);
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon AppIcons::icon(AppIcon icon, QRgb color) {
    QIcon result;
    for (int size : {16, 20, 22, 24, 32, 48}) {
        result.addPixmap(pixmap(icon, color, size));
    }
    return result;
}

}  // namespace brenvoly::ui
