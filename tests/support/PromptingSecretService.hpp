#pragma once

// A secret service on the session bus whose prompts nobody answers: it holds no items, offers a
// default collection, and answers every item it is asked to create with a prompt that completes
// only when the client dismisses it (as a real keyring does when asked to). It stands for a
// keyring that shows a dialog on a display where nobody is looking. It runs on a thread of its
// own with a bus connection of its own, so clients in the same process reach it like any other.
// The session bus must be a private one (scripts/with-session-bus.sh).
//
// Told of a locked account, it creates items at once instead, and a search for that account finds
// one item of a locked collection, whose unlock prompts in the same way: a keyring whose read
// asks for its password.

#include <memory>
#include <string>
#include <thread>

namespace quillmark::testing {

class PromptingSecretService {
public:
    struct Options {
        // Empty: creating prompts, and nothing is found.
        std::string lockedAccount;
    };

    // Returns once the service owns its bus name.
    PromptingSecretService() : PromptingSecretService(Options{}) {}
    explicit PromptingSecretService(Options options);
    ~PromptingSecretService();
    PromptingSecretService(const PromptingSecretService&) = delete;
    PromptingSecretService& operator=(const PromptingSecretService&) = delete;

    // Prompts a client has asked to show, and those it has dismissed since.
    int promptsShown() const;
    int promptsDismissed() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace quillmark::testing
