// `make screenshots`: renders every screen of the tray panel, the dashboard and the shared
// components in its telling states, from the real views over a real model put in that state,
// into <folder>/<view>-<state>.png. Runs under scripts/with-tray.sh, so the tray panel can be shown
// at the tray too.

#include "ui/SymbolTable.hpp"
#include "ui/TrayItem.hpp"
#include "OnboardingScreenshots.hpp"
#include "UiTestEnvironment.hpp"
#include "delivery/DeliveryQuotaWarningLevel.hpp"
#include "model/AppModel.hpp"

#include <QApplication>
#include <QDir>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <functional>

using namespace quillmark;
using namespace quillmark::testing;

namespace quillmark::testing {
// SettingsScreenshots.cpp: the settings window's panes; the number of images not written.
int settingsScreenshots(const QString& outputFolder);
} // namespace quillmark::testing

namespace {

// Draws QML views in prepared states and writes each picture as a PNG, as one run without user
// input. Most pictures go through shoot, which builds a new environment, puts the model in its
// state, shows the view and hands the window to save; component sheets and the tray panel build
// their windows themselves. The groups share this folder and the failure count below: main sets
// the folder before the first picture, and a failure is counted without stopping the run, so one
// broken view does not cost the others.
QString outputFolder;
int failures = 0;

// Lets pending events and a further 50 ms pass so that bindings and layout are finished before the
// grab. An empty image and a failed write are counted alike. The printed size is that of the image
// in pixels, which differs from the window's size on a scaled screen.
void save(QQuickWindow& window, const QString& name) {
    UiTestEnvironment::settle();
    QTest::qWait(50);
    const QImage image = window.grabWindow();
    const QString path = QDir(outputFolder).filePath(name + QStringLiteral(".png"));
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++failures;
        return;
    }
    std::printf("%s (%d × %d)\n", qPrintable(path), image.width(), image.height());
}

// Fields other than the state keep their initial values, so a caller sets only what its picture
// should show.
EngineSnapshot snapshot(EngineSnapshot::State state) {
    EngineSnapshot value = EngineSnapshot::initial();
    value.state = state;
    return value;
}

// The times are taken relative to now, so the last delivery is five minutes old whenever the run
// takes place. forwarding(12, 1) gives 12 sent and 1 waiting; the quota fields stay at their
// initial values and are set by the callers that show a warning.
EngineSnapshot forwarding(std::int64_t sent, std::int64_t queued) {
    EngineSnapshot value = snapshot(EngineSnapshot::State::forwarding);
    value.forwardedThisSession = sent;
    value.pendingCount = queued;
    value.lastCheckedAt = std::chrono::system_clock::now();
    value.lastDeliveredAt = std::chrono::system_clock::now() - std::chrono::minutes(5);
    return value;
}

// One model in one state, one view of it.
void shoot(const QString& name, const QString& view, const StoredPreferences& preferences,
           const std::function<void(UiTestEnvironment&)>& prepare, QSize size = {},
           const std::function<void(QQuickView&)>& after = {}) {
    // A new environment for each picture keeps preferences, notices and snapshots of one state out
    // of the next. It is declared before the window, so it outlives it.
    UiTestEnvironment environment;
    // The preferences are stored before the model is first asked for, and prepare then works on a
    // model that already exists.
    environment.storePreferences(preferences);
    environment.model();
    prepare(environment);
    environment.settle();
    auto window = environment.show(view, size);
    // An empty function tests false, so views that need no further step go straight to save.
    if (after) {
        after(*window);
    }
    save(*window, name);
}

// Runs as the last step of shoot, once the view is shown. The dialog is found by name, so both the
// panel and the dashboard must keep an object of that name with an open method. The 300 ms give it
// time to appear fully.
void openConfirmation(QQuickView& view) {
    QObject* alert = findObject(view.rootObject(), QStringLiteral("copyLinkConfirmation"));
    QMetaObject::invokeMethod(alert, "open");
    UiTestEnvironment::settle();
    QTest::qWait(300);
}

