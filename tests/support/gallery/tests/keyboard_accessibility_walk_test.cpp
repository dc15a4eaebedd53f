// One accessibility walk over every screen and component of the gallery, through QAccessible as a
// screen reader meets them: every interactive element (buttons, check boxes, inputs, list entries,
// the painted controls inside rows) has a German name, a role that says what it is, an action when
// it can be pressed, and is reachable by Tab (a tab stop itself, or a control inside a painted
// widget that is one). Controls hidden from view are not in the tree at all. Every tab stop draws
// a focus mark, and Tab moves in reading order (never back up and to the left at once).
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QRadioButton>
#include <QHash>
#include <cstdio>
#include <QSet>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "brenvoly_ui/common/accessible_roles.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "support/gallery/gallery_frame.h"
#include "support/gallery/gallery_registry.h"

using namespace brenvoly;
using namespace brenvoly::gallery;

namespace {

// English words a control could carry by Qt's default or an oversight ("OK" is a text of its own
// in German and stays).
const QSet<QString>& englishWords() {
    static const QSet<QString> words = {
        QStringLiteral("cancel"), QStringLiteral("close"),  QStringLiteral("yes"),    QStringLiteral("no"),
        QStringLiteral("apply"),  QStringLiteral("save"),   QStringLiteral("open"),   QStringLiteral("delete"),
        QStringLiteral("back"),   QStringLiteral("send"),   QStringLiteral("search"), QStringLiteral("settings"),
        QStringLiteral("next"),   QStringLiteral("previous"), QStringLiteral("reset"), QStringLiteral("clear"),
        QStringLiteral("edit"),   QStringLiteral("copy"),   QStringLiteral("paste"),  QStringLiteral("undo"),
        QStringLiteral("redo"),   QStringLiteral("submit"), QStringLiteral("done"),   QStringLiteral("retry"),
        QStringLiteral("continue"), QStringLiteral("select all"), QStringLiteral("play"), QStringLiteral("press"),
        QStringLiteral("button"), QStringLiteral("menu"),
    };
    return words;
}

bool isInteractiveRole(QAccessible::Role role) {
    switch (role) {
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
    case QAccessible::ListItem:
    case QAccessible::MenuItem:
        return true;
    default:
        return false;
    }
}

// Controls that do something when pressed. (A list entry may only be read, as a date line in the
// timeline is.)
bool isPressableRole(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::Link:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::MenuItem:
        return true;
    default:
        return false;
    }
}

QWidget* widgetOf(QAccessibleInterface* iface) {
    QObject* o = iface ? iface->object() : nullptr;
    return o && o->isWidgetType() ? static_cast<QWidget*>(o) : nullptr;
}

// The widget that holds `iface`: its own, or the nearest one up the tree (painted children).
QWidget* holderOf(QAccessibleInterface* iface) {
    for (QAccessibleInterface* i = iface; i; i = i->parent()) {
        if (QWidget* w = widgetOf(i)) {
            return w;
        }
    }
    return nullptr;
}

QString describe(QAccessibleInterface* iface) {
    QWidget* w = holderOf(iface);
    QString path;
    for (QWidget* p = w ? w->parentWidget() : nullptr; p && path.size() < 200; p = p->parentWidget()) {
        path += QStringLiteral(" < ") + QLatin1String(p->metaObject()->className()) + QLatin1Char('#') + p->objectName();
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        path = QStringLiteral(" text=\"") + b->text() + QStringLiteral("\" tip=\"") + b->toolTip() + QLatin1Char('"') + path;
    }
    return QStringLiteral("%1 \"%2\" (role %3, in %4 \"%5\")")
        .arg(iface->object() ? QLatin1String(iface->object()->metaObject()->className()) : QLatin1String("painted"),
             iface->text(QAccessible::Name).left(60))
        .arg(static_cast<int>(iface->role()))
        .arg(w ? QLatin1String(w->metaObject()->className()) : QLatin1String("-"), w ? w->objectName() : QString()) +
           path;
}

struct WalkResult {
    int interactive = 0;
    int headings = 0;
    QStringList failures;
};

