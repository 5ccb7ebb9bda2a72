// A notification shown on the desktop until the phone's POST: a Notify call on a private session
// bus, the recorder (in a process of its own, so its CPU can be counted apart) writing the
// Notification Center database, the engine forwarding it, and the local HTTPS test server.
// Prints:
// - notify -> POST: p50 and p99 over 200 Notify calls at random moments;
// - the recorder's CPU per notification;
// - the recorder's CPU and wake-ups while nothing is shown.
// The recorder's figures are the sums over its threads of /proc/<pid>/task/*/schedstat: time on
// a CPU and the number of times a thread was run.
#include "engine/ForwardingEngine.hpp"
#include "platform/async/TaskHandle.hpp"
#include "platform/notifications/NotificationRecorder.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/LocalForwardingEngine.hpp"
#include "support/PrivateSessionBus.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/TestCertificateAuthority.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace quillmark;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// The recorder's process: records until its standard input closes.
int runRecorder(const char* folder, const char* address) {
    NotificationRecorder::Configuration configuration;
    configuration.folder = folder;
    configuration.busAddress = address;
    NotificationRecorder recorder(configuration);
    recorder.start();
    std::cout << "ready" << std::endl;
    char ignored;
    while (::read(STDIN_FILENO, &ignored, 1) > 0) {
    }
    recorder.stop();
    return 0;
}

class RecorderProcess {
public:
    RecorderProcess(const std::filesystem::path& folder, const std::string& address) {
        int toChild[2];
        int fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) {
            throw std::runtime_error("pipe failed");
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(toChild[0], STDIN_FILENO);
            ::dup2(fromChild[1], STDOUT_FILENO);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            ::execl("/proc/self/exe", "bench_notifications", "--recorder", folder.c_str(), address.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_control = toChild[1];
        char c = 0;
        std::string line;
        while (::read(fromChild[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        ::close(fromChild[0]);
        if (line != "ready") {
            throw std::runtime_error("the recorder did not start");
        }
    }

    ~RecorderProcess() {
        ::close(m_control);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }

    // CPU seconds and runs, summed over the recorder's threads.
    std::pair<double, long long> usage() const {
        double cpu = 0;
        long long runs = 0;
        for (const auto& task :
             std::filesystem::directory_iterator("/proc/" + std::to_string(m_pid) + "/task")) {
            std::ifstream stat(task.path() / "schedstat");
            long long onCpu = 0, waiting = 0, slices = 0;
            if (stat >> onCpu >> waiting >> slices) {
                cpu += static_cast<double>(onCpu) * 1e-9;
                runs += slices;
            }
        }
        return {cpu, runs};
    }

private:
    pid_t m_pid = -1;
    int m_control = -1;
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

int runBenchmark() {
    testing::TemporaryDirectory temporary;
    const FileLocations locations = FileLocations::below(temporary / "home", temporary / "data");
    testing::PrivateSessionBus bus;
    testing::NotificationServerStandIn notificationServer(bus.address());
    RecorderProcess recorder(locations.expectedNotificationFolderURL, bus.address());

    testing::TestCertificateAuthority authority;
    testing::HttpsTestServer server(authority);
    boost::asio::io_context main;
    auto work = boost::asio::make_work_guard(main);
    std::thread mainThread([&] { main.run(); });
    auto engine = testing::makeLocalForwardingEngine(main.get_executor(), locations, authority);
    RuntimeConfiguration configuration =
        testing::localForwardingConfiguration(server, locations, "qm-bench-notifications");
    std::atomic<bool> forwarding{false};
    auto started = spawnTask(main.get_executor(), [&]() -> boost::asio::awaitable<void> {
        ForwardingEngine::StartCallback shouldStart = [] {
            return true;
        };
        ForwardingEngine::SnapshotCallback onSnapshot = [&](EngineSnapshot snapshot) {
            if (snapshot.state == EngineSnapshot::State::forwarding) {
                forwarding = true;
            }
        };
        co_await engine->start(configuration, true, std::move(shouldStart), std::move(onSnapshot));
    });
    while (!forwarding) {
        std::this_thread::sleep_for(1ms);
    }

    // Nothing shown.
    const auto [idleCpuBefore, idleRunsBefore] = recorder.usage();
    std::this_thread::sleep_for(10s);
    const auto [idleCpuAfter, idleRunsAfter] = recorder.usage();

    // 200 notifications at random moments; the server notes when each POST arrives.
    std::atomic<bool> watching{true};
    std::vector<Steady::time_point> arrivals;
    std::thread watcher([&] {
        while (watching) {
            const std::size_t count = server.requestCount();
            const auto now = Steady::now();
            while (arrivals.size() < count) {
                arrivals.push_back(now);
            }
            std::this_thread::sleep_for(200us);
        }
    });
    testing::NotificationSender sender(bus.address());
    std::mt19937 random(2027);
    std::uniform_int_distribution<int> gap(0, 400);
    std::map<std::string, Steady::time_point> sent;
    const auto [busyCpuBefore, busyRunsBefore] = recorder.usage();
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
        const std::string title = "Message " + std::to_string(i);
        sent[title] = Steady::now();
        sender.notify("Chat", title,
                      "Shall we meet at the usual place at <b>noon</b>? I can book a table for four.",
                      {{"desktop-entry", "org.example.Chat"}});
    }
    while (server.requestCount() < 200 && Steady::now() - sent.rbegin()->second < 30s) {
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(50ms);
    watching = false;
    watcher.join();
    const auto [busyCpuAfter, busyRunsAfter] = recorder.usage();

    std::vector<double> latencies;
    const auto requests = server.requests();
    for (std::size_t i = 0; i < requests.size() && i < arrivals.size(); ++i) {
        const std::string title = nlohmann::json::parse(requests[i].body).at("title");
        const auto it = sent.find(title.substr(title.find("Message ")));
        if (it != sent.end()) {
            latencies.push_back(std::chrono::duration<double>(arrivals[i] - it->second).count());
        }
    }

    auto stopped = spawnTask(main.get_executor(), [&]() -> boost::asio::awaitable<void> {
        co_await engine->stop(EngineSnapshot::State::stopped);
    });
    while (!stopped.isFinished()) {
        std::this_thread::sleep_for(1ms);
    }
    engine.reset();
    work.reset();
    mainThread.join();

    std::printf("%zu of 200 notifications posted\n", latencies.size());
    if (!latencies.empty()) {
        std::printf("notify -> POST: p50 %.3f s, p99 %.3f s\n", percentile(latencies, 0.5),
                    percentile(latencies, 0.99));
    }
    std::printf("recorder CPU per notification: %.3f ms (%lld thread runs for 200)\n",
                (busyCpuAfter - busyCpuBefore) / 200.0 * 1e3, busyRunsAfter - busyRunsBefore);
    std::printf("recorder while idle for 10 s: %.3f ms CPU, %lld wake-ups\n",
                (idleCpuAfter - idleCpuBefore) * 1e3, idleRunsAfter - idleRunsBefore);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 4 && std::string(argv[1]) == "--recorder") {
        return runRecorder(argv[2], argv[3]);
    }
    return runBenchmark();
}
