#pragma once

// The application's three moments: launch (refresh the engine once per process, then show the
// main window while setup is incomplete; where no tray can show the item the window opens before
// the refresh), reopen (show the main window), and quit (stop the engine without making the quit
// wait for it).

#include "platform/async/Executor.hpp"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>

namespace quillmark {

class AppModel;
class MainWindowPresenter;

class AppDelegate {
public:
    // `trayAvailable` says whether the tray item can be the way in; without it the main window
    // opens at every launch.
    AppDelegate(AppModel& model, Executor mainExecutor, MainWindowPresenter& windows, bool trayAvailable);

    // Starts the launch sequence as a task on the main executor and returns at once.
    void applicationDidFinishLaunching();
    // Another launch of the application while this one runs.
    void applicationShouldHandleReopen();
    // Starts the shutdown as a task on the main executor and returns at once.
    void applicationWillTerminate();

    // Whether the task each of the two started has ended.
    bool isLaunchFinished() const { return *m_launchFinished; }
    bool isShutdownFinished() const { return *m_shutdownFinished; }

    boost::asio::awaitable<void> launchSequence();

private:
    AppModel& m_model;
    Executor m_mainExecutor;
    MainWindowPresenter& m_windows;
    bool m_trayAvailable;
    std::shared_ptr<bool> m_launchFinished = std::make_shared<bool>(false);
    std::shared_ptr<bool> m_shutdownFinished = std::make_shared<bool>(false);
};

} // namespace quillmark
