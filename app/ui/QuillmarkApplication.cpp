#include "QuillmarkApplication.hpp"

#include "AppDelegate.hpp"
#include "ModelBridge.hpp"
#include "NotificationRecording.hpp"
#include "QmlEngineSetup.hpp"
#include "QtApplicationActivator.hpp"
#include "QtClipboardService.hpp"
#include "QtExecutor.hpp"
#include "QtFileOpener.hpp"
#include "QtFolderChooser.hpp"
#include "SymbolTable.hpp"
#include "TrayItem.hpp"
#include "WindowCoordinator.hpp"
#include "model/AppModel.hpp"
#include "platform/notifications/NotificationRecorder.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQmlEngine>

namespace quillmark {

QuillmarkApplication::QuillmarkApplication(Setup setup)
    : m_recorder(startNotificationRecording(setup.notificationFolder, setup.notificationBusAddress)),
      m_mainContext(std::make_unique<QtExecutionContext>()), m_engine(std::make_unique<QQmlEngine>()) {
    SymbolTable::prepareIconTheme();
    prepareQmlEngine(*m_engine);
    m_windows = std::make_shared<WindowCoordinator>(*m_engine);

    const Executor mainExecutor = m_mainContext->get_executor();
    auto adjust = std::move(setup.adjustEnvironment);
    AppModel::setSharedEnvironment([mainExecutor, windows = m_windows, adjust] {
        AppModelEnvironment environment = AppModelEnvironment::standard(mainExecutor);
        environment.clipboard = std::make_shared<QtClipboardService>();
        environment.folderChooser = std::make_shared<QtFolderChooser>();
        environment.fileOpener = std::make_shared<QtFileOpener>();
        environment.activator = std::make_shared<QtApplicationActivator>();
        environment.mainWindow = windows;
        if (adjust) {
            adjust(environment);
        }
        return environment;
    });
    AppModel& model = AppModel::shared();

    ShellActions shell;
    shell.showMainWindow = [this] { m_windows->showMainWindow(); };
    shell.showSettingsWindow = [this] { m_windows->showSettingsWindow(); };
    shell.quit = [] { QCoreApplication::quit(); };
    shell.hideMainWindow = [this] { m_windows->hideMainWindow(); };
    m_bridge = std::make_unique<ModelBridge>(model.shared_from_this(), mainExecutor, std::move(shell));
    m_windows->setModel(m_bridge.get());
    m_tray = std::make_unique<TrayItem>(*m_engine, *m_bridge);
    m_hasTray = TrayItem::isTrayAvailable();
    m_delegate = std::make_unique<AppDelegate>(model, mainExecutor, *m_windows, m_hasTray);
}

QuillmarkApplication::~QuillmarkApplication() {
    // The windows go with the engine that built them; the model, which lives on, keeps only the
    // coordinator.
    m_windows->closeAll();
    // The tray was built on references to the engine and the bridge, so it goes while both still
    // exist.
    m_tray.reset();
}

AppModel& QuillmarkApplication::model() const { return m_bridge->model(); }

void QuillmarkApplication::start() {
    if (m_hasTray) {
        m_tray->show();
    }
    m_delegate->applicationDidFinishLaunching();
}

void QuillmarkApplication::reopen() { m_delegate->applicationShouldHandleReopen(); }

void QuillmarkApplication::terminate(std::chrono::milliseconds grace) {
    m_delegate->applicationWillTerminate();
    // Quitting does not wait for the engine; the grace only lets its loop end before the process.
    QDeadlineTimer deadline(grace.count());
    while (!m_delegate->isShutdownFinished() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    m_recorder.reset();
}

bool QuillmarkApplication::isRecordingNotifications() const {
    return m_recorder != nullptr && m_recorder->isRecording();
}

} // namespace quillmark
