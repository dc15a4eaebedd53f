/*
 * Builds a panel about one contact and what a conversation shared: a header, then a tab bar whose
 * index picks a page of a stack. Each page is either a notice for an empty list or a scroll view
 * that paints its items itself. Those views make no child widget per item: painting, revealing and
 * hit testing work from computed positions that take in the scroll bar's value. Mouse releases go
 * through pressPainted(), which calls the callback given at construction. Tabs and pages must be
 * added in the same order.
 */
#include "brenvoly_ui/chat/contact_info_panel.h"

#include "brenvoly_ui/common/accessible_roles.h"

#include "brenvoly_ui/chat/chat_icon_button.h"
#include "brenvoly_ui/chat/chat_icons.h"
#include "brenvoly_ui/chat/media_loader.h"
#include "brenvoly_ui/common/avatar_tile.h"
#include "brenvoly_ui/common/avatar_tile_with_status.h"
#include "brenvoly_ui/common/elided_label.h"
#include "brenvoly_ui/common/text_elide.h"
#include "brenvoly_ui/theme/app_theme.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include "brenvoly_ui/common/plain_label.h"
#include "shared/util/bounded_text.h"

namespace brenvoly {

using namespace ui;

namespace {

QWidget* emptyNotice(const QString& text, QWidget* parent) {
    auto* label = new ui::PlainLabel(QStringLiteral("// ") + text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);  // a narrow panel wraps the notice instead of cutting it
    label->setContentsMargins(16, 0, 16, 0);
    // An explicit minimum overrides the label's own minimum size hint, so a long word in the
    // notice does not decide how narrow the stack, and with it the panel, can get.
    label->setMinimumWidth(1);
    applyTextStyle(label, TextStyle{colors::grey, 12, QFont::Normal});
    return label;
}

// Row positions, the scroll range and the mouse hit test of the list all compute from this height,
// so they stay in step when it changes.
constexpr int kRowHeight = 52;

// The tab bar of the panel: labels of 12 px, the selected one orange with an orange indicator
// under its own tab, the others grey. Painted here rather than by a style sheet, which drew the
// indicator under the first tab only when the tabs are stretched over the width.
class UnderlineTabBar : public QTabBar {
public:
    explicit UnderlineTabBar(QWidget* parent) : QTabBar(parent) {
        setExpanding(true);
        setDrawBase(false);
        // Without scroll buttons a bar too narrow for its labels has to squeeze the tabs instead,
        // down to minimumTabSizeHint().
        setUsesScrollButtons(false);
        setElideMode(Qt::ElideRight);
        setFont(AppTheme::baseFont(12));
        setAttribute(Qt::WA_Hover);
    }

protected:
    QSize tabSizeHint(int index) const override {
        const QFontMetrics fm(font());
        return {fm.horizontalAdvance(tabText(index)) + 20, fm.height() + 20};
    }
    // Room for an ellipsis plus the 8 pixels paintEvent() keeps free, so a tab can shrink below
    // its label. The height matches tabSizeHint(), so squeezing changes the width alone.
    QSize minimumTabSizeHint(int) const override {
        const QFontMetrics fm(font());
        return {fm.horizontalAdvance(QStringLiteral("…")) + 8, fm.height() + 20};
    }
    // Draws the whole bar without calling the base class, so things QTabBar would normally paint,
    // such as tab icons, do not show unless they are drawn here.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        const QFontMetrics fm(font());
        for (int i = 0; i < count(); ++i) {
            const QRect r = tabRect(i);
            const bool selected = i == currentIndex();
            p.setPen(QColor::fromRgba(selected ? colors::orange : colors::grey));
            p.drawText(r, Qt::AlignCenter, elideToWidth(tabText(i), fm, r.width() - 8));
            if (selected) {
                // QRect::bottom() is the last row inside the rectangle, so starting one above it
                // puts the line on the last two rows: 33 and 34 in a tab 35 high.
                p.fillRect(QRect(r.left(), r.bottom() - 1, r.width(), 2), QColor::fromRgba(colors::orange));
                if (hasFocus()) {
                    p.setPen(QPen(withOpacity(colors::orange, 0.6), 1, Qt::DotLine));
                    // A 1-pixel outline reaches one pixel past the rectangle's size, hence the
                    // uneven insets. In a tab 35 high its lower edge lands on row 31, clear of the
                    // indicator.
                    p.drawRect(r.adjusted(2, 2, -3, -4));
                }
            }
        }
    }
};

}  // namespace

