#include "platform/notifications/NotificationRecorder.hpp"

#include "platform/notifications/NotificationMarkup.hpp"
#include "text/UnicodeText.hpp"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <future>
#include <gio/gio.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace quillmark {

namespace {

using Kind = NotificationRecorderError::Kind;

constexpr const char* monitorRules[] = {
    "type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
    "type='method_call',interface='org.gtk.Notifications',member='AddNotification'",
    nullptr,
};

// What the worker thread copies out of one call; the rest is done on the recorder's thread.
struct ObservedCall {
    bool gtk = false;
    std::string application; // app_name, or the GTK app_id
    std::string desktopEntry;
    std::string title;
    std::string body;
};

std::string lookedUpText(GVariant* dictionary, const char* key) {
    const char* value = nullptr;
    if (dictionary != nullptr && g_variant_lookup(dictionary, key, "&s", &value)) {
        return value;
    }
    return {};
}

std::optional<ObservedCall> observedCall(GDBusMessage* message) {
    const char* interface = g_dbus_message_get_interface(message);
    const char* member = g_dbus_message_get_member(message);
    GVariant* body = g_dbus_message_get_body(message);
    if (interface == nullptr || member == nullptr || body == nullptr) {
        return std::nullopt;
    }
    ObservedCall call;
    if (g_str_equal(interface, "org.freedesktop.Notifications") && g_str_equal(member, "Notify") &&
        g_variant_is_of_type(body, G_VARIANT_TYPE("(susssasa{sv}i)"))) {
        const char* appName = nullptr;
        const char* summary = nullptr;
        const char* text = nullptr;
        GVariant* hints = nullptr;
        g_variant_get(body, "(&su&s&s&s^a&s@a{sv}i)", &appName, nullptr, nullptr, &summary, &text, nullptr,
                      &hints, nullptr);
        call.application = appName;
        call.title = summary;
        call.body = text;
        call.desktopEntry = lookedUpText(hints, "desktop-entry");
        g_variant_unref(hints);
        return call;
    }
    if (g_str_equal(interface, "org.gtk.Notifications") && g_str_equal(member, "AddNotification") &&
        g_variant_is_of_type(body, G_VARIANT_TYPE("(ssa{sv})"))) {
        const char* appID = nullptr;
        GVariant* notification = nullptr;
        g_variant_get(body, "(&s&s@a{sv})", &appID, nullptr, &notification);
        call.gtk = true;
        call.application = appID;
        call.title = lookedUpText(notification, "title");
        call.body = lookedUpText(notification, "body");
        g_variant_unref(notification);
        return call;
    }
    return std::nullopt;
}

// The session bus as the environment names it. GLib's own lookup would start a bus through
// dbus-launch when none is named; a recorder must not leave one behind.
std::optional<std::string> sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        address != nullptr && *address != '\0') {
        return std::string(address);
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat status {};
        if (::stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
            gchar* escaped = g_dbus_address_escape_value(socket.c_str());
            std::string address = std::string("unix:path=") + escaped;
            g_free(escaped);
            return address;
        }
    }
    return std::nullopt;
}

std::string errorText(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

// Runs `function` once on the context's thread.
void invokeOn(GMainContext* context, GSourceFunc function, gpointer data) {
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, function, data, nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
}

} // namespace

struct NotificationRecorder::Session {
    explicit Session(const Configuration& settings)
        : configuration(settings), context(g_main_context_new()), loop(g_main_loop_new(context, FALSE)) {}
    ~Session() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Worker thread: queues a call and wakes the recorder's thread when the queue was empty.
    void post(ObservedCall call) {
        const std::lock_guard lock(mutex);
        if (closed) {
            return;
        }
        queue.push_back(std::move(call));
        if (!wakeScheduled) {
            wakeScheduled = true;
            invokeOn(context, &Session::onQueued, this);
        }
    }

    static gboolean onQueued(gpointer data) {
        auto* session = static_cast<Session*>(data);
        std::deque<ObservedCall> calls;
        {
            const std::lock_guard lock(session->mutex);
            calls.swap(session->queue);
            session->wakeScheduled = false;
        }
        for (ObservedCall& call : calls) {
            session->record(call);
        }
        return G_SOURCE_REMOVE;
    }

    // The recorder's thread from here on.
    void record(const ObservedCall& call) {
        RecordedNotification notification;
        if (call.gtk) {
            notification.identifier = trimmingWhitespaceAndNewlines(call.application);
            notification.appName = notification.identifier.empty()
                                       ? std::string()
                                       : configuration.displayName(notification.identifier);
            notification.title = call.title;
            notification.body = call.body;
        } else {
            notification.identifier = trimmingWhitespaceAndNewlines(call.desktopEntry);
            if (notification.identifier.empty()) {
                notification.identifier = trimmingWhitespaceAndNewlines(call.application);
            }
            notification.appName = call.application;
            notification.title = call.title;
            notification.body = plainTextFromNotificationMarkup(call.body);
        }
        const auto& own = configuration.ownIdentifiers;
        if (store == nullptr || std::find(own.begin(), own.end(), notification.identifier) != own.end()) {
            // No store: it could not be opened, and the calls queued before are dropped with it.
            return;
        }
        try {
            store->append(notification, configuration.now());
        } catch (const std::exception& error) {
            reportFailure(std::string("a notification could not be recorded: ") + error.what());
        }
    }

