// `make screenshots`: renders every screen of the tray panel, the dashboard and the shared
// components in its telling states, from the real views over a real model put in that state,
// into <folder>/<view>-<state>.png. Runs under scripts/with-tray.sh, so the tray panel can be shown
// at the tray too.

#include "ui/SymbolTable.hpp"
#include "ui/TrayItem.hpp"
#include "OnboardingScreenshots.hpp"
#include "UiTestEnvironment.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/TestCertificateAuthority.hpp"
#include "delivery/DeliveryQuotaWarningLevel.hpp"
#include "model/AppModel.hpp"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QProcess>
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
int settingsScreenshots(const QString& outputFolder, const QString& suffix);
} // namespace quillmark::testing

namespace {

// Set in main before the first picture is taken. The helpers below read this and suffix as
// globals, so a dark run given the name "menubar-setup" writes <folder>/menubar-setup-dark.png.
QString outputFolder;
// "-dark" while the dark palette is in force.
QString suffix;
// Counts pictures that could not be written, windows that were not exposed in time and QML sheets
// that did not load. A failure does not stop the run: the remaining pictures are still taken, and
// main turns a count above zero into exit code 1.
int failures = 0;

// Grabs what the window shows now and writes it under the name plus the run's suffix. main also
// hands this function to writeOnboardingScreenshots, so pictures saved through it there use the
// same folder, suffix and failure count.
void save(QQuickWindow& window, const QString& name) {
    // The grab shows the window as it is at that moment, so outstanding work has to finish first.
    // qWait keeps the event loop running for its 50 ms, which gives updates that settling itself
    // set off a chance to be drawn.
    UiTestEnvironment::settle();
    QTest::qWait(50);
    const QImage image = window.grabWindow();
    const QString path = QDir(outputFolder).filePath(name + suffix + QStringLiteral(".png"));
    // A failed grab gives a null image, which is tested first. save() picks the format from the
    // .png ending and returns false when the file cannot be written, for example because the
    // folder is missing.
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++failures;
        return;
    }
    std::printf("%s (%d × %d)\n", qPrintable(path), image.width(), image.height());
}

// A dark desktop's palette, as a dark Fusion or Breeze theme gives it.
QPalette darkPalette() {
    // setColor without a colour group sets the role for the active, inactive and disabled groups
    // alike, so each role needs one line here and the disabled exceptions have to follow at the
    // end.
    QPalette palette;
    const QColor text(0xe8, 0xe8, 0xe8);
    const QColor dimmed(0x80, 0x80, 0x80);
    palette.setColor(QPalette::Window, QColor(0x2a, 0x2b, 0x2d));
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1f, 0x21));
    palette.setColor(QPalette::AlternateBase, QColor(0x33, 0x34, 0x36));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3b, 0x3e));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x4a, 0x4b, 0x4e));
    palette.setColor(QPalette::Midlight, QColor(0x40, 0x41, 0x44));
    palette.setColor(QPalette::Mid, QColor(0x5a, 0x5b, 0x5e));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x1f, 0x8a, 0x8c));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, dimmed);
    palette.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3b, 0x3e));
    palette.setColor(QPalette::ToolTipText, text);
    // Must come after the lines above: setting Text for all groups later would overwrite the
    // disabled group's dimmed colour with the normal one.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, dimmed);
    }
    return palette;
}

