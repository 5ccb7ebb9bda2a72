#include "AppDelegate.hpp"

#include "model/AppModel.hpp"
#include "model/MainWindowPresenter.hpp"

#include <boost/asio/co_spawn.hpp>

#include <exception>

namespace quillmark {

AppDelegate::AppDelegate(AppModel& model, Executor mainExecutor, MainWindowPresenter& windows, bool trayAvailable)
    : m_model(model), m_mainExecutor(std::move(mainExecutor)), m_windows(windows), m_trayAvailable(trayAvailable) {}

boost::asio::awaitable<void> AppDelegate::launchSequence() {
    // The flag is set before the first suspension, so a second run only repeats the last step.
    bool shown = false;
    if (!m_model.didLaunch()) {
        m_model.setDidLaunch();
        // Without a tray the window is the way in whatever the refresh finds, so it does not wait
        // for a keyring that may be waiting on a prompt.
        if (!m_trayAvailable) {
            m_windows.showMainWindow();
            shown = true;
        }
        co_await m_model.refreshEngine(false);
    }
    if (!shown && (!m_model.preferences().onboardingComplete || !m_trayAvailable)) {
        m_windows.showMainWindow();
    }
}

void AppDelegate::applicationDidFinishLaunching() {
    boost::asio::co_spawn(
        m_mainExecutor, [this]() -> boost::asio::awaitable<void> { co_await launchSequence(); },
        [finished = m_launchFinished](std::exception_ptr) { *finished = true; });
}

void AppDelegate::applicationShouldHandleReopen() { m_windows.showMainWindow(); }

void AppDelegate::applicationWillTerminate() {
    // The model lives until the process ends, so the task may hold it by reference.
    AppModel* model = &m_model;
    boost::asio::co_spawn(
        m_mainExecutor, [model]() -> boost::asio::awaitable<void> { co_await model->shutdown(); },
        [finished = m_shutdownFinished](std::exception_ptr) { *finished = true; });
}

} // namespace quillmark
