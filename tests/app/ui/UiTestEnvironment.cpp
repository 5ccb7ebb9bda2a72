/*
 * Builds a model, its bridge and QML views over the test doubles in the base environment, and
 * supplies the helpers that find, click and measure items. Preferences go into the store first;
 * the first request for the model or the bridge then makes both, and views receive the bridge as
 * their model property. Engine snapshots enter through the model and reach the views by way of the
 * event loop. Since that path is asynchronous, settle() has to run between a change and a check.
 * The search and measuring helpers work on a view's items and need no environment.
 */
#include "UiTestEnvironment.hpp"

#include "ui/QmlEngineSetup.hpp"
#include "model/PreferencesStore.hpp"
#include "delivery/KeychainStore.hpp"

#include <QAccessible>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QWindow>
#include <QDeadlineTimer>
#include <QFont>
#include <QFontMetricsF>
#include <QQmlContext>
#include <QTest>

#include <gtest/gtest.h>

namespace quillmark::testing {

// The preferences of someone who has finished the setup: phone test confirmed, folder bookmark
// present, not paused. Fields not named here keep their defaults, and tests take one value away to
// study its absence.
StoredPreferences UiTestEnvironment::completedSetup() {
    StoredPreferences preferences;
    preferences.onboardingComplete = true;
    preferences.successfulPhoneTest = true;
    preferences.notificationFolderBookmark = std::vector<std::uint8_t>{1, 2, 3};
    preferences.isPaused = false;
    return preferences;
}

// The engine is prepared before a view or inline component can use it.
UiTestEnvironment::UiTestEnvironment() { prepareQmlEngine(engine); }

UiTestEnvironment::~UiTestEnvironment() {
    // Views first, then the bridge, then the model's last tasks.
    settle();
    // The bridge goes while the engine and the model still exist.
    m_bridge.reset();
    // Lets work that was queued by the bridge's end run now, before the members it may refer to
    // are destroyed.
    settle();
}

// To be called before model(): the model is made once and reads the store at its start-up.
void UiTestEnvironment::storePreferences(const StoredPreferences& preferences) {
    PreferencesStore(base.defaults, preferencesKey).save(preferences);
    // A confirmed test went to a topic in the keyring; without one, start-up makes a topic and
    // asks for a new test.
    KeychainStore keychain(base.keychain, "app.quillmark.tests");
    // A topic already in the keyring is left alone, so storing preferences again does not replace
    // it.
    if (preferences.successfulPhoneTest && !keychain.readString("ntfy-topic")) {
        keychain.saveString("qm-0123456789abcdef0123456789abcdef0123456789abcdef0123456789ab", "ntfy-topic");
    }
}

// Made on first use, so a test can still change the base environment beforehand. Later calls
// return the same model, and changes to what it was built from come too late.
AppModel& UiTestEnvironment::model() {
    if (!m_model) {
        AppModelEnvironment environment = base.environment();
        // Work meant for the main thread goes to the environment's own context, the same one the
        // bridge is given below.
        environment.mainExecutor = mainContext.get_executor();
        m_model = AppModel::make(std::move(environment));
        // Start-up is asynchronous. Waiting here lets callers go on with a model that has its
        // preferences loaded.
        waitFor([this] { return !m_model->isStartingUp(); });
        // No real windows stand behind these actions. They count their calls, so a test can check
        // how often something was asked for.
        ShellActions shell;
        shell.showMainWindow = [this] { ++mainWindowShown; };
        shell.showSettingsWindow = [this] { ++settingsShown; };
        shell.quit = [this] { ++quitRequested; };
        shell.hideMainWindow = [this] {
            ++mainWindowHidden;
            // The hook is optional, and calling an empty std::function would throw.
            if (onHideMainWindow) {
                onHideMainWindow();
            }
        };
        m_bridge = std::make_unique<ModelBridge>(m_model, mainContext.get_executor(), std::move(shell));
    }
    return *m_model;
}

ModelBridge& UiTestEnvironment::bridge() {
    // Called for its effect: the bridge is made together with the model.
    model();
    return *m_bridge;
}

void UiTestEnvironment::applySnapshot(const EngineSnapshot& snapshot) {
    AppModel& appModel = model();
    // Passes the model's current refresh generation, so the snapshot belongs to the latest refresh
    // and not to one that has been replaced.
    appModel.applyEngineSnapshot(snapshot, appModel.engineRefreshGeneration(), false);
    settle();
}

// Keeps the event loop running while it waits and returns as soon as the condition holds; false
// means that the time ran out.
bool UiTestEnvironment::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return QTest::qWaitFor(condition, static_cast<int>(timeout.count()));
}

