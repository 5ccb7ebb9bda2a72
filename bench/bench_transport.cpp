// Microseconds per ntfy publish to the local HTTPS test server (server work included): over one
// session whose connection is reused, and the first publish of a fresh session, which pays for
// the TCP connection and the TLS handshake.

#include "delivery/NtfyTransport.hpp"
#include "platform/http/HttpSession.hpp"
#include "support/AsyncTesting.hpp"
#include "support/HttpsTestServer.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <set>

namespace {

using namespace quillmark;
using namespace quillmark::testing;

struct Fixture {
    Fixture() {
        server.setDefaultResponse(TestResponse::json(200, R"({"id":"Fq0nPD8Mb0gH","event":"message"})"));
    }

    NtfyTransportConfiguration configuration() const {
        return {boost::urls::url(server.url("/")),
                "quillmark-bench",
                NtfyAuthentication::bearer("tk_bench"),
                15.0,
                3,
                {"computer"}};
    }

    void publish(const NtfyTransport& transport) {
        runTask(context, [&]() -> boost::asio::awaitable<void> {
            DeliveryEnvelope envelope{"app.example:4711:700000000.5",
                                      {"Messages", "Alex", "Dinner", "Are we still on for seven tonight?"}};
            const DeliveryReceipt receipt = co_await transport.deliver(std::move(envelope));
            benchmark::DoNotOptimize(receipt);
        });
    }

    TestCertificateAuthority authority;
    HttpsTestServer server{authority};
    boost::asio::io_context context;
};

void publishReusingTheConnection(benchmark::State& state) {
    Fixture fixture;
    const auto session =
        std::make_shared<HttpSession>(HttpSessionConfiguration{fixture.authority.certificatePEM()});
    const NtfyTransport transport(fixture.configuration(), session);
    fixture.publish(transport); // connects and shakes hands once
    for (auto _ : state) {
        fixture.publish(transport);
    }
    // Distinct client ports the server saw: 1 when every publish reused the connection.
    std::set<int> ports;
    for (const auto& request : fixture.server.requests()) {
        ports.insert(request.remotePort);
    }
    state.counters["connections"] = static_cast<double>(ports.size());
}

void firstPublishWithHandshake(benchmark::State& state) {
    Fixture fixture;
    for (auto _ : state) {
        state.PauseTiming();
        auto session =
            std::make_shared<HttpSession>(HttpSessionConfiguration{fixture.authority.certificatePEM()});
        auto transport = std::make_unique<NtfyTransport>(fixture.configuration(), session);
        state.ResumeTiming();
        fixture.publish(*transport);
        state.PauseTiming();
        transport.reset();
        session.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(publishReusingTheConnection)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(firstPublishWithHandshake)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace

BENCHMARK_MAIN();
