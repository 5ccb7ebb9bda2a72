/*
 * Serves the org.freedesktop.secrets bus name from a worker thread through GDBus. The constructor
 * starts the thread and blocks until State::run reports that it is ready or why it failed; run
 * registers the objects, takes the name and loops until the destructor quits the loop. Calls and
 * property reads enter through one vtable, with the State as user data, and are told apart by
 * interface name. The handlers run on the worker thread, so prompt bookkeeping needs no lock,
 * while the two counters are atomic because tests read them meanwhile.
 */
#include "support/PromptingSecretService.hpp"

#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

namespace quillmark::testing {

namespace {

constexpr const char* busName = "org.freedesktop.secrets";
constexpr const char* servicePath = "/org/freedesktop/secrets";
constexpr const char* collectionPath = "/org/freedesktop/secrets/collection/login";
constexpr const char* defaultAliasPath = "/org/freedesktop/secrets/aliases/default";
constexpr const char* sessionPath = "/org/freedesktop/secrets/session/1";
constexpr const char* createdItemPath = "/org/freedesktop/secrets/collection/login/created";
constexpr const char* lockedItemPath = "/org/freedesktop/secrets/collection/login/locked";

// GDBus dispatches by this description: it turns away undeclared methods and wrong argument types
// before onMethodCall sees them, and checks replies against the out arguments. A signature changed
// here therefore needs the matching g_variant_new format changed too.
constexpr const char* introspection = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg name="algorithm" type="s" direction="in"/><arg name="input" type="v" direction="in"/>
      <arg name="output" type="v" direction="out"/><arg name="result" type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg name="attributes" type="a{ss}" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="locked" type="ao" direction="out"/>
    </method>
    <method name="Unlock">
      <arg name="objects" type="ao" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <method name="ReadAlias">
      <arg name="name" type="s" direction="in"/><arg name="collection" type="o" direction="out"/>
    </method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="CreateItem">
      <arg name="properties" type="a{sv}" direction="in"/><arg name="secret" type="(oayays)" direction="in"/>
      <arg name="replace" type="b" direction="in"/>
      <arg name="item" type="o" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <property name="Locked" type="b" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <property name="Locked" type="b" access="read"/>
    <property name="Attributes" type="a{ss}" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg name="window" type="s" direction="in"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg name="dismissed" type="b"/><arg name="result" type="v"/></signal>
  </interface>
</node>)xml";

} // namespace

// The worker thread and the GDBus callbacks use this through a raw pointer, so it must outlive the
// thread. The constructor and destructor see to that by joining before m_state is released.
struct PromptingSecretService::State {
    PromptingSecretService::Options options;
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* node = nullptr;
    std::atomic<int> promptsShown{0};
    std::atomic<int> promptsDismissed{0};
    int nextPrompt = 1;

    // The prompts of unlocks, which complete with the objects unlocked (an item's creation
    // completes with the item's path).
    std::set<std::string> unlockPrompts;

    // A new prompt object's path, or nothing when it could not be registered.
    std::string newPrompt();

    std::mutex mutex;
    std::condition_variable changed;
    bool ready = false;
    std::string failure;