void UiTestEnvironment::settle() {
    // Queued work may queue more (a task's next step, the bridge's signal, a binding's reload).
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Layouts are laid out when the next frame is prepared: wait for one in every shown window.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        // A window that is not exposed draws no frames, so waiting for one would use up the whole
        // two seconds.
        if (quick == nullptr || !quick->isExposed()) {
            continue;
        }
        // The spy comes before the request, or a frame swapped quickly could be missed. The
        // request is needed because an idle window does not draw by itself.
        QSignalSpy frame(quick, &QQuickWindow::frameSwapped);
        quick->update();
        frame.wait(2000);
    }
    // Handles what the frames themselves have queued, such as changes that follow from a new
    // layout.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::unique_ptr<QQuickView> UiTestEnvironment::show(const QString& qmlFile, QSize size) {
    auto view = std::make_unique<QQuickView>(&engine, nullptr);
    // Must precede setSource(), which creates the root object: bindings to the model are then
    // valid from their first evaluation.
    view->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&bridge())}});
    // With a valid size the root is stretched to the view; with an invalid one, such as a default
    // QSize, the view takes the size of its root.
    view->setResizeMode(size.isValid() ? QQuickView::SizeRootObjectToView : QQuickView::SizeViewToRootObject);
    view->setSource(QUrl(QStringLiteral("qrc:/Quillmark/") + qmlFile));
    EXPECT_EQ(view->status(), QQuickView::Ready) << qPrintable(qmlFile);
    // Every QML error becomes a failure of its own, so the log names them all and not just the bad
    // status.
    for (const QQmlError& error : view->errors()) {
        ADD_FAILURE() << qPrintable(error.toString());
    }
    if (size.isValid()) {
        view->resize(size);
    }
    if (desktopPalette) {
        // Applied before the view is shown, so that its first frame already has these colours.
        applyPalette(*view, *desktopPalette);
    }
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    settle();
    return view;
}

// Looks at the root, then through its whole object tree, then at its direct child items and the
// object trees beneath them. A missing name gives null without a failure; just a null root is
// reported here.
QObject* findObject(QObject* root, const QString& objectName) {
    if (root == nullptr) {
        ADD_FAILURE() << "no root to search for " << qPrintable(objectName);
        return nullptr;
    }
    if (root->objectName() == objectName) {
        return root;
    }
    QObject* found = root->findChild<QObject*>(objectName);
    if (found == nullptr) {
        // Items of a loader or a popup are children in the item tree, not always in the object tree.
        if (auto* item = qobject_cast<QQuickItem*>(root)) {
            for (QQuickItem* child : item->childItems()) {
                if (child->objectName() == objectName) {
                    return child;
                }
                if (QObject* nested = child->findChild<QObject*>(objectName)) {
                    return nested;
                }
            }
        }
    }
    return found;
}

// Adds a failure for a missing name, and also for an object of that name that is not an item. The
// test goes on, so the caller may still receive null.
QQuickItem* findItem(QQuickItem* root, const QString& objectName) {
    auto* item = qobject_cast<QQuickItem*>(findObject(root, objectName));
    if (item == nullptr) {
        ADD_FAILURE() << "no item named " << qPrintable(objectName);
    }
    return item;
}

