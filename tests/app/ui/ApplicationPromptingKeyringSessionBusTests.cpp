// The whole application against a stand-in secret service whose prompts nobody answers (a new
// user's keyring asking for a password on a display nobody watches), on a private session bus
// without a tray: the window opens while start-up waits on the prompt, and quitting, in this
// process and as the program on SIGTERM, does not wait for the keyring.

#include "UiTestEnvironment.hpp"
#include "model/AppModel.hpp"
#include "support/PromptingSecretService.hpp"
#include "support/TemporaryDirectory.hpp"
#include "ui/AppDelegate.hpp"
#include "ui/QuillmarkApplication.hpp"
#include "ui/WindowCoordinator.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QQuickView>
#include <QTimer>

#include <gtest/gtest.h>
#include <signal.h>

namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;

// One service for the whole process: libsecret keeps its connection to the first one it met.
PromptingSecretService& service() {
    static auto* const instance = new PromptingSecretService;
    return *instance;
}

TEST(ApplicationPromptingKeyring, TheWindowOpensWhileTheKeyringPromptsAndQuittingEndsTheWait) {
    const int shownBefore = service().promptsShown();
    TemporaryDirectory temporary;
    QuillmarkApplication::Setup setup;
    setup.notificationFolder = temporary / "db2";
    QuillmarkApplication application(std::move(setup));
    ASSERT_FALSE(application.hasTray());
    application.start();
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return service().promptsShown() > shownBefore; }, 20s));

    AppModel& model = application.model();
    EXPECT_TRUE(model.isStartingUp()) << "the topic's store waits on the prompt";
    QQuickView* window = application.windows().mainWindow();
    ASSERT_NE(window, nullptr) << "the window does not wait for the keyring";
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(application.delegate().isLaunchFinished());

    QTimer::singleShot(50, [&] { application.bridge().quit(); });
    QCoreApplication::exec();
    application.terminate(std::chrono::seconds(5));
    EXPECT_TRUE(application.delegate().isShutdownFinished());
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return !model.isStartingUp(); }, 5s))
        << "the store ended when the quit cancelled it";
    EXPECT_EQ(model.notice(), "A secure phone topic could not be created. Check Keychain Access and try again.");
    EXPECT_TRUE(UiTestEnvironment::waitFor([&] { return service().promptsDismissed() > 0; }));
}

TEST(ApplicationPromptingKeyring, TheProgramEndsOnTerminationWithinItsGraceWhileTheKeyringPrompts) {
    const QString executable = qEnvironmentVariable("QUILLMARK_EXECUTABLE");
    ASSERT_FALSE(executable.isEmpty());
    const int shownBefore = service().promptsShown();
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(executable, {});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return service().promptsShown() > shownBefore; }, 20s));
    EXPECT_EQ(program.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    const bool ended = program.waitForFinished(5000);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the program outlived the five seconds it allows itself";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
} // namespace quillmark::testing
