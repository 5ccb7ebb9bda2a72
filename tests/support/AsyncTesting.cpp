/*
 * Pumps a test's io_context one handler at a time until a condition holds or a steady-clock
 * deadline passes.
 */
#include "support/AsyncTesting.hpp"

namespace quillmark::testing {

bool runUntil(boost::asio::io_context& context, const std::function<bool()>& condition,
              std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // A context that ran out of work stays stopped, and run_one_for would then return at once
        // without running new handlers.
        if (context.stopped()) {
            context.restart();
        }
        context.run_one_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace quillmark::testing