// ---- grid -------------------------------------------------------------------------------------------

MediaGridView::MediaGridView(QList<MediaItem> items, std::function<QString(const QString&)> resolveUrl,
                             MediaLoader* loader, std::function<void(const QString&)> onOpen, QWidget* parent)
    : QAbstractScrollArea(parent), items_(std::move(items)), resolveUrl_(std::move(resolveUrl)), loader_(loader),
      onOpen_(std::move(onOpen)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Medien"));
    viewport()->setCursor(Qt::PointingHandCursor);
    if (loader_) {
        // A finished picture repaints the whole viewport, and paintEvent() then asks the loader
        // again for the state of each cell in view. With the viewport as receiver, the connection
        // ends when the viewport does.
        connect(loader_, &MediaLoader::finished, viewport(), qOverload<>(&QWidget::update));
    }
}

int MediaGridView::columns() const {
    return mediaGridColumns(viewport()->width());
}

// Example: a viewport 400 wide with 3 columns gives a side of (400 - 16 - 8) / 3 = 125. Index 4 is
// row 1, column 1, so its cell starts at x = 8 + 129 = 137 and, unscrolled, at y = 137. The column
// count must be at least 1, since it is a divisor here and in updateRange().
QRect MediaGridView::cellRect(int index) const {
    const int cols = columns();
    const int side = (viewport()->width() - 16 - (cols - 1) * 4) / cols;
    const int row = index / cols;
    const int col = index % cols;
    return QRect(8 + col * (side + 4), 8 + row * (side + 4) - verticalScrollBar()->value(), side, side);
}

// Repeats the margins, gaps and side of cellRect(), so a change to one must be made in the other,
// or the last row ends up cut off or followed by empty space.
void MediaGridView::updateRange() {
    const int cols = columns();
    const int side = (viewport()->width() - 16 - (cols - 1) * 4) / cols;
    // Rounds up so that a part-filled last row counts: 7 items in 3 columns give (7 + 2) / 3 = 3
    // rows.
    const int rows = (static_cast<int>(items_.size()) + cols - 1) / cols;
    // Three rows with a side of 125 make 16 + 375 + 8 = 399, so a viewport 300 high scrolls from 0
    // to 99.
    const int total = 16 + rows * side + std::max(0, rows - 1) * 4;
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
}

void MediaGridView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The width decides both the column count and the cell size, so each resize needs a new range.
    // The items stay as constructed, so no other event has to recompute it.
    updateRange();
}

void MediaGridView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < items_.size(); ++i) {
        const QRect r = cellRect(i);
        if (r.bottom() < 0) {
            continue;
        }
        // Cell tops never decrease with the index, so the first cell below the view ends the loop.
        // Cells above it can only be skipped, as later ones may still be in view.
        if (r.top() > viewport()->height()) {
            break;
        }
        const QPainterPath clip = AppShape::rounded(r, 10);
        p.save();
        // The clip rounds the corners and also cuts off the parts of a picture that reach past its
        // square.
        p.setClipPath(clip);
        p.fillRect(r, QColor::fromRgba(colors::deepFill));
        // Without a resolver the stored address is used as it is. An empty result gets the
        // missing-image icon and the loader is not asked about it.
        const QString url = resolveUrl_ ? resolveUrl_(items_[i].fileUrl) : items_[i].fileUrl;
        const QRectF icon(r.center().x() - 14, r.center().y() - 14, 28, 28);
        if (url.isEmpty()) {
            paintChatIcon(p, ChatIcon::ImageMissing, icon, QColor::fromRgba(colors::grey));
        } else {
            // The loader is held by a QPointer, which turns null when the loader is destroyed. Its
            // cells then count as failed.
            const auto state = loader_ ? loader_->state(url) : MediaLoader::State::failed;
            if (state == MediaLoader::State::loaded) {
                const QPixmap pm = loader_->pixmap(url);
                // Scales the picture to cover the cell: 200 x 100 in a cell of 125 becomes 250 x
                // 125, centred, with 62.5 cut off on the left and right.
                const QSizeF s = QSizeF(pm.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
                p.drawPixmap(QRectF(r.center().x() - s.width() / 2, r.center().y() - s.height() / 2, s.width(), s.height()),
                             pm, QRectF(pm.rect()));
            } else if (state == MediaLoader::State::failed) {
                paintChatIcon(p, ChatIcon::BrokenImage, icon, QColor::fromRgba(colors::red));
            } else {
                p.setPen(QPen(QColor::fromRgba(colors::orange), 2.5, Qt::SolidLine, Qt::RoundCap));
                // Qt counts arc angles in sixteenths of a degree. This starts at twelve o'clock
                // and runs three quarters of a circle clockwise, as a still sign of loading.
                p.drawArc(icon, 90 * 16, -270 * 16);
            }
        }
        // Drops the clip before the focus mark is drawn, so the mark is not cut at the cell's
        // edge.
        p.restore();
        if (i == currentPainted() && hasFocus()) {
            paintFocusMark(p, r, 10);
        }
    }
}

