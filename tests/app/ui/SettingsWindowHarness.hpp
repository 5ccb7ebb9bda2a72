#pragma once

// The settings window under test: SettingsRootView over a UiTestEnvironment's model, with the
// moves a user makes in it (choosing a tab, typing, picking, switching, answering an alert).

#include "UiTestEnvironment.hpp"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace quillmark::testing {

// The object of that name anywhere below `root`, following both the object tree and the item
// tree (the items of a Repeater, a ListView or a popup are not object children of their view).
inline QObject* findAnywhere(QObject* root, const QString& name) {
    if (root == nullptr) {
        return nullptr;
    }
    if (root->objectName() == name) {
        return root;
    }
    for (QObject* child : root->children()) {
        if (QObject* found = findAnywhere(child, name)) {
            return found;
        }
    }
    if (auto* item = qobject_cast<QQuickItem*>(root)) {
        for (QQuickItem* child : item->childItems()) {
            if (child->parent() != root) {
                if (QObject* found = findAnywhere(child, name)) {
                    return found;
                }
            }
        }
    }
    return nullptr;
}

inline QQuickItem* itemIn(QObject* root, const QString& name) {
    auto* found = qobject_cast<QQuickItem*>(findAnywhere(root, name));
    EXPECT_NE(found, nullptr) << "no item named " << qPrintable(name);
    return found;
}

class SettingsWindowHarness {
public:
    explicit SettingsWindowHarness(UiTestEnvironment& environment) : m_environment(environment) {}

    // Shows the window at its fixed size and gives it the focus.
    QQuickView& open() {
        m_view = m_environment.show(QStringLiteral("SettingsRootView.qml"), QSize(650, 520));
        m_view->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_view.get()));
        return *m_view;
    }

    QQuickView& view() { return *m_view; }
    QQuickItem* root() { return m_view->rootObject(); }
    QQuickItem* item(const QString& name) {
        auto* found = qobject_cast<QQuickItem*>(findAnywhere(root(), name));
        EXPECT_NE(found, nullptr) << "no item named " << qPrintable(name);
        return found;
    }
    QObject* object(const QString& name) {
        QObject* found = findAnywhere(root(), name);
        EXPECT_NE(found, nullptr) << "no object named " << qPrintable(name);
        return found;
    }

    // The tabs, in order: General, Connection, Apps, Diagnostics, About.
    enum Tab { general, connection, apps, diagnostics, about };
    void chooseTab(Tab tab) {
        click(item(QStringLiteral("settingsTab%1").arg(static_cast<int>(tab))));
        ASSERT_EQ(item(QStringLiteral("settingsTabs"))->property("currentIndex").toInt(), static_cast<int>(tab));
    }

    // Scrolls the form that holds the item until all of it is in view, as a user would.
    static void scrollIntoView(QQuickItem* target) {
        for (QQuickItem* parent = target->parentItem(); parent != nullptr; parent = parent->parentItem()) {
            if (!parent->inherits("QQuickFlickable") || parent->inherits("QQuickListView")) {
                continue;
            }
            const qreal top = target->mapToItem(parent, QPointF(0, 0)).y();
            const qreal contentY = parent->property("contentY").toReal();
            if (top < 0) {
                parent->setProperty("contentY", contentY + top);
            } else if (top + target->height() > parent->height()) {
                parent->setProperty("contentY", contentY + top + target->height() - parent->height());
            }
            UiTestEnvironment::settle();
            return;
        }
    }

    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(isShown(target)) << qPrintable(target->objectName()) << " is not shown";
        scrollIntoView(target);
        testing::click(*m_view, target);
        UiTestEnvironment::settle();
    }
    void click(const QString& name) { click(item(name)); }

    // Replaces the field's text as a user would: select all, then type.
    void type(const QString& field, const QString& text) {
        QQuickItem* input = item(field);
        ASSERT_NE(input, nullptr);
        input->forceActiveFocus();
        QTest::keyClick(m_view.get(), Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty()) {
            QTest::keyClick(m_view.get(), Qt::Key_Backspace);
        } else {
            for (const QChar character : text) {
                QTest::keyClick(m_view.get(), character.toLatin1());
            }
        }
        UiTestEnvironment::settle();
    }

    QString text(const QString& name) { return item(name)->property("text").toString(); }

    // Picks the row with that value in a ComboBox, as choosing it from the menu does.
    void pick(const QString& comboBox, const QString& value) {
        QQuickItem* box = item(comboBox);
        ASSERT_NE(box, nullptr);
        int index = -1;
        QMetaObject::invokeMethod(box, "indexOfValue", Q_RETURN_ARG(int, index), Q_ARG(QVariant, value));
        ASSERT_GE(index, 0) << qPrintable(value);
        box->setProperty("currentIndex", index);
        QMetaObject::invokeMethod(box, "activated", Q_ARG(int, index));
        UiTestEnvironment::settle();
    }

    // The alert's action or cancel button, once it is open.
    void answer(const QString& alertName, bool confirm) {
        QObject* alert = object(alertName);
        ASSERT_NE(alert, nullptr);
        ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return alert->property("opened").toBool(); }))
            << qPrintable(alertName) << " did not open";
        const bool destructive = alert->property("destructive").toBool();
        const QString button = !confirm      ? QStringLiteral("alertCancel")
                               : destructive ? QStringLiteral("alertDestructiveAction")
                                             : QStringLiteral("alertAction");
        auto* target = qobject_cast<QQuickItem*>(findAnywhere(alert, button));
        ASSERT_NE(target, nullptr) << qPrintable(button);
        testing::click(*m_view, target);
        EXPECT_TRUE(UiTestEnvironment::waitFor([&] { return !alert->property("visible").toBool(); }));
        UiTestEnvironment::settle();
    }

    bool isOpen(const QString& alertName) { return object(alertName)->property("visible").toBool(); }

private:
    UiTestEnvironment& m_environment;
    std::unique_ptr<QQuickView> m_view;
};

} // namespace quillmark::testing