// Every symbol the views name, at 13 and 16 pixels and large, each beside its name.
void symbolSheet() {
    // The sheet's size follows from the length of this list, so a name can be added or removed
    // without touching the layout. A name longer than its column allows would run into the next
    // column, as the text is drawn without clipping.
    const char* names[] = {
        "bell.and.waves.left.and.right.fill", "bell.slash", "bell.badge", "bell.badge.exclamationmark",
        "paperplane", "paperplane.fill", "doc.on.doc", "exclamationmark.triangle.fill", "info.circle",
        "info.circle.fill", "checkmark.circle.fill", "checkmark.seal.fill", "checkmark.shield.fill", "lock.shield",
        "exclamationmark.shield.fill", "power", "gearshape", "macwindow", "square.grid.2x2", "folder",
        "folder.badge.gearshape", "key.fill", "pause.circle.fill", "arrow.triangle.2.circlepath",
        "arrow.trianglehead.2.clockwise.rotate.90", "arrow.down.circle", "arrow.down.circle.fill",
        "desktopcomputer.trianglebadge.exclamationmark", "antenna.radiowaves.left.and.right", "xmark",
        "largecircle.fill.circle", "circle", "eye.slash.fill", "iphone.gen3", "iphone.and.arrow.forward",
        "person.crop.circle.badge.xmark", "hand.raised", "hand.raised.fill", "stethoscope", "hammer.fill",
        "lock.trianglebadge.exclamationmark.fill", "tray", "tray.full.fill", "qrcode",
        "gauge.with.dots.needle.67percent",
    };
    const int rowHeight = 40;
    const int columns = 3;
    const int columnWidth = 360;
    // Rounds up, so that a last, partly filled column still has room: 45 names in 3 columns give
    // (45 + 2) / 3 = 15 rows, and a 46th name would make it 16.
    const int rows = (static_cast<int>(std::size(names)) + columns - 1) / columns;
    const QColor colour = QGuiApplication::palette().color(QPalette::WindowText);
    // The extra 16 pixels are the 8 above the first row, which y starts from, and 8 below the
    // last. With 15 rows the sheet is 1080 by 616 pixels.
    QImage sheet(columns * columnWidth, rows * rowHeight + 16, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QGuiApplication::palette().color(QPalette::Window));
    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(colour);
    for (int i = 0; i < static_cast<int>(std::size(names)); ++i) {
        // Fills column by column, not row by row: with 15 rows, name 17 falls in column 17 / 15 =
        // 1 and row 17 % 15 = 2, so it is drawn at x = 370, y = 88.
        const int x = 10 + (i / rows) * columnWidth;
        const int y = 8 + (i % rows) * rowHeight;
        const QString name = QString::fromLatin1(names[i]);
        // The vertical offsets put the three sizes on a common middle line: 12 + 13 / 2, 10 + 16 /
        // 2 and 2 + 32 / 2 all come to about 18 pixels below y. drawText's point is the text's
        // baseline, hence the larger 23.
        painter.drawImage(x, y + 12, SymbolTable::render(name, QSize(13, 13), colour));
        painter.drawImage(x + 20, y + 10, SymbolTable::render(name, QSize(16, 16), colour));
        painter.drawImage(x + 44, y + 2, SymbolTable::render(name, QSize(32, 32), colour));
        painter.drawText(QPoint(x + 84, y + 23), name);
    }
    // Ends the painting before the image is read for saving, as the painter would otherwise stay
    // active on the sheet until the function returns.
    painter.end();
    const QString path = QDir(outputFolder).filePath(QStringLiteral("component-symbols") + suffix + QStringLiteral(".png"));
    if (!sheet.save(path)) {
        ++failures;
        return;
    }
    std::printf("%s (%d × %d)\n", qPrintable(path), sheet.width(), sheet.height());
}

// The tray icon in each state, on the palette's window colour, at the tray's 22 and 16 pixels.
void trayIcons() {
    // The sheet below is laid out for exactly four symbols. Another one here needs another 40
    // pixels of width there.
    const char* symbols[] = {"bell.slash", "bell.and.waves.left.and.right.fill", "bell.badge",
                             "bell.badge.exclamationmark"};
    const QColor colour = QGuiApplication::palette().color(QPalette::WindowText);
    // Four cells of 40 pixels plus the left margin of 20 make 180. The icons start at x = 20, 60,
    // 100 and 140, so the last 22 pixel icon ends at 162.
    QImage sheet(4 * 40 + 20, 80, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QGuiApplication::palette().color(QPalette::Window));
    QPainter painter(&sheet);
    int x = 20;
    for (const char* symbol : symbols) {
        // Goes through icon() rather than render(), so the pixmaps below are taken from one QIcon
        // that is asked for both sizes.
        const QIcon icon = SymbolTable::icon(QString::fromLatin1(symbol), colour);
        painter.drawPixmap(x, 12, icon.pixmap(22, 22));
        // Shifted by (22 - 16) / 2 = 3 pixels, which centres the small icon under the large one.
        painter.drawPixmap(x + 3, 48, icon.pixmap(16, 16));
        x += 40;
    }
    painter.end();
    const QString path = QDir(outputFolder).filePath(QStringLiteral("component-tray-icons") + suffix + QStringLiteral(".png"));
    if (!sheet.save(path)) {
        ++failures;
        return;
    }
    std::printf("%s (%d × %d)\n", qPrintable(path), sheet.width(), sheet.height());
}

