// What a user meets with the keyboard and in lists of the settings window: Return never carries out
// a destructive confirmation, Escape cancels every alert, picker rows show their titles as they
// stand, and a pane shows its scroll bar exactly when it has more than fits.

#include "SettingsWindowHarness.hpp"
#include "model/AppModel.hpp"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace quillmark::testing {
namespace {

// Checks keyboard answers to alerts, picker row labels and pane scroll bars in the settings
// window, over a model whose setup is already complete. The tests call open() first, because it
// creates the view that the other helpers send input to. Alert tests then click a button, wait
// until the alert is open, press a key and compare the model, the scripted engine or a field's
// echo mode with what they were before. The later tests read properties of the items on screen
// instead, such as a row's text or a bar's visibility.
class SettingsKeyboardTests : public ::testing::Test {
protected:
    // The preferences go into storage before the first model() call, so that the model starts from
    // a completed setup.
    void open() {
        environment.storePreferences(UiTestEnvironment::completedSetup());
        environment.model();
        window.open();
    }

    // Settles after the key so that whatever it triggers has run before the caller looks at the
    // result.
    void press(Qt::Key key) {
        QTest::keyClick(&window.view(), key);
        UiTestEnvironment::settle();
    }

    bool opened(const QString& alert) { return window.object(alert)->property("opened").toBool(); }
    void waitUntilOpened(const QString& alert) {
        ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return opened(alert); })) << qPrintable(alert);
    }
    // Waits on visible rather than opened: a Qt Quick popup drops opened as soon as its closing
    // begins, but stays visible until an exit transition ends.
    bool waitUntilClosed(const QString& alert) {
        return UiTestEnvironment::waitFor([&] { return !window.object(alert)->property("visible").toBool(); });
    }

    // Declared before the window, which holds a reference to it; members are destroyed in reverse
    // order, so the view goes before the environment.
    UiTestEnvironment environment;
    SettingsWindowHarness window{environment};
};

TEST_F(SettingsKeyboardTests, returnAndEnterDoNothingInADestructiveConfirmationAndEscapeCancelsIt) {
    open();
    // A copy taken before any alert, so that a rotation in the last case would show as a different
    // topic.
    const std::string topic = environment.model().topic();
    const auto& engine = *environment.base.scriptedEngine;
    struct Case {
        SettingsWindowHarness::Tab tab;
        const char* button;
        const char* alert;
    };
    const Case cases[] = {
        {SettingsWindowHarness::diagnostics, "clearQueueButton", "clearConfirmation"},
        {SettingsWindowHarness::diagnostics, "resetSetupButton", "resetConfirmation"},
        {SettingsWindowHarness::connection, "rotateTopicButton", "rotateConfirmation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alert);
        const QString alert = QString::fromLatin1(c.alert);
        window.chooseTab(c.tab);
        window.click(QString::fromLatin1(c.button));
        waitUntilOpened(alert);
        // Makes sure the case tests what it claims: an alert that is not destructive may accept
        // Return.
        ASSERT_TRUE(window.object(alert)->property("destructive").toBool());
        // Qt reports the main Return key and the keypad's Enter as different keys, so both are
        // tried on the same open alert.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            press(key);
            EXPECT_TRUE(opened(alert)) << "a key closed it";
        }
        press(Qt::Key_Escape);
        EXPECT_TRUE(waitUntilClosed(alert));
        UiTestEnvironment::settle();
        // The call list is not cleared between cases, so it has to stay empty through all three
        // alerts.
        EXPECT_TRUE(engine.calls.empty()) << "nothing reached the engine";
        EXPECT_EQ(environment.model().preferences(), UiTestEnvironment::completedSetup());
        EXPECT_EQ(environment.model().topic(), topic);
        EXPECT_FALSE(environment.model().notice().has_value());
    }
}

TEST_F(SettingsKeyboardTests, returnAnswersAnAlertWhoseActionIsNotDestructiveAndEscapeCancelsIt) {
    open();
    window.chooseTab(SettingsWindowHarness::connection);
    const QString alert = QStringLiteral("topicDisclosureAlert");
    QQuickItem* topic = window.item(QStringLiteral("topicField"));
    // The echo mode at the start serves as the baseline, so the test needs no particular enum
    // value for a masked field.
    const int masked = topic->property("echoMode").toInt();

    window.click(QStringLiteral("revealTopicButton"));
    waitUntilOpened(alert);
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntilClosed(alert));
    EXPECT_EQ(topic->property("echoMode").toInt(), masked) << "Escape revealed the topic";

    window.click(QStringLiteral("revealTopicButton"));
    waitUntilOpened(alert);
    press(Qt::Key_Return);
    EXPECT_TRUE(waitUntilClosed(alert));
    EXPECT_NE(topic->property("echoMode").toInt(), masked) << "Return is the alert's default answer";
}

