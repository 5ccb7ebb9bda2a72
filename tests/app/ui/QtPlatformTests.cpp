// The Qt layers under the model: the main executor, the clipboard's counter, the single instance.

#include "ui/QtClipboardService.hpp"
#include "ui/QtExecutor.hpp"
#include "ui/SingleInstance.hpp"
#include "UiTestEnvironment.hpp"
#include "support/TemporaryDirectory.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QThread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>
#include <thread>

namespace quillmark::testing {
namespace {

// Checks the project's Qt classes against a live event loop rather than mocks. Handlers, clipboard
// changes and socket messages arrive only while the test's own thread turns that loop, so a test
// first triggers something and then calls waitFor or settle before it looks at the result. The
// assertion here holds at compile time: Asio must accept QtExecutor as an executor before the
// tests below can post to it.
static_assert(boost::asio::execution::is_executor<QtExecutor>::value);

TEST(QtExecutorTests, CoroutinesAndTimersResumeInTheEventLoopsThread) {
    QtExecutionContext context;
    const Executor executor = context.get_executor();
    std::vector<std::string> steps;
    bool done = false;
    std::thread::id resumedOn;
    boost::asio::co_spawn(
        executor,
        [&]() -> boost::asio::awaitable<void> {
            steps.push_back("started");
            // The timer takes the coroutine's own executor, so the end of the wait is posted back
            // through the Qt context instead of resuming on a thread of Asio's.
            boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
            timer.expires_after(std::chrono::milliseconds(20));
            co_await timer.async_wait(boost::asio::use_awaitable);
            resumedOn = std::this_thread::get_id();
            steps.push_back("timer");
        },
        [&](std::exception_ptr) { done = true; });
    // Posting never runs the handler inline.
    EXPECT_TRUE(steps.empty());
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return done; }));
    EXPECT_EQ(steps, (std::vector<std::string>{"started", "timer"}));
    EXPECT_EQ(resumedOn, std::this_thread::get_id());
}

TEST(QtExecutorTests, WorkPostedFromAnotherThreadRunsOnTheMainThread) {
    QtExecutionContext context;
    const Executor executor = context.get_executor();
    std::thread::id ranOn;
    // The join ends the posting thread before the loop turns, so the handler is already queued and
    // must be run by the thread that waits below.
    std::thread([&] { boost::asio::post(executor, [&] { ranOn = std::this_thread::get_id(); }); }).join();
    // A default thread id belongs to no thread, so it marks "not run yet".
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return ranOn != std::thread::id(); }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(QtExecutorTests, HandlersQueuedWhenTheContextEndsAreDropped) {
    bool ran = false;
    {
        // The context ends with its block, before the loop has had a turn; the flag lives outside,
        // so a late handler could still set it and be noticed.
        QtExecutionContext context;
        boost::asio::post(context.get_executor(), [&] { ran = true; });
    }
    UiTestEnvironment::settle();
    EXPECT_FALSE(ran);
}

TEST(QtExecutorTests, AHandlerWhoseEndPostsAgainIsDroppedWithTheContext) {
    // A coroutine dropped with the context may post its clean-up; that must not outlive the context.
    struct PostsWhenDestroyed {
        Executor executor;
        bool* ran;
        ~PostsWhenDestroyed() {
            // The pointer is copied out first because the handler would otherwise capture an
            // object that is being destroyed.
            bool* flag = ran;
            boost::asio::post(executor, [flag] { *flag = true; });
        }
    };
    bool ran = false;
    {
        QtExecutionContext context;
        // The temporary copied into the shared object is destroyed on this line and posts once by
        // itself, so two posts have to be dropped.
        auto guard = std::make_shared<PostsWhenDestroyed>(PostsWhenDestroyed{context.get_executor(), &ran});
        boost::asio::post(context.get_executor(), [guard] {});
        // With this reference gone the queued handler holds the last one, so the destructor posts
        // while the context is dropping its queue.
        guard.reset();
    }
    UiTestEnvironment::settle();
    EXPECT_FALSE(ran);
}

TEST(QtClipboardServiceTests, TheCounterMovesOnceForOurWritesAndForEveryOtherChange) {
    QtClipboardService clipboard;
    const auto start = clipboard.changeCount();
    clipboard.setString("https://ntfy.sh/qm-1");
    UiTestEnvironment::settle();
    // Settling first lets the clipboard's own change signal arrive, so a write counted both by
    // setString and by the signal would show as start + 2.
    EXPECT_EQ(clipboard.changeCount(), start + 1);
    EXPECT_EQ(clipboard.string(), std::optional<std::string>("https://ntfy.sh/qm-1"));

    // Another application copies something.
    QGuiApplication::clipboard()->setText(QStringLiteral("someone else"));
    UiTestEnvironment::settle();
    EXPECT_EQ(clipboard.changeCount(), start + 2);
    EXPECT_EQ(clipboard.string(), std::optional<std::string>("someone else"));

    clipboard.clearContents();
    UiTestEnvironment::settle();
    EXPECT_EQ(clipboard.changeCount(), start + 3);
    // Either no string or an empty one counts as cleared.
    EXPECT_FALSE(clipboard.string().has_value() && !clipboard.string()->empty());
}

TEST(SingleInstanceTests, ASecondLaunchAsksTheFirstToComeForward) {
    TemporaryDirectory folder;
    const QString path = QString::fromStdString((folder / "quillmark.socket").string());
    SingleInstance first(path);
    EXPECT_FALSE(first.notifyRunningInstance()) << "nobody listens yet";
    ASSERT_TRUE(first.listen());
    // The spy is attached before the launcher starts, so the signal cannot be missed.
    QSignalSpy reopened(&first, &SingleInstance::reopenRequested);

    std::atomic<bool> told = false;
    // The second instance runs in its own thread, which leaves this one free to turn the loop that
    // serves the first.
    std::thread launcher([&] {
        SingleInstance other(path);
        told = other.notifyRunningInstance();
    });
    ASSERT_TRUE(UiTestEnvironment::waitFor([&] { return reopened.count() == 1; }));
    launcher.join();
    EXPECT_TRUE(told);
}

TEST(SingleInstanceTests, ASocketLeftBehindIsTakenOver) {
    TemporaryDirectory folder;
    const QString path = QString::fromStdString((folder / "quillmark.socket").string());
    {
        // Closing the file leaves it on disk, so the path is occupied though nobody listens there;
        // listen() must succeed all the same.
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance instance(path);
    EXPECT_FALSE(instance.notifyRunningInstance());
    EXPECT_TRUE(instance.listen());
}

} // namespace
} // namespace quillmark::testing
