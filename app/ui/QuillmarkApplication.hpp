#pragma once

// Everything the running application is made of, built after the QApplication: the main
// executor, the QML engine, the shared model with the Qt services, the windows, the tray item and
// the delegate. main() builds one, starts it, runs the event loop and terminates it.

#include "engine/FileLocations.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QQmlEngine;

namespace quillmark {

class AppDelegate;
class AppModel;
struct AppModelEnvironment;
class ModelBridge;
class NotificationRecorder;
class QtExecutionContext;
class TrayItem;
class WindowCoordinator;

class QuillmarkApplication {
public:
    // What a test of the whole program replaces: the folder notifications are recorded into and
    // the bus they are recorded from, and the model's environment (its locations and its engine),
    // so it runs below a temporary home against its own HTTPS server.
    struct Setup {
        std::filesystem::path notificationFolder = FileLocations::standard().expectedNotificationFolderURL;
        // Empty: the session bus.
        std::string notificationBusAddress;
        std::function<void(AppModelEnvironment&)> adjustEnvironment;
    };

    QuillmarkApplication() : QuillmarkApplication(Setup{}) {}
    explicit QuillmarkApplication(Setup setup);
    ~QuillmarkApplication();
    QuillmarkApplication(const QuillmarkApplication&) = delete;
    QuillmarkApplication& operator=(const QuillmarkApplication&) = delete;

    // Shows the tray item and starts the launch sequence.
    void start();
    // Another launch of the application asked this one to come forward.
    void reopen();
    // After the event loop has returned: starts the shutdown and runs the loop until it has ended
    // or `grace` has passed, then closes the windows. Recording notifications ends here.
    void terminate(std::chrono::milliseconds grace);

    AppModel& model() const;
    ModelBridge& bridge() const { return *m_bridge; }
    TrayItem& tray() const { return *m_tray; }
    WindowCoordinator& windows() const { return *m_windows; }
    AppDelegate& delegate() const { return *m_delegate; }
    bool hasTray() const { return m_hasTray; }
    bool isRecordingNotifications() const;

private:
    // Records the desktop's notifications from before the model starts until the quit.
    std::unique_ptr<NotificationRecorder> m_recorder;
    std::unique_ptr<QtExecutionContext> m_mainContext;
    std::unique_ptr<QQmlEngine> m_engine;
    std::shared_ptr<WindowCoordinator> m_windows;
    std::unique_ptr<ModelBridge> m_bridge;
    std::unique_ptr<TrayItem> m_tray;
    std::unique_ptr<AppDelegate> m_delegate;
    bool m_hasTray = false;
};

} // namespace quillmark
