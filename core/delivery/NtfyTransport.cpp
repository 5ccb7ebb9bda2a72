#include "delivery/NtfyTransport.hpp"

#include "delivery/NtfyTransportError.hpp"
#include "platform/Base64.hpp"
#include "platform/DateArithmetic.hpp"
#include "platform/JsonFields.hpp"
#include "platform/async/Clock.hpp"
#include "platform/http/HttpSession.hpp"
#include "text/Localization.hpp"
#include "text/UnicodeText.hpp"

#include <boost/url/scheme.hpp>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace quillmark {

namespace {

// Largest answer body read; ntfy's own answers are a few hundred bytes.
constexpr std::uint64_t maximumResponseBytes = 64 * 1024;

bool isValidServerURL(const boost::urls::url& url) {
    return url.scheme_id() == boost::urls::scheme::https && url.has_authority() && !url.host().empty() &&
           !url.has_userinfo() && !url.has_query() && !url.has_fragment();
}

std::string composedTitle(const std::string& source, const std::string& title) {
    if (title.empty()) {
        return source;
    }
    if (isCanonicallyEqual(source, title, true)) {
        return title;
    }
    return source + " \u2014 " + title;
}

std::string composedMessage(const std::string& subtitle, const std::string& body) {
    if (subtitle.empty() && body.empty()) {
        return localizedCore("New notification");
    }
    if (subtitle.empty() || body.empty()) {
        return subtitle.empty() ? body : subtitle;
    }
    return subtitle + "\n" + body;
}

std::string authorizationValue(const NtfyAuthentication& authentication) {
    if (const auto* bearer = std::get_if<NtfyAuthentication::Bearer>(&authentication.method)) {
        return "Bearer " + bearer->token;
    }
    const auto& basic = std::get<NtfyAuthentication::Basic>(authentication.method);
    const std::string credentials = basic.username + ":" + basic.password;
    return "Basic " + base64Encoded(std::span(reinterpret_cast<const std::uint8_t*>(credentials.data()),
                                              credentials.size()));
}

std::optional<std::string> remoteIdentifier(const HttpResponse& response) {
    if (response.bodyExceededLimit) {
        return std::nullopt;
    }
    const auto parsed = nlohmann::json::parse(response.body.begin(), response.body.end(), nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    try {
        return json::decode<NtfyTransport::PublishResponse>(parsed).id;
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// Whether a decimal number (optional sign, digits with an optional point, optional exponent) is at
// least 1 in magnitude: the power of ten of its first significant digit is not negative.
bool overflowsToInfinity(std::string_view number) {
    std::size_t i = number.starts_with('-') ? 1 : 0;
    long long power = -1;
    bool significant = false;
    bool afterPoint = false;
    long long zerosAfterPoint = 0;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
        if (number[i] == '.') {
            afterPoint = true;
        } else if (!significant && number[i] == '0') {
            zerosAfterPoint += afterPoint ? 1 : 0;
        } else if (!significant) {
            significant = true;
            power = afterPoint ? -(zerosAfterPoint + 1) : 0;
        } else if (!afterPoint) {
            ++power;
        }
    }
    long long exponent = 0;
    if (i + 1 < number.size()) {
        bool negative = number[i + 1] == '-';
        for (std::size_t j = i + 1 + ((number[i + 1] == '-' || number[i + 1] == '+') ? 1 : 0);
             j < number.size() && exponent < 1'000'000'000; ++j) {
            exponent = exponent * 10 + (number[j] - '0');
        }
        exponent = negative ? -exponent : exponent;
    }
    return power + exponent >= 0;
}

// The whole text as a decimal floating-point number ("nan" and "inf" included, no hexadecimal,
// no surrounding spaces).
std::optional<double> decimalNumber(std::string_view text) {
    std::string_view digits = text;
    if (digits.starts_with('+') && digits.size() > 1 && digits[1] != '-' && digits[1] != '+') {
        digits.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
    if (digits.empty() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        // A well-formed number beyond a double's range is infinite or zero, as its magnitude says.
        return overflowsToInfinity(digits) ? (digits.starts_with('-') ? -HUGE_VAL : HUGE_VAL) : 0.0;
    }
    if (error != std::errc()) {
        return std::nullopt;
    }
    return value;
}

std::optional<Date> httpDate(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(u"EEE',' dd MMM yyyy HH':'mm':'ss z"),
                                 icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"GMT")));
    format.setLenient(false);
    const icu::UnicodeString value =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::ParsePosition position(0);
    const UDate milliseconds = format.parse(value, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != value.length()) {
        return std::nullopt;
    }
    return addingSeconds(Date{}, milliseconds / 1000.0);
}

} // namespace

