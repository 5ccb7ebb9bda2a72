/*
 * Stores, reads, changes and deletes secrets through libsecret's blocking calls to the Secret
 * Service. Each public operation creates a Call, hands its cancellable to a helper that connects,
 * searches and acts, and passes the helper's status through the Call's outcome. The Calls record
 * shared by all operations lets cancelAllCalls reach those blocked in other threads. GLib errors
 * are turned into KeychainStatus values by statusFor, and what libsecret hands over is held in
 * smart pointers that release it with the matching GLib or libsecret function.
 */
#include "platform/SecretServiceKeychainBackend.hpp"

#include <atomic>
#include <condition_variable>
#include <libsecret/secret.h>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace quillmark {

// The operations in flight, guarded by the mutex. The pending pointers are borrowed: each is valid
// until the Call that owns it takes it out. Once cancelled is set nothing here clears it, so later
// operations start out cancelled too.
struct SecretServiceKeychainBackend::Calls {
    std::mutex mutex;
    std::set<GCancellable*> pending;
    bool cancelled = false;
};

namespace {

struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct TableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
// Drops the reference to each item as well as freeing the list nodes.
struct ItemListDeleter {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};

using ErrorPointer = std::unique_ptr<GError, ErrorDeleter>;
using ServicePointer = std::unique_ptr<SecretService, ObjectDeleter>;
using TablePointer = std::unique_ptr<GHashTable, TableDeleter>;
using ValuePointer = std::unique_ptr<SecretValue, ValueDeleter>;
using ItemListPointer = std::unique_ptr<GList, ItemListDeleter>;

constexpr const char* contentType = "application/octet-stream";

// Built once, on first use, and kept for the life of the program. Value initialization leaves the
// attribute entry after the last one with a null name, which is how libsecret finds the end of the
// list.
const SecretSchema* schema() {
    static const SecretSchema instance = [] {
        SecretSchema built{};
        built.name = SecretServiceKeychainBackend::schemaName;
        // Without the flag that ignores the name, a search matches the schema name as well as the
        // attributes.
        built.flags = SECRET_SCHEMA_NONE;
        built.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        built.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        built.attributes[2] = {"access-group", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return built;
    }();
    return &instance;
}

// The table borrows the query's texts; it must not outlive the query.
TablePointer attributesFor(const KeychainItemQuery& query) {
    // Created without destroy functions, so releasing the table frees none of the borrowed texts.
    TablePointer table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(query.service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(query.account.c_str()));
    // Left out rather than stored as an empty text. A search matches on the attributes it is
    // given, so a query without a group also finds items that carry one.
    if (query.accessGroup) {
        g_hash_table_insert(table.get(), const_cast<char*>("access-group"),
                            const_cast<char*>(query.accessGroup->c_str()));
    }
    return table;
}

// Whether the error says that nobody provides the service: its bus name has no owner, there is no
// bus server, or the bus failed to start it. Codes are only unique within a domain, so the domain
// is tested first.
bool meansNoService(const GError* error) {
    if (error->domain != G_DBUS_ERROR) {
        return false;
    }
    switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return true;
    default:
        return false;
    }
}

// libsecret reports a dismissed prompt as a failure that carries no error.
KeychainStatus statusFor(const GError* error) {
    if (error == nullptr) {
        return keychainStatus::userCanceled;
    }
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        return keychainStatus::locked;
    }
    // Must come before the general G_IO_ERROR test below, which would report a cancellation as a
    // communication failure. Call's outcome relies on getting userCanceled here.
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) {
        return keychainStatus::userCanceled;
    }
    // Also ahead of the general test, because these errors share the G_DBUS_ERROR domain.
    if (meansNoService(error)) {
        return keychainStatus::notAvailable;
    }
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) {
        return keychainStatus::communicationFailed;
    }
    return keychainStatus::serviceFailed;
}

// The status is success exactly when the service is set, so callers test the pointer and pass the
// status on.
struct Connection {
    ServicePointer service;
    KeychainStatus status = keychainStatus::success;
};

Connection connect(GCancellable* cancellable) {
    GError* raw = nullptr;
    ServicePointer service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &raw));
    // Takes over the error right after the call, so each return below frees it; on success it
    // stays null and nothing is freed.
    const ErrorPointer error(raw);
    if (service) {
        return Connection{std::move(service), keychainStatus::success};
    }
    // Without a session bus the connection itself fails with an I/O error.
    if (error && error->domain == G_IO_ERROR && error->code != G_IO_ERROR_CANCELLED) {
        return Connection{nullptr, keychainStatus::notAvailable};
    }
    return Connection{nullptr, statusFor(error.get())};
}

// Items are set only together with success; finding no match is itemNotFound, not an empty
// success.
struct Search {
    ItemListPointer items;
    KeychainStatus status = keychainStatus::success;
};

