#pragma once
// The ticket list of the support dialog: one painted row per ticket (the subject on one line,
// the status line in the status colour, a chevron, a frame in the status colour), no widget per
// ticket. Enter, Space or a click open the ticket (opened()).
#include <QAbstractListModel>
#include <QRect>
#include <QRgb>

#include "desktop/ui/painted_list_view.h"

namespace brenvoly {

// What one row shows.
struct SupportTicketRow {
    QString id;       // the ticket's "id" as text
    QString subject;  // bounded to what a line shows
    QString meta;     // "Offen  ·  2 Nachrichten  ·  05.03. 14:07"
    QRgb color = 0;   // the status colour
};

class SupportTicketModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<SupportTicketRow> rows);
    const QList<SupportTicketRow>& rows() const { return rows_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<SupportTicketRow> rows_;
};

// One painted piece of a ticket row.
struct SupportTicketPiece {
    enum class Kind { subject, meta, chevron };
    Kind kind;
    QString text;  // as painted: one line, cut with "…" to its place
    QRect rect;
};

class SupportTicketDelegate : public PaintedRowDelegate {
    Q_OBJECT
public:
    using PaintedRowDelegate::PaintedRowDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    int measureRow(const QModelIndex&, int) const override { return rowHeight(); }

    static int rowHeight();
    // The framed card of a row within its row rectangle (the rest is the gap to the next row).
    static QRect cardRect(const QRect& row);
    static QList<SupportTicketPiece> layoutRow(const SupportTicketRow& row, const QRect& rect);
};

class SupportTicketList : public PaintedListView {
    Q_OBJECT
public:
    explicit SupportTicketList(QWidget* parent = nullptr);

    void setRows(QList<SupportTicketRow> rows) { model_.setRows(std::move(rows)); }
    const QList<SupportTicketRow>& rows() const { return model_.rows(); }
    // Makes the ticket with `id` the current entry; false when there is none.
    bool setCurrentTicket(const QString& id);
    // The id of the current entry (empty when none).
    QString currentTicket() const;

private:
    SupportTicketModel model_;
};

}  // namespace brenvoly
