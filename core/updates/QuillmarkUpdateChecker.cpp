/*
 * Fetches the update descriptor from the product site and decides whether it offers something
 * newer than the running application. runCheck tests the settings, sends one request and accepts
 * only a non-empty answer of limited size with status 200 from the exact address it asked for.
 * availabilityForDescriptor then puts the body through the strict JSON check, decodes it, holds
 * its fields against the checker's own settings, and only at the end compares version, build and
 * system. A refusal at any of these steps is thrown as a QuillmarkUpdateCheckError, while a
 * cancellation passes through unchanged.
 */
#include "updates/QuillmarkUpdateChecker.hpp"

#include "platform/JsonFields.hpp"
#include "platform/URLPathComponents.hpp"
#include "platform/async/CancellationError.hpp"
#include "updates/BuildNumber.hpp"
#include "updates/JSONUniqueObjectKeyValidator.hpp"
#include "updates/SemanticVersion.hpp"

#include <boost/url/parse.hpp>

namespace quillmark {

namespace {

using Kind = QuillmarkUpdateCheckError::Kind;

[[noreturn]] void fail(Kind kind) {
    throw QuillmarkUpdateCheckError(kind);
}

struct BundlePayload {
    std::string identifier;
    std::string version;
    std::string build;
    std::string minimumMacOS;
};

struct ConfigurationPayload {
    std::string siteURL;
    std::string downloadURL;
};

struct ArtifactPayload {
    std::string filename;
    std::int64_t bytes = 0;
    std::string sha256;
};

// The decoded document as it was sent. Its values mean nothing until availabilityForDescriptor has
// tested them.
struct Descriptor {
    std::int64_t schemaVersion = 0;
    std::string product;
    BundlePayload bundle;
    ConfigurationPayload configuration;
    ArtifactPayload artifact;
};

void from_json(const json::Json& value, BundlePayload& bundle) {
    bundle.identifier = json::field<std::string>(value, "identifier");
    bundle.version = json::field<std::string>(value, "version");
    bundle.build = json::field<std::string>(value, "build");
    bundle.minimumMacOS = json::field<std::string>(value, "minimumMacOS");
}

void from_json(const json::Json& value, ConfigurationPayload& configuration) {
    configuration.siteURL = json::field<std::string>(value, "siteURL");
    configuration.downloadURL = json::field<std::string>(value, "downloadURL");
}

void from_json(const json::Json& value, ArtifactPayload& artifact) {
    artifact.filename = json::field<std::string>(value, "filename");
    artifact.bytes = json::field<std::int64_t>(value, "bytes");
    artifact.sha256 = json::field<std::string>(value, "sha256");
}

void from_json(const json::Json& value, Descriptor& descriptor) {
    descriptor.schemaVersion = json::field<std::int64_t>(value, "schemaVersion");
    descriptor.product = json::field<std::string>(value, "product");
    descriptor.bundle = json::field<BundlePayload>(value, "bundle");
    descriptor.configuration = json::field<ConfigurationPayload>(value, "configuration");
    descriptor.artifact = json::field<ArtifactPayload>(value, "artifact");
}

// Has to run before the document is decoded: the JSON library accepts a repeated key and keeps
// just one of the values, so afterwards the repetition could no longer be seen.
void passJSONGate(std::span<const std::uint8_t> body) {
    try {
        JSONUniqueObjectKeyValidator::validateDocument(body);
    } catch (const JSONUniqueObjectKeyValidator::ValidationError&) {
        fail(Kind::invalidDescriptor);
    }
}

// Both handlers are empty, so either exception falls through to the single fail at the end.
// Anything else, such as running out of memory, passes on.
Descriptor decodeDescriptor(std::span<const std::uint8_t> body) {
    try {
        return json::decode<Descriptor>(json::Json::parse(body.begin(), body.end()));
    } catch (const DecodingError&) {
    } catch (const json::Json::exception&) {
    }
    fail(Kind::invalidDescriptor);
}

// The parse result only views the text; copying it into a url gives the returned value storage of
// its own.
std::optional<boost::urls::url> parsedURL(std::string_view text) {
    const auto parsed = boost::urls::parse_uri_reference(text);
    if (!parsed) {
        return std::nullopt;
    }
    return boost::urls::url(*parsed);
}

// Takes the checker by value so that the coroutine keeps its own copy. check() can therefore be
// called on a temporary whose awaitable is run later.
boost::asio::awaitable<QuillmarkUpdateAvailability> runCheck(QuillmarkUpdateChecker checker) {
    const auto descriptorURL = checker.descriptorURL();
    const bool timeoutIsValid = checker.timeout > 0.0 && checker.timeout <= 60.0; // false for NaN
    // Everything is tested before the request is built, so a bad setting never causes network
    // traffic. The bounds are inclusive: 255 bytes of identifier and a timeout of 60 seconds still
    // pass.
    if (!checker.siteURL || !descriptorURL || checker.bundleIdentifier.empty() ||
        checker.bundleIdentifier.size() > 255 || !timeoutIsValid ||
        !SemanticVersion::parse(checker.currentVersion) || !parseBuildNumber(checker.currentBuild) ||
        !checker.transport) {
        fail(Kind::invalidConfiguration);
    }

    HttpRequest request;
    request.method = "GET";
    request.url = *descriptorURL;
    request.headers = {{"Accept", "application/json"}, {"Cache-Control", "no-cache"}};
    request.timeout = std::chrono::duration<double>(checker.timeout);

    QuillmarkUpdateHTTPResponse response;
    try {
        response = co_await checker.transport->data(std::move(request));
    } catch (const CancellationError&) {
        throw;
    } catch (const QuillmarkUpdateCheckError&) {
        throw;
    } catch (...) {
        fail(Kind::transportFailure);
    }

    // Tested before the status, so a 404 that arrives from another address is reported as
    // invalidResponse and not as HTTP status 404. The texts must match exactly.
    if (response.finalURL.buffer() != descriptorURL->buffer()) {
        fail(Kind::invalidResponse);
    }
    if (response.statusCode != 200) {
        throw QuillmarkUpdateCheckError::httpStatus(response.statusCode);
    }
    if (response.data.empty()) {
        fail(Kind::invalidResponse);
    }
    if (response.data.size() > QuillmarkUpdateChecker::maximumDescriptorBytes) {
        fail(Kind::responseTooLarge);
    }
    co_return checker.availabilityForDescriptor(response.data);
}

} // namespace

boost::asio::awaitable<QuillmarkUpdateAvailability> QuillmarkUpdateChecker::check() const {
    return runCheck(*this);
}

// Applies the site rules again, since siteURL can be set directly on the checker. An absent result
// makes runCheck fail with invalidConfiguration.
std::optional<boost::urls::url> QuillmarkUpdateChecker::descriptorURL() const {
    if (!siteURL || !isValidSiteURL(*siteURL)) {
        return std::nullopt;
    }
    return updateDescriptorURL(*siteURL);
}

// Needs no transport or timeout, so it can judge a body obtained in another way. For that reason
// it tests again the settings it relies on.
QuillmarkUpdateAvailability
QuillmarkUpdateChecker::availabilityForDescriptor(std::span<const std::uint8_t> body) const {
    const auto current = SemanticVersion::parse(currentVersion);
    const auto currentBuildNumber = parseBuildNumber(currentBuild);
    if (!siteURL || !current || !currentBuildNumber) {
        fail(Kind::invalidConfiguration);
    }
    passJSONGate(body);
    const Descriptor descriptor = decodeDescriptor(body);

    // The length limits come before parsing, so the version and build parsers never see more than
    // 128 and 64 bytes. The identifier must equal the checker's own, which refuses a descriptor
    // made for another application.
    if (descriptor.schemaVersion != 5 || descriptor.product != "Quillmark" ||
        descriptor.bundle.identifier != bundleIdentifier || descriptor.bundle.version.size() > 128 ||
        descriptor.bundle.build.size() > 64) {
        fail(Kind::invalidDescriptor);
    }
    const auto remote = SemanticVersion::parse(descriptor.bundle.version);
    const auto remoteBuild = parseBuildNumber(descriptor.bundle.build);
    const auto minimum = parseOperatingSystemVersion(descriptor.bundle.minimumMacOS);
    if (!remote || !remoteBuild || !minimum) {
        fail(Kind::invalidDescriptor);
    }
    // The descriptor must name the site this checker is configured with; one written for a
    // different site is refused even when it is served from here.
    const auto descriptorSite = parsedURL(descriptor.configuration.siteURL);
    if (!descriptorSite || !isSameSite(*descriptorSite, *siteURL)) {
        fail(Kind::invalidDescriptor);
    }
    const auto downloadURL = parsedURL(descriptor.configuration.downloadURL);
    if (!downloadURL || !isSameOriginDownload(*downloadURL, *siteURL)) {
        fail(Kind::invalidDescriptor);
    }
    const ArtifactPayload& artifact = descriptor.artifact;
    if (artifact.filename.size() > 255 || !isValidArtifactFilename(artifact.filename)) {
        fail(Kind::invalidDescriptor);
    }
    // The download address is rebuilt from the checker's own site and the file name instead of
    // being taken on the descriptor's word. The name is validated first because it becomes a path
    // component here.
    const boost::urls::url expectedDownload =
        appendingPathComponent(appendingPathComponent(*siteURL, "downloads", true), artifact.filename);
    // Compared as text, so even an equivalent address in another spelling, such as a host in
    // capitals, is refused. The size may be anything from 1 to maximumArtifactBytes, both
    // included.
    if (downloadURL->buffer() != expectedDownload.buffer() || artifact.bytes < 1 ||
        artifact.bytes > maximumArtifactBytes || !isLowercaseSHA256Digest(artifact.sha256)) {
        fail(Kind::invalidDescriptor);
    }

    QuillmarkAvailableUpdate offer{descriptor.bundle.version,
                                   descriptor.bundle.build,
                                   descriptor.bundle.minimumMacOS,
                                   *downloadURL,
                                   artifact.filename,
                                   artifact.bytes,
                                   artifact.sha256};
    // A release of lower precedence is never offered, whatever its build number.
    const bool isNewer =
        *current < *remote || (*current == *remote && isBuildNumber(*currentBuildNumber, *remoteBuild));
    // With 1.4.0 running, 1.5.0 is newer whatever the builds and 1.3.9 is not; for another 1.4.0
    // isBuildNumber decides. The descriptor has been fully checked by now, so a malformed one is
    // an error even when it holds nothing newer.
    if (!isNewer) {
        return QuillmarkUpdateAvailability::noNewerUpdate();
    }
    // Asked only about a newer release, so an old one that needs a later system still gives
    // noNewerUpdate. A system equal to the minimum is enough: 14.0 can run a release that asks for
    // 14.0.
    if (currentOperatingSystem < *minimum) {
        return QuillmarkUpdateAvailability::requiresNewerMacOS(std::move(offer));
    }
    return QuillmarkUpdateAvailability::updateAvailable(std::move(offer));
}

} // namespace quillmark