    ~State() {
        if (node != nullptr) {
            g_dbus_node_info_unref(node);
        }
        if (connection != nullptr) {
            g_object_unref(connection);
        }
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    GDBusInterfaceInfo* interface(const char* name) const { return g_dbus_node_info_lookup_interface(node, name); }

    bool registerObject(const char* path, const char* interfaceName);
    void run();
};

namespace {

GVariant* emptyPaths() { return g_variant_new_objv(nullptr, 0); }

// Answers each invocation exactly once, by a value or an error, since the return functions consume
// it and a client without a reply waits for its timeout. The Collection branch checks no method
// name because CreateItem is its only method.
void onMethodCall(GDBusConnection* connection, const gchar*, const gchar* path, const gchar* interfaceName,
                  const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto& state = *static_cast<PromptingSecretService::State*>(data);
    const std::string name(method);
    const std::string interfaceText(interfaceName);
    if (interfaceText == "org.freedesktop.Secret.Service") {
        if (name == "OpenSession") {
            const gchar* algorithm = nullptr;
            GVariant* input = nullptr;
            // "&s" borrows the string from parameters, while "v" hands over a reference; algorithm
            // therefore stays valid after input is released.
            g_variant_get(parameters, "(&sv)", &algorithm, &input);
            g_variant_unref(input);
            // Only the plain algorithm, which a client falls back to.
            if (std::string(algorithm) != "plain") {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                           "Only plain sessions.");
                return;
            }
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(vo)", g_variant_new_string(""), sessionPath));
        } else if (name == "SearchItems") {
            GVariant* attributes = g_variant_get_child_value(parameters, 0);
            const gchar* account = nullptr;
            // The account pointer borrows from attributes, so the comparison has to finish before
            // the dictionary is released. With lockedAccount "work", a search for account=work
            // yields ([], [lockedItemPath]); a search for another account, or without an account
            // attribute, yields ([], []).
            const bool locked = !state.options.lockedAccount.empty() &&
                                g_variant_lookup(attributes, "account", "&s", &account) &&
                                state.options.lockedAccount == account;
            g_variant_unref(attributes);
            const gchar* lockedItems[] = {lockedItemPath};
            GVariant* results[] = {emptyPaths(), locked ? g_variant_new_objv(lockedItems, 1) : emptyPaths()};
            g_dbus_method_invocation_return_value(invocation, g_variant_new_tuple(results, 2));
        } else if (name == "Unlock") {
            GVariant* objects = g_variant_get_child_value(parameters, 0);
            bool asksForLocked = false;
            GVariantIter iterator;
            const gchar* object = nullptr;
            g_variant_iter_init(&iterator, objects);
            while (g_variant_iter_next(&iterator, "&o", &object)) {
                asksForLocked = asksForLocked || std::string(object) == lockedItemPath;
            }
            if (!asksForLocked) {
                // The objects asked for are unlocked already.
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(@aoo)", objects, "/"));
                // The tuple took a reference of its own, because objects is not floating, so this
                // one still has to be given up.
                g_variant_unref(objects);
                return;
            }
            g_variant_unref(objects);
            const std::string prompt = state.newPrompt();
            if (prompt.empty()) {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                           "No prompt.");
                return;
            }
            // Remembered so that Dismiss can tell this prompt from one for CreateItem, whose
            // result has another type.
            state.unlockPrompts.insert(prompt);
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(@aoo)", emptyPaths(), prompt.c_str()));
        } else if (name == "ReadAlias") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", collectionPath));
        }
        return;
    }
    if (interfaceText == "org.freedesktop.Secret.Collection") {
        if (!state.options.lockedAccount.empty()) {
            // Unlocked for writing: the item exists at once.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", createdItemPath, "/"));
            return;
        }
        const std::string prompt = state.newPrompt();
        if (prompt.empty()) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "No prompt.");
            return;
        }
        // "/" stands for no object in this protocol, so the client gets either an item or a
        // prompt: here ("/", ".../prompt/p1") for the first one, and above (createdItemPath, "/").
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/", prompt.c_str()));
        return;
    }
    if (name == "Prompt") {
        // Shown on a display nobody looks at: no answer, ever.
        ++state.promptsShown;
        // The count goes up before the reply leaves, so a test whose client has the reply already
        // reads the new number.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    // Dismissed: completed without an item, or with nothing unlocked.
    ++state.promptsDismissed;
    // Only Dismiss can arrive here, since Prompt is the one other method in the remaining
    // interfaces. The reply is sent ahead of the signal.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // The variant type has to suit the operation that prompted: an Unlock prompt ends with (true,
    // []), of type ao, and a CreateItem prompt with (true, "/"), of type o.
    GVariant* result = state.unlockPrompts.count(path) != 0 ? emptyPaths() : g_variant_new_object_path("/");
    g_dbus_connection_emit_signal(connection, nullptr, path, "org.freedesktop.Secret.Prompt", "Completed",
                                  g_variant_new("(bv)", TRUE, result), nullptr);
}

// Returns floating values, which GDBus takes over. The interface name settles the answer first, so
// Locked is true for the item but false, through the last line, for both collection paths.
GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interfaceName,
                        const gchar* propertyName, GError**, gpointer data) {
    const std::string interfaceText(interfaceName);
    if (interfaceText == "org.freedesktop.Secret.Service") {
        const gchar* collections[] = {collectionPath};
        return g_variant_new_objv(collections, 1);
    }
    if (interfaceText == "org.freedesktop.Secret.Item") {
        const auto& state = *static_cast<PromptingSecretService::State*>(data);
        const std::string property(propertyName);
        if (property == "Attributes") {
            GVariantBuilder attributes;
            g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
            g_variant_builder_add(&attributes, "{ss}", "account", state.options.lockedAccount.c_str());
            return g_variant_builder_end(&attributes);
        }
        if (property == "Label") {
            return g_variant_new_string("Locked item");
        }
        if (property == "Created" || property == "Modified") {
            return g_variant_new_uint64(0);
        }
        return g_variant_new_boolean(TRUE);
    }
    return g_variant_new_boolean(FALSE);
}

