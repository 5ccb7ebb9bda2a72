// The forwarding engine end to end on real parts: a Notification Center database in WAL mode that
// this process writes on its own connection, the outbox file, and the local HTTPS test server
// running in a child process (so its TLS work is not counted as the engine's). Prints:
// - notification written -> POST received: p50 and p99 over 200 notifications written at random
//   moments;
// - the CPU time of one idle cycle on databases of 1,000 and 10,000 records, and the engine's share
//   of one core over 60 idle seconds;
// - the resident memory of this process after 1,000 forwarded notifications;
// - CPU per forwarded notification, next to bench/ntfy-shell-baseline.sh (sqlite3 polling and one
//   curl per notification) on the same database and server.
// Engine CPU is the process's CPU time minus the CPU time of the thread that writes the records.
#include "engine/ForwardingEngine.hpp"
#include "intake/NotificationDatabaseReader.hpp"
#include "intake/ScopedFolderBookmarkPermission.hpp"
#include "platform/async/TaskHandle.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/LocalForwardingEngine.hpp"
#include "support/NotificationDatabaseBuilder.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/TestCertificateAuthority.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/url/url.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace quillmark;
using namespace std::chrono_literals;
using SteadyNanos = std::int64_t;

SteadyNanos steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double processCpu() {
    return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

// The CPU time of whichever thread calls it. Taking it off processCpu() leaves the engine's share
// only if the caller is the thread that writes the records, so both readings of a difference must
// come from that thread.
double writerCpu() {
    return cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// Value and unit of one field of /proc/self/status, such as 20480 kB. The colon is part of the
// match, so a longer field name with the same beginning is not taken. An absent field gives a
// question mark.
std::string statusField(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) {
            std::istringstream fields(line.substr(name.size() + 1));
            std::string value, unit;
            fields >> value >> unit;
            return value + " " + unit;
        }
    }
    return "?";
}

