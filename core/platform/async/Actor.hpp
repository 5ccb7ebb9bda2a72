#pragma once

#include "platform/async/Executor.hpp"

#include <memory>

namespace quillmark {

// An actor's home: a strand on a thread of its own. Work on the actor runs one step at a time;
// coroutines on it interleave only where they suspend. Call into it with callOn(executor(), …).
// Destroying the actor stops its thread (never destroy it from that thread); work still queued
// there is dropped. Cancel and await every task on the actor before destroying it: a coroutine
// still suspended there (on a request or another task) would later resume into a context that no
// longer exists.
class Actor {
public:
    Actor();
    ~Actor();
    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;

    Executor executor() const;

private:
    struct Thread;
    std::unique_ptr<Thread> m_thread;
};

} // namespace quillmark
