#pragma once

// Publishes one notification to an ntfy topic: an HTTPS POST of a JSON body to the server
// address, with the delivery-ID header and, when configured, an Authorization header.

#include "delivery/DeliveryTransport.hpp"
#include "delivery/NtfyTransportConfiguration.hpp"
#include "platform/Dates.hpp"
#include "platform/http/HttpSessionConfiguration.hpp"

#include <cstddef>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark {

class Clock;
class HttpSession;
struct HttpResponse;

class NtfyTransport final : public DeliveryTransport {
public:
    // The JSON body of a publish; every key is always written, in this order.
    struct PublishRequest {
        std::string topic;
        std::string title;
        std::string message;
        int priority = 0;
        std::vector<std::string> tags;

        friend bool operator==(const PublishRequest&, const PublishRequest&) = default;
    };

    // What the transport reads of a successful answer: the message id, which may be absent or null.
    struct PublishResponse {
        std::optional<std::string> id;

        friend bool operator==(const PublishResponse&, const PublishResponse&) = default;
    };

    // Makes a session of its own (by default trusting the system's store), which it invalidates
    // when done. The clock dates receipts and reads Retry-After (default: the system clock).
    explicit NtfyTransport(NtfyTransportConfiguration configuration,
                           HttpSessionConfiguration sessionConfiguration = {},
                           std::shared_ptr<const Clock> clock = nullptr);
    // Publishes through a session the caller owns and invalidates.
    NtfyTransport(NtfyTransportConfiguration configuration, std::shared_ptr<HttpSession> session);
    ~NtfyTransport() override;
    NtfyTransport(const NtfyTransport&) = delete;
    NtfyTransport& operator=(const NtfyTransport&) = delete;

    const NtfyTransportConfiguration& configuration() const { return m_configuration; }
    const std::shared_ptr<HttpSession>& session() const { return m_session; }
    bool ownsSession() const { return m_ownsSession; }

    // Invalidates and cancels an own session (a publish under way ends with CancellationError);
    // a borrowed session is left alone.
    void invalidate();

    // Throws NtfyTransportError, the session's errors unchanged (NetworkError, CancellationError,
    // and std::invalid_argument for a header HTTP cannot carry, such as a token or user name with a
    // line break) and nlohmann::json errors when a text cannot be encoded. Only NtfyTransportError
    // says whether a failure is permanent; every other exception is an ordinary failure to be
    // retried. Nothing is retried here.
    boost::asio::awaitable<DeliveryReceipt> deliver(DeliveryEnvelope envelope) const override;

    // The one text-cutting rule (whole grapheme clusters, a closing "…", limits in UTF-8 bytes).
    static std::string truncated(std::string_view text, std::size_t maximumUTF8Bytes);

    // The date the answer's Retry-After header names: a number of seconds after `now` (negative
    // or not a number: now), or an HTTP date. Absent when there is no such header or it reads as
    // neither.
    static std::optional<Date> retryAfterDate(const HttpResponse& response,
                                              Date now = std::chrono::system_clock::now());

    // The title and message limits, in UTF-8 bytes, and the largest JSON body an ntfy server takes:
    // it refuses one that reaches twice its message limit (8,192 bytes for the default 4,096). The
    // message is cut further when escaping makes the body larger.
    static constexpr std::size_t maximumTitleBytes = 512;
    static constexpr std::size_t maximumMessageBytes = 3800;
    static constexpr std::size_t maximumBodyBytes = 8191;

private:
    Date now() const;

    NtfyTransportConfiguration m_configuration;
    std::shared_ptr<HttpSession> m_session;
    std::shared_ptr<const Clock> m_clock;
    bool m_ownsSession;
};

void to_json(nlohmann::ordered_json& object, const NtfyTransport::PublishRequest& request);
void from_json(const nlohmann::json& object, NtfyTransport::PublishResponse& response);

} // namespace quillmark