// One environment serves all sheets, since they show components with fixed property values and
// never change the model.
void components() {
    UiTestEnvironment environment;
    // The name is both the file name and the key for the window height; the QML is only the body,
    // wrapped in a window further down.
    struct Sheet {
        const char* name;
        const char* qml;
    };
    // The second QR view gets 3000 lowercase characters, more than the 2953 bytes the largest QR
    // code can hold, so it shows the component with a value that cannot be encoded.
    const Sheet sheets[] = {
        {"component-brandmark", R"(
            Row { x: 20; y: 20; spacing: 30
                BrandMark { size: 36 } BrandMark { size: 50 } BrandMark { size: 100 } })"},
        {"component-statuspill", R"(
            Column { x: 20; y: 20; spacing: 8
                StatusPill { engineState: "stopped"; title: "Stopped" }
                StatusPill { engineState: "starting"; title: "Starting…" }
                StatusPill { engineState: "forwarding"; title: "Forwarding" }
                StatusPill { engineState: "paused"; title: "Paused" }
                StatusPill { engineState: "needsPermission"; title: "Needs access" }
                StatusPill { engineState: "error"; title: "Needs attention" } })"},
        {"component-noticebanner", R"(
            Column { x: 20; y: 20; spacing: 12; width: 460
                NoticeBanner { width: parent.width; message: "Connection saved." }
                NoticeBanner { width: parent.width
                    message: "Private topic link copied. Anyone with it can subscribe, read forwarded notifications, and publish to the topic until you rotate it. It will be cleared from the clipboard in two minutes." } })"},
        {"component-qrcodeview", R"(
            Row { x: 20; y: 20; spacing: 30
                QRCodeView { size: 180; value: "https://ntfy.sh/qm-4f1c2a9be0d3c5a7f9e1b3d5c7a9e1f3b5d7c9a1e3f5b7d9c1a3e5f7b9d1" }
                QRCodeView { size: 180; value: "x".repeat(3000) } })"},
        {"component-cards", R"(
            Column { x: 20; y: 20; spacing: 16; width: 460
                SettingsCard { width: parent.width; Text { text: "SettingsCard: padding 16, radius 14"; font.pixelSize: 13 } }
                CardStyle { width: parent.width; Text { text: "cardStyle: padding 18, radius 16"; font.pixelSize: 13 } } })"},
    };
    for (const Sheet& sheet : sheets) {
        QQmlComponent component(&environment.engine);
        // The source is built in memory, so errors in it appear only at run time. The status pills
        // get a window 220 high, the others 260. The URL gives the text a base address within the
        // module's resources.
        component.setData(QByteArray("import QtQuick\nimport Quillmark\nWindow { width: 500; height: ") +
                              (std::string_view(sheet.name) == "component-statuspill" ? "220" : "260") +
                              "; visible: true; color: Theme.windowBackground\n" + sheet.qml + "\n}",
                          QUrl(QStringLiteral("qrc:/Quillmark/Sheet.qml")));
        // create() hands the object to the caller, so the pointer closes and deletes each window
        // before the next sheet. It is null when the QML has errors or its root is not a window.
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) {
            std::fprintf(stderr, "%s: %s\n", sheet.name, qPrintable(component.errorString()));
            ++failures;
            continue;
        }
        // A window that is not exposed in time is counted, but its picture is still attempted, so
        // one sheet can add two failures.
        if (!QTest::qWaitForWindowExposed(window.get())) {
            ++failures;
        }
        save(*window, QString::fromLatin1(sheet.name));
    }
}

void panel() {
    // Default preferences, with no setup done, give the panel's first-run state.
    const StoredPreferences fresh;
    const StoredPreferences complete = UiTestEnvironment::completedSetup();
    shoot(QStringLiteral("menubar-setup"), QStringLiteral("MenuBarView.qml"), fresh, [](UiTestEnvironment&) {});
    shoot(QStringLiteral("menubar-forwarding"), QStringLiteral("MenuBarView.qml"), complete,
          [](UiTestEnvironment& e) { e.applySnapshot(forwarding(12, 1)); });
    shoot(QStringLiteral("menubar-message-quota"), QStringLiteral("MenuBarView.qml"), complete, [](UiTestEnvironment& e) {
        // The count of 231 is set twice, for the session and for the last 24 hours. The warning
        // level is given directly and not worked out from it.
        EngineSnapshot value = forwarding(231, 4);
        value.diagnosticMessage = "The ntfy server could not be reached. Check your internet connection and server address.";
        value.publicNtfyQuotaWarningLevel = DeliveryQuotaWarningLevel::approachingLimit;
        value.publicNtfyPublishesLast24Hours = 231;
        e.applySnapshot(value);
    });
    // A copy, because the complete setup is needed unchanged for the last picture.
    StoredPreferences untested = complete;
    untested.successfulPhoneTest = false;
    untested.isPaused = true;
    shoot(QStringLiteral("menubar-test-not-confirmed"), QStringLiteral("MenuBarView.qml"), untested,
          [](UiTestEnvironment& e) {
              EngineSnapshot value = snapshot(EngineSnapshot::State::stopped);
              value.diagnosticMessage = "Confirm the phone test before forwarding.";
              e.applySnapshot(value);
          });
    // The empty braces keep the default size; the dialog is opened only after the view is shown.
    shoot(QStringLiteral("menubar-copy-confirmation"), QStringLiteral("MenuBarView.qml"), complete,
          [](UiTestEnvironment& e) { e.applySnapshot(forwarding(0, 0)); }, {}, openConfirmation);
}

