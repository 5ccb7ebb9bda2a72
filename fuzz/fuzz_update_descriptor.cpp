// Feeds arbitrary bodies through the strict JSON gate and the update descriptor's decoding, rules
// and decision, as the update check does after the response checks. Any crash, sanitizer report
// or broken invariant is a finding.

#include "updates/JSONUniqueObjectKeyValidator.hpp"
#include "updates/QuillmarkUpdateChecker.hpp"

#include <boost/url/parse.hpp>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <span>

namespace {

bool gateAccepts(std::span<const std::uint8_t> body) {
    try {
        quillmark::JSONUniqueObjectKeyValidator::validateDocument(body);
    } catch (const quillmark::JSONUniqueObjectKeyValidator::ValidationError&) {
        return false;
    }
    return true;
}

const quillmark::QuillmarkUpdateChecker& checker() {
    static const quillmark::QuillmarkUpdateChecker instance{
        boost::urls::url(*boost::urls::parse_uri("https://quillmark.app")),
        "app.quillmark",
        "1.4.0",
        "12",
        quillmark::OperatingSystemVersion{15, 0, 0},
        10.0,
        nullptr,
    };
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> body(data, size);

    // Whatever the gate lets through must be JSON that the decoder reads. The one exception: the
    // grammar allows numbers beyond the range of a double, which the decoder refuses (and the
    // check then reports as an invalid descriptor).
    if (gateAccepts(body)) {
        try {
            (void)nlohmann::json::parse(body.begin(), body.end());
        } catch (const nlohmann::json::out_of_range&) {
        } catch (const nlohmann::json::exception&) {
            std::abort();
        }
    }

    try {
        const auto availability = checker().availabilityForDescriptor(body);
        // An offer is only ever made for a download below the configured site.
        if (availability.update &&
            !availability.update->downloadURL.buffer().starts_with("https://quillmark.app/downloads/")) {
            std::abort();
        }
    } catch (const quillmark::QuillmarkUpdateCheckError& error) {
        if (error.kind() != quillmark::QuillmarkUpdateCheckError::Kind::invalidDescriptor) {
            std::abort();
        }
    }
    return 0;
}
