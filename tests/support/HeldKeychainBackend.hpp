#pragma once

// A keyring whose reads of one account wait, as a read waits on the prompt of a locked keyring
// that nobody answers, until the test releases them or the application cancels every call. The
// other calls go straight to the keyring it wraps.

#include "delivery/KeychainBackend.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quillmark::testing {

class HeldKeychainBackend final : public KeychainBackend {
public:
    explicit HeldKeychainBackend(std::shared_ptr<KeychainBackend> keyring) : m_keyring(std::move(keyring)) {}

    // Reads of the account wait from now on.
    void hold(std::string account) {
        const std::lock_guard lock(m_mutex);
        m_heldAccount = std::move(account);
    }
    // The waiting reads, and later ones, get the wrapped keyring's answer.
    void release() {
        {
            const std::lock_guard lock(m_mutex);
            m_heldAccount.reset();
        }
        m_changed.notify_all();
    }

    int waitingReads() const {
        const std::lock_guard lock(m_mutex);
        return m_waitingReads;
    }
    // The thread of the latest read of any account.
    std::thread::id lastReadThread() const {
        const std::lock_guard lock(m_mutex);
        return m_lastReadThread;
    }

    KeychainStatus update(const KeychainItemQuery& query, std::span<const std::uint8_t> data) override {
        return isCancelled() ? keychainStatus::userCanceled : m_keyring->update(query, data);
    }
    KeychainStatus add(const KeychainItemQuery& query, std::span<const std::uint8_t> data) override {
        return isCancelled() ? keychainStatus::userCanceled : m_keyring->add(query, data);
    }
    KeychainStatus remove(const KeychainItemQuery& query) override {
        return isCancelled() ? keychainStatus::userCanceled : m_keyring->remove(query);
    }

    KeychainReadResult copyData(const KeychainItemQuery& query) override {
        {
            std::unique_lock lock(m_mutex);
            m_lastReadThread = std::this_thread::get_id();
            ++m_waitingReads;
            m_changed.wait(lock, [&] { return m_cancelled || m_heldAccount != query.account; });
            --m_waitingReads;
            if (m_cancelled) {
                return {keychainStatus::userCanceled, {}};
            }
        }
        return m_keyring->copyData(query);
    }

    void cancelAllCalls() override {
        {
            const std::lock_guard lock(m_mutex);
            m_cancelled = true;
        }
        m_changed.notify_all();
    }

private:
    bool isCancelled() const {
        const std::lock_guard lock(m_mutex);
        return m_cancelled;
    }

    std::shared_ptr<KeychainBackend> m_keyring;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<std::string> m_heldAccount;
    int m_waitingReads = 0;
    bool m_cancelled = false;
    std::thread::id m_lastReadThread;
};

} // namespace quillmark::testing