void to_json(nlohmann::ordered_json& json, const NtfyTransport::PublishRequest& request) {
    json = nlohmann::ordered_json::object();
    json["topic"] = request.topic;
    json["title"] = request.title;
    json["message"] = request.message;
    json["priority"] = request.priority;
    json["tags"] = request.tags;
}

void from_json(const nlohmann::json& json, NtfyTransport::PublishResponse& response) {
    response.id = json::optionalField<std::string>(json, "id");
}

NtfyTransport::NtfyTransport(NtfyTransportConfiguration configuration,
                             HttpSessionConfiguration sessionConfiguration, std::shared_ptr<const Clock> clock)
    : m_configuration(std::move(configuration)),
      m_session(std::make_shared<HttpSession>(std::move(sessionConfiguration))), m_clock(std::move(clock)),
      m_ownsSession(true) {}

NtfyTransport::NtfyTransport(NtfyTransportConfiguration configuration, std::shared_ptr<HttpSession> session)
    : m_configuration(std::move(configuration)), m_session(std::move(session)), m_ownsSession(false) {}

NtfyTransport::~NtfyTransport() {
    invalidate();
}

Date NtfyTransport::now() const {
    return m_clock ? m_clock->now() : std::chrono::system_clock::now();
}

void NtfyTransport::invalidate() {
    if (m_ownsSession) {
        m_session->invalidate();
    }
}

std::string NtfyTransport::truncated(std::string_view text, std::size_t maximumUTF8Bytes) {
    return truncatedToUTF8Bytes(text, maximumUTF8Bytes);
}

boost::asio::awaitable<DeliveryReceipt> NtfyTransport::deliver(DeliveryEnvelope envelope) const {
    const NtfyTransportConfiguration& configuration = m_configuration;
    if (!isValidServerURL(configuration.serverURL)) {
        throw NtfyTransportError::invalidServerURL();
    }
    if (!NtfyTransportConfiguration::isValidTopic(configuration.topic)) {
        throw NtfyTransportError::invalidTopic();
    }
    const NotificationPayload& payload = envelope.payload;
    const std::string source = payload.source.empty() ? localizedCore("Mac") : payload.source;
    const PublishRequest publish{
        configuration.topic, truncated(composedTitle(source, payload.title), maximumTitleBytes),
        truncated(composedMessage(payload.subtitle, payload.body), maximumMessageBytes),
        configuration.priority, configuration.tags};
    const std::string body = nlohmann::ordered_json(publish).dump();

    HttpRequest request;
    request.method = "POST";
    request.url = configuration.serverURL;
    request.timeout = std::chrono::duration<double>(configuration.timeout);
    request.headers = {{"Content-Type", "application/json"},
                       {"X-Quillmark-Delivery-ID", envelope.identifier}};
    if (configuration.authentication) {
        request.headers.emplace_back("Authorization", authorizationValue(*configuration.authentication));
    }
    request.body.assign(body.begin(), body.end());

    // The session is held here, so the transport's own end cannot pull it away mid-request.
    const std::shared_ptr<HttpSession> session = m_session;
    const HttpResponse response = co_await session->data(std::move(request), maximumResponseBytes);
    if (response.statusCode < 100 || response.statusCode > 999) {
        throw NtfyTransportError::invalidResponse();
    }
    if (response.statusCode >= 200 && response.statusCode <= 299) {
        co_return DeliveryReceipt{remoteIdentifier(response), now()};
    }
    throw NtfyTransportError::httpStatus(response.statusCode, retryAfterDate(response, now()));
}

std::optional<Date> NtfyTransport::retryAfterDate(const HttpResponse& response, Date now) {
    const auto value = response.headerValue("Retry-After");
    if (!value) {
        return std::nullopt;
    }
    if (const auto seconds = decimalNumber(*value)) {
        return addingSeconds(now, *seconds > 0 ? *seconds : 0.0);
    }
    return httpDate(*value);
}

} // namespace quillmark