// Locked matches are offered for unlocking first.
Search search(SecretService* service, const KeychainItemQuery& query, SecretSearchFlags extraFlags,
              GCancellable* cancellable) {
    const TablePointer attributes = attributesFor(query);
    GError* raw = nullptr;
    ItemListPointer items(secret_service_search_sync(
        service, schema(), attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | extraFlags), cancellable, &raw));
    const ErrorPointer error(raw);
    if (error) {
        return Search{nullptr, statusFor(error.get())};
    }
    // A null list without an error is how libsecret reports that nothing matched.
    if (!items) {
        return Search{nullptr, keychainStatus::itemNotFound};
    }
    return Search{std::move(items), keychainStatus::success};
}

// Runs the action on every item, stopping at the first failure.
template <class Action> KeychainStatus forEachItem(GList* items, Action action) {
    for (GList* entry = items; entry != nullptr; entry = entry->next) {
        GError* raw = nullptr;
        // Items handled before a failure stay changed: if the second of three fails, the first has
        // been altered and the third is not touched.
        const gboolean done = action(SECRET_ITEM(entry->data), &raw);
        const ErrorPointer error(raw);
        if (!done) {
            return statusFor(error.get());
        }
    }
    return keychainStatus::success;
}

ValuePointer valueOf(std::span<const std::uint8_t> data) {
    // An empty span may carry no pointer at all; libsecret wants one.
    const gchar* bytes = data.empty() ? "" : reinterpret_cast<const gchar*>(data.data());
    // libsecret copies the bytes, so the span need only last for this call. The explicit length
    // keeps zero bytes inside the data.
    return ValuePointer(secret_value_new(bytes, static_cast<gssize>(data.size()), contentType));
}

// One operation's cancellable: cancelled when the operation runs past its time limit, or when every
// call is cancelled, whichever comes first.
class Call {
public:
    Call(SecretServiceKeychainBackend::Calls& calls, std::chrono::milliseconds timeLimit)
        : m_calls(calls), m_cancellable(g_cancellable_new()) {
        {
            // Checking the flag and registering happen under one lock, so a concurrent
            // cancelAllCalls either finds this cancellable in pending or has already set the flag
            // seen here.
            std::lock_guard lock(m_calls.mutex);
            if (m_calls.cancelled) {
                g_cancellable_cancel(m_cancellable);
            }
            m_calls.pending.insert(m_cancellable);
        }
        // Started last, when the members the thread uses have been constructed and the cancellable
        // is registered.
        m_watchdog = std::thread([this, timeLimit] {
            std::unique_lock lock(m_mutex);
            // False only when the limit passes with m_finished still unset; the predicate keeps a
            // spurious wake-up from ending the wait.
            if (!m_ended.wait_for(lock, timeLimit, [this] { return m_finished; })) {
                // Set before cancelling, so that an operation which returns because of this
                // cancellation finds it true in outcome.
                m_timedOut = true;
                // Cancelling runs connected handlers in this thread, so the lock is released
                // first.
                lock.unlock();
                g_cancellable_cancel(m_cancellable);
            }
        });
    }

    // The order matters: the watchdog is joined before the cancellable is released, since it may
    // still be cancelling it, and the pointer leaves pending before that, so cancelAllCalls cannot
    // reach a freed object.
    ~Call() {
        {
            std::lock_guard lock(m_mutex);
            // Changed under the lock, so the watchdog cannot miss the notification between testing
            // the flag and going to sleep.
            m_finished = true;
        }
        m_ended.notify_all();
        m_watchdog.join();
        {
            std::lock_guard lock(m_calls.mutex);
            m_calls.pending.erase(m_cancellable);
        }
        g_object_unref(m_cancellable);
    }

    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    GCancellable* cancellable() const { return m_cancellable; }

    // A cancellation by the time limit is reported as the unanswered prompt it was.
    KeychainStatus outcome(KeychainStatus status) const {
        // Only a cancelled status is rewritten. An operation that succeeds just as the limit
        // passes still reports success, and one stopped by cancelAllCalls before the limit stays
        // userCanceled.
        return status == keychainStatus::userCanceled && m_timedOut ? keychainStatus::interactionTimedOut : status;
    }

private:
    SecretServiceKeychainBackend::Calls& m_calls;
    GCancellable* const m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_finished = false;
    // Atomic because outcome reads it without taking m_mutex while the watchdog may be writing it.
    std::atomic<bool> m_timedOut = false;
    std::thread m_watchdog;
};

KeychainStatus updateItems(const KeychainItemQuery& query, std::span<const std::uint8_t> data,
                           GCancellable* cancellable) {
    const Connection connection = connect(cancellable);
    if (!connection.service) {
        return connection.status;
    }
    // Without SECRET_SEARCH_ALL the search would return one match, and other items fitting the
    // query would keep their old secret.
    const Search found = search(connection.service.get(), query, SECRET_SEARCH_ALL, cancellable);
    if (!found.items) {
        return found.status;
    }
    const ValuePointer value = valueOf(data);
    return forEachItem(found.items.get(), [&value, cancellable](SecretItem* item, GError** error) {
        return secret_item_set_secret_sync(item, value.get(), cancellable, error);
    });
}