const GDBusInterfaceVTable vtable = {onMethodCall, onGetProperty, nullptr, {}};

} // namespace

// Runs inside a method call, so on the worker thread. The number rises even when registration
// fails, so no path is reused: p1, then p2. Callers turn the empty string into a D-Bus error.
std::string PromptingSecretService::State::newPrompt() {
    const std::string prompt = std::string(servicePath) + "/prompt/p" + std::to_string(nextPrompt++);
    return registerObject(prompt.c_str(), "org.freedesktop.Secret.Prompt") ? prompt : std::string();
}

// GDBus delivers an object's calls to the context that is the thread default at registration, so
// this must run on the worker thread after run has pushed its context. A registration id of 0
// means failure.
bool PromptingSecretService::State::registerObject(const char* path, const char* interfaceName) {
    return g_dbus_connection_register_object(connection, path, interface(interfaceName), &vtable, this, nullptr,
                                             nullptr) != 0;
}

void PromptingSecretService::State::run() {
    g_main_context_push_thread_default(context);
    try {
        GError* error = nullptr;
        node = g_dbus_node_info_new_for_xml(introspection, &error);
        gchar* address = node ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error) : nullptr;
        if (address != nullptr) {
            connection = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(address);
        }
        // One check covers three failures: unparsed XML, no bus address and a refused connection
        // all leave connection null. The message is copied before the error holding it is freed.
        if (connection == nullptr) {
            const std::string message = error != nullptr ? error->message : "no session bus";
            g_clear_error(&error);
            throw std::runtime_error(message);
        }
        // Registered before the name is requested, so a client that sees the name appear also
        // finds the objects behind it.
        if (!registerObject(servicePath, "org.freedesktop.Secret.Service") ||
            !registerObject(collectionPath, "org.freedesktop.Secret.Collection") ||
            !registerObject(defaultAliasPath, "org.freedesktop.Secret.Collection") ||
            !registerObject(lockedItemPath, "org.freedesktop.Secret.Item")) {
            throw std::runtime_error("the service's objects could not be registered");
        }
        // 4: do not queue behind another owner.
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", busName, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (reply == nullptr) {
            const std::string message = error->message;
            g_error_free(error);
            throw std::runtime_error(message);
        }
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        // 1 means this connection is now the primary owner. As queueing is refused, a name held by
        // someone else gives 3 and ends here.
        if (result != 1) {
            throw std::runtime_error("another secret service owns the bus name");
        }
        {
            // The lock ends before the loop starts; held any longer, it would keep the constructor
            // from waking.
            std::lock_guard lock(mutex);
            ready = true;
        }
        changed.notify_all();
        g_main_loop_run(loop);
    } catch (const std::exception& error) {
        std::lock_guard lock(mutex);
        failure = error.what();
        changed.notify_all();
    }
    // Also reached after a failure past connecting. Closing makes the bus release the name, so a
    // later instance can claim it.
    if (connection != nullptr) {
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
    }
    g_main_context_pop_thread_default(context);
}

PromptingSecretService::PromptingSecretService(Options options) : m_state(std::make_unique<State>()) {
    m_state->options = std::move(options);
    m_thread = std::thread([state = m_state.get()] { state->run(); });
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [this] { return m_state->ready || !m_state->failure.empty(); });
    if (!m_state->ready) {
        const std::string failure = m_state->failure;
        lock.unlock();
        // The destructor of this class does not run when its constructor throws, and destroying a
        // joinable std::thread ends the process, so the join happens here.
        m_thread.join();
        throw std::runtime_error("the stand-in secret service did not start: " + failure);
    }
}

PromptingSecretService::~PromptingSecretService() {
    // A direct g_main_loop_quit could come before g_main_loop_run and be lost. Queued on the
    // worker's context, the quit waits until the loop dispatches it, even right after the
    // constructor returns.
    g_main_context_invoke(
        m_state->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_state->loop);
    m_thread.join();
}

int PromptingSecretService::promptsShown() const { return m_state->promptsShown.load(); }
int PromptingSecretService::promptsDismissed() const { return m_state->promptsDismissed.load(); }

} // namespace quillmark::testing
