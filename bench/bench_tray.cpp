// What the resident tray program costs: the application started as the program starts it, on a
// private X server with a tray host and a private keyring, with a finished setup (so only the
// tray icon shows). Prints resident memory and threads with only the tray, with the settings
// window open, after opening and closing it ten times, and with the main window open and closed,
// and the time from the process's start to its tray icon.
//
//   bench_tray [scene-graph backend]   e.g. "opengl" to compare with the default (software)
//
// Run without a display, it starts itself again under scripts/with-tray.sh and with-keyring.sh.

#include "model/AppModel.hpp"
#include "model/PreferencesStore.hpp"
#include "model/StoredPreferences.hpp"
#include "platform/FileKeyValueStore.hpp"
#include "ui/AppDelegate.hpp"
#include "ui/QmlEngineSetup.hpp"
#include "ui/QuillmarkApplication.hpp"
#include "ui/TrayItem.hpp"
#include "ui/WindowCoordinator.hpp"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QQuickStyle>
#include <QQuickView>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <time.h>
#include <unistd.h>

namespace {

using namespace quillmark;

// Seconds since boot at which this process started, and now.
double processStartSeconds() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // Field 22 (starttime, in clock ticks), counted after the command's closing parenthesis.
    std::size_t at = line.rfind(')') + 2;
    for (int field = 3; field < 22; ++field) {
        at = line.find(' ', at) + 1;
    }
    return std::stod(line.substr(at)) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double nowSinceBoot() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

long statusField(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == name) {
            long value = 0;
            status >> value;
            return value;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

void runFor(std::chrono::milliseconds duration) {
    QDeadlineTimer deadline(duration.count());
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    QDeadlineTimer deadline(timeout.count());
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The threads by name, counted: "QXcbEventQueue, gmain, 3 × actor, …".
std::string threadNames() {
    std::map<std::string, int> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        ++names[name];
    }
    std::string text;
    for (const auto& [name, count] : names) {
        text += (text.empty() ? "" : ", ") + (count > 1 ? std::to_string(count) + " × " : std::string()) + name;
    }
    return text;
}

void report(const char* situation) {
    // Settle first: released windows go from the event loop, and the allocator hands back late.
    runFor(std::chrono::milliseconds(500));
    // Of the resident memory, "mapped" is pages of the program's and Qt's files (code, fonts,
    // QML caches), shared with any other Qt program; "own" is the heap and stacks.
    std::printf("%-40s %6.1f MB resident (own %5.1f, mapped %5.1f) %3ld threads\n", situation,
                static_cast<double>(statusField("VmRSS:")) / 1024.0, static_cast<double>(statusField("RssAnon:")) / 1024.0,
                static_cast<double>(statusField("RssFile:") + statusField("RssShmem:")) / 1024.0, statusField("Threads:"));
    std::fflush(stdout);
}

void reportThreads() { std::printf("  threads: %s\n", threadNames().c_str()); }

bool openAndClose(QuillmarkApplication& application, bool settings, bool stayOpen = false) {
    WindowCoordinator& windows = application.windows();
    if (settings) {
        windows.showSettingsWindow();
    } else {
        windows.showMainWindow();
    }
    QQuickView* window = settings ? windows.settingsWindow() : windows.mainWindow();
    if (window == nullptr || !runUntil([&] { return window->isExposed(); })) {
        std::fprintf(stderr, "the window did not show\n");
        return false;
    }
    runFor(std::chrono::milliseconds(200));
    if (!stayOpen) {
        window->close();
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    const double started = processStartSeconds();
    if (qEnvironmentVariableIsEmpty("QUILLMARK_BENCH_INSIDE")) {
        // Inside a private keyring, a private X server with a tray host.
        ::setenv("QUILLMARK_BENCH_INSIDE", "1", 1);
        std::string tray = std::string(QUILLMARK_SOURCE_DIR) + "/scripts/with-tray.sh";
        std::string keyring = std::string(QUILLMARK_SOURCE_DIR) + "/scripts/with-keyring.sh";
        std::string self = argv[0];
        char* arguments[] = {keyring.data(), tray.data(), self.data(), argc > 1 ? argv[1] : nullptr, nullptr};
        ::execv(keyring.c_str(), arguments);
        std::perror("bench_tray: cannot start scripts/with-keyring.sh");
        return 1;
    }
    // with-tray.sh asks for the software renderer; the program's own choice is what is measured,
    // unless a backend is named here.
    if (argc > 1) {
        qputenv("QT_QUICK_BACKEND", argv[1]);
    } else {
        qunsetenv("QT_QUICK_BACKEND");
    }

    // A finished setup in folders of its own, so the program starts with only the tray icon.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    StoredPreferences preferences;
    preferences.onboardingComplete = true;
    preferences.successfulPhoneTest = true;
    preferences.isPaused = true;
    PreferencesStore(std::make_shared<FileKeyValueStore>(FileKeyValueStore::defaultFolder()), preferencesKey)
        .save(preferences);

    // As main.cpp starts the program.
    QApplication::setApplicationName(QStringLiteral("Quillmark"));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    chooseSceneGraphBackend();
    QApplication qtApplication(argc, argv);
    qtApplication.setQuitOnLastWindowClosed(false);
    if (!runUntil([] { return TrayItem::isTrayAvailable(); })) {
        std::fprintf(stderr, "no tray host\n");
        return 1;
    }

    int status = 0;
    {
        QuillmarkApplication application;
        application.start();
        // Shown: the tray host has placed the icon.
        if (!runUntil([&] { return application.tray().isVisible() && !application.tray().iconGeometry().isEmpty(); })) {
            std::fprintf(stderr, "the tray icon did not show\n");
            return 1;
        }
        const double toTray = nowSinceBoot() - started;
        std::printf("scene graph: %s\n", argc > 1 ? argv[1] : "the program's default");
        std::printf("%-40s %6.3f s (from the process's start to the icon placed by the tray host)\n",
                    "start to tray icon", toTray);
        runUntil([&] { return application.delegate().isLaunchFinished(); });
        report("only the tray icon");
        reportThreads();

        if (openAndClose(application, true, true)) {
            report("settings window open");
            application.windows().settingsWindow()->close();
            report("settings window closed");
            for (int i = 1; i < 10; ++i) {
                if (!openAndClose(application, true)) {
                    status = 1;
                    break;
                }
            }
            report("after opening and closing it ten times");
            for (int i = 0; i < 30 && status == 0; ++i) {
                if (!openAndClose(application, true)) {
                    status = 1;
                }
            }
            report("after forty times");
        } else {
            status = 1;
        }
        if (openAndClose(application, false, true)) {
            report("main window open");
            application.windows().mainWindow()->close();
            report("main window closed");
            // Qt's pooled worker threads end after 30 idle seconds.
            runFor(std::chrono::seconds(31));
            report("after 30 s with only the tray icon");
            reportThreads();
        } else {
            status = 1;
        }
        application.terminate(std::chrono::seconds(5));
    }
    return status;
}