KeychainStatus addItem(const KeychainItemQuery& query, std::span<const std::uint8_t> data,
                       GCancellable* cancellable) {
    const Connection connection = connect(cancellable);
    if (!connection.service) {
        return connection.status;
    }
    // libsecret's store replaces a matching item; adding never does.
    const Search existing = search(connection.service.get(), query, SECRET_SEARCH_NONE, cancellable);
    if (existing.items) {
        return keychainStatus::duplicateItem;
    }
    // Only a search that truly found nothing lets the store go ahead; one that failed or was
    // cancelled cannot rule out an existing item.
    if (existing.status != keychainStatus::itemNotFound) {
        return existing.status;
    }
    const TablePointer attributes = attributesFor(query);
    const ValuePointer value = valueOf(data);
    // A readable name for the item, which searches here do not use: service "mail" with account
    // "main" gives "mail: main".
    const std::string label = query.service + ": " + query.account;
    GError* raw = nullptr;
    const gboolean stored =
        secret_service_store_sync(connection.service.get(), schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                  label.c_str(), value.get(), cancellable, &raw);
    const ErrorPointer error(raw);
    return stored ? keychainStatus::success : statusFor(error.get());
}

KeychainReadResult readItem(const KeychainItemQuery& query, GCancellable* cancellable) {
    const Connection connection = connect(cancellable);
    if (!connection.service) {
        return KeychainReadResult{connection.status, {}};
    }
    const Search found = search(connection.service.get(), query, SECRET_SEARCH_LOAD_SECRETS, cancellable);
    if (!found.items) {
        return KeychainReadResult{found.status, {}};
    }
    // The first node exists because the list is not null. The item is borrowed from the list,
    // which must stay alive while it is used.
    SecretItem* item = SECRET_ITEM(found.items->data);
    ValuePointer value(secret_item_get_secret(item));
    if (!value) {
        // The search leaves a locked item's secret unloaded; loading it reports why.
        GError* raw = nullptr;
        const gboolean loaded = secret_item_load_secret_sync(item, cancellable, &raw);
        const ErrorPointer error(raw);
        if (!loaded) {
            return KeychainReadResult{statusFor(error.get()), {}};
        }
        value.reset(secret_item_get_secret(item));
        // Loading can succeed and still yield no secret; the item's lock state then decides the
        // status.
        if (!value) {
            return KeychainReadResult{
                secret_item_get_locked(item) ? keychainStatus::locked : keychainStatus::serviceFailed, {}};
        }
    }
    gsize length = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(value.get(), &length));
    // Copied because the bytes belong to the value, which is released on return. An empty secret
    // gives an empty vector with success, so callers must tell it from a missing item by the
    // status.
    return KeychainReadResult{keychainStatus::success, std::vector<std::uint8_t>(bytes, bytes + length)};
}

KeychainStatus removeItems(const KeychainItemQuery& query, GCancellable* cancellable) {
    const Connection connection = connect(cancellable);
    if (!connection.service) {
        return connection.status;
    }
    const Search found = search(connection.service.get(), query, SECRET_SEARCH_ALL, cancellable);
    if (!found.items) {
        return found.status;
    }
    // Deletes the matches one by one, so a failure can leave some of them already gone.
    return forEachItem(found.items.get(), [cancellable](SecretItem* item, GError** error) {
        return secret_item_delete_sync(item, cancellable, error);
    });
}

} // namespace

SecretServiceKeychainBackend::SecretServiceKeychainBackend(std::chrono::milliseconds timeLimit)
    : m_timeLimit(timeLimit), m_calls(std::make_unique<Calls>()) {}

// Defined here because deleting m_calls needs the complete Calls type. No operation may still be
// running, as its Call refers to that record.
SecretServiceKeychainBackend::~SecretServiceKeychainBackend() = default;

void SecretServiceKeychainBackend::cancelAllCalls() {
    // Held through the loop, so a Call that is ending waits to remove its entry and cannot release
    // a cancellable while it is being cancelled.
    std::lock_guard lock(m_calls->mutex);
    m_calls->cancelled = true;
    for (GCancellable* cancellable : m_calls->pending) {
        g_cancellable_cancel(cancellable);
    }
}

KeychainStatus SecretServiceKeychainBackend::update(const KeychainItemQuery& query,
                                                    std::span<const std::uint8_t> data) {
    const Call call(*m_calls, m_timeLimit);
    // The outcome is worked out before the Call is destroyed, while the time-out flag can still be
    // read.
    return call.outcome(updateItems(query, data, call.cancellable()));
}

KeychainStatus SecretServiceKeychainBackend::add(const KeychainItemQuery& query,
                                                 std::span<const std::uint8_t> data) {
    const Call call(*m_calls, m_timeLimit);
    return call.outcome(addItem(query, data, call.cancellable()));
}

KeychainReadResult SecretServiceKeychainBackend::copyData(const KeychainItemQuery& query) {
    const Call call(*m_calls, m_timeLimit);
    KeychainReadResult result = readItem(query, call.cancellable());
    // Only the status is translated; the data stay as readItem returned them, empty unless it
    // succeeded.
    result.status = call.outcome(result.status);
    return result;
}

KeychainStatus SecretServiceKeychainBackend::remove(const KeychainItemQuery& query) {
    const Call call(*m_calls, m_timeLimit);
    return call.outcome(removeItems(query, call.cancellable()));
}

} // namespace quillmark