void click(QQuickWindow& window, QQuickItem* item) {
    // This assertion returns from the function on failure, which GoogleTest allows only where the
    // return type is void.
    ASSERT_NE(item, nullptr);
    // The centre in window coordinates: an item of 40 by 20 at (100, 50) is clicked at (120, 60).
    // The event goes to whatever lies on top there.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

QString accessibleName(QQuickItem* item) {
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(item);
    // An item without an accessible interface gives an empty name, not a crash.
    return interface != nullptr ? interface->text(QAccessible::Name) : QString();
}

QString accessibleDescription(QQuickItem* item) {
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(item);
    return interface != nullptr ? interface->text(QAccessible::Description) : QString();
}

QColor UiTestEnvironment::secondaryColour() const {
    // Reads the application's palette, not one applied to a single view. The alpha of 0.55 is the
    // one expected of the neutral status pill.
    QColor colour = QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
    colour.setAlphaF(0.55f);
    return colour;
}

// True when the item and all its ancestors are visible; null counts as not shown. Opacity and
// position are not considered, so an item scrolled out of view still counts.
bool isShown(const QQuickItem* item) {
    for (const QQuickItem* current = item; current != nullptr; current = current->parentItem()) {
        if (!current->isVisible()) {
            return false;
        }
    }
    return item != nullptr;
}

QStringList textsReadAsMarkup(QQuickItem* root) {
    QStringList found;
    if (root == nullptr) {
        return found;
    }
    // Only the views' own texts: a control's placeholder or label inside the style holds a fixed
    // text of the view.
    const QQmlContext* context = qmlContext(root);
    // The context's base URL tells which QML file an item comes from. Inline test components are
    // given an address under the same prefix, so they count as well.
    const bool ours = context != nullptr && context->baseUrl().toString().startsWith(QStringLiteral("qrc:/Quillmark/"));
    // Anything but plain text is reported, automatic detection included, even if the present text
    // has no tags: a later value might. The class is asked for by name because its header is
    // private to Qt.
    if (ours && root->inherits("QQuickText") && root->property("textFormat").toInt() != Qt::PlainText) {
        found.push_back(root->property("text").toString());
    }
    for (QQuickItem* child : root->childItems()) {
        // Goes on below items that are not the application's own, since its texts may sit inside a
        // style's control.
        found += textsReadAsMarkup(child);
    }
    return found;
}

::testing::AssertionResult drawnLiterally(QQuickItem* text, const QString& expected) {
    if (text == nullptr) {
        return ::testing::AssertionFailure() << "no text item";
    }
    // The text property comes first, so a wrong message is reported as such and not as a
    // difference in width.
    const QString shown = text->property("text").toString();
    if (shown != expected) {
        return ::testing::AssertionFailure() << "shows \"" << qPrintable(shown) << "\"";
    }
    if (text->property("textFormat").toInt() != Qt::PlainText) {
        return ::testing::AssertionFailure() << "reads its text as markup";
    }
    // Markup drawn would be narrower (tags hidden) or wider (an image); the string is drawn as is.
    const qreal drawn = text->property("contentWidth").toReal();
    // The width of the string set in one line with the item's own font. The item must therefore be
    // wide enough not to wrap or shorten it.
    const qreal literal = QFontMetricsF(text->property("font").value<QFont>()).horizontalAdvance(expected);
    // One pixel of difference is allowed for rounding in the layout.
    if (qAbs(drawn - literal) > 1.0) {
        return ::testing::AssertionFailure() << "is " << drawn << " wide, the string " << literal;
    }
    return ::testing::AssertionSuccess();
}

// Searches the item tree alone, depth first and to any depth, whereas findObject() follows object
// ownership. It returns null quietly, which suits a test that expects an item to be absent.
QQuickItem* findInItemTree(QQuickItem* root, const QString& objectName) {
    if (root == nullptr) {
        return nullptr;
    }
    if (root->objectName() == objectName) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findInItemTree(child, objectName)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace quillmark::testing

namespace quillmark::testing {

// Rebuilds the lines as they are drawn by asking where each character stands. The item must offer
// positionToRectangle, and an empty text gives an empty list.
QStringList wrappedLines(QQuickItem* text) {
    QStringList lines;
    const QString shown = text->property("text").toString();
    qreal lineTop = -1;
    for (int i = 0; i < shown.size(); ++i) {
        QRectF place;
        QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, place), Q_ARG(int, i));
        // A character more than half a pixel below the current line's top starts a new line;
        // smaller differences are rounding. For "abcd" with tops 0, 0, 18 and 18 the result is
        // "ab" and "cd".
        if (lines.isEmpty() || place.y() > lineTop + 0.5) {
            lines.append(QString());
            lineTop = place.y();
        }
        // Zero-width spaces mark places where a line may break. They are left out so that the
        // lines can be compared with the visible text.
        if (shown[i] != QChar(0x200B)) {
            lines.last().append(shown[i]);
        }
    }
    return lines;
}

} // namespace quillmark::testing

namespace quillmark::testing {

void applyPalette(QQuickWindow& window, const QPalette& palette) {
    // The window's background is a property of its own and does not come from the palette object
    // set below.
    window.setColor(palette.color(QPalette::Window));
    auto* target = window.property("palette").value<QObject*>();
    // Without a palette object the background is all that can be set.
    if (target == nullptr) {
        return;
    }
    struct Role {
        const char* name;
        QPalette::ColorRole role;
    };
    // Pairs the QML property names with the roles of QPalette, since the properties are reached by
    // name.
    const Role roles[] = {
        {"window", QPalette::Window}, {"windowText", QPalette::WindowText}, {"base", QPalette::Base},
        {"alternateBase", QPalette::AlternateBase}, {"text", QPalette::Text}, {"button", QPalette::Button},
        {"buttonText", QPalette::ButtonText}, {"brightText", QPalette::BrightText}, {"light", QPalette::Light},
        {"midlight", QPalette::Midlight}, {"mid", QPalette::Mid}, {"dark", QPalette::Dark},
        {"shadow", QPalette::Shadow}, {"highlight", QPalette::Highlight},
        {"highlightedText", QPalette::HighlightedText}, {"placeholderText", QPalette::PlaceholderText},
        {"toolTipBase", QPalette::ToolTipBase}, {"toolTipText", QPalette::ToolTipText},
    };
    for (const char* groupName : {"active", "inactive", "disabled"}) {
        auto* group = target->property(groupName).value<QObject*>();
        // Turns the QML group's name into the matching QPalette group. Disabled and inactive
        // controls thus get their own colours and not those of active ones.
        const QPalette::ColorGroup colourGroup = qstrcmp(groupName, "disabled") == 0 ? QPalette::Disabled
                                                 : qstrcmp(groupName, "inactive") == 0 ? QPalette::Inactive
                                                                                       : QPalette::Active;
        for (const Role& role : roles) {
            // A group the window does not offer is passed over, and the others are still filled.
            if (group != nullptr) {
                group->setProperty(role.name, palette.color(colourGroup, role.role));
            }
        }
    }
}

} // namespace quillmark::testing
