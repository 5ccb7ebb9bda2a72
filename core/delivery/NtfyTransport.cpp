#include "delivery/NtfyTransport.hpp"

#include "delivery/NtfyTransportError.hpp"
#include "platform/Base64.hpp"
#include "platform/DateArithmetic.hpp"
#include "platform/JsonFields.hpp"
#include "platform/async/Clock.hpp"
#include "platform/http/HttpSession.hpp"
#include "text/DecimalNumber.hpp"
#include "text/ICUStrings.hpp"
#include "text/Localization.hpp"
#include "text/UnicodeText.hpp"

#include <algorithm>
#include <boost/url/scheme.hpp>
#include <limits>
#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace quillmark {

namespace {

// Largest answer body read; ntfy's own answers are a few hundred bytes.
constexpr std::uint64_t maximumResponseBytes = 64 * 1024;

// A port or a path is accepted. User info is refused here; credentials travel in the Authorization
// header instead.
bool isValidServerURL(const boost::urls::url& url) {
    return url.scheme_id() == boost::urls::scheme::https && url.has_authority() && !url.host().empty() &&
           !url.has_userinfo() && !url.has_query() && !url.has_fragment();
}

std::string composedTitle(const std::string& source, const std::string& title) {
    if (title.empty()) {
        return source;
    }
    // Avoids naming the source twice: source "Mail" with title "Mail" stays "Mail", while title
    // "Hello" gives "Mail — Hello".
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

// Runs after the server has accepted the publish, so an oversized, malformed or unexpected body
// costs only the identifier. Throwing here would report a delivered notification as failed and
// invite a second one.
std::optional<std::string> remoteIdentifier(const HttpResponse& response) {
    if (response.bodyExceededLimit) {
        return std::nullopt;
    }
    // The final false makes parse return a discarded value instead of throwing on bad JSON.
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

// The "code" of ntfy's JSON error answer ({"code":40014,"http":400,"error":"…"}), when there is one.
std::optional<int> serverErrorCode(const HttpResponse& response) {
    if (response.bodyExceededLimit) {
        return std::nullopt;
    }
    const auto parsed = nlohmann::json::parse(response.body.begin(), response.body.end(), nullptr, false);
    if (!parsed.is_object()) {
        return std::nullopt;
    }
    const auto code = parsed.find("code");
    if (code == parsed.end() || !code->is_number_integer()) {
        return std::nullopt;
    }
    const auto value = code->get<std::int64_t>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::optional<Date> httpDate(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    // The fixed locale keeps day and month names English whatever the user's language.
    icu::SimpleDateFormat format(icu::UnicodeString(u"EEE',' dd MMM yyyy HH':'mm':'ss z"),
                                 icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"GMT")));
    format.setLenient(false);
    const icu::UnicodeString value = icuString(text);
    icu::ParsePosition position(0);
    const UDate milliseconds = format.parse(value, position);
    // The whole text must be consumed, so a valid date followed by other characters is refused.
    if (position.getErrorIndex() >= 0 || position.getIndex() != value.length()) {
        return std::nullopt;
    }
    // ICU counts milliseconds from 1970: "Thu, 01 Jan 1970 00:01:00 GMT" parses to 60000, which is
    // 60 seconds after the epoch.
    return addingSeconds(Date{}, milliseconds / 1000.0);
}

// The body with the message cut to its limit and, when JSON escaping still makes the body larger
// than an ntfy server takes (a quote takes two bytes, a control character six), cut further: to the
// longest cut, by the same rule, that fits. The title keeps its own cut. A body that does not fit
// even with the message cut to its ellipsis is sent as it is, and the server refuses it.
std::string encodedBody(NtfyTransport::PublishRequest request) {
    // Each attempt overwrites request.message, so the full text is kept apart and every cut starts
    // from it, not from an earlier cut.
    const std::string message = std::move(request.message);
    auto bodyCutTo = [&](std::size_t limit) {
        request.message = NtfyTransport::truncated(message, limit);
        return nlohmann::ordered_json(request).dump();
    };
    std::string body = bodyCutTo(NtfyTransport::maximumMessageBytes);
    if (body.size() <= NtfyTransport::maximumBodyBytes) {
        return body;
    }
    // The body grows with the cut's limit, so the longest cut that fits is found by bisection over
    // the limits below one known not to fit.
    std::size_t fits = 0;
    // A message shorter than the limit was just tried whole, so its own size is already a limit
    // known not to fit.
    std::size_t tooLong = std::min(message.size(), NtfyTransport::maximumMessageBytes);
    body.clear();
    // With small other fields, 3800 U+0001 characters escape to six bytes each: limit 1900 is too
    // long, 950 fits, 1425 is too long, and so on until the two bounds are adjacent.
    while (tooLong - fits > 1) {
        const std::size_t limit = fits + (tooLong - fits) / 2;
        std::string candidate = bodyCutTo(limit);
        if (candidate.size() <= NtfyTransport::maximumBodyBytes) {
            fits = limit;
            body = std::move(candidate);
        } else {
            tooLong = limit;
        }
    }
    // An encoded body is never empty, so empty means that no tried limit fitted. The loop does not
    // try limit 0, which leaves it for here.
    return body.empty() ? bodyCutTo(0) : body;
}

} // namespace

// The JSON library finds this pair of functions by argument-dependent lookup, so they have to stay
// in the namespace of NtfyTransport. The ordered type keeps insertion order, where plain
// nlohmann::json would sort the keys.
void to_json(nlohmann::ordered_json& object, const NtfyTransport::PublishRequest& request) {
    object = nlohmann::ordered_json::object();
    object["topic"] = request.topic;
    object["title"] = request.title;
    object["message"] = request.message;
    object["priority"] = request.priority;
    object["tags"] = request.tags;
}

void from_json(const nlohmann::json& object, NtfyTransport::PublishResponse& response) {
    response.id = json::optionalField<std::string>(object, "id");
}

NtfyTransport::NtfyTransport(NtfyTransportConfiguration configuration,
                             HttpSessionConfiguration sessionConfiguration, std::shared_ptr<const Clock> clock)
    : m_configuration(std::move(configuration)),
      m_session(std::make_shared<HttpSession>(std::move(sessionConfiguration))), m_clock(std::move(clock)),
      m_ownsSession(true) {}

// Leaves m_clock null, so receipts and relative Retry-After values use the system clock.
NtfyTransport::NtfyTransport(NtfyTransportConfiguration configuration, std::shared_ptr<HttpSession> session)
    : m_configuration(std::move(configuration)), m_session(std::move(session)), m_ownsSession(false) {}

NtfyTransport::~NtfyTransport() {
    // An owned session is invalidated again here even after an explicit invalidate(), so
    // HttpSession::invalidate() has to accept repeated calls.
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
    const std::string body =
        encodedBody(PublishRequest{configuration.topic, truncated(composedTitle(source, payload.title), maximumTitleBytes),
                                   composedMessage(payload.subtitle, payload.body), configuration.priority,
                                   configuration.tags});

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
    throw NtfyTransportError::httpStatus(response.statusCode, retryAfterDate(response, now()),
                                         serverErrorCode(response));
}

std::optional<Date> NtfyTransport::retryAfterDate(const HttpResponse& response, Date now) {
    const auto value = response.headerValue("Retry-After");
    if (!value) {
        return std::nullopt;
    }
    if (const auto seconds = decimalNumber(*value)) {
        // NaN fails the comparison as negatives do, so both become a zero delay; "120" gives now
        // plus two minutes.
        return addingSeconds(now, *seconds > 0 ? *seconds : 0.0);
    }
    return httpDate(*value);
}

} // namespace quillmark