// The rows of an open picker, as the popup lists them.
QList<QQuickItem*> pickerRows(SettingsWindowHarness& window, const QString& picker) {
    QQuickItem* box = window.item(picker);
    auto* popup = box->property("popup").value<QObject*>();
    QMetaObject::invokeMethod(popup, "open");
    EXPECT_TRUE(UiTestEnvironment::waitFor([&] { return popup->property("opened").toBool(); }));
    QList<QQuickItem*> rows;
    QQuickItem* list = popup->property("contentItem").value<QQuickItem*>();
    for (int i = 0; i < box->property("count").toInt(); ++i) {
        QQuickItem* row = findInItemTree(list, QStringLiteral("pickerRow%1").arg(i));
        // A missing row is reported and left out, so the returned list comes out shorter and the
        // caller's size check fails too.
        EXPECT_NE(row, nullptr) << i;
        if (row != nullptr) {
            rows.append(row);
        }
    }
    QMetaObject::invokeMethod(popup, "close");
    return rows;
}

TEST_F(SettingsKeyboardTests, pickerRowsShowTheirTitlesAsTheyStand) {
    open();
    struct Case {
        SettingsWindowHarness::Tab tab;
        const char* picker;
        QStringList titles;
    };
    const Case cases[] = {
        {SettingsWindowHarness::connection, "authenticationPicker",
         {QStringLiteral("None"), QStringLiteral("Access token"), QStringLiteral("Username & password")}},
        {SettingsWindowHarness::general, "privacyPicker",
         {QStringLiteral("Full notification"), QStringLiteral("Title only"), QStringLiteral("Generic alert")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picker);
        window.chooseTab(c.tab);
        const QList<QQuickItem*> rows = pickerRows(window, QString::fromLatin1(c.picker));
        // Must be fatal: the loop below indexes the titles by row number.
        ASSERT_EQ(rows.size(), c.titles.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // A plain text item: the toolkit's own row label would take "&" for a mnemonic.
            auto* label = rows[i]->property("contentItem").value<QQuickItem*>();
            ASSERT_NE(label, nullptr);
            EXPECT_TRUE(label->inherits("QQuickText")) << label->metaObject()->className();
            EXPECT_EQ(label->property("text").toString(), c.titles[i]);
            // 0 is Qt::PlainText; with automatic detection, a title that looks like markup could
            // be drawn as rich text.
            EXPECT_EQ(label->property("textFormat").toInt(), 0) << "plain text";
        }
    }
}

TEST_F(SettingsKeyboardTests, aPaneShowsItsScrollBarExactlyWhileItHasMoreThanFits) {
    open();
    auto bar = [&](const char* pane) {
        return qobject_cast<QQuickItem*>(findAnywhere(window.item(QString::fromLatin1(pane)), QStringLiteral("paneScrollBar")));
    };
    // With a user name and password the Connection pane's buttons lie below the window's edge.
    window.chooseTab(SettingsWindowHarness::connection);
    window.pick(QStringLiteral("authenticationPicker"), QStringLiteral("basic"));
    ASSERT_NE(bar("connectionPane"), nullptr);
    EXPECT_TRUE(isShown(bar("connectionPane")));
    QQuickItem* save = window.item(QStringLiteral("saveConnectionButton"));
    QQuickItem* pane = window.item(QStringLiteral("connectionPane"));
    // Maps the button's bottom edge into the pane's coordinates. With a pane 480 high, a button at
    // 500 that is 30 high ends at 530, so it overflows and the bar is due.
    EXPECT_GT(save->mapToItem(pane, QPointF(0, save->height())).y(), pane->height()) << "the case needs the button below";

    // The General pane fits: no bar at all.
    window.chooseTab(SettingsWindowHarness::general);
    // The bar has to exist though hidden; otherwise a renamed bar would pass as one that is not
    // shown.
    ASSERT_NE(bar("generalPane"), nullptr);
    EXPECT_FALSE(isShown(bar("generalPane")));
}

} // namespace
} // namespace quillmark::testing