void walk(QAccessibleInterface* root, QAccessibleInterface* iface, QSet<QAccessibleInterface*>& seen,
          const QSet<QWidget*>& tabStops, WalkResult& out, int depth) {
    if (!iface || !iface->isValid() || seen.contains(iface) || depth > 40) {
        return;
    }
    seen.insert(iface);
    const QAccessible::State state = iface->state();
    const QAccessible::Role role = iface->role();
    QWidget* own = widgetOf(iface);
    if (own && own->isHidden()) {
        // A hidden control a screen reader still meets. (Qt's own hidden parts: the arrows of a
        // tab bar that needs none, the empty scroll bar holders, are its implementation details,
        // marked invisible and named by Qt.)
        const bool qtPart = own->objectName().startsWith(QLatin1String("qt_")) ||
                            own->objectName() == QLatin1String("ScrollLeftButton") ||
                            own->objectName() == QLatin1String("ScrollRightButton");
        if (!qtPart) {
            out.failures << QStringLiteral("hidden widget in the tree: ") + describe(iface);
        }
        return;
    }
    if (role == QAccessible::Heading) {
        ++out.headings;
    }
    QWidget* holder = holderOf(iface);
    // Parts of another window (the closed list of a combo box) are walked when that window opens.
    if (holder && holder->window() != static_cast<QWidget*>(root->object())->window()) {
        return;
    }
    if (isInteractiveRole(role) && !state.invisible && !(own && !own->isVisible())) {
        ++out.interactive;
        const QString name = iface->text(QAccessible::Name).trimmed();
        if (name.isEmpty()) {
            out.failures << QStringLiteral("no name: ") + describe(iface);
        } else if (englishWords().contains(name.toLower())) {
            out.failures << QStringLiteral("English name: ") + describe(iface);
        }
        if (isPressableRole(role) && !state.disabled) {
            QAccessibleActionInterface* actions = iface->actionInterface();
            QStringList names = actions ? actions->actionNames() : QStringList();
            names.removeAll(QAccessibleActionInterface::setFocusAction());
            if (names.isEmpty()) {
                out.failures << QStringLiteral("no action: ") + describe(iface);
            }
        }
        if (!state.disabled) {
            // Its own tab stop, or a painted control of a widget that is one.
            bool reachable = own ? tabStops.contains(own) : tabStops.contains(holder);
            // Radio buttons of one group: Tab reaches the group, the arrow keys its buttons.
            if (!reachable && own && qobject_cast<QRadioButton*>(own) && own->parentWidget()) {
                for (auto* sibling : own->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
                    reachable = reachable || tabStops.contains(sibling);
                }
            }
            if (!reachable) {
                out.failures << QStringLiteral("not reachable by Tab: ") + describe(iface);
            }
        }
    }
    const int n = iface->childCount();
    for (int i = 0; i < n && i < 2000; ++i) {
        walk(root, iface->child(i), seen, tabStops, out, depth + 1);
    }
}

QString widgetName(const QWidget* w);

// The widgets Tab visits from the frame on, in order, pressing Tab as a person would (until the
// focus comes back to the first one). `trapped` names a widget that keeps the focus on Tab.
QList<QWidget*> tabChain(QWidget* frame, QString& trapped) {
    QList<QWidget*> chain;
    // An overlay holds the focus where it opened; elsewhere Tab starts from the frame.
    QWidget* start = QApplication::focusWidget();
    auto inDialog = [](QWidget* w) {
        for (; w; w = w->parentWidget()) {
            if (qobject_cast<ui::ModalOverlay*>(w) || ui::markedRole(w) == QAccessible::Dialog) {
                return true;
            }
        }
        return false;
    };
    if (!start || !frame->isAncestorOf(start) || !inDialog(start)) {
        frame->setFocus(Qt::OtherFocusReason);
    } else {
        chain << start;
    }
    for (int guard = 0; guard < 400; ++guard) {
        QWidget* before = QApplication::focusWidget();
        QTest::keyClick(before ? before : frame, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == frame || !frame->isAncestorOf(now) || chain.contains(now)) {
            break;
        }
        if (now == before) {
            trapped = widgetName(now);
            break;
        }
        chain << now;
    }
    return chain;
}

QString widgetName(const QWidget* w) {
    const QString name = w->accessibleName().isEmpty() ? w->objectName() : w->accessibleName();
    return QStringLiteral("%1 \"%2\"").arg(QLatin1String(w->metaObject()->className()), name.left(40));
}

