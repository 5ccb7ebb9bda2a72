#pragma once

// The views under test: a real AppModel (scripted engine, fakes of the platform services, files
// in a temporary folder) whose main executor is Qt's event loop, its bridge, and a QML engine
// that loads the views from the module's resources.

#include "ui/ModelBridge.hpp"
#include "ui/QtExecutor.hpp"
#include "model/StoredPreferences.hpp"
#include "support/AppModelTestEnvironment.hpp"

#include <QPalette>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>

#include <chrono>
#include <exception>
#include <stdexcept>
#include <functional>
#include <memory>
#include <optional>

namespace quillmark::testing {

class UiTestEnvironment {
public:
    // Preferences of a finished setup: onboarding complete, test confirmed, folder granted,
    // forwarding on.
    static StoredPreferences completedSetup();

    UiTestEnvironment();
    ~UiTestEnvironment();

    // Stores the preferences the model will load; call before model().
    void storePreferences(const StoredPreferences& preferences);
    // The model and its bridge, made on first use.
    AppModel& model();
    ModelBridge& bridge();

    // The snapshot as the engine would send it, then the bridge's change has been signalled.
    void applySnapshot(const EngineSnapshot& snapshot);
    // Runs the event loop until the condition holds (false after the time-out).
    static bool waitFor(const std::function<bool()>& condition,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Runs the coroutine function() makes on the main executor until it ends; rethrows its error.
    template <class F> void run(F function) {
        bool done = false;
        std::exception_ptr failure;
        boost::asio::co_spawn(mainContext.get_executor(), std::move(function), [&](std::exception_ptr error) {
            failure = error;
            done = true;
        });
        if (!waitFor([&] { return done; })) {
            throw std::runtime_error("The task did not finish in time.");
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
    }

    // Lets queued work (model tasks, the bridge's signal, bindings) run.
    static void settle();

    // A view of the module with the bridge as its model, shown and exposed.
    std::unique_ptr<QQuickView> show(const QString& qmlFile, QSize size = {});

    // A palette the desktop's theme would give the views' controls, set on each view show()
    // makes (a dark desktop, say); none: the platform's own.
    static inline std::optional<QPalette> desktopPalette;

    // The theme's secondary colour (the window text at 55 %).
    QColor secondaryColour() const;

    // Shell actions the views called.
    int mainWindowShown = 0;
    int settingsShown = 0;
    int quitRequested = 0;
    int mainWindowHidden = 0;
    // Runs as well when the views hide the main window (a test's coordinator, say).
    std::function<void()> onHideMainWindow;

    // Declared first so it goes last: the virtual clock ends its sleepers on their executor, this one.
    QtExecutionContext mainContext;
    AppModelTestEnvironment base;
    QQmlEngine engine;

private:
    std::shared_ptr<AppModel> m_model;
    std::unique_ptr<ModelBridge> m_bridge;
};

// The item below `root` with that objectName; fails the test when there is none.
QQuickItem* findItem(QQuickItem* root, const QString& objectName);
QObject* findObject(QObject* root, const QString& objectName);
// A left click at the item's centre.
void click(QQuickWindow& window, QQuickItem* item);
// What a screen reader reads as the item's name.
QString accessibleName(QQuickItem* item);
// What a screen reader reads as its hint.
QString accessibleDescription(QQuickItem* item);
// Whether the item and all its ancestors are visible.
bool isShown(const QQuickItem* item);
// The item of that name anywhere in the visual tree below `root` (repeated, loaded and popup
// items included), or nothing.
QQuickItem* findInItemTree(QQuickItem* root, const QString& objectName);
// Gives the window's controls the palette, as a desktop theme gives it to every window.
void applyPalette(QQuickWindow& window, const QPalette& palette);
// The lines a wrapped text shows, without the invisible break marks.
QStringList wrappedLines(QQuickItem* text);
// The texts of the views' own text items in the visual tree below `root` that would read their
// text as markup; none should.
QStringList textsReadAsMarkup(QQuickItem* root);
// Whether a text item draws its text as it stands: plain, and as wide as the string in its font.
::testing::AssertionResult drawnLiterally(QQuickItem* text, const QString& expected);

} // namespace quillmark::testing
