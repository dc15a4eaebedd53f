#pragma once
// The list of "Meine Kontakte": one painted row per confirmed contact (avatar with the initial,
// the user name, the date and place, the duration when there is one, the method mark at the
// end), separated by thin lines. A model over the contacts and a delegate that paints them: the
// list costs what its data costs, whatever its length.
#include <QAbstractListModel>
#include <QFont>
#include <QRect>

#include "desktop/ui/painted_list_view.h"
#include "shared/models/real_contact.h"

namespace brenvoly {

// What one row shows, taken from a contact once: each text already bounded to what a line shows.
struct RealContactRow {
    QString userName;   // the contact's user name as the server gave it (who the row is)
    QString name;       // the user name, bounded
    QString initial;    // the avatar's letter
    QString dateLine;   // "📅 05. März 2025", with "   📍 " and the place when there is one
    QString durationLine;  // "⏱ 45 Min." or empty
    QString mark;       // "📷", "🤝" or "✓"
    QString accessibleName;
};

class RealContactListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setContacts(const QList<RealContact>& contacts);
    const QList<RealContactRow>& rows() const { return rows_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<RealContactRow> rows_;
};

// One painted piece of a row: a text (or the avatar, whose text is its letter) and where it goes.
struct RealContactPiece {
    enum class Kind { avatar, name, date, duration, mark };
    Kind kind;
    QString text;  // as painted: one line, cut with "…" to its place
    QRect rect;
};

class RealContactRowDelegate : public PaintedRowDelegate {
    Q_OBJECT
public:
    using PaintedRowDelegate::PaintedRowDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    int measureRow(const QModelIndex& index, int width) const override;

    // The row's height, and its pieces laid out in `rect` (a row rectangle of the list).
    static int rowHeight(const RealContactRow& row);
    static QList<RealContactPiece> layoutRow(const RealContactRow& row, const QRect& rect);
};

class RealContactList : public PaintedListView {
    Q_OBJECT
public:
    explicit RealContactList(QWidget* parent = nullptr);

    // Takes the new contacts; the current entry stays on the same contact wherever it went.
    void setContacts(const QList<RealContact>& contacts);
    const RealContactListModel& contactModel() const { return model_; }

private:
    RealContactListModel model_;
};

}  // namespace brenvoly
