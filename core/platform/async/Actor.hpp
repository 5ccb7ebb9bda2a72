#pragma once

#include "platform/async/Executor.hpp"

#include <memory>

namespace quillmark {

namespace detail {
class ActorLife;
}

// An actor's home: a strand of its own. Work on the actor runs one step at a time; coroutines on
// it interleave only where they suspend. Call into it with callOn(executor(), …) and start work on
// it with spawnTask(executor(), …).
//
// The strands of all actors live on one context that exists for the whole process, run by a pool
// that has at least one thread per actor alive; so the executor, copies of it and anything queued
// on it stay valid after the actor is gone.
//
// Destroying the actor cancels every task on it and every call into it still under way (their
// waiters and callers resume with CancellationError where the work ends by cancellation), then
// waits until they have all ended: once the destructor returns, nothing of the actor's runs any
// more. Tasks spawned and calls made on its executor afterwards end at once with CancellationError
// without running. Destroyed on its own executor (its last owner released by one of its tasks), it
// cancels the others but cannot wait for them; they end on their own afterwards.
//
// The wait relies on the work ending by cancellation: do not destroy an actor on a thread that one
// of its tasks is waiting for (such as the main thread while a task calls onto it); stop and await
// those tasks first.
class Actor {
public:
    Actor();
    ~Actor();
    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;

    Executor executor() const;

private:
    std::shared_ptr<detail::ActorLife> m_life;
};

} // namespace quillmark