// The initial snapshot with just the state replaced. Counts, times, messages and quota fields keep
// their initial values, and a caller that wants a message or a warning sets it on the returned
// copy.
EngineSnapshot snapshot(EngineSnapshot::State state) {
    EngineSnapshot value = EngineSnapshot::initial();
    value.state = state;
    return value;
}

// Both times are measured from the clock at the call, not fixed dates, so the snapshot is equally
// recent whenever the pictures are made: checked just now, delivered about five minutes ago.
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
    // A new environment for each picture keeps a state set for one from reaching the next. It is
    // declared before the window, so the window is destroyed first, while the engine and the model
    // behind it still exist.
    UiTestEnvironment environment;
    // Stored before model() is first called, so that the model can start from these preferences
    // instead of being changed afterwards.
    environment.storePreferences(preferences);
    environment.model();
    // Runs when the model exists but no view does: it may apply snapshots or call the model, and
    // the view then first appears in the finished state. Work it sets off is settled before the
    // window is shown.
    prepare(environment);
    environment.settle();
    // Without a size argument this passes a default QSize, which Qt treats as invalid, and leaves
    // the choice of size to show().
    auto window = environment.show(view, size);
    // For states that exist in the view alone, such as an open dialog. An empty std::function
    // tests false, so callers without such a step leave it out.
    if (after) {
        after(*window);
    }
    save(*window, name);
}

// Passed to shoot() as its last step. The dialog is a QML object, so it is found by name and its
// open function is called through the meta-object; renaming either in the QML breaks this without
// a compile error.
void openConfirmation(QQuickView& view) {
    QObject* alert = findObject(view.rootObject(), QStringLiteral("copyLinkConfirmation"));
    QMetaObject::invokeMethod(alert, "open");
    UiTestEnvironment::settle();
    // Leaves time for any opening transition, so that the dialog is not caught half drawn.
    QTest::qWait(300);
}

// Draws shared components on their own, without a whole view around them. The QML fragments set
// their properties directly, so no preferences are stored and no snapshot is applied; one
// environment serves all the sheets for its QML engine.
void components() {
    UiTestEnvironment environment;
    struct Sheet {
        const char* name;
        const char* qml;
    };
    // Each fragment becomes the content of a Window made below. The second QR code gets 3000
    // lower-case letters on purpose: the largest QR symbol holds 2953 bytes, so this shows the
    // component with a value that cannot be encoded.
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
        component.setData(QByteArray("import QtQuick\nimport Quillmark\nWindow { width: 500; height: ") +
                              (std::string_view(sheet.name) == "component-statuspill" ? "220" : "260") +
                              "; visible: true; color: Theme.windowBackground\n" + sheet.qml + "\n}",
                          QUrl(QStringLiteral("qrc:/Quillmark/Sheet.qml")));
        // create() hands the object to the caller, and the unique_ptr destroys it at the end of
        // the pass, before the component declared above it. A fragment with errors gives null, and
        // the component's errors are then printed.
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) {
            std::fprintf(stderr, "%s: %s\n", sheet.name, qPrintable(component.errorString()));
            ++failures;
            continue;
        }
        // These windows are made here and not by the environment's show(), so the dark run's
        // palette has to be applied to them by hand. In a light run desktopPalette is not set by
        // main.
        if (UiTestEnvironment::desktopPalette) {
            applyPalette(*window, *UiTestEnvironment::desktopPalette);
        }
        // Counted, but the picture is still tried, so one sheet can add two failures: one for the
        // exposure and one for the file.
        if (!QTest::qWaitForWindowExposed(window.get())) {
            ++failures;
        }
        save(*window, QString::fromLatin1(sheet.name));
    }
}

