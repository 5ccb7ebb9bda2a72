#pragma once

// A product site on the local HTTPS server that publishes one signed release: the update
// descriptor (served on request) and the disk image it names (the default answer). It also sets
// up a model's environment as an installation of version 1.4.0 build 12 on system 15.0.0 whose
// updates come from that site and verify against its signing anchor.
//
//     TestUpdateSite site;
//     site.install(environment);                       // before the model is made
//     site.server.enqueue(site.descriptorAnswer(site.descriptor()));   // the next check finds 1.5.0 (20)

#include "platform/http/HttpSessionConfiguration.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/TestCertificateAuthority.hpp"
#include "support/TestPublisher.hpp"
#include "updates/QuillmarkAvailableUpdate.hpp"
#include "updates/QuillmarkUpdateChecker.hpp"

#include <boost/url/url.hpp>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quillmark::testing {

class TestUpdateSite {
public:
    using Bytes = std::vector<std::uint8_t>;

    TestUpdateSite();

    // The site's address.
    std::string site() const { return server.url(""); }

    // Offers the served image as that release, for that system and later.
    nlohmann::json descriptor(std::string version = "1.5.0", std::string build = "20",
                              std::string minimumSystem = "15.0") const;
    // The offer a check of the default descriptor finds.
    QuillmarkAvailableUpdate offer() const;

    static TestResponse imageAnswer(const Bytes& bytes);
    static TestResponse descriptorAnswer(const nlohmann::json& body);

    // The installed version's checker, asking this site over that session.
    QuillmarkUpdateChecker checker(const HttpSessionConfiguration& session) const;
    // Trusts the site's server and signing anchor below the environment's folder (an
    // AppModelTestEnvironment), signs the running executable there, and makes this site the
    // product site and the update source.
    template <class Environment> void install(Environment& environment) const {
        trustBelow(environment.folder.path());
        environment.sessionConfiguration = HttpSessionConfiguration{authority.certificatePEM()};
        environment.productConfiguration.siteURL = siteURL();
        environment.updateChecker = checker(environment.sessionConfiguration);
    }

    TestCertificateAuthority authority;
    HttpsTestServer server{authority};
    TestCertificateAuthority signingAnchor{"Quillmark Test Signing Root"};
    TestPublisher publisher{signingAnchor};
    // The signed image of the release.
    Bytes image;

private:
    boost::urls::url siteURL() const;
    // The signing anchor and the signed executable that the environment's verifier reads.
    void trustBelow(const std::filesystem::path& folder) const;
};

} // namespace quillmark::testing