    void reportFailure(const std::string& text) {
        if (!failureReported && configuration.onFailure) {
            failureReported = true;
            configuration.onFailure(text);
        }
    }

    static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
        // A monitor must never answer: every call that reaches it is someone else's, so none goes
        // on to GDBus's dispatch (which would reply to it).
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            return message;
        }
        if (auto call = observedCall(message)) {
            (*static_cast<std::shared_ptr<Session>*>(data))->post(std::move(*call));
        }
        g_object_unref(message);
        return nullptr;
    }

    static void onClosed(GDBusConnection*, gboolean, GError*, gpointer data) {
        static_cast<Session*>(data)->reportFailure(
            "the session bus closed the connection; notifications are no "
            "longer recorded");
    }

    static void deleteFilterData(gpointer data) { delete static_cast<std::shared_ptr<Session>*>(data); }

    static gboolean onStop(gpointer data) {
        g_main_loop_quit(static_cast<Session*>(data)->loop);
        return G_SOURCE_REMOVE;
    }

    void connect(const std::shared_ptr<Session>& self) {
        std::string address = configuration.busAddress;
        if (address.empty()) {
            auto fromEnvironment = sessionBusAddress();
            if (!fromEnvironment) {
                throw NotificationRecorderError(Kind::noSessionBus,
                                                "no session bus: DBUS_SESSION_BUS_ADDRESS is not set and "
                                                "$XDG_RUNTIME_DIR/bus is no socket");
            }
            address = std::move(*fromEnvironment);
        }
        GError* error = nullptr;
        connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (connection == nullptr) {
            throw NotificationRecorderError(Kind::noSessionBus,
                                            "the session bus cannot be reached: " + errorText(error));
        }
        // The filter is in place before the bus starts copying calls to this connection.
        filterID = g_dbus_connection_add_filter(
            connection, &Session::filter, new std::shared_ptr<Session>(self), &Session::deleteFilterData);
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
            "BecomeMonitor", g_variant_new("(^asu)", monitorRules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, &error);
        if (reply == nullptr) {
            throw NotificationRecorderError(Kind::monitoringRefused,
                                            "the session bus refuses monitoring: " + errorText(error));
        }
        g_variant_unref(reply);
        // Only once recording is possible: a bus that refuses leaves nothing behind in the home.
        // Calls seen meanwhile wait in the queue, which this thread empties only after start().
        try {
            store = std::make_unique<NotificationRecordStore>(configuration.folder, configuration.limits);
        } catch (const std::exception& unusable) {
            throw NotificationRecorderError(Kind::databaseUnusable, unusable.what());
        }
        closedHandler = g_signal_connect(connection, "closed", G_CALLBACK(&Session::onClosed), this);
    }

    void disconnect() {
        if (connection != nullptr) {
            if (closedHandler != 0) {
                g_signal_handler_disconnect(connection, closedHandler);
            }
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
        }
        {
            const std::lock_guard lock(mutex);
            closed = true;
        }
        // What was seen before the close is still written.
        while (g_main_context_iteration(context, FALSE)) {
        }
        if (connection != nullptr) {
            if (filterID != 0) {
                g_dbus_connection_remove_filter(connection, filterID);
            }
            g_object_unref(connection);
            connection = nullptr;
        }
        store.reset();
    }

    Configuration configuration;
    GMainContext* context;
    GMainLoop* loop;
    GDBusConnection* connection = nullptr;
    guint filterID = 0;
    gulong closedHandler = 0;
    std::unique_ptr<NotificationRecordStore> store;
    bool failureReported = false;

    std::mutex mutex;
    std::deque<ObservedCall> queue;
    bool wakeScheduled = false;
    bool closed = false;
};

NotificationRecorder::NotificationRecorder(Configuration configuration)
    : m_configuration(std::move(configuration)) {}

NotificationRecorder::~NotificationRecorder() {
    stop();
}

void NotificationRecorder::start() {
    if (m_thread.joinable()) {
        return;
    }
    auto session = std::make_shared<Session>(m_configuration);
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    m_thread = std::thread([session, ready = std::move(ready)]() mutable {
        g_main_context_push_thread_default(session->context);
        try {
            session->connect(session);
        } catch (...) {
            session->disconnect();
            g_main_context_pop_thread_default(session->context);
            ready.set_exception(std::current_exception());
            return;
        }
        ready.set_value();
        g_main_loop_run(session->loop);
        session->disconnect();
        g_main_context_pop_thread_default(session->context);
    });
    try {
        started.get();
    } catch (...) {
        m_thread.join();
        throw;
    }
    m_session = std::move(session);
}

void NotificationRecorder::stop() {
    if (!m_thread.joinable()) {
        return;
    }
    invokeOn(m_session->context, &Session::onStop, m_session.get());
    m_thread.join();
    m_session.reset();
}

} // namespace quillmark
