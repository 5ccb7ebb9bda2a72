// The whole application on a private X server with a tray host and a private keyring: it starts
// with its tray item, runs the launch refresh once, opens onboarding on a new installation, and
// quits cleanly, in this process and as the installed program.

#include "UiTestEnvironment.hpp"
#include "model/AppModel.hpp"
#include "support/TemporaryDirectory.hpp"
#include "ui/AppDelegate.hpp"
#include "ui/QuillmarkApplication.hpp"
#include "ui/TrayItem.hpp"
#include "ui/WindowCoordinator.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QQuickView>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>
#include <signal.h>

namespace quillmark::testing {
namespace {

TEST(ApplicationTrayKeyringTests, StartsInTheTrayRefreshesOnceAndQuitsWithoutWaiting) {
    ASSERT_TRUE(UiTestEnvironment::waitFor([] { return TrayItem::isTrayAvailable(); }))
        << "no tray host: run under scripts/with-tray.sh";
    TemporaryDirectory temporary;
    QuillmarkApplication::Setup setup;
    setup.notificationFolder = temporary / "db2";
    QuillmarkApplication application(std::move(setup));
    ASSERT_TRUE(application.hasTray());
    application.start();
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return application.delegate().isLaunchFinished(); }));

    AppModel& model = application.model();
    EXPECT_TRUE(application.tray().isVisible());
    EXPECT_EQ(application.tray().accessibleName(), QStringLiteral("Quillmark, Setup required"));
    EXPECT_TRUE(model.didLaunch());
    EXPECT_EQ(model.topic().rfind("qm-", 0), 0u) << "a new installation's topic is in the keyring";
    EXPECT_EQ(model.topic().size(), 63u);
    EXPECT_FALSE(model.notice().has_value());
    QQuickView* window = application.windows().mainWindow();
    ASSERT_NE(window, nullptr) << "onboarding opens by itself";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(760, 700));

    // "Quit Quillmark" ends the event loop; the shutdown then runs without holding the quit.
    QTimer::singleShot(50, [&] { application.bridge().quit(); });
    QCoreApplication::exec();
    application.terminate(std::chrono::seconds(10));
    EXPECT_TRUE(application.delegate().isShutdownFinished());
    EXPECT_TRUE(model.isShuttingDown());
    EXPECT_TRUE(model.engineStartsSuppressed());
}

TEST(ApplicationTrayKeyringTests, TheProgramRunsOnceAndEndsCleanlyOnTermination) {
    const QString executable = qEnvironmentVariable("QUILLMARK_EXECUTABLE");
    ASSERT_FALSE(executable.isEmpty());
    const QString socket =
        QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)).filePath(QStringLiteral("quillmark.socket"));
    QFile::remove(socket);

    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(executable, {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return QFileInfo::exists(socket); }, std::chrono::seconds(20)));

    // A second launch hands over to the first and ends.
    QProcess second;
    second.start(executable, {});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << "no crash while the threads end";
    EXPECT_EQ(first.exitCode(), 0);
}

} // namespace
} // namespace quillmark::testing