void dashboard() {
    // Every dashboard picture has the same size, so they can be compared side by side.
    const QSize window(760, 700);
    StoredPreferences complete = UiTestEnvironment::completedSetup();
    shoot(QStringLiteral("dashboard-forwarding"), QStringLiteral("DashboardView.qml"), complete,
          [](UiTestEnvironment& e) { e.applySnapshot(forwarding(1234, 2)); }, window);
    StoredPreferences paused = complete;
    paused.isPaused = true;
    shoot(QStringLiteral("dashboard-paused"), QStringLiteral("DashboardView.qml"), paused,
          [](UiTestEnvironment& e) { e.applySnapshot(snapshot(EngineSnapshot::State::paused)); }, window);
    StoredPreferences noFolder = complete;
    // The missing folder and the needsPermission state are set together, so preferences and engine
    // tell the same story.
    noFolder.notificationFolderBookmark.reset();
    shoot(QStringLiteral("dashboard-needs-access"), QStringLiteral("DashboardView.qml"), noFolder,
          [](UiTestEnvironment& e) { e.applySnapshot(snapshot(EngineSnapshot::State::needsPermission)); }, window);
    shoot(QStringLiteral("dashboard-notice-warning"), QStringLiteral("DashboardView.qml"), complete,
          [](UiTestEnvironment& e) {
              // The snapshot goes in before the link is copied, so the picture holds both the
              // quota warning and the notice from the copy.
              EngineSnapshot value = forwarding(250, 17);
              value.publicNtfyQuotaWarningLevel = DeliveryQuotaWarningLevel::documentedLimitReached;
              value.publicNtfyPublishesLast24Hours = 250;
              e.applySnapshot(value);
              // A real flow's outcome: copying the private link.
              e.model().copyTopicLink();
          },
          window);
    shoot(QStringLiteral("dashboard-error"), QStringLiteral("DashboardView.qml"), complete,
          [](UiTestEnvironment& e) {
              EngineSnapshot value = snapshot(EngineSnapshot::State::error);
              value.diagnosticMessage = "The ntfy server address is invalid.";
              e.applySnapshot(value);
          },
          window);
    shoot(QStringLiteral("dashboard-copy-confirmation"), QStringLiteral("DashboardView.qml"), complete,
          [](UiTestEnvironment& e) { e.applySnapshot(forwarding(3, 0)); }, window, openConfirmation);
}

// The panel opened at the tray icon, captured from the screen with the tray host.
void trayPanel() {
    // Having no tray is not a failure, so the run can still succeed on a plain offscreen platform.
    if (!TrayItem::isTrayAvailable()) {
        std::printf("no tray host: tray-panel skipped\n");
        return;
    }
    UiTestEnvironment environment;
    environment.storePreferences(UiTestEnvironment::completedSetup());
    environment.applySnapshot(forwarding(7, 0));
    // Declared after the environment, so the tray item is destroyed while the engine and bridge it
    // was given still exist.
    TrayItem tray(environment.engine, environment.bridge());
    tray.show();
    // The tray host is another process and needs time to take up the icon.
    QTest::qWait(1500);
    QScreen* screen = QGuiApplication::primaryScreen();
    // The icon's place is given by hand, near the top right corner. On a screen 1920 wide starting
    // at 0, right() is 1919, so the rectangle starts at 1859 and is 24 wide.
    tray.showPanel(QRect(screen->geometry().right() - 60, 0, 24, 24));
    if (!QTest::qWaitForWindowExposed(tray.panel())) {
        ++failures;
    }
    QTest::qWait(500);
    // On that same screen the area runs from 1499 for 420 pixels, with 60 more than the panel's
    // height to take in the tray above it.
    const QRect area(screen->geometry().right() - 420, 0, 420, tray.panel()->height() + 60);
    // Window 0 means the whole screen, so the tray host is in the picture; save grabs only a
    // window's own content and cannot be used here.
    const QImage image = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    const QString path = QDir(outputFolder).filePath(QStringLiteral("menubar-at-tray.png"));
    if (image.isNull() || !image.save(path)) {
        ++failures;
        return;
    }
    std::printf("%s (%d × %d)\n", qPrintable(path), image.width(), image.height());
}

} // namespace

int main(int argc, char* argv[]) {
    // The environment variables must be set before the application object exists, as Qt reads the
    // platform while constructing it. English is fixed so that the pictures do not depend on the
    // machine's language.
    qputenv("LANGUAGE", "en");
    // A platform chosen by the caller is kept, which lets a run with a real display show the tray.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Software rendering draws the scenes without a graphics card.
    qputenv("QT_QUICK_BACKEND", "software");
    // The controls style must be chosen before any QML that uses Controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QApplication application(argc, argv);
    // The windows come and go one at a time, and closing the last one would otherwise ask the
    // application to quit between pictures.
    application.setQuitOnLastWindowClosed(false);
    SymbolTable::prepareIconTheme();
    outputFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots");
    // Creates missing parent folders too and accepts a folder that already exists.
    QDir().mkpath(outputFolder);

    components();
    panel();
    dashboard();
    // Gets save as a callback, so its pictures land in the same folder and its failures in the
    // same count.
    writeOnboardingScreenshots(save);
    trayPanel();
    // This one gets the folder and returns its own count, which has to be added here.
    failures += settingsScreenshots(outputFolder);
    // The count is reduced to 0 or 1 because an exit status keeps only its low eight bits on Unix,
    // where 256 failures would read as success.
    return failures == 0 ? 0 : 1;
}
