// The program: one instance per user in the tray, with the main window on demand.

#include "QmlEngineSetup.hpp"
#include "QuillmarkApplication.hpp"
#include "SingleInstance.hpp"

#include <QApplication>
#include <QIcon>
#include <QQuickStyle>
#include <QSocketNotifier>

#include <chrono>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int) {
    const char byte = 1;
    // Nothing else is safe inside a signal handler; the event loop reads the byte.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

// Logging out or `kill` ends the application the way "Quit Quillmark" does.
void quitOnTerminationSignals(QApplication& application) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[1], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication::setApplicationName(QStringLiteral("Quillmark"));
    QApplication::setDesktopFileName(QStringLiteral("quillmark"));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    quillmark::chooseSceneGraphBackend();
    QApplication application(argc, argv);
    // The tray item keeps the application running with no window open.
    application.setQuitOnLastWindowClosed(false);
    application.setWindowIcon(QIcon(QStringLiteral(":/icons/quillmark/quillmark.svg")));

    quillmark::SingleInstance instance;
    if (instance.notifyRunningInstance()) {
        return 0;
    }
    if (!instance.listen() && instance.notifyRunningInstance()) {
        // Another launch got there first.
        return 0;
    }
    quitOnTerminationSignals(application);

    quillmark::QuillmarkApplication quillmark;
    QObject::connect(&instance, &quillmark::SingleInstance::reopenRequested, &application,
                     [&quillmark] { quillmark.reopen(); });
    quillmark.start();
    const int status = application.exec();
    quillmark.terminate(std::chrono::seconds(5));
    return status;
}
