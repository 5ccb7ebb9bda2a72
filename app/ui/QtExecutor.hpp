#pragma once

// The main thread's executor for Asio: every handler is posted into Qt's event loop, so coroutines
// and timers bound to it resume on the thread that runs QApplication::exec().
//
//     QApplication application(argc, argv);
//     QtExecutionContext mainContext;            // after the application object
//     Executor main = mainContext.get_executor();
//
// Handlers still queued when the application object goes away are dropped with it. Asio may start
// a reactor thread inside the context for timers; their completions still arrive here.

#include "platform/async/Executor.hpp"

#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>

#include <atomic>
#include <functional>
#include <memory>

class QObject;

namespace quillmark {

class QtExecutor;

class QtExecutionContext : public boost::asio::execution_context {
public:
    // Handlers run in the event loop of the thread of `receiver` (the application object by default).
    explicit QtExecutionContext(QObject* receiver = nullptr);
    ~QtExecutionContext();
    QtExecutionContext(const QtExecutionContext&) = delete;
    QtExecutionContext& operator=(const QtExecutionContext&) = delete;

    QtExecutor get_executor() noexcept;

    // Queues `handler` behind the events already waiting; never runs it inline.
    void post(std::function<void()> handler);

private:
    struct Receiver;
    std::unique_ptr<Receiver> m_receiver;
    std::atomic<bool> m_closed = false;
};

class QtExecutor {
public:
    explicit QtExecutor(QtExecutionContext& context) noexcept : m_context(&context) {}

    boost::asio::execution_context& query(boost::asio::execution::context_t) const noexcept {
        return *m_context;
    }
    static constexpr boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) noexcept {
        return boost::asio::execution::blocking.never;
    }
    QtExecutor require(boost::asio::execution::blocking_t::never_t) const noexcept { return *this; }
    // Posting is always allowed where blocking would be: the handler simply runs later.
    QtExecutor require(boost::asio::execution::blocking_t::possibly_t) const noexcept { return *this; }

    template <class F> void execute(F function) const {
        // Qt copies the slot object in some paths; Asio handlers may be move-only.
        auto shared = std::make_shared<F>(std::move(function));
        m_context->post([shared] { (*shared)(); });
    }

    friend bool operator==(const QtExecutor& a, const QtExecutor& b) noexcept {
        return a.m_context == b.m_context;
    }
    friend bool operator!=(const QtExecutor& a, const QtExecutor& b) noexcept { return !(a == b); }

private:
    QtExecutionContext* m_context;
};

inline QtExecutor QtExecutionContext::get_executor() noexcept { return QtExecutor(*this); }

} // namespace quillmark
