// Texts a widget paints itself, as screen readers meet them: static texts in the widget's tree
// before its child widgets, current after each refresh, told when they come, change and go.
#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

#include "brenvoly_ui/common/accessible_roles.h"

namespace brenvoly::ui {
namespace {

// A card that paints a title, a status and (while set) a notice, and holds one button.
class Card : public QWidget, public PaintedTexts {
public:
    explicit Card(QWidget* parent = nullptr) : QWidget(parent) {
        button = new QPushButton(QStringLiteral("Annehmen"), this);
        button->setGeometry(10, 100, 100, 30);
        resize(300, 200);
    }

    QPushButton* button = nullptr;
    QString status = QStringLiteral("VERBINDE...");
    QString notice;
    bool covered = false;
    std::vector<std::pair<QAccessible::Event, QString>> told;

    QWidget* paintedTextHost() override { return this; }
    QList<PaintedText> currentPaintedTexts() const override {
        QList<PaintedText> texts{{QStringLiteral("title"), QStringLiteral("anna"), QRect(10, 10, 80, 20), QStringLiteral("Anrufer")},
                                 {QStringLiteral("status"), status, QRect(10, 40, 80, 20), {}, covered}};
        if (!notice.isEmpty()) texts.append({QStringLiteral("notice"), notice, QRect(10, 70, 200, 20), {}});
        return texts;
    }

protected:
    void paintedTextChanged(const QString& id, QAccessible::Event change) override {
        for (const PaintedText& t : paintedTexts()) {
            if (t.id == id) told.emplace_back(change, t.text);
        }
        PaintedTexts::paintedTextChanged(id, change);
    }
};

QStringList childNames(QAccessibleInterface* iface) {
    QStringList names;
    for (int i = 0; i < iface->childCount(); ++i) names << iface->child(i)->text(QAccessible::Name);
    return names;
}

TEST(PaintedTexts, TextsComeBeforeTheChildWidgetsAndFollowEachRefresh) {
    Card card;
    card.show();
    card.refreshPaintedTexts();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&card);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(childNames(iface), (QStringList{QStringLiteral("anna"), QStringLiteral("VERBINDE..."), QStringLiteral("Annehmen")}));
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        EXPECT_EQ(iface->indexOfChild(child), i);
        EXPECT_EQ(child->parent(), iface);
    }
    QAccessibleInterface* title = iface->child(0);
    EXPECT_EQ(title->role(), QAccessible::StaticText);
    EXPECT_EQ(title->text(QAccessible::Description), QStringLiteral("Anrufer"));
    EXPECT_EQ(title->rect(), QRect(card.mapToGlobal(QPoint(10, 10)), QSize(80, 20)));
    EXPECT_EQ(iface->childAt(card.mapToGlobal(QPoint(15, 45)).x(), card.mapToGlobal(QPoint(15, 45)).y()), iface->child(1));

    // A change is in the tree once refreshed, and told: changed, appeared, covered, gone.
    card.status = QStringLiteral("00:01");
    card.notice = QStringLiteral("Keine Kamera");
    card.refreshPaintedTexts();
    EXPECT_EQ(childNames(iface), (QStringList{QStringLiteral("anna"), QStringLiteral("00:01"), QStringLiteral("Keine Kamera"),
                                              QStringLiteral("Annehmen")}));
    card.covered = true;
    card.refreshPaintedTexts();
    EXPECT_TRUE(iface->child(1)->state().invisible);
    EXPECT_FALSE(iface->child(0)->state().invisible);
    const QAccessible::Id notice = QAccessible::uniqueId(iface->child(2));
    card.notice.clear();
    card.refreshPaintedTexts();
    EXPECT_EQ(childNames(iface), (QStringList{QStringLiteral("anna"), QStringLiteral("00:01"), QStringLiteral("Annehmen")}));
    EXPECT_EQ(iface->indexOfChild(iface->child(2)), 2);
    const std::vector<std::pair<QAccessible::Event, QString>> expected{
        {QAccessible::ObjectCreated, QStringLiteral("anna")},
        {QAccessible::ObjectCreated, QStringLiteral("VERBINDE...")},
        {QAccessible::NameChanged, QStringLiteral("00:01")},
        {QAccessible::ObjectCreated, QStringLiteral("Keine Kamera")},
        {QAccessible::ObjectHide, QStringLiteral("00:01")},
        {QAccessible::ObjectDestroyed, QStringLiteral("Keine Kamera")},
    };
    EXPECT_EQ(card.told, expected);
    // The item of a text that went is gone with it.
    EXPECT_EQ(QAccessible::accessibleInterface(notice), nullptr);
}

// A child widget that asks its parent's tree while it is destroyed, as a screen reader's bridge
// does: the parent's texts are gone by then, its tree holds only its widgets.
class AsksParentOnDestruction : public QWidget {
public:
    using QWidget::QWidget;
    ~AsksParentOnDestruction() override {
        if (QAccessibleInterface* parent = QAccessible::queryAccessibleInterface(parentWidget())) {
            childrenSeen = parent->childCount();
        }
    }
    static inline int childrenSeen = -1;
};

TEST(PaintedTexts, TheWidgetsTreeOutlivesItsTextsSafely) {
    auto* card = new Card;
    card->show();
    card->refreshPaintedTexts();
    auto* child = new AsksParentOnDestruction(card);
    child->show();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(card);
    ASSERT_EQ(iface->childCount(), 4);  // two texts, the button, the child
    delete card;
    EXPECT_GE(AsksParentOnDestruction::childrenSeen, 0);
    EXPECT_LE(AsksParentOnDestruction::childrenSeen, 2);
}

}  // namespace
}  // namespace brenvoly::ui