void MediaGridView::mouseReleaseEvent(QMouseEvent* event) {
    for (int i = 0; i < items_.size(); ++i) {
        if (cellRect(i).contains(event->position().toPoint())) {
            // Makes the clicked cell current before opening it, so the arrow keys go on from
            // there. A release in a gap between cells matches none and does nothing.
            setCurrentPainted(i);
            pressPainted(i);
            return;
        }
    }
}

// The text that stands for a painted cell, such as "Video: a.mp4", or the bare kind when there is
// no file name. Message types other than video count as "Bild".
QString MediaGridView::paintedName(int index) const {
    const MediaItem& item = items_.at(index);
    const bool video = item.message.type() == MessageType::video;
    const QString kind = video ? QStringLiteral("Video") : QStringLiteral("Bild");
    return item.fileName.isEmpty() ? kind : kind + QStringLiteral(": ") + item.fileName;
}

// Resolves the address again at the moment of the press. An empty one opens nothing, matching the
// cells painted as missing.
void MediaGridView::pressPainted(int index) {
    const QString url = resolveUrl_ ? resolveUrl_(items_[index].fileUrl) : items_[index].fileUrl;
    if (!url.isEmpty() && onOpen_) {
        onOpen_(url);
    }
}

// Scrolls by the smallest amount that shows the cell with an 8-pixel margin. A cell with its top
// at -50 moves the bar by -58 and lands at 8; the scroll bar clamps values outside its range.
void MediaGridView::revealPainted(int index) {
    const QRect r = cellRect(index);
    if (r.top() < 0) {
        verticalScrollBar()->setValue(verticalScrollBar()->value() + r.top() - 8);
    } else if (r.bottom() > viewport()->height()) {
        verticalScrollBar()->setValue(verticalScrollBar()->value() + r.bottom() - viewport()->height() + 8);
    }
}

