#include "platform/async/Actor.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <thread>

namespace quillmark {

struct Actor::Thread {
    Thread() : context(1), work(context.get_executor()), strand(boost::asio::make_strand(context)) {
        thread = std::thread([this] { context.run(); });
    }

    ~Thread() {
        work.reset();
        context.stop();
        thread.join();
    }

    boost::asio::io_context context;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    boost::asio::strand<boost::asio::io_context::executor_type> strand;
    std::thread thread;
};

Actor::Actor() : m_thread(std::make_unique<Thread>()) {}

Actor::~Actor() = default;

Executor Actor::executor() const {
    return m_thread->strand;
}

} // namespace quillmark
