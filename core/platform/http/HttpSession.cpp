#include "platform/http/HttpSession.hpp"

#include "platform/async/Cancellation.hpp"
#include "platform/async/CancellationError.hpp"
#include "platform/async/OneShotEvent.hpp"
#include "platform/http/NetworkError.hpp"
#include "text/UnicodeText.hpp"

#include <algorithm>
#include <cmath>
#include <curl/curl.h>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace quillmark {

namespace {

void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isTokenCharacter(char c) {
    // RFC 9110 tchar.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenCharacter);
}

// RFC 9110 field-value: no control character but horizontal tab (no CR, LF, NUL, DEL, ...).
bool isFieldValue(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

long timeoutMilliseconds(std::chrono::duration<double> timeout) {
    const double milliseconds = std::ceil(timeout.count() * 1000.0);
    if (!(milliseconds > 0)) {
        return 0;
    }
    return milliseconds >= static_cast<double>(std::numeric_limits<long>::max())
               ? std::numeric_limits<long>::max()
               : static_cast<long>(milliseconds);
}

// One request: its easy handle, what the callbacks gather on the session's thread, and the
// outcome handed to the waiter.
struct Transfer {
    ~Transfer() {
        if (easy != nullptr) {
            curl_easy_cleanup(easy);
        }
        curl_slist_free_all(headerList);
    }

    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    HttpRequest request;
    std::uint64_t limit = 0;
    bool streaming = false; // to the sink, or collect the body
    HttpSession::BodySink sink;

    // Guards `abandoned` and the sink against a sink call under way: once the waiter has gone, no
    // sink call begins and none is still running, and the waiter takes the sink away to release it
    // on its own side (it may own the session, whose thread must not end itself).
    std::mutex sinkMutex;
    bool abandoned = false;

    // Written by the callbacks on the session's thread.
    HttpHeaderFields headers;
    std::vector<std::uint8_t> body;
    std::uint64_t bodyBytes = 0;
    bool sawBody = false;
    bool exceededLimit = false;
    std::exception_ptr sinkError;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // The outcome, written before `finished` is set.
    std::optional<HttpResponse> response;
    std::exception_ptr error;
    OneShotEvent finished;
};

std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // A new response begins (after an interim 1xx): only the last one's fields count.
        transfer.headers.clear();
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        if (!transfer.headers.empty()) {
            auto& value = transfer.headers.back().second;
            value += ' ';
            value += trimmingWhitespaceAndNewlines(line);
        }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        transfer.headers.emplace_back(trimmingWhitespaceAndNewlines(line.substr(0, colon)),
                                      trimmingWhitespaceAndNewlines(line.substr(colon + 1)));
    }
    return length;
}

std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (!transfer.sawBody) {
        transfer.sawBody = true;
        curl_off_t announced = -1;
        if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced >= 0 && static_cast<std::uint64_t>(announced) > transfer.limit) {
            transfer.exceededLimit = true;
            return CURL_WRITEFUNC_ERROR;
        }
    }
    if (length > transfer.limit - transfer.bodyBytes) {
        transfer.exceededLimit = true;
        return CURL_WRITEFUNC_ERROR;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    if (!transfer.streaming) {
        transfer.body.insert(transfer.body.end(), bytes, bytes + length);
    } else {
        std::lock_guard lock(transfer.sinkMutex);
        if (transfer.abandoned) {
            return CURL_WRITEFUNC_ERROR;
        }
        try {
            transfer.sink(std::span<const std::uint8_t>(bytes, length));
        } catch (...) {
            transfer.sinkError = std::current_exception();
            return CURL_WRITEFUNC_ERROR;
        }
    }
    transfer.bodyBytes += length;
    return length;
}

} // namespace

// The multi handle and its thread. Requests reach the thread through the queues; only the thread
// touches the multi handle and the active transfers. The session, the requests under way and the
// thread itself own the engine; the thread runs until the session stops it.
struct HttpSession::Engine {
    explicit Engine(HttpSessionConfiguration sessionConfiguration)
        : configuration(std::move(sessionConfiguration)) {
        initializeCurlOnce();
        multi = curl_multi_init();
        if (multi == nullptr) {
            throw std::runtime_error("libcurl could not create a multi handle.");
        }
    }

    static std::shared_ptr<Engine> start(HttpSessionConfiguration configuration) {
        auto engine = std::make_shared<Engine>(std::move(configuration));
        engine->thread = std::thread([self = engine] { self->run(); });
        return engine;
    }