void MediaGridView::keyPressEvent(QKeyEvent* event) {
    if (!handleListKey(event)) {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void MediaGridView::focusInEvent(QFocusEvent* event) {
    // Gives the keyboard a starting cell on first focus; a cell chosen earlier stays current.
    if (currentPainted() < 0) {
        setCurrentPainted(0);
    }
    QAbstractScrollArea::focusInEvent(event);
    // The focus mark is painted on the viewport and depends on hasFocus(), so the viewport itself
    // must be repainted when focus comes or goes.
    viewport()->update();
}

void MediaGridView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// ---- list -------------------------------------------------------------------------------------------

MediaListView::MediaListView(QList<MediaItem> items, bool links, std::function<QString(const MediaItem&)> subtitleOf,
                             std::function<void(const MediaItem&)> onOpen, QWidget* parent)
    : QAbstractScrollArea(parent), items_(std::move(items)), links_(links), subtitleOf_(std::move(subtitleOf)),
      onOpen_(std::move(onOpen)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    // The links flag changes the accessible name and the row icon; what a press does depends on
    // onOpen_ alone.
    setAccessibleName(links_ ? QStringLiteral("Links") : QStringLiteral("Dateien"));
    viewport()->setCursor(Qt::PointingHandCursor);
}

QRect MediaListView::rowRect(int index) const {
    return QRect(0, index * kRowHeight - verticalScrollBar()->value(), viewport()->width(), kRowHeight);
}

void MediaListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Example: 20 rows need 1040 pixels, so a viewport 460 high scrolls from 0 to 580. A list that
    // fits gets the range 0 to 0.
    verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(items_.size()) * kRowHeight - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
}

void MediaListView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    // Starts at the row under the top edge instead of walking all rows: scrolled to 120, 120 / 52
    // = 2, and row 2 begins at -16, partly in view.
    const int first = std::max(0, verticalScrollBar()->value() / kRowHeight);
    const QFont titleFont = AppTheme::baseFont(13);
    const QFont subFont = AppTheme::baseFont(11);
    for (int i = first; i < items_.size(); ++i) {
        const QRect r = rowRect(i);
        if (r.top() > viewport()->height()) {
            break;
        }
        paintChatIcon(p, links_ ? ChatIcon::Link : ChatIcon::File, QRectF(16, r.center().y() - 10, 20, 20),
                      QColor::fromRgba(colors::orange));
        // A file's name and a link come from peers: only their start is measured.
        const QString subtitle = subtitleOf_ ? boundedText(subtitleOf_(items_[i]), kShownLineMaxUnits) : QString();
        const qreal x = 16 + 20 + 16;
        const qreal w = r.width() - x - 16;
        const qreal th = QFontMetricsF(titleFont).height();
        const qreal sh = subtitle.isEmpty() ? 0 : QFontMetricsF(subFont).height();
        // Centres title and subtitle as one block. Without a subtitle sh is 0, so the title alone
        // sits in the middle of the row.
        const qreal top = r.center().y() - (th + sh) / 2;
        p.setFont(titleFont);
        p.setPen(QColor::fromRgba(colors::orange));
        p.drawText(QRectF(x, top, w, th), Qt::AlignLeft | Qt::AlignVCenter,
                   elideToWidth(boundedText(items_[i].fileName, kShownLineMaxUnits), QFontMetricsF(titleFont), w));
        if (!subtitle.isEmpty()) {
            p.setFont(subFont);
            p.setPen(QColor::fromRgba(colors::grey));
            p.drawText(QRectF(x, top + th, w, sh), Qt::AlignLeft | Qt::AlignVCenter,
                       elideToWidth(subtitle, QFontMetricsF(subFont), w));
        }
        if (i == currentPainted() && hasFocus()) {
            paintFocusMark(p, QRectF(r).adjusted(4, 2, -4, -2), 8);
        }
    }
}

void MediaListView::mouseReleaseEvent(QMouseEvent* event) {
    // Turns the viewport position into a list position: y = 30 at scroll 120 gives 150 / 52 = 2. A
    // release below the last row yields an index past the end and is ignored.
    const int index = (event->position().toPoint().y() + verticalScrollBar()->value()) / kRowHeight;
    if (index >= 0 && index < items_.size()) {
        setCurrentPainted(index);
        pressPainted(index);
    }
}

QString MediaListView::paintedName(int index) const {
    const MediaItem& item = items_.at(index);
    const QString name = boundedText(item.fileName, kShownLineMaxUnits);
    const QString subtitle = subtitleOf_ ? boundedText(subtitleOf_(item), kShownLineMaxUnits) : QString();
    return subtitle.isEmpty() ? name : name + QStringLiteral(", ") + subtitle;
}

void MediaListView::pressPainted(int index) {
    if (onOpen_) {
        onOpen_(items_[index]);
    }
}

void MediaListView::revealPainted(int index) {
    const QRect r = rowRect(index);
    if (r.top() < 0) {
        verticalScrollBar()->setValue(verticalScrollBar()->value() + r.top());
    } else if (r.bottom() > viewport()->height()) {
        // The extra 1 is there because bottom() is the row's last pixel: row 10 ends at 571, so a
        // viewport 460 high scrolls to 112 and shows that pixel at 459.
        verticalScrollBar()->setValue(verticalScrollBar()->value() + r.bottom() - viewport()->height() + 1);
    }
}

