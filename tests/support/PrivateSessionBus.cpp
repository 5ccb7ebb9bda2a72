#include "support/PrivateSessionBus.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gio/gio.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmark::testing {

namespace {

std::string configuration(const std::filesystem::path& folder, PrivateSessionBus::Monitoring monitoring) {
    std::string text = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig>\n"
                       "  <type>session</type>\n"
                       "  <listen>unix:dir=" +
                       folder.string() +
                       "</listen>\n"
                       "  <auth>EXTERNAL</auth>\n"
                       "  <policy context=\"default\">\n"
                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                       "    <allow eavesdrop=\"true\"/>\n"
                       "    <allow own=\"*\"/>\n"
                       "  </policy>\n";
    if (monitoring == PrivateSessionBus::Monitoring::refused) {
        text += "  <policy context=\"mandatory\">\n"
                "    <deny send_destination=\"org.freedesktop.DBus\" "
                "send_interface=\"org.freedesktop.DBus.Monitoring\"/>\n"
                "  </policy>\n";
    }
    return text + "</busconfig>\n";
}

} // namespace

PrivateSessionBus::PrivateSessionBus(Monitoring monitoring) {
    const std::filesystem::path config = m_folder / "bus.conf";
    std::ofstream(config) << configuration(m_folder.path(), monitoring);
    int output[2];
    if (::pipe(output) != 0) {
        throw std::runtime_error("pipe failed");
    }
    m_daemon = ::fork();
    if (m_daemon == 0) {
        ::close(output[0]);
        // The daemon's own notes (such as the fd limit it cannot raise) are not the test's.
        if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) {
            ::dup2(null, STDERR_FILENO);
        }
        const std::string configArgument = "--config-file=" + config.string();
        const std::string addressArgument = "--print-address=" + std::to_string(output[1]);
        ::execlp("dbus-daemon", "dbus-daemon", "--nofork", "--nopidfile", configArgument.c_str(),
                 addressArgument.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(output[1]);
    std::string line;
    char c = 0;
    while (::read(output[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    ::close(output[0]);
    if (line.empty()) {
        throw std::runtime_error("dbus-daemon did not start (scripts/bootstrap.sh installs it)");
    }
    m_address = line;
}

PrivateSessionBus::~PrivateSessionBus() {
    if (m_daemon > 0) {
        ::kill(m_daemon, SIGTERM);
        int status = 0;
        ::waitpid(m_daemon, &status, 0);
    }
}

int PrivateSessionBus::run(const std::vector<std::string>& arguments) const {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct NotificationSender::Connection {
    GDBusConnection* connection = nullptr;
};

namespace {

// A client connection to the bus at the address (made in the calling thread's default context).
GDBusConnection* connectTo(const std::string& busAddress) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection == nullptr) {
        g_error_free(error);
    }
    return connection;
}

} // namespace

NotificationSender::NotificationSender(const std::string& busAddress)
    : m_connection(std::make_unique<Connection>()) {
    m_connection->connection = connectTo(busAddress);
    if (m_connection->connection == nullptr) {
        throw std::runtime_error("cannot connect to the test bus");
    }
}

NotificationSender::~NotificationSender() {
    g_dbus_connection_close_sync(m_connection->connection, nullptr, nullptr);
    g_object_unref(m_connection->connection);
}

namespace {

bool call(GDBusConnection* connection, const char* name, const char* path, const char* interface,
          const char* method, GVariant* arguments) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection, name, path, interface, method, arguments, nullptr,
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &error);
    if (reply == nullptr) {
        g_error_free(error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

} // namespace

bool NotificationSender::notify(const std::string& appName, const std::string& summary,
                                const std::string& body, const std::map<std::string, std::string>& hints,
                                std::uint32_t replacesID) {
    GVariantBuilder hintsBuilder;
    g_variant_builder_init(&hintsBuilder, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [key, value] : hints) {
        g_variant_builder_add(&hintsBuilder, "{sv}", key.c_str(), g_variant_new_string(value.c_str()));
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariant* arguments = g_variant_new("(susssasa{sv}i)", appName.c_str(), replacesID, "", summary.c_str(),
                                        body.c_str(), &actions, &hintsBuilder, -1);
    return call(m_connection->connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                "org.freedesktop.Notifications", "Notify", arguments);
}

bool NotificationSender::addNotification(const std::string& appID, const std::string& id,
                                         const std::string& title, const std::string& body) {
    GVariantBuilder notification;
    g_variant_builder_init(&notification, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&notification, "{sv}", "title", g_variant_new_string(title.c_str()));
    g_variant_builder_add(&notification, "{sv}", "body", g_variant_new_string(body.c_str()));
    GVariant* arguments = g_variant_new("(ssa{sv})", appID.c_str(), id.c_str(), &notification);
    return call(m_connection->connection, "org.gtk.Notifications", "/org/gtk/Notifications",
                "org.gtk.Notifications", "AddNotification", arguments);
}

struct NotificationServerStandIn::State {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* connection = nullptr;
    std::atomic<std::uint32_t>* notifyCount = nullptr;
    std::uint32_t nextID = 1;

    ~State() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }
};

namespace {

constexpr const char* serverInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

void onServerCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                  GDBusMethodInvocation* invocation, gpointer data) {
    auto* state = static_cast<NotificationServerStandIn::State*>(data);
    const std::string name = method;
    if (name == "Notify") {
        ++*state->notifyCount;
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", state->nextID++));
    } else if (name == "GetCapabilities") {
        const char* capabilities[] = {"body", "body-markup", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(ssss)", "stand-in", "test", "1", "1.2"));
    } else {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

} // namespace

NotificationServerStandIn::NotificationServerStandIn(const std::string& busAddress)
    : m_state(std::make_unique<State>()) {
    m_state->notifyCount = &m_notifyCount;
    std::atomic<int> ready{0};
    m_thread = std::thread([this, busAddress, &ready] {
        State& state = *m_state;
        g_main_context_push_thread_default(state.context);
        state.connection = connectTo(busAddress);
        if (state.connection == nullptr) {
            g_main_context_pop_thread_default(state.context);
            ready = -1;
            return;
        }
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(serverInterface, nullptr);
        static const GDBusInterfaceVTable vtable{onServerCall, nullptr, nullptr, {}};
        g_dbus_connection_register_object(state.connection, "/org/freedesktop/Notifications",
                                          node->interfaces[0], &vtable, &state, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        GVariant* reply = g_dbus_connection_call_sync(
            state.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply != nullptr) {
            g_variant_unref(reply);
        }
        ready = reply != nullptr ? 1 : -1;
        g_main_loop_run(state.loop);
        g_dbus_connection_close_sync(state.connection, nullptr, nullptr);
        g_object_unref(state.connection);
        g_main_context_pop_thread_default(state.context);
    });
    while (ready == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (ready < 0) {
        m_thread.join();
        throw std::runtime_error("the stand-in notification server could not own its name");
    }
}

NotificationServerStandIn::~NotificationServerStandIn() {
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_state->loop, nullptr);
    g_source_attach(source, m_state->context);
    g_source_unref(source);
    m_thread.join();
}

} // namespace quillmark::testing
