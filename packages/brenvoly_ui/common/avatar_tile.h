#pragma once
// The square avatar of people and accounts: a child, an icon, a picture or the initial of the
// name, by the first that is given, on an optional fill, clipped to rounded corners (16 from a
// size of 40 up, else 10). A picture or initial is read out as a picture named with the name
// ("?" for a blank one, as it shows).
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "brenvoly_ui/theme/app_icons.h"

namespace brenvoly::ui {

// Loads a picture from an address; a null image (or an exception) means it failed.
using ImageLoader = std::function<QCoro::Task<QImage>(QString url)>;

class AvatarTile : public QWidget {
    Q_OBJECT
public:
    struct Options {
        qreal size = 40;
        QString name{};
        QString imageUrl{};
        std::optional<QColor> background{};  // none: no fill
        std::optional<QColor> foreground{};  // colour of the initial or icon; orange when none
        std::optional<AppIcon> icon{};       // shown instead of the initial
        QWidget* child = nullptr;          // shown instead of everything else (ownership taken)
        ImageLoader imageLoader{};         // none: the default loader (see setDefaultImageLoader)
    };
    enum class Content { Child, Icon, Image, Initial };

    explicit AvatarTile(Options options, QWidget* parent = nullptr);

    // The loader used by tiles created without one (the App sets its network loader once).
    static void setDefaultImageLoader(ImageLoader loader);

    // The first grapheme cluster of the trimmed name in upper case; "?" for a blank name.
    static QString initialFor(const QString& name);
    static qreal cornerRadiusFor(qreal size) { return size >= 40 ? 16 : 10; }

    const Options& options() const { return options_; }
    // What the tile shows right now (the initial while a picture loads or after it failed).
    Content content() const;
    QString initial() const { return initialFor(options_.name); }
    QColor letterColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The picture arrived (true) or failed (false).
    void imageLoaded(bool ok);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> loadImage(ImageLoader loader, QString url);
    void placeChild();

    Options options_;
    QImage image_;
};

}  // namespace brenvoly::ui