void MediaListView::keyPressEvent(QKeyEvent* event) {
    if (!handleListKey(event)) {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void MediaListView::focusInEvent(QFocusEvent* event) {
    if (currentPainted() < 0) {
        setCurrentPainted(0);
    }
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void MediaListView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// ---- panel ------------------------------------------------------------------------------------------

ContactInfoPanel::ContactInfoPanel(QString name, QString jid, bool isOnline, QString statusText, ConversationMedia media,
                                   std::function<QString(const QString&)> resolveUrl,
                                   std::function<QString(std::int64_t)> formatSize, MediaLoader* loader,
                                   ContactInfoCallbacks cb, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QWidget(this);
    // A plain child widget does not fill its background by default; without this the panel's page
    // background would show through the header.
    header->setAutoFillBackground(true);
    QPalette pal = header->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(colors::surface));
    header->setPalette(pal);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 16, 12, 16);
    row->setSpacing(0);
    AvatarTile::Options tile;
    tile.size = 56;
    tile.name = name;
    tile.background = withOpacity(colors::orange, 0.16);
    auto* avatar = new AvatarTileWithStatus(tile, isOnline, QColor::fromRgba(colors::surface), header);
    row->addWidget(avatar);
    row->addSpacing(14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Each line is one line, cut with "…" when the panel is too narrow for it.
    auto* nameLabel = new ui::ElidedLabel(name, header);
    nameLabel->setObjectName(QStringLiteral("contactInfoName"));
    applyTextStyle(nameLabel, TextStyle{colors::orange, 17, QFont::Bold});
    markHeading(nameLabel);
    auto* jidLabel = new ui::ElidedLabel(jid, header);
    jidLabel->setObjectName(QStringLiteral("contactInfoJid"));
    applyTextStyle(jidLabel, TextStyle{colors::grey, 11, QFont::Normal});
    texts->addWidget(nameLabel);
    texts->addWidget(jidLabel);
    if (!statusText.isEmpty()) {
        auto* status = new ui::ElidedLabel(statusText, header);
        status->setObjectName(QStringLiteral("contactInfoStatus"));
        applyTextStyle(status, TextStyle{isOnline ? colors::green : colors::grey, 11, QFont::Normal});
        texts->addWidget(status);
    }
    // Has to run after the labels are created. Ignoring their width hints keeps a long name or
    // address from widening the panel; the text column takes what the avatar and button leave.
    for (QLabel* l : header->findChildren<QLabel*>()) {
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    row->addLayout(texts, 1);
    auto* close = new ChatIconButton(ChatIcon::Close, QColor::fromRgba(colors::grey), 20, QStringLiteral("Schließen"),
                                     header);
    // Copies the callback into the connection, since cb ends with the constructor. Calling an
    // empty std::function throws, hence the check.
    connect(close, &QAbstractButton::clicked, this, [onClose = cb.onClose] {
        if (onClose) {
            onClose();
        }
    });
    row->addWidget(close);
    column->addWidget(header);

    // Tabs.
    tabs_ = new UnderlineTabBar(this);
    tabs_->addTab(QStringLiteral("Medien %1").arg(media.media.size()));
    tabs_->addTab(QStringLiteral("Dateien %1").arg(media.files.size()));
    tabs_->addTab(QStringLiteral("Links %1").arg(media.links.size()));
    column->addWidget(tabs_);

    pages_ = new QStackedWidget(this);
    if (media.media.isEmpty()) {
        pages_->addWidget(emptyNotice(QStringLiteral("Noch keine Medien geteilt"), pages_));
    } else {
        pages_->addWidget(new MediaGridView(media.media, resolveUrl, loader, cb.onOpenMedia, pages_));
    }
    if (media.files.isEmpty()) {
        pages_->addWidget(emptyNotice(QStringLiteral("Noch keine Dateien geteilt"), pages_));
    } else {
        pages_->addWidget(new MediaListView(
            media.files, false,
            [formatSize](const MediaItem& item) {
                // A missing size gives an empty subtitle, and the row then shows just the name.
                // The test is for presence, so a known size of 0 is still formatted.
                return item.fileSize && formatSize ? formatSize(*item.fileSize) : QString();
            },
            [resolveUrl, onOpenFile = cb.onOpenFile](const MediaItem& item) {
                if (onOpenFile) {
                    onOpenFile(resolveUrl ? resolveUrl(item.fileUrl) : item.fileUrl);
                }
            },
            pages_));
    }
    if (media.links.isEmpty()) {
        pages_->addWidget(emptyNotice(QStringLiteral("Noch keine Links geteilt"), pages_));
    } else {
        // Links get no subtitle function, and their address goes to the callback without passing
        // through resolveUrl.
        pages_->addWidget(new MediaListView(media.links, true, {},
                                            [onOpenLink = cb.onOpenLink](const MediaItem& item) {
                                                if (onOpenLink) {
                                                    onOpenLink(item.fileUrl);
                                                }
                                            },
                                            pages_));
    }
    column->addWidget(pages_, 1);
    // The tab index is used directly as the page index, which is why an empty list still adds a
    // notice page: leaving it out would shift the later pages.
    connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);
    tabs_->setCurrentIndex(0);
}

void ContactInfoPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The theme is read at each paint, so a changed theme shows with the next repaint.
    p.fillRect(rect(), AppTheme::current().pageBackground());
}

}  // namespace brenvoly