// The view while a phone test waits for the server's answer.
void shootWithTestInFlight(const QString& name, const QString& view, QSize size) {
    // The order of declaration matters: locals are destroyed in reverse, so the environment with
    // its client goes before the server it talks to, and the server before the authority its
    // certificate comes from.
    const TestCertificateAuthority authority;
    HttpsTestServer server(authority);
    // The delay only has to be far longer than taking the picture. With a quick answer the test
    // could be over before the grab, and the view would show its result instead.
    server.setDefaultResponse(TestResponse::json(200, R"({"id":"a"})").withDelay(std::chrono::seconds(30)));
    UiTestEnvironment environment;
    // Lets the client accept the test server's certificate. Without it the TLS handshake would
    // fail and the test would end early with an error. It is set before model() is first called,
    // like the preferences.
    environment.base.sessionConfiguration.trustedCertificatesPEM = authority.certificatePEM();
    StoredPreferences preferences = UiTestEnvironment::completedSetup();
    // Points the otherwise completed setup at the test server, so the phone test goes there and
    // meets the delayed answer.
    preferences.endpoint = server.url("");
    environment.storePreferences(preferences);
    environment.model();
    environment.applySnapshot(forwarding(12, 1));
    auto window = environment.show(view, size);
    environment.bridge().sendTest();
    // Sending goes on in the background, so the event loop has to run until the bridge reports it;
    // grabbing straight after sendTest() could still show the idle view.
    UiTestEnvironment::waitFor([&] { return environment.bridge().isSendingTest(); });
    save(*window, name);
    // The answer never comes: the test ends with the server.
    window.reset();
}

void panel() {
    // Default preferences stand for an installation where nothing is set up, in contrast to the
    // completed setup used for the other states.
    const StoredPreferences fresh;
    const StoredPreferences complete = UiTestEnvironment::completedSetup();
    shoot(QStringLiteral("menubar-setup"), QStringLiteral("MenuBarView.qml"), fresh, [](UiTestEnvironment&) {});
    shoot(QStringLiteral("menubar-forwarding"), QStringLiteral("MenuBarView.qml"), complete,
          [](UiTestEnvironment& e) { e.applySnapshot(forwarding(12, 1)); });
    shoot(QStringLiteral("menubar-message-quota"), QStringLiteral("MenuBarView.qml"), complete, [](UiTestEnvironment& e) {
        // 231 is given both as the session's count and as the last day's, so the panel's figures
        // agree. The warning level is set by hand and not worked out from the count: change the
        // two together.
        EngineSnapshot value = forwarding(231, 4);
        value.diagnosticMessage = "The ntfy server could not be reached. Check your internet connection and server address.";
        value.publicNtfyQuotaWarningLevel = DeliveryQuotaWarningLevel::approachingLimit;
        value.publicNtfyPublishesLast24Hours = 231;
        e.applySnapshot(value);
    });
    // A copy, so that complete stays unchanged for the pictures after this one. Preferences and
    // snapshot have to tell the same story: the phone test is unconfirmed and forwarding is off in
    // both.
    StoredPreferences untested = complete;
    untested.successfulPhoneTest = false;
    untested.isPaused = true;
    shoot(QStringLiteral("menubar-test-not-confirmed"), QStringLiteral("MenuBarView.qml"), untested,
          [](UiTestEnvironment& e) {
              EngineSnapshot value = snapshot(EngineSnapshot::State::stopped);
              value.diagnosticMessage = "Confirm the phone test before forwarding.";
              e.applySnapshot(value);
          });
    // The empty braces stand for the default size; they are needed to reach the last parameter,
    // which opens the dialog after the panel is shown.
    shoot(QStringLiteral("menubar-copy-confirmation"), QStringLiteral("MenuBarView.qml"), complete,
          [](UiTestEnvironment& e) { e.applySnapshot(forwarding(0, 0)); }, {}, openConfirmation);
    shootWithTestInFlight(QStringLiteral("menubar-test-in-flight"), QStringLiteral("MenuBarView.qml"), {});
}

