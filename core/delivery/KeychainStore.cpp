/*
 * Saves, reads and deletes one secret per account through a backend, and turns the backend's
 * status codes into values, absences or exceptions. Each operation builds a query from the store's
 * fixed service and access group plus the account. The string methods wrap the byte methods, which
 * take m_lock themselves; that mutex is not recursive, so the wrappers must not hold it.
 */
#include "delivery/KeychainStore.hpp"

#include <cstdint>
#include <unicode/utf8.h>

namespace quillmark {

namespace {

bool isValidUTF8(const std::vector<std::uint8_t>& bytes) {
    // ICU counts in 32-bit offsets; secrets are far smaller.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
        return false;
    }
    // The size check above keeps this cast from giving a negative length, which would skip the
    // loop and pass the bytes as valid.
    const auto length = static_cast<std::int32_t>(bytes.size());
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 scalar = 0;
        U8_NEXT(bytes.data(), offset, length, scalar);
        // U8_NEXT moves offset past what it read and sets scalar negative for an ill-formed
        // sequence.
        if (scalar < 0) {
            return false;
        }
    }
    return true;
}

} // namespace

KeychainStore::KeychainStore(std::shared_ptr<KeychainBackend> backend, std::string service,
                             std::optional<std::string> accessGroup)
    : m_backend(std::move(backend)), m_service(std::move(service)), m_accessGroup(std::move(accessGroup)) {}

KeychainItemQuery KeychainStore::query(std::string_view account) const {
    return KeychainItemQuery{m_service, std::string(account), m_accessGroup};
}

void KeychainStore::saveData(std::span<const std::uint8_t> data, std::string_view account) {
    // Held across update and add, so two saves through this store cannot both find no item and
    // both add one.
    std::lock_guard lock(m_lock);
    const KeychainItemQuery item = query(account);
    const KeychainStatus updated = m_backend->update(item, data);
    if (updated == keychainStatus::success) {
        return;
    }
    if (updated != keychainStatus::itemNotFound) {
        throw KeychainStoreError(updated, "update");
    }
    const KeychainStatus added = m_backend->add(item, data);
    if (added != keychainStatus::success) {
        throw KeychainStoreError(added, "add");
    }
}

void KeychainStore::saveString(std::string_view text, std::string_view account) {
    saveData(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), account);
}

std::optional<std::vector<std::uint8_t>> KeychainStore::readData(std::string_view account) {
    std::lock_guard lock(m_lock);
    KeychainReadResult result = m_backend->copyData(query(account));
    if (result.status == keychainStatus::success) {
        // An item holding no bytes comes back as an empty vector, distinct from the nullopt of a
        // missing item.
        return std::move(result.data);
    }
    if (result.status == keychainStatus::itemNotFound) {
        return std::nullopt;
    }
    throw KeychainStoreError(result.status, "read");
}

std::optional<std::string> KeychainStore::readString(std::string_view account) {
    const auto data = readData(account);
    if (!data || !isValidUTF8(*data)) {
        return std::nullopt;
    }
    return std::string(data->begin(), data->end());
}

void KeychainStore::remove(std::string_view account) {
    std::lock_guard lock(m_lock);
    const KeychainStatus status = m_backend->remove(query(account));
    if (status != keychainStatus::success && status != keychainStatus::itemNotFound) {
        throw KeychainStoreError(status, "delete");
    }
}

} // namespace quillmark
