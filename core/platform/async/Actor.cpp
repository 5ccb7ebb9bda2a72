#include "platform/async/Actor.hpp"

#include "platform/async/TaskCore.hpp"

#include <algorithm>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/strand.hpp>
#include <condition_variable>
#include <thread>
#include <vector>

namespace quillmark {

namespace asio = boost::asio;

namespace {

using Strand = asio::strand<asio::io_context::executor_type>;

} // namespace

namespace detail {

// What outlives the Actor object: its strand and the tasks enrolled with it.
class ActorLife {
public:
    explicit ActorLife(Strand actorStrand) : strand(std::move(actorStrand)) {}

    const Strand strand;
    std::mutex mutex;
    std::condition_variable drained;
    bool alive = true;
    std::vector<std::shared_ptr<TaskCore>> tasks;
};

} // namespace detail

namespace {

// The one context of every actor. It is never destroyed, so no strand, timer or handler of an
// actor can outlive it; its threads are never joined, so no owner released on one of them can
// join itself. A thread is added whenever there are more actors alive than threads, so actors
// that block do not hold each other up.
class ActorContext {
public:
    static ActorContext& shared() {
        static auto* const context = new ActorContext;
        return *context;
    }

    std::shared_ptr<detail::ActorLife> open() {
        auto life = std::make_shared<detail::ActorLife>(asio::make_strand(m_context));
        std::lock_guard lock(m_mutex);
        m_alive.push_back(life);
        if (m_alive.size() > m_threads) {
            ++m_threads;
            std::thread([this] { m_context.run(); }).detach();
        }
        return life;
    }

    void close(const std::shared_ptr<detail::ActorLife>& life) {
        std::lock_guard lock(m_mutex);
        std::erase(m_alive, life);
    }

    // The actor whose strand the executor is: null for an executor that is no actor's, and a life
    // that is over for the strand of an actor that is gone.
    std::shared_ptr<detail::ActorLife> lifeOf(const Executor& executor) {
        const Executor untracked = asio::prefer(executor, asio::execution::outstanding_work.untracked);
        const Strand* strand = untracked.target<Strand>();
        if (strand == nullptr ||
            &asio::query(strand->get_inner_executor(), asio::execution::context) != &m_context) {
            return nullptr;
        }
        std::lock_guard lock(m_mutex);
        for (const auto& life : m_alive) {
            if (life->strand == *strand) {
                return life;
            }
        }
        return m_over;
    }

private:
    ActorContext() : m_work(m_context.get_executor()) { m_over->alive = false; }

    asio::io_context m_context;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    std::mutex m_mutex;
    std::size_t m_threads = 0;
    std::vector<std::shared_ptr<detail::ActorLife>> m_alive;
    const std::shared_ptr<detail::ActorLife> m_over =
        std::make_shared<detail::ActorLife>(asio::make_strand(m_context));
};

} // namespace

namespace detail {

bool enrollWithActor(const std::shared_ptr<TaskCore>& core, const Executor& executor) {
    auto life = ActorContext::shared().lifeOf(executor);
    if (!life) {
        return true;
    }
    std::lock_guard lock(life->mutex);
    if (!life->alive) {
        return false;
    }
    life->tasks.push_back(core);
    core->actor = std::move(life);
    return true;
}

void withdrawFromActor(TaskCore& core) {
    const auto life = std::move(core.actor);
    if (!life) {
        return;
    }
    std::lock_guard lock(life->mutex);
    std::erase_if(life->tasks, [&](const auto& task) { return task.get() == &core; });
    if (life->tasks.empty()) {
        life->drained.notify_all();
    }
}

} // namespace detail

Actor::Actor() : m_life(ActorContext::shared().open()) {}

Actor::~Actor() {
    ActorContext::shared().close(m_life);
    std::vector<std::shared_ptr<detail::TaskCore>> tasks;
    {
        std::lock_guard lock(m_life->mutex);
        m_life->alive = false;
        tasks = m_life->tasks;
    }
    // Posted even when already on the strand: the step under way (perhaps the one releasing this
    // actor) finishes first.
    asio::post(m_life->strand, [tasks = std::move(tasks)] {
        for (const auto& task : tasks) {
            task->cancelHere();
        }
    });
    if (m_life->strand.running_in_this_thread()) {
        return;
    }
    std::unique_lock lock(m_life->mutex);
    m_life->drained.wait(lock, [&] { return m_life->tasks.empty(); });
}

Executor Actor::executor() const {
    return m_life->strand;
}

} // namespace quillmark
