#pragma once

// A private session bus for one test: a dbus-daemon of its own on a socket in a temporary folder,
// with no service activation, ended when the object goes. A test that needs a bus refusing
// monitoring asks for that policy.
//
// Beside it, the two ways applications show notifications (a GDBus call of Notify or of the GTK
// AddNotification, and the notify-send program) and a stand-in notification server owning
// org.freedesktop.Notifications.

#include "support/TemporaryDirectory.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace quillmark::testing {

class PrivateSessionBus {
public:
    enum class Monitoring { allowed, refused };
    explicit PrivateSessionBus(Monitoring monitoring = Monitoring::allowed);
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::string& address() const { return m_address; }

    // Runs a program with DBUS_SESSION_BUS_ADDRESS naming this bus; its exit status (or -1).
    int run(const std::vector<std::string>& arguments) const;

private:
    TemporaryDirectory m_folder;
    std::string m_address;
    pid_t m_daemon = -1;
};

// Calls of the two notification interfaces on a connection of its own.
class NotificationSender {
public:
    explicit NotificationSender(const std::string& busAddress);
    ~NotificationSender();
    NotificationSender(const NotificationSender&) = delete;
    NotificationSender& operator=(const NotificationSender&) = delete;

    // org.freedesktop.Notifications.Notify with the text hints given; true when a server answered.
    bool notify(const std::string& appName, const std::string& summary, const std::string& body,
                const std::map<std::string, std::string>& hints = {}, std::uint32_t replacesID = 0);
    // org.gtk.Notifications.AddNotification with "title" and "body"; true when a server answered.
    bool addNotification(const std::string& appID, const std::string& id, const std::string& title,
                         const std::string& body);

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
};

// Owns org.freedesktop.Notifications and answers Notify, GetCapabilities, GetServerInformation and
// CloseNotification, on a thread of its own.
class NotificationServerStandIn {
public:
    explicit NotificationServerStandIn(const std::string& busAddress);
    ~NotificationServerStandIn();
    NotificationServerStandIn(const NotificationServerStandIn&) = delete;
    NotificationServerStandIn& operator=(const NotificationServerStandIn&) = delete;

    std::uint32_t notifyCount() const { return m_notifyCount; }

    struct State;

private:
    std::unique_ptr<State> m_state;
    std::atomic<std::uint32_t> m_notifyCount{0};
    std::thread m_thread;
};

} // namespace quillmark::testing
