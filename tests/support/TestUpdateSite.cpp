/*
 * Publishes one signed release on the local HTTPS server and builds the values that describe it.
 * The constructor signs the image and serves it; descriptor() and offer() then take size and
 * digest from that same image, so they agree with the download. checker() and trustBelow() supply
 * the installed side: a client to ask the site, and the files its verification reads.
 */
#include "support/TestUpdateSite.hpp"

#include "platform/Hexadecimal.hpp"
#include "platform/Sha256.hpp"
#include "platform/http/HttpSession.hpp"
#include "updates/URLSessionQuillmarkUpdateHTTPTransport.hpp"

#include <boost/url/parse.hpp>
#include <fstream>

namespace quillmark::testing {

namespace {

// Needs an absolute URI with a scheme. The result owns its text, so callers can pass a temporary
// such as site().
boost::urls::url url(std::string_view text) {
    return boost::urls::url(*boost::urls::parse_uri(text));
}

void writeFile(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

} // namespace

TestUpdateSite::TestUpdateSite() {
    // The pattern repeats every 251 bytes, out of step with the 4096-byte pages: the second page
    // starts with 80, not 0, so pages differ and so do their hashes.
    Bytes data(20'000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i % 251);
    }
    image = publisher.signedDiskImage(data);
    server.setDefaultResponse(imageAnswer(image));
}

// The arguments change only what the bundle claims. The download address and file name stay those
// of 1.5.0, whatever version is passed.
nlohmann::json TestUpdateSite::descriptor(std::string version, std::string build,
                                          std::string minimumSystem) const {
    return {
        {"schemaVersion", 5},
        {"product", "Quillmark"},
        {"bundle",
         {{"identifier", "app.quillmark"},
          {"version", version},
          {"build", build},
          {"minimumMacOS", minimumSystem}}},
        {"configuration", {{"siteURL", site()}, {"downloadURL", site() + "/downloads/Quillmark-1.5.0.dmg"}}},
        {"artifact",
         {{"filename", "Quillmark-1.5.0.dmg"},
          {"bytes", image.size()},
          {"sha256", lowercaseHexadecimal(Sha256::of(image))}}},
    };
}

// These literals have to match the default arguments of descriptor(), or a check would find a
// different offer.
QuillmarkAvailableUpdate TestUpdateSite::offer() const {
    return {"1.5.0",
            "20",
            "15.0",
            url(site() + "/downloads/Quillmark-1.5.0.dmg"),
            "Quillmark-1.5.0.dmg",
            static_cast<std::int64_t>(image.size()),
            lowercaseHexadecimal(Sha256::of(image))};
}

TestResponse TestUpdateSite::imageAnswer(const Bytes& bytes) {
    TestResponse answer;
    answer.headers = {{"Content-Type", "application/x-apple-diskimage"}};
    answer.body.assign(bytes.begin(), bytes.end());
    return answer;
}

TestResponse TestUpdateSite::descriptorAnswer(const nlohmann::json& body) {
    return TestResponse::json(200, body.dump());
}

QuillmarkUpdateChecker TestUpdateSite::checker(const HttpSessionConfiguration& session) const {
    return QuillmarkUpdateChecker{
        url(site()),
        "app.quillmark",
        "1.4.0",
        "12",
        OperatingSystemVersion{15, 0, 0},
        10.0,
        std::make_shared<URLSessionQuillmarkUpdateHTTPTransport>(std::make_shared<HttpSession>(session))};
}

boost::urls::url TestUpdateSite::siteURL() const {
    return url(site());
}

void TestUpdateSite::trustBelow(const std::filesystem::path& folder) const {
    writeFile(folder / "signing-anchors.pem", signingAnchor.certificatePEM());
    // Must exist before signExecutable reads it. The signature covers exactly these bytes and
    // lands in quillmark.p7s.
    writeFile(folder / "quillmark", "the running application");
    publisher.signExecutable(folder / "quillmark");
}

} // namespace quillmark::testing