// Tab from `a` to `b` goes back up and to the left at once: against the reading order.
bool goesBack(QWidget* frame, QWidget* a, QWidget* b) {
    const QRect ra(a->mapTo(frame, QPoint(0, 0)), a->size());
    const QRect rb(b->mapTo(frame, QPoint(0, 0)), b->size());
    return rb.bottom() < ra.top() && rb.right() < ra.left();
}


}  // namespace

TEST(KeyboardAccessibilityWalkTest, EveryInteractiveElementHasAGermanNameRoleActionAndATabStop) {
    int components = 0;
    int interactive = 0;
    for (const GalleryArea& area : galleryAreas()) {
        for (const GalleryEntry& entry : area.entries()) {
            const std::string where = (area.name + QStringLiteral(" / ") + entry.name).toStdString();
            SCOPED_TRACE(where);
            auto report = [&](const QString& failure) { ADD_FAILURE() << failure.toStdString(); };
            GalleryFrame frame(entry);
            ASSERT_TRUE(frame.ok());
            ++components;
            QWidget* f = frame.frame();
            f->activateWindow();
            if (!QTest::qWaitForWindowActive(f)) {
                ADD_FAILURE() << "the frame does not become active";
                continue;
            }
            f->setFocusPolicy(Qt::ClickFocus);  // somewhere to put the focus that is not a control

            // Tab through the entry, as a keyboard user would; each stop drawn with its focus.
            QString trapped;
            const QList<QWidget*> chain = tabChain(f, trapped);
            if (qEnvironmentVariableIsSet("BRENVOLY_WALK_DEBUG")) {
                for (QWidget* w : chain) {
                    fprintf(stderr, "  tab: %s\n", qPrintable(widgetName(w)));
                }
            }
            if (!trapped.isEmpty()) {
                report(QStringLiteral("Tab stays in ") + trapped);
            }
            QList<QImage> focused;
            // The widget and a margin around it, as the window shows it (a ring may lie outside).
            auto picture = [](QWidget* w) {
                QWidget* parent = w->parentWidget();
                const QRect r = w->geometry().adjusted(-4, -4, 4, 4) & parent->rect();
                return parent->grab(r).toImage();
            };
            for (QWidget* w : chain) {
                w->setFocus(Qt::TabFocusReason);
                focused << picture(w);
            }
            f->setFocus(Qt::OtherFocusReason);
            for (qsizetype i = 0; i < chain.size(); ++i) {
                QWidget* w = chain.at(i);
                if (picture(w) == focused.at(i)) {
                    report(QStringLiteral("no focus mark: ") + widgetName(w));
                }
                if (i > 0 && goesBack(f, chain.at(i - 1), w)) {
                    report(QStringLiteral("Tab goes back from ") + widgetName(chain.at(i - 1)) + QStringLiteral(" to ") +
                           widgetName(w));
                }
            }

            // Under an open dialog only the dialog counts: what lies behind it is out of reach
            // on purpose until it closes.
            const QList<ui::ModalOverlay*> overlays = ui::ModalOverlay::openOverlays(f);
            QWidget* top = overlays.isEmpty() ? f : static_cast<QWidget*>(overlays.last());
            if (overlays.isEmpty()) {
                // Another layer that is read out as a dialog (a ringing call) holds Tab likewise.
                for (QWidget* w : f->findChildren<QWidget*>()) {
                    if (w->isVisible() && ui::markedRole(w) == QAccessible::Dialog) {
                        top = w;
                    }
                }
            }
            QAccessibleInterface* root = QAccessible::queryAccessibleInterface(top);
            if (root && !root->isValid()) {
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(root));
                root = QAccessible::queryAccessibleInterface(top);
            }
            ASSERT_NE(root, nullptr);
            const QSet<QWidget*> tabStops(chain.begin(), chain.end());
            QSet<QAccessibleInterface*> seen;
            WalkResult result;
            walk(root, root, seen, tabStops, result, 0);
            interactive += result.interactive;
            for (const QString& failure : result.failures) {
                report(failure);
            }
        }
    }
    EXPECT_GT(components, 0);
    EXPECT_GT(interactive, 0);
}
