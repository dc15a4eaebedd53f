#pragma once
// Texts a widget paints itself (a name, a status line, a banner), offered to screen readers as
// static texts of the widget. The library's accessibility factory (accessible_roles.h) builds the
// widget's tree from them.
#include <QAccessible>
#include <QHash>
#include <QList>
#include <QRect>
#include <QString>
#include <memory>

class QWidget;

namespace brenvoly::ui {

// One text a widget paints itself.
struct PaintedText {
    QString id;           // the place it stands for ("status"); stays while its words change
    QString text;         // the words, as screen readers read them
    QRect rect;           // where it is painted, in the widget's coordinates
    QString description;  // what the text is, where its words alone do not say it ("Gesprächsdauer")
    bool covered = false;  // painted under a layer that all but hides it: in the tree, not showing
};

// A widget that paints texts of its own (a name, a status line, a banner) and offers them to
// screen readers: static texts in its accessibility tree, before its child widgets, in the order
// currentPaintedTexts() gives them (reading order). The tree holds the texts as the last
// refreshPaintedTexts() found them, so the widget calls it after every change of what it paints:
//
//   void CallCard::setStatus(QString s) { status_ = s; refreshPaintedTexts(); update(); }
//
// refreshPaintedTexts() tells screen readers what changed (paintedTextChanged): a text that
// appeared (ObjectCreated), one that went (ObjectDestroyed, while it is still in the tree), one
// whose words or description changed (NameChanged, DescriptionChanged), one covered or uncovered
// (ObjectHide, ObjectShow).
class PaintedTexts {
public:
    virtual ~PaintedTexts();

    virtual QWidget* paintedTextHost() = 0;
    // The texts the widget shows now, in reading order; each id at most once.
    virtual QList<PaintedText> currentPaintedTexts() const = 0;

    void refreshPaintedTexts();
    // The texts as screen readers meet them now.
    const QList<PaintedText>& paintedTexts() const { return shown_; }
    // The text with this id as screen readers meet it now, or nullptr when none is shown.
    const PaintedText* paintedText(const QString& id) const;
    // The screen-reader item of the text with this id, or nullptr when none is shown.
    QAccessibleInterface* paintedTextInterface(const QString& id);

protected:
    // Tells screen readers of `change` to the text `id`: an accessibility event, when a screen
    // reader listens.
    virtual void paintedTextChanged(const QString& id, QAccessible::Event change);

private:
    friend QAccessibleInterface* paintedTextsAccessible(QWidget* widget, PaintedTexts* texts, QAccessible::Role role);

    QList<PaintedText> shown_;
    QHash<QString, QAccessible::Id> ids_;
    // Null once this part of the widget is gone: the widget's own screen-reader item can outlive
    // it by the rest of the widget's destruction.
    std::shared_ptr<PaintedTexts*> self_ = std::make_shared<PaintedTexts*>(this);
};

}  // namespace brenvoly::ui