    // The last owner may be the thread itself, as it ends: it cannot join itself, and has nothing
    // left to do but return.
    ~Engine() {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else if (thread.joinable()) {
            thread.join();
        }
        curl_multi_cleanup(multi);
    }

    // Ends every request and the thread, and waits for the thread unless on it: once this
    // returns, no waiter is woken from the thread any more.
    void stop() {
        {
            std::lock_guard lock(mutex);
            invalidated = true;
            stopping = true;
        }
        curl_multi_wakeup(multi);
        if (thread.get_id() != std::this_thread::get_id() && thread.joinable()) {
            thread.join();
        }
    }

    // False when the session has been invalidated: the transfer is not taken.
    bool submit(std::shared_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(mutex);
            if (invalidated) {
                return false;
            }
            toAdd.push_back(std::move(transfer));
        }
        curl_multi_wakeup(multi);
        return true;
    }

    void abandon(std::shared_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(mutex);
            toRemove.push_back(std::move(transfer));
        }
        curl_multi_wakeup(multi);
    }

    void invalidate() {
        {
            std::lock_guard lock(mutex);
            invalidated = true;
        }
        curl_multi_wakeup(multi);
    }

    static void finish(Transfer& transfer, CURLcode code) {
        if (transfer.sinkError) {
            transfer.error = transfer.sinkError;
        } else if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.exceededLimit)) {
            HttpResponse response;
            long status = 0;
            curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
            response.statusCode = static_cast<int>(status);
            response.headers = std::move(transfer.headers);
            // Redirects are never followed, so the answer is the requested URL's, reported as the
            // caller spelt it (libcurl's own copy has the scheme and host lowercased).
            response.url = transfer.request.url;
            response.body = std::move(transfer.body);
            response.bodyBytes = transfer.bodyBytes;
            response.bodyExceededLimit = transfer.exceededLimit;
            transfer.response = std::move(response);
        } else {
            std::string description = curl_easy_strerror(code);
            if (transfer.errorBuffer[0] != '\0') {
                description += ": ";
                description += transfer.errorBuffer;
            }
            transfer.error =
                std::make_exception_ptr(NetworkError(static_cast<int>(code), std::move(description)));
        }
        transfer.finished.set();
    }

    static void finishCancelled(Transfer& transfer) {
        transfer.error = std::make_exception_ptr(CancellationError());
        transfer.finished.set();
    }

    void run() {
        std::unordered_map<CURL*, std::shared_ptr<Transfer>> active;
        for (;;) {
            std::vector<std::shared_ptr<Transfer>> adding;
            std::vector<std::shared_ptr<Transfer>> removing;
            bool cancelAll = false;
            bool stop = false;
            {
                std::lock_guard lock(mutex);
                adding.swap(toAdd);
                removing.swap(toRemove);
                cancelAll = invalidated;
                stop = stopping;
            }
            for (auto& transfer : adding) {
                if (cancelAll || curl_multi_add_handle(multi, transfer->easy) != CURLM_OK) {
                    finishCancelled(*transfer);
                } else {
                    active.emplace(transfer->easy, std::move(transfer));
                }
            }
            for (const auto& transfer : removing) {
                if (active.erase(transfer->easy) > 0) {
                    curl_multi_remove_handle(multi, transfer->easy);
                    finishCancelled(*transfer);
                }
            }
            if (cancelAll) {
                for (auto& [easy, transfer] : active) {
                    curl_multi_remove_handle(multi, easy);
                    finishCancelled(*transfer);
                }
                active.clear();
            }
            if (stop) {
                return;
            }

            int running = 0;
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE) {
                    continue;
                }
                CURL* easy = message->easy_handle;
                const CURLcode code = message->data.result;
                const auto found = active.find(easy);
                curl_multi_remove_handle(multi, easy);
                if (found != active.end()) {
                    auto transfer = std::move(found->second);
                    active.erase(found);
                    finish(*transfer, code);
                }
            }
            // With nothing under way, sleep until a control change wakes the thread (each one calls
            // curl_multi_wakeup, which a later poll still sees): an idle session costs nothing.
            constexpr int idleWaitMilliseconds = 3'600'000;
            curl_multi_poll(multi, nullptr, 0, active.empty() ? idleWaitMilliseconds : 1000, nullptr);
        }
    }

    HttpSessionConfiguration configuration;
    CURLM* multi = nullptr;
    std::thread thread;

    std::mutex mutex;
    std::vector<std::shared_ptr<Transfer>> toAdd;
    std::vector<std::shared_ptr<Transfer>> toRemove;
    bool invalidated = false;
    bool stopping = false;
};