// The HTTPS test server in a child process. It notes when each request arrived (the monotonic
// clock is the same in both processes) and writes "<delivery id> <nanoseconds>" lines when told
// to stop.
class ServerProcess {
public:
    // Forks, builds the server only in the child and blocks until the child has sent its port.
    // Bench creates this member before it starts its own thread, so that thread is not caught in
    // the middle of something by the fork. A child that ends without sending a port makes the read
    // come up short, and the constructor throws.
    ServerProcess(const testing::TestCertificateAuthority& authority, std::filesystem::path arrivals)
        : m_arrivals(std::move(arrivals)) {
        int toParent[2];
        int toChild[2];
        if (pipe(toParent) != 0 || pipe(toChild) != 0) {
            throw std::runtime_error("pipe failed");
        }
        m_child = fork();
        if (m_child == 0) {
            close(toParent[0]);
            // If the child kept its copy of this write end, its read in serve() would never see
            // the end of the pipe and stop() would wait forever.
            close(toChild[1]);
            serve(authority, toParent[1], toChild[0]);
            // Leaves without running the destructors and exit handlers copied from the parent,
            // which would otherwise act on the parent's resources a second time.
            _exit(0);
        }
        close(toParent[1]);
        close(toChild[0]);
        m_control = toChild[1];
        int port = 0;
        if (read(toParent[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) {
            throw std::runtime_error("the server did not start");
        }
        close(toParent[0]);
        m_url = "https://127.0.0.1:" + std::to_string(port) + "/";
    }

    const std::string& url() const { return m_url; }

    // Stops the server; the arrival of every request by its delivery id.
    std::map<std::string, SteadyNanos> stop() {
        // Closing the pipe is the stop signal: the child's read returns 0, and it writes the
        // arrivals file before it exits. The file is therefore read only after waitpid().
        close(m_control);
        int status = 0;
        waitpid(m_child, &status, 0);
        std::map<std::string, SteadyNanos> result;
        std::ifstream lines(m_arrivals);
        std::string id;
        SteadyNanos at = 0;
        while (lines >> id >> at) {
            // emplace keeps the first entry, so a delivery id that occurs more than once keeps the
            // time listed first.
            result.emplace(id, at);
        }
        return result;
    }

private:
    // Runs in the child until the control pipe closes. The watcher thread polls the request count
    // and gives new requests the time of that poll, so a time can be late by the 200 microsecond
    // pause and more under load. Only the watcher touches the arrivals until it is joined.
    // Afterwards times and requests are paired by index, which relies on the server listing
    // requests in order of arrival.
    void serve(const testing::TestCertificateAuthority& authority, int toParent, int control) {
        testing::HttpsTestServer server(authority);
        const int port = server.port();
        if (write(toParent, &port, sizeof port) != static_cast<ssize_t>(sizeof port)) {
            return;
        }
        std::atomic<bool> running{true};
        std::vector<SteadyNanos> arrivals;
        std::thread watcher([&] {
            while (running) {
                const std::size_t count = server.requestCount();
                const SteadyNanos now = steadyNow();
                while (arrivals.size() < count) {
                    arrivals.push_back(now);
                }
                std::this_thread::sleep_for(200us);
            }
        });
        char ignored;
        while (read(control, &ignored, 1) > 0) {
        }
        running = false;
        watcher.join();
        const auto requests = server.requests();
        std::ofstream out(m_arrivals);
        // Requests that came in after the last poll have no time; the second bound leaves them
        // out.
        for (std::size_t i = 0; i < requests.size() && i < arrivals.size(); ++i) {
            out << requests[i].header("X-Quillmark-Delivery-ID").value_or("-") << ' ' << arrivals[i] << '\n';
        }
    }

    std::filesystem::path m_arrivals;
    std::string m_url;
    pid_t m_child = -1;
    int m_control = -1;
};

class Bench {
public:
    Bench()
        : m_locations(FileLocations::below(m_temporary / "home", m_temporary / "data")),
          m_server(m_authority, m_temporary / "arrivals.txt") {
        std::filesystem::create_directories(m_locations.expectedNotificationFolderURL);
        m_database = std::make_unique<testing::NotificationDatabaseBuilder>(m_locations.expectedNotificationFolderURL);
        std::ofstream(m_temporary / "ca.pem") << m_authority.certificatePEM();
        m_configuration.endpoint = boost::urls::url(m_server.url());
        m_configuration.topic = "qm-bench";
        m_configuration.bookmarkData = ScopedFolderBookmarkPermission{m_locations.expectedNotificationFolderURL}
                                           .makeBookmark(m_locations.expectedNotificationFolderURL);
        m_mainThread = std::thread([this] { m_main.run(); });
        m_engine = testing::makeLocalForwardingEngine(m_main.get_executor(), m_locations, m_authority);
    }

    // The engine goes first, while its executor still runs. Releasing the work guard then lets
    // run() return once nothing is left to do; without that the join would not end.
    ~Bench() {
        m_engine.reset();
        m_work.reset();
        m_mainThread.join();
    }

    // Inserts the records in one transaction and returns the id of the last one, or 0 for a count
    // of 0. The time is noted at the insert, before the commit makes the record visible to other
    // connections, so a measured latency includes the commit. Each record is dated half a second
    // after the one before.
    std::int64_t write(int count) {
        std::int64_t id = 0;
        m_database->begin();
        for (int i = 0; i < count; ++i) {
            m_date += 0.5;
            id = m_database->insertNotification(
                "com.apple.MobileSMS",
                {"Messages", "Ana Lima", std::string("Lunch plans"),
                 "Shall we meet at the usual place at noon? I can book a table for four."},
                m_date);
            m_written[id] = steadyNow();
        }
        m_database->commit();
        return id;
    }

    void start() {
        // The coroutine sets this local through a reference from the other thread, so the function
        // must not return before it is set.
        std::atomic<bool> done{false};
        auto task = spawnTask(m_main.get_executor(), [this, &done]() -> boost::asio::awaitable<void> {
            ForwardingEngine::StartCallback shouldStart = [] { return true; };
            ForwardingEngine::SnapshotCallback onSnapshot = [this](EngineSnapshot snapshot) {
                // Several snapshots can carry the same check time; only a new one counts as a
                // cycle.
                if (snapshot.lastCheckedAt && snapshot.lastCheckedAt != m_lastChecked) {
                    m_lastChecked = snapshot.lastCheckedAt;
                    ++m_cycles;
                }
                m_forwarded = snapshot.forwardedThisSession;
            };
            co_await m_engine->start(m_configuration, true, std::move(shouldStart), std::move(onSnapshot));
            done = true;
        });
        while (!done) {
            std::this_thread::sleep_for(1ms);
        }
        while (m_cycles == 0) {
            std::this_thread::sleep_for(1ms);
        }
    }

    void stop() {
        std::atomic<bool> done{false};
        auto task = spawnTask(m_main.get_executor(), [this, &done]() -> boost::asio::awaitable<void> {
            co_await m_engine->stop(EngineSnapshot::State::stopped);
            done = true;
        });
        while (!done) {
            std::this_thread::sleep_for(1ms);
        }
    }

    // The engine's CPU time while it idles for the duration, and the cycles it ran meanwhile.
    std::pair<double, int> idle(std::chrono::seconds duration) {
        const int cycles = m_cycles;
        // The result is a difference of differences. With 5.00 s of process and 2.00 s of writer
        // time before, and 5.03 s and 2.01 s after, the engine used 3.02 - 3.00 = 0.02 s.
        const double cpu = processCpu() - writerCpu();
        std::this_thread::sleep_for(duration);
        return {processCpu() - writerCpu() - cpu, m_cycles - cycles};
    }

    void waitForwarded(std::int64_t count) {
        while (m_forwarded < count) {
            std::this_thread::sleep_for(1ms);
        }
    }

    int runShellBaseline(std::int64_t afterID, int count) {
        const std::string command = std::string(QUILLMARK_SOURCE_DIR) + "/bench/ntfy-shell-baseline.sh '" +
                                    m_database->databasePath().string() + "' '" + m_server.url() + "' '" +
                                    (m_temporary / "ca.pem").string() + "' " + std::to_string(afterID) + " " +
                                    std::to_string(count);
        return std::system(command.c_str());
    }

    // The order of these members matters: the locations and the arrivals path are built from the
    // temporary folder, the server needs the authority, and the work guard needs the io_context.
    testing::TemporaryDirectory m_temporary;
    FileLocations m_locations;
    testing::TestCertificateAuthority m_authority;
    ServerProcess m_server;
    std::unique_ptr<testing::NotificationDatabaseBuilder> m_database;
    RuntimeConfiguration m_configuration;
    boost::asio::io_context m_main;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work{m_main.get_executor()};
    std::thread m_mainThread;
    std::shared_ptr<ForwardingEngine> m_engine;
    double m_date = 700'000'000.0;
    std::map<std::int64_t, SteadyNanos> m_written;
    std::atomic<int> m_cycles{0};
    std::atomic<std::int64_t> m_forwarded{0};
    std::optional<Date> m_lastChecked; // main thread only
};

// Picks the value at the nearest rank without interpolating. For 200 values, 0.5 gives 0.5 * 199 +
// 0.5 = 100, the 101st smallest, and 0.99 gives 197.51, cut to index 197. The list must not be
// empty, because size() - 1 would wrap around; main() checks that first.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Compares a first read with repeated ones on an unchanged database, all from the latest cursor.
// The times cover all threads of the process, so the engine must not be running; main() calls this
// before start() or after stop().
void readerScan(const std::filesystem::path& path, int records) {
    NotificationDatabaseReader reader(path);
    const DatabaseCursor latest = reader.latestCursor();
    const double first = processCpu();
    reader.records(latest, 250);
    const double scan = processCpu() - first;
    const int repeats = 1000;
    const double again = processCpu();
    for (int i = 0; i < repeats; ++i) {
        reader.records(latest, 250);
    }
    const double skipped = (processCpu() - again) / repeats;
    std::printf("  reader, %5d records: a read that scans %8.1f us, a read skipped by the data version %6.1f us\n",
                records, scan * 1e6, skipped * 1e6);
}

} // namespace

int main() {
    Bench bench;
    const std::filesystem::path path = bench.m_database->databasePath();

    std::printf("Idle cycles (no new records)\n");
    bench.write(1000);
    readerScan(path, 1000);
    bench.start();
    const auto [cpu1k, cycles1k] = bench.idle(10s);
    std::printf("  engine, %5d records: %d cycles in 10 s, %.1f us CPU per idle cycle\n", 1000, cycles1k,
                cpu1k / std::max(1, cycles1k) * 1e6);
    bench.stop();
    bench.write(9000);
    readerScan(path, 10000);
    bench.start();
    const auto [cpu10k, cycles10k] = bench.idle(60s);
    std::printf("  engine, %5d records: %d cycles in 60 s, %.1f us CPU per idle cycle, %.4f %% of one core\n", 10000,
                cycles10k, cpu10k / std::max(1, cycles10k) * 1e6, cpu10k / 60.0 * 100.0);

    // 200 notifications at random moments, then 800 in bursts: 1,000 forwarded in all.
    const std::int64_t forwardedBefore = bench.m_forwarded;
    // The span up to the second reading includes the pauses between writes, so the figure per
    // notification also carries the cycles that ran without new records.
    const double engineCpuBefore = processCpu() - writerCpu();
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> gapMilliseconds(0, 400);
    std::vector<std::int64_t> timed;
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMilliseconds(random)));
        timed.push_back(bench.write(1));
    }
    for (int burst = 0; burst < 16; ++burst) {
        bench.write(50);
        std::this_thread::sleep_for(2500ms);
    }
    bench.waitForwarded(forwardedBefore + 1000);
    const double enginePerNotification = (processCpu() - writerCpu() - engineCpuBefore) / 1000.0;
    const std::string rss = statusField("VmRSS");
    const std::string peak = statusField("VmHWM");
    bench.stop();

    // The shell way, on the same database and server.
    const std::int64_t lastID = bench.write(200);
    rusage before{};
    // RUSAGE_CHILDREN counts only children that have ended and been waited for. The server process
    // is reaped later, in stop(), so its CPU time stays out of the shell's figure; moving that
    // call between the two readings would add it.
    getrusage(RUSAGE_CHILDREN, &before);
    // The 200 records just written are those above lastID - 200 as long as ids run without gaps:
    // for a last id of 11200 the script is given 11000.
    const int status = bench.runShellBaseline(lastID - 200, 200);
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    const double shellCpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                            seconds(before.ru_stime);

    const auto arrivals = bench.m_server.stop();
    std::vector<double> latencies;
    for (const std::int64_t id : timed) {
        for (const auto& [deliveryID, at] : arrivals) {
            // The colon after the id keeps a search for 12 from matching 120. A record without a
            // matching delivery adds no latency, so the printed count can be below 200.
            if (deliveryID.rfind("notification-center-v1:" + std::to_string(id) + ":", 0) == 0) {
                latencies.push_back(static_cast<double>(at - bench.m_written[id]) * 1e-9);
                break;
            }
        }
    }
    std::printf("Notification written -> POST received (%zu notifications at random moments)\n", latencies.size());
    if (!latencies.empty()) {
        std::printf("  p50 %.3f s, p99 %.3f s, max %.3f s\n", percentile(latencies, 0.5), percentile(latencies, 0.99),
                    percentile(latencies, 1.0));
    }
    std::printf("Memory after 1,000 forwarded notifications: VmRSS %s (peak %s)\n", rss.c_str(), peak.c_str());
    std::printf("CPU per forwarded notification\n");
    std::printf("  engine:                       %.3f ms\n", enginePerNotification * 1e3);
    std::printf("  shell (sqlite3 + curl), exit %d: %.3f ms\n", status, shellCpu / 200.0 * 1e3);
    return 0;
}
