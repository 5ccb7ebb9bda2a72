#pragma once

// Linux keeps no Notification Center database, so the application keeps one: on a connection of
// its own to the session bus the recorder becomes a monitor of the two calls through which
// applications show notifications, org.freedesktop.Notifications.Notify and
// org.gtk.Notifications.AddNotification (the portal passes its calls on to one of the two), and
// writes each call as one record. It records whether forwarding runs or not; the engine decides
// what is forwarded. Nothing it sees is logged.
//
// The bus traffic arrives on GDBus's worker thread, which only copies the call; the records are
// written on the recorder's own thread, which runs a GLib main context of its own and sleeps
// while nothing is shown.

#include "platform/Dates.hpp"
#include "platform/Error.hpp"
#include "platform/notifications/NotificationRecordStore.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quillmark {

class NotificationRecorderError : public Error {
public:
    enum class Kind {
        // No session bus: none is named, or it cannot be reached.
        noSessionBus,
        // The bus does not let this connection monitor.
        monitoringRefused,
        // The database cannot be opened or created (a folder in the way, a file of another
        // layout); the description tells why.
        databaseUnusable,
    };

    NotificationRecorderError(Kind kind, std::string description)
        : Error(std::move(description)), m_kind(kind) {}

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

class NotificationRecorder {
public:
    struct Configuration {
        // The folder of "db" (expectedNotificationFolderURL).
        std::filesystem::path folder;
        // The bus to monitor; empty for the session bus of the environment.
        std::string busAddress;
        std::function<Date()> now = [] {
            return std::chrono::system_clock::now();
        };
        // The display name of a GTK application id for the payload's "app" (the id itself when it
        // has no desktop entry).
        std::function<std::string(std::string_view)> displayName = [](std::string_view id) {
            return std::string(id);
        };
        // Identifiers never recorded: the application's own.
        std::vector<std::string> ownIdentifiers;
        // Called once, on the recorder's thread, when recording ends by itself (the bus went away)
        // or a record could not be written. The text names no notification content.
        std::function<void(const std::string&)> onFailure;
        NotificationRecordStore::Limits limits;
    };

    explicit NotificationRecorder(Configuration configuration);
    // Stops recording.
    ~NotificationRecorder();
    NotificationRecorder(const NotificationRecorder&) = delete;
    NotificationRecorder& operator=(const NotificationRecorder&) = delete;

    // Opens the database, connects to the bus and becomes a monitor; once it returns, every later
    // notification is recorded until stop(). Throws NotificationRecorderError, and then records
    // nothing. Calling it while recording does nothing.
    void start();
    // Writes what has been seen so far, leaves the bus and ends the thread. Safe to call again.
    void stop();

    bool isRecording() const { return m_thread.joinable(); }

    struct Session;

private:
    Configuration m_configuration;
    std::shared_ptr<Session> m_session;
    std::thread m_thread;
};

} // namespace quillmark
