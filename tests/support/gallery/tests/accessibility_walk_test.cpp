// Walks every gallery component and fails on an interactive widget that a screen reader could
// not name: no accessible name (a button's text counts, as screen readers read it) and no tooltip.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "support/gallery/gallery_frame.h"
#include "support/gallery/gallery_registry.h"

using namespace brenvoly::gallery;

namespace {

bool isInteractive(QWidget* w, QAccessibleInterface* iface) {
    // Scroll bars are announced by their role and value; they need no name of their own.
    if (qobject_cast<QScrollBar*>(w)) {
        return false;
    }
    if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
        qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSlider*>(w) ||
        qobject_cast<QAbstractSpinBox*>(w)) {
        return true;
    }
    if (!iface) {
        return false;
    }
    switch (iface->role()) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Link:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
        return true;
    default:
        return false;
    }
}

QString describe(QWidget* w) {
    return QStringLiteral("%1 \"%2\"").arg(QLatin1String(w->metaObject()->className()), w->objectName());
}

}  // namespace

TEST(AccessibilityWalkTest, EveryInteractiveGalleryWidgetHasANameOrTooltip) {
    int components = 0;
    int interactive = 0;
    for (const GalleryArea& area : galleryAreas()) {
        for (const GalleryEntry& entry : area.entries()) {
            SCOPED_TRACE((area.name + QStringLiteral(" / ") + entry.name).toStdString());
            GalleryFrame frame(entry);
            ASSERT_TRUE(frame.ok());
            ++components;
            QList<QWidget*> widgets = frame.frame()->findChildren<QWidget*>();
            for (QWidget* w : widgets) {
                if (!w->isVisibleTo(frame.frame())) {
                    continue;
                }
                QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
                if (iface && !iface->isValid()) {
                    // Qt's interface cache can still hold the entry of a widget that lived at
                    // this address before; drop it and ask again.
                    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
                    iface = QAccessible::queryAccessibleInterface(w);
                }
                if (!isInteractive(w, iface)) {
                    continue;
                }
                ++interactive;
                const QString name = iface ? iface->text(QAccessible::Name).trimmed() : QString();
                EXPECT_TRUE(!name.isEmpty() || !w->toolTip().trimmed().isEmpty())
                    << describe(w).toStdString() << " has neither an accessible name nor a tooltip";
            }
        }
    }
    EXPECT_GT(components, 0);
    EXPECT_GT(interactive, 0);
}