void dashboard() {
    const QSize window(760, 700);
    StoredPreferences complete = UiTestEnvironment::completedSetup();
    shoot(QStringLiteral("dashboard-forwarding"), QStringLiteral("DashboardView.qml"), complete,
          [](UiTestEnvironment& e) { e.applySnapshot(forwarding(1234, 2)); }, window);
    StoredPreferences paused = complete;
    paused.isPaused = true;
    shoot(QStringLiteral("dashboard-paused"), QStringLiteral("DashboardView.qml"), paused,
          [](UiTestEnvironment& e) { e.applySnapshot(snapshot(EngineSnapshot::State::paused)); }, window);
    // The stored folder is removed as well as the state set, so that whatever the view reads from
    // the preferences agrees with needsPermission in the snapshot.
    StoredPreferences noFolder = complete;
    noFolder.notificationFolderBookmark.reset();
    shoot(QStringLiteral("dashboard-needs-access"), QStringLiteral("DashboardView.qml"), noFolder,
          [](UiTestEnvironment& e) { e.applySnapshot(snapshot(EngineSnapshot::State::needsPermission)); }, window);
    shoot(QStringLiteral("dashboard-notice-warning"), QStringLiteral("DashboardView.qml"), complete,
          [](UiTestEnvironment& e) {
              // As in the panel's quota picture, session count and daily count match, here 250
              // with the level for a reached limit. The copy that follows comes after
              // applySnapshot, so that its notice appears over the warning state.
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
    // Two states that differ in nothing but the snapshot's state. The lambda copies state;
    // capturing a structured binding like this needs C++20.
    for (const auto& [name, state] : {std::pair{"dashboard-starting", EngineSnapshot::State::starting},
                                      std::pair{"dashboard-stopped", EngineSnapshot::State::stopped}}) {
        shoot(QString::fromLatin1(name), QStringLiteral("DashboardView.qml"), complete,
              [state](UiTestEnvironment& e) { e.applySnapshot(snapshot(state)); }, window);
    }
    shootWithTestInFlight(QStringLiteral("dashboard-test-in-flight"), QStringLiteral("DashboardView.qml"), window);
    // The main window at its smallest: the dashboard's and onboarding's minimum sizes.
    shoot(QStringLiteral("dashboard-minimum-size"), QStringLiteral("DashboardView.qml"), complete,
          [](UiTestEnvironment& e) { e.applySnapshot(forwarding(1234, 2)); }, QSize(680, 500));
    shoot(QStringLiteral("onboarding-step0-minimum-size"), QStringLiteral("OnboardingView.qml"), StoredPreferences{},
          [](UiTestEnvironment&) {}, QSize(680, 560));
}

// The panel opened at the tray icon, captured from the screen with the tray host.
void trayPanel() {
    // Without a tray host the picture is left out and not counted as a failure, so the program can
    // still succeed on a platform such as offscreen.
    if (!TrayItem::isTrayAvailable()) {
        std::printf("no tray host: tray-panel skipped\n");
        return;
    }
    UiTestEnvironment environment;
    environment.storePreferences(UiTestEnvironment::completedSetup());
    environment.applySnapshot(forwarding(7, 0));
    // Declared after the environment, whose engine and bridge it is given, so it is destroyed
    // before them.
    TrayItem tray(environment.engine, environment.bridge());
    tray.show();
    // The tray host is another program that takes up the icon in its own time; the wait gives it a
    // chance to draw it before the screen is captured.
    QTest::qWait(1500);
    QScreen* screen = QGuiApplication::primaryScreen();
    // The panel is anchored to a made-up 24 pixel square near the top right corner, not to the
    // icon's real place. On a screen 1920 pixels wide starting at 0, right() is 1919, so the
    // square starts at x = 1859.
    tray.showPanel(QRect(screen->geometry().right() - 60, 0, 24, 24));
    if (!QTest::qWaitForWindowExposed(tray.panel())) {
        ++failures;
    }
    QTest::qWait(500);
    // Wide enough to take in the panel and the host's bar around it: on the same screen it starts
    // at x = 1499. The height follows the panel, so it is read after the panel has been exposed
    // and given time to lay itself out.
    const QRect area(screen->geometry().right() - 420, 0, 420, tray.panel()->height() + 60);
    // Window 0 means the whole screen, which is what brings the tray host into the picture. save()
    // would grab the panel's own content alone.
    const QImage image = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    // No suffix, as main calls this in the light run alone.
    const QString path = QDir(outputFolder).filePath(QStringLiteral("menubar-at-tray.png"));
    if (image.isNull() || !image.save(path)) {
        ++failures;
        return;
    }
    std::printf("%s (%d × %d)\n", qPrintable(path), image.width(), image.height());
}

} // namespace

int main(int argc, char* argv[]) {
    // Has to stay above the first qputenv: the dark run at the end is started with this copy and
    // makes its own settings anew.
    const QProcessEnvironment startEnvironment = QProcessEnvironment::systemEnvironment();
    qputenv("LANGUAGE", "en");
    // A platform chosen by the caller is kept, which is how a run with a real tray is possible.
    // Like the other variables, it has to be set before QApplication is made, because the platform
    // plugin is loaded there.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Draws Qt Quick in software, so the run needs no graphics hardware. It has to be set before
    // the first Quick window is made.
    qputenv("QT_QUICK_BACKEND", "software");
    // The controls' style can be chosen only before QML that imports them is loaded.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QApplication application(argc, argv);
    // Windows open and close one after another here. By default, closing the last one would ask
    // the application to quit between two pictures.
    application.setQuitOnLastWindowClosed(false);
    SymbolTable::prepareIconTheme();
    outputFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots");
    // Creates missing parent folders too and accepts an existing one. If it fails, the error shows
    // up at each picture that cannot be written.
    QDir().mkpath(outputFolder);

    // The dark run is a process of its own: Qt Quick's controls take the palette in force when
    // their style first loads.
    const bool dark = argc > 2 && qstrcmp(argv[2], "--dark") == 0;
    if (dark) {
        // Suffix and palettes are set before the first view or control is made. The application
        // palette serves the sheets painted by hand, desktopPalette the windows.
        suffix = QStringLiteral("-dark");
        QGuiApplication::setPalette(darkPalette());
        UiTestEnvironment::desktopPalette = darkPalette();
    }
    components();
    symbolSheet();
    trayIcons();
    panel();
    dashboard();
    writeOnboardingScreenshots(save);
    if (!dark) {
        trayPanel();
    }
    // Placed after the other pictures because it changes this process's environment. It returns
    // its own number of failures, which is added to the total.
    failures += settingsScreenshots(outputFolder, suffix);
    if (!dark) {
        // The same on a dark desktop: every view takes its colours from the palette.
        std::fflush(stdout);
        QProcess darkRun;
        // The child writes straight to this process's output. That is why stdout is flushed first:
        // lines still in the buffer would otherwise appear after the child's.
        darkRun.setProcessChannelMode(QProcess::ForwardedChannels);
        // As this process found it: the settings' Apps pane points the data folders elsewhere.
        darkRun.setProcessEnvironment(startEnvironment);
        // The second argument makes dark true in the child, so it does not start a further run. A
        // relative folder still fits, as the child inherits the working directory.
        darkRun.start(QCoreApplication::applicationFilePath(), {outputFolder, QStringLiteral("--dark")});
        // -1 waits without a time limit, and false covers a child that could not start. The exit
        // code means something only after a normal exit, hence the test before it. However many
        // pictures the child misses, it adds one failure here.
        if (!darkRun.waitForFinished(-1) || darkRun.exitStatus() != QProcess::NormalExit || darkRun.exitCode() != 0) {
            ++failures;
        }
    }
    // The count itself is not returned, since a process's exit status keeps just its low 8 bits:
    // 256 failures would read as success.
    return failures == 0 ? 0 : 1;
}
