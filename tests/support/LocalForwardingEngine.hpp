#pragma once

// The real forwarding engine on the system clock below a temporary folder, trusting the test
// authority, and a configuration that forwards the granted notification folder to the test server.

#include "engine/ForwardingEngine.hpp"
#include "engine/RuntimeConfiguration.hpp"
#include "intake/ScopedFolderBookmarkPermission.hpp"
#include "platform/InMemoryKeyValueStore.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/TestCertificateAuthority.hpp"

#include <boost/url/url.hpp>
#include <memory>
#include <string>

namespace quillmark::testing {

inline std::shared_ptr<ForwardingEngine> makeLocalForwardingEngine(Executor mainExecutor,
                                                                   const FileLocations& locations,
                                                                   const TestCertificateAuthority& authority) {
    ForwardingEngine::Dependencies dependencies;
    dependencies.mainExecutor = std::move(mainExecutor);
    dependencies.defaults = std::make_shared<InMemoryKeyValueStore>();
    dependencies.locations = locations;
    dependencies.sessionConfiguration.trustedCertificatesPEM = authority.certificatePEM();
    return ForwardingEngine::make(std::move(dependencies));
}

inline RuntimeConfiguration localForwardingConfiguration(const HttpsTestServer& server, const FileLocations& locations,
                                                         std::string topic) {
    RuntimeConfiguration configuration;
    configuration.endpoint = boost::urls::url(server.url("/"));
    configuration.topic = std::move(topic);
    configuration.bookmarkData = ScopedFolderBookmarkPermission{locations.expectedNotificationFolderURL}.makeBookmark(
        locations.expectedNotificationFolderURL);
    return configuration;
}

} // namespace quillmark::testing
