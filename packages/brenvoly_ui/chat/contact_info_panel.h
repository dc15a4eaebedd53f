#pragma once
// The contact-info-and-media view of a conversation: the peer's header and three tabs listing
// what the conversation shared (pictures and videos as a grid, files, links). The grid and the
// lists paint only the cells in view; pictures come through the loader handed in.
#include <QAbstractScrollArea>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "brenvoly_ui/chat/conversation_media.h"
#include "brenvoly_ui/common/accessible_roles.h"

class QStackedWidget;
class QTabBar;

namespace brenvoly {

class MediaLoader;

struct ContactInfoCallbacks {
    std::function<void(const QString&)> onOpenMedia;  // resolved address
    std::function<void(const QString&)> onOpenFile;   // resolved address
    std::function<void(const QString&)> onOpenLink;   // the link as found
    std::function<void()> onClose;
};

// The picture grid: square cells, 8 from the edges and 4 apart, mediaGridColumns() columns.
// Keyboard: the arrow keys move between the cells, Enter or Space opens the current one.
class MediaGridView : public QAbstractScrollArea, public ui::PaintedItems {
    Q_OBJECT
public:
    MediaGridView(QList<MediaItem> items, std::function<QString(const QString&)> resolveUrl, MediaLoader* loader,
                  std::function<void(const QString&)> onOpen, QWidget* parent = nullptr);
    int columns() const;
    QRect cellRect(int index) const;  // viewport coordinates

    QWidget* paintedHost() override { return this; }
    QWidget* paintedSurface() override { return viewport(); }
    int paintedCount() const override { return static_cast<int>(items_.size()); }
    QString paintedName(int index) const override;
    QRect paintedRect(int index) const override { return cellRect(index); }
    void pressPainted(int index) override;
    int paintedColumns() const override { return columns(); }
    void revealPainted(int index) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void updateRange();
    QList<MediaItem> items_;
    std::function<QString(const QString&)> resolveUrl_;
    QPointer<MediaLoader> loader_;
    std::function<void(const QString&)> onOpen_;
};

// A list of files or links: icon, name and an optional subtitle per row. Keyboard: Up and Down
// move between the rows, Enter or Space opens the current one.
class MediaListView : public QAbstractScrollArea, public ui::PaintedItems {
    Q_OBJECT
public:
    MediaListView(QList<MediaItem> items, bool links, std::function<QString(const MediaItem&)> subtitleOf,
                  std::function<void(const MediaItem&)> onOpen, QWidget* parent = nullptr);
    QRect rowRect(int index) const;

    QWidget* paintedHost() override { return this; }
    QWidget* paintedSurface() override { return viewport(); }
    int paintedCount() const override { return static_cast<int>(items_.size()); }
    QString paintedName(int index) const override;
    QRect paintedRect(int index) const override { return rowRect(index); }
    void pressPainted(int index) override;
    void revealPainted(int index) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QList<MediaItem> items_;
    bool links_;
    std::function<QString(const MediaItem&)> subtitleOf_;
    std::function<void(const MediaItem&)> onOpen_;
};

class ContactInfoPanel : public QWidget {
    Q_OBJECT
public:
    ContactInfoPanel(QString name, QString jid, bool isOnline, QString statusText, ConversationMedia media,
                     std::function<QString(const QString&)> resolveUrl, std::function<QString(std::int64_t)> formatSize,
                     MediaLoader* loader, ContactInfoCallbacks callbacks, QWidget* parent = nullptr);

    QTabBar* tabs() const { return tabs_; }
    QStackedWidget* pages() const { return pages_; }
    QSize sizeHint() const override { return {420, 560}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTabBar* tabs_;
    QStackedWidget* pages_;
};

}  // namespace brenvoly