namespace {

// Sets up the easy handle for one request; throws std::invalid_argument for what HTTP forbids.
void prepare(Transfer& transfer, const HttpSessionConfiguration& configuration) {
    const HttpRequest& request = transfer.request;
    if (!isToken(request.method)) {
        throw std::invalid_argument("The HTTP method is not a token.");
    }
    bool hasContentType = false;
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name) || !isFieldValue(value)) {
            throw std::invalid_argument("The header field \"" + name + "\" cannot be sent.");
        }
        // "Name;" is libcurl's way to send a field with an empty value ("Name:" removes it).
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        transfer.headerList = curl_slist_append(transfer.headerList, line.c_str());
        hasContentType = hasContentType || headerNamesMatch(name, "Content-Type");
    }
    // Fields libcurl would add on its own.
    transfer.headerList = curl_slist_append(transfer.headerList, "Expect:");
    if (!hasContentType) {
        transfer.headerList = curl_slist_append(transfer.headerList, "Content-Type:");
    }
    if (transfer.headerList == nullptr) {
        throw std::bad_alloc();
    }

    transfer.easy = curl_easy_init();
    if (transfer.easy == nullptr) {
        throw std::bad_alloc();
    }
    CURL* easy = transfer.easy;
    const std::string url(request.url.buffer());
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMilliseconds(request.timeout));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headerList);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, receiveHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    if (configuration.trustedCertificatesPEM) {
        curl_blob blob{const_cast<char*>(configuration.trustedCertificatesPEM->data()),
                       configuration.trustedCertificatesPEM->size(), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    }

    if (request.method == "GET" && request.body.empty()) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD" && request.body.empty()) {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // A null pointer would make libcurl read the body from a callback.
        const char* body = request.body.empty() ? "" : reinterpret_cast<const char*>(request.body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body);
        if (request.method != "POST") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
    }
}

} // namespace

HttpSession::HttpSession(HttpSessionConfiguration configuration)
    : m_engine(Engine::start(std::move(configuration))) {}

// Requests under way keep the engine alive until they have ended; they end cancelled here.
HttpSession::~HttpSession() {
    m_engine->stop();
}

boost::asio::awaitable<HttpResponse> HttpSession::data(HttpRequest request, std::uint64_t maximumBodyBytes) {
    return perform(std::move(request), maximumBodyBytes, nullptr);
}

boost::asio::awaitable<HttpResponse> HttpSession::stream(HttpRequest request, std::uint64_t maximumBodyBytes,
                                                         BodySink sink) {
    if (!sink) {
        throw std::invalid_argument("A streamed request needs a sink.");
    }
    co_return co_await perform(std::move(request), maximumBodyBytes, std::move(sink));
}

boost::asio::awaitable<HttpResponse> HttpSession::perform(HttpRequest request, std::uint64_t maximumBodyBytes,
                                                          BodySink sink) {
    const auto engine = m_engine;
    co_await checkCancellation();
    auto transfer = std::make_shared<Transfer>();
    transfer->request = std::move(request);
    transfer->limit = maximumBodyBytes;
    transfer->streaming = sink != nullptr;
    transfer->sink = std::move(sink);
    prepare(*transfer, engine->configuration);
    if (!engine->submit(transfer)) {
        throw CancellationError();
    }
    // Once no sink call can begin, the sink is released here, on the caller's side, whatever the
    // outcome.
    const auto releaseSink = [&transfer] {
        BodySink released;
        std::lock_guard lock(transfer->sinkMutex);
        transfer->abandoned = true;
        released.swap(transfer->sink);
        return released;
    };
    bool cancelled = false;
    try {
        co_await transfer->finished.cancellableWait();
    } catch (const CancellationError&) {
        cancelled = true;
    }
    if (cancelled) {
        releaseSink();
        engine->abandon(transfer);
        throw CancellationError();
    }
    releaseSink();
    if (transfer->error) {
        std::rethrow_exception(transfer->error);
    }
    co_return std::move(*transfer->response);
}

void HttpSession::invalidate() {
    m_engine->invalidate();
}

bool HttpSession::isInvalidated() const {
    std::lock_guard lock(m_engine->mutex);
    return m_engine->invalidated;
}

} // namespace quillmark
