#pragma once
// A list whose rows a delegate paints, for lists of any length from the server (real contacts,
// support tickets, a ticket's messages): no widget per entry, the texts of each row offered to
// screen readers through the model's accessible roles. One tab stop: the arrow, page, Home and
// End keys move between the entries, and Enter, Space or a click open the current one where the
// list opens anything. Rows take the list's width; it never scrolls sideways and it scrolls by
// pixels, so a row taller than the list is read to its end.
#include <QListView>

namespace brenvoly {

class PaintedListView : public QListView {
    Q_OBJECT
public:
    explicit PaintedListView(QWidget* parent = nullptr);

    // Whether Enter, Space and a click open an entry (announced with opened()).
    void setOpensEntries(bool opens) { opens_ = opens; }

signals:
    void opened(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    bool opens_ = false;
};

}  // namespace brenvoly
