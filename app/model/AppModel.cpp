#include "model/AppModel.hpp"

// g++ 12 reports Asio's coroutine frames (allocated with aligned_alloc and released by the
// frame's own operator delete, which frees them) as mismatched once both are inlined into a
// coroutine's ramp: a false positive.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "delivery/KeychainStore.hpp"
#include "delivery/NtfyTransport.hpp"
#include "delivery/NtfyTransportError.hpp"
#include "delivery/PublicNtfyService.hpp"
#include "delivery/TopicGenerator.hpp"
#include "diagnostics/PrivacySafeDiagnosticRenderer.hpp"
#include "engine/ForwardingEngine.hpp"
#include "intake/ScopedFolderBookmarkPermission.hpp"
#include "intake/ScopedFolderPermissionError.hpp"
#include "model/ApplicationActivator.hpp"
#include "model/ClipboardService.hpp"
#include "model/ConnectionErrorMessage.hpp"
#include "model/FileOpener.hpp"
#include "model/FolderChooser.hpp"
#include "model/LoginItemService.hpp"
#include "model/MainWindowPresenter.hpp"
#include "model/NtfyServerAddress.hpp"
#include "model/PreferencesStore.hpp"
#include "model/XdgAutostartLoginItemService.hpp"
#include "platform/FileKeyValueStore.hpp"
#include "platform/SecretServiceKeychainBackend.hpp"
#include "platform/Uuid.hpp"
#include "platform/async/CallOn.hpp"
#include "platform/async/CancellationError.hpp"
#include "platform/async/OneShotEvent.hpp"
#include "platform/async/SystemClock.hpp"
#include "platform/async/TaskHandle.hpp"
#include "platform/http/HttpSession.hpp"
#include "text/Localization.hpp"
#include "text/UnicodeText.hpp"
#include "updates/FoundationQuillmarkUpdateArtifactQuarantiner.hpp"
#include "updates/SecurityFrameworkQuillmarkDMGSignatureVerifier.hpp"
#include "updates/URLSessionQuillmarkUpdateArtifactHTTPTransport.hpp"
#include "updates/URLSessionQuillmarkUpdateHTTPTransport.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

namespace quillmark {

namespace {

constexpr std::string_view topicPrefix = "qm-";
constexpr int topicByteCount = 30;
// Both limits are inclusive and count bytes, not characters: a credential of 1024 bytes passes and
// one of 1025 is refused, and a letter that takes two bytes in UTF-8 counts twice.
constexpr std::size_t maximumCredentialBytes = 1024;
constexpr std::size_t maximumUsernameBytes = 256;

// The function-local static is created on first use, so setSharedEnvironment() works however early
// it is called. Until then the function is empty, which shared() tests for.
std::function<AppModelEnvironment()>& sharedEnvironmentFactory() {
    static std::function<AppModelEnvironment()> factory;
    return factory;
}

std::string newTopic() { return TopicGenerator().generate(topicPrefix, topicByteCount); }

// A std::set iterates in ascending order without duplicates, so the lists built here have one
// stable order and repeated saves of the same identifiers write the same list.
std::vector<std::string> sortedList(const std::set<std::string>& identifiers) {
    return std::vector<std::string>(identifiers.begin(), identifiers.end());
}

DiagnosticEngineCategory engineCategory(EngineSnapshot::State state) {
    switch (state) {
    case EngineSnapshot::State::stopped:
        return DiagnosticEngineCategory::stopped;
    case EngineSnapshot::State::starting:
        return DiagnosticEngineCategory::starting;
    case EngineSnapshot::State::forwarding:
        return DiagnosticEngineCategory::forwarding;
    case EngineSnapshot::State::paused:
        return DiagnosticEngineCategory::paused;
    case EngineSnapshot::State::needsPermission:
        return DiagnosticEngineCategory::needsPermission;
    case EngineSnapshot::State::error:
        return DiagnosticEngineCategory::error;
    }
    // No default case above: a state added to the enumeration can then be flagged by the compiler,
    // and a value outside it ends up here as unknown.
    return DiagnosticEngineCategory::unknown;
}

// Guards the conversion to an unsigned type: -1 becomes 0 here, where a bare cast would turn it
// into 18446744073709551615.
std::uint64_t clampedCount(std::int64_t count) { return count < 0 ? 0 : static_cast<std::uint64_t>(count); }

// A download's own folder under the private root.
std::filesystem::path folderOf(const QuillmarkVerifiedUpdateArtifact& artifact) {
    return artifact.fileURL.parent_path();
}

// Best effort: the error_code overload reports trouble through its argument, which is dropped, so
// a folder that is already gone or cannot be deleted does not interrupt the caller.
void removeFolder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The constructor's sweep of old downloads must look where the downloader puts new ones, so a root
// set on the downloader wins over the default.
std::filesystem::path downloadRoot(const QuillmarkUpdateDownloader& downloader) {
    return downloader.temporaryRoot.value_or(QuillmarkUpdateDownloader::defaultTemporaryRoot());
}

// Runs a keyring operation on the worker; the caller resumes on its own executor.
template <class F> boost::asio::awaitable<std::invoke_result_t<F&>> onKeyring(Executor worker, F operation) {
    using T = std::invoke_result_t<F&>;
    auto body = [&operation]() -> boost::asio::awaitable<T> {
        if constexpr (std::is_void_v<T>) {
            operation();
            co_return;
        } else {
            co_return operation();
        }
    };
    if constexpr (std::is_void_v<T>) {
        co_await callOn(std::move(worker), std::move(body));
    } else {
        co_return co_await callOn(std::move(worker), std::move(body));
    }
}

// Runs the function when it goes out of scope.
template <class F> class AtScopeEnd {
public:
    explicit AtScopeEnd(F function) : m_function(std::move(function)) {}
    ~AtScopeEnd() { m_function(); }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    F m_function;
};

} // namespace

// ---- Environment and construction ----

AppModelEnvironment AppModelEnvironment::standard(Executor mainExecutor) {
    // Fills in the services that need no user interface. The clipboard, folder chooser, file
    // opener, activator and main window are not assigned here; the caller has to supply them,
    // because make() throws when one is empty.
    AppModelEnvironment environment;
    environment.defaults = std::make_shared<FileKeyValueStore>(FileKeyValueStore::defaultFolder());
    environment.keychainBackend = std::make_shared<SecretServiceKeychainBackend>();
    environment.clock = std::make_shared<SystemClock>();
    environment.mainExecutor = mainExecutor;
    // Must be set before the product configuration and the update checker below, which both read
    // from it.
    environment.buildInformation = mainBundleInfoDictionary();
    environment.operatingSystemVersion = runningOperatingSystemVersion();
    environment.locations = FileLocations::standard();
    environment.productConfiguration = QuillmarkProductConfiguration(environment.buildInformation);
    // A key missing from the build information becomes an empty string here; nothing is thrown
    // while the environment is put together.
    const auto text = [&](std::string_view key) {
        return infoDictionaryText(environment.buildInformation, key).value_or(std::string());
    };
    environment.updateChecker = QuillmarkUpdateChecker{environment.productConfiguration.siteURL,
                                                       text(InfoDictionaryKey::bundleIdentifier),
                                                       text(InfoDictionaryKey::shortVersionString),
                                                       text(InfoDictionaryKey::bundleVersion),
                                                       environment.operatingSystemVersion,
                                                       AppModel::updateCheckTimeout,
                                                       std::make_shared<URLSessionQuillmarkUpdateHTTPTransport>()};
    environment.updateDownloader = QuillmarkUpdateDownloader{
        std::make_shared<URLSessionQuillmarkUpdateArtifactHTTPTransport>(),
        std::make_shared<FoundationQuillmarkUpdateArtifactQuarantiner>(),
        std::make_shared<SecurityFrameworkQuillmarkDMGSignatureVerifier>(), std::nullopt};
    // The engine gets the same clock, key-value store and locations as the model, so its publish
    // record lives in the store that also holds the preferences. Its other dependencies keep their
    // defaults.
    ForwardingEngine::Dependencies engine;
    // The executor is moved only here, after the environment has taken its copy above; moving it
    // earlier would leave one of the two without an executor.
    engine.mainExecutor = std::move(mainExecutor);
    engine.clock = environment.clock;
    engine.defaults = environment.defaults;
    engine.locations = environment.locations;
    environment.engine = ForwardingEngine::make(std::move(engine));
    environment.loginItem = std::make_shared<XdgAutostartLoginItemService>();
    return environment;
}

// Shared between the model, which owns it, and the subscriptions, which hold it weakly.
// Identifiers start at 1 and are not reused, so cancelling an old subscription cannot remove a
// newer callback.
struct AppModel::Subscription::Observers {
    std::map<std::uint64_t, std::function<void()>> callbacks;
    std::uint64_t nextIdentifier = 1;
};

AppModel::Subscription& AppModel::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // The registration this object already holds has to go first; overwriting its identifier
        // would leave that callback registered with nobody able to cancel it.
        cancel();
        m_observers = std::move(other.m_observers);
        m_identifier = other.m_identifier;
        other.m_observers.reset();
    }
    return *this;
}

AppModel::Subscription::~Subscription() { cancel(); }

// Does nothing when the model's observer list is already gone, so a subscription may outlive the
// model. Dropping the reference at the end makes a second call, such as the destructor's after an
// explicit cancel, a no-op.
void AppModel::Subscription::cancel() {
    if (const auto observers = m_observers.lock()) {
        observers->callbacks.erase(m_identifier);
    }
    m_observers.reset();
}

std::shared_ptr<AppModel> AppModel::make(AppModelEnvironment environment) {
    if (!environment.defaults || !environment.keychainBackend || !environment.engine || !environment.clock ||
        !environment.mainExecutor || !environment.loginItem || !environment.clipboard ||
        !environment.folderChooser || !environment.fileOpener || !environment.activator ||
        !environment.mainWindow || !environment.updateChecker.transport ||
        !environment.updateDownloader.transport || !environment.updateDownloader.quarantiner ||
        !environment.updateDownloader.signatureVerifier) {
        throw std::invalid_argument("Every dependency of the application model must be given.");
    }
    std::shared_ptr<AppModel> model(new AppModel(std::move(environment)));
    auto load = [weak = std::weak_ptr<AppModel>(model)]() -> boost::asio::awaitable<void> {
        if (const auto strong = weak.lock()) {
            co_await strong->loadTopic();
        }
    };
    model->m_topicLoad = spawnTask(model->m_environment.mainExecutor, std::move(load));
    return model;
}

AppModel& AppModel::shared() {
    // The static is initialised once, even with several threads calling. If the lambda throws,
    // because no factory is set or make() refuses the environment, the initialisation does not
    // count and the next call tries again.
    static AppModel* const instance = [] {
        auto& factory = sharedEnvironmentFactory();
        if (!factory) {
            throw std::logic_error("AppModel::setSharedEnvironment() must come before AppModel::shared().");
        }
        // Never released: the model lives until the process ends.
        auto* owner = new std::shared_ptr<AppModel>(make(factory()));
        return owner->get();
    }();
    return *instance;
}

// Takes effect only before the first successful shared(): the factory is called while the instance
// is being built, and replacing it afterwards changes nothing.
void AppModel::setSharedEnvironment(std::function<AppModelEnvironment()> factory) {
    sharedEnvironmentFactory() = std::move(factory);
}

AppModel::AppModel(AppModelEnvironment environment)
    : m_environment(std::move(environment)), m_observers(std::make_shared<Subscription::Observers>()),
      m_updateState(m_environment.productConfiguration.updateDescriptorURL() ? AppUpdateState::notChecked()
                                                                             : AppUpdateState::unavailable()) {
    m_keychainServiceName = infoDictionaryText(m_environment.buildInformation, InfoDictionaryKey::bundleIdentifier)
                                .value_or(std::string(fallbackKeychainServiceName));
    if (m_keychainServiceName.empty()) {
        m_keychainServiceName = fallbackKeychainServiceName;
    }
    m_preferencesStore = std::make_unique<PreferencesStore>(m_environment.defaults, preferencesKey);
    m_keychain = std::make_shared<KeychainStore>(m_environment.keychainBackend, m_keychainServiceName);
    // Downloads of earlier runs, opened or not, are not kept.
    QuillmarkUpdateDownloader::removeStaleArtifacts(downloadRoot(m_environment.updateDownloader), {});
    m_preferences = m_preferencesStore->load();
}

AppModel::~AppModel() = default;

boost::asio::awaitable<void> AppModel::loadTopic() {
    const auto self = shared_from_this();
    std::string topic;
    bool created = false;
    bool failed = false;
    try {
        auto stored = co_await readKeychainString(std::string(topicAccount));
        if (stored && !stored->empty()) {
            topic = std::move(*stored);
        } else {
            topic = newTopic();
            co_await saveKeychainString(topic, std::string(topicAccount));
            created = true;
        }
    } catch (...) {
        failed = true;
    }
    if (failed) {
        setNotice(localized("A secure phone topic could not be created. Check Keychain Access and try again."));
        co_return;
    }
    willChange();
    m_topic = std::move(topic);
    if (created && m_preferences.successfulPhoneTest) {
        // The item went missing (a wiped keyring, a reset that stopped part-way): no phone has
        // subscribed to the new topic, so forwarding waits for a new test, as after a rotation.
        requireNewPhoneTest();
        savePreferences();
        setNotice(localized("Topic rotated. Subscribe your iPhone to the new link, then send a test."));
    }
}

boost::asio::awaitable<void> AppModel::startUpFinished() const { co_await m_topicLoad.wait(); }

boost::asio::awaitable<std::optional<std::vector<std::uint8_t>>>
AppModel::readKeychainData(std::string account) const {
    auto operation = [store = m_keychain, account = std::move(account)] { return store->readData(account); };
    co_return co_await onKeyring(m_keychainWorker.executor(), std::move(operation));
}

boost::asio::awaitable<std::optional<std::string>> AppModel::readKeychainString(std::string account) const {
    auto operation = [store = m_keychain, account = std::move(account)] { return store->readString(account); };
    co_return co_await onKeyring(m_keychainWorker.executor(), std::move(operation));
}

boost::asio::awaitable<void> AppModel::saveKeychainData(std::vector<std::uint8_t> data, std::string account) const {
    auto operation = [store = m_keychain, data = std::move(data), account = std::move(account)] {
        store->saveData(data, account);
    };
    co_await onKeyring(m_keychainWorker.executor(), std::move(operation));
}

boost::asio::awaitable<void> AppModel::saveKeychainString(std::string text, std::string account) const {
    auto operation = [store = m_keychain, text = std::move(text), account = std::move(account)] {
        store->saveString(text, account);
    };
    co_await onKeyring(m_keychainWorker.executor(), std::move(operation));
}

boost::asio::awaitable<void> AppModel::removeKeychainItem(std::string account) const {
    auto operation = [store = m_keychain, account = std::move(account)] { store->remove(account); };
    co_await onKeyring(m_keychainWorker.executor(), std::move(operation));
}

boost::asio::awaitable<void> AppModel::connectionWritesEnded() const {
    // Checked again after each wait: another writer may have taken the items meanwhile.
    while (true) {
        const std::shared_ptr<OneShotEvent> writing = m_connectionWrite;
        if (!writing) {
            co_return;
        }
        co_await writing->wait();
    }
}

boost::asio::awaitable<void> AppModel::beginConnectionWrite() {
    co_await connectionWritesEnded();
    m_connectionWrite = std::make_shared<OneShotEvent>();
}

void AppModel::endConnectionWrite() {
    if (const auto writing = std::exchange(m_connectionWrite, nullptr)) {
        writing->set();
    }
}

// ---- Observing ----

AppModel::Subscription AppModel::subscribe(std::function<void()> willChange) {
    // The callback stays registered for as long as the returned Subscription lives, so a caller
    // that drops the result is unsubscribed at once.
    const std::uint64_t identifier = m_observers->nextIdentifier++;
    m_observers->callbacks.emplace(identifier, std::move(willChange));
    return Subscription(m_observers, identifier);
}

// Callers announce first and assign afterwards, so an observer that reads the model inside its
// callback still sees the old value and should read again later.
void AppModel::willChange() const {
    // A copy: an observer may subscribe or cancel while being told.
    const auto callbacks = m_observers->callbacks;
    for (const auto& [identifier, callback] : callbacks) {
        // Skips an observer cancelled earlier in the same round: if callback 1 cancels
        // subscription 2, callback 2 is not run although the copy still holds it. An observer
        // added during the round is first told at the next change.
        if (m_observers->callbacks.contains(identifier)) {
            callback();
        }
    }
}

// Writes the whole of m_preferences, so a caller can set several fields and save once. Each caller
// sets its fields before calling; a field assigned afterwards would be missing from the store
// until the next save.
void AppModel::savePreferences() {
    m_preferencesStore->save(m_preferences);
    willChange();
}

void AppModel::setNotice(std::string text) {
    willChange();
    m_notice = std::move(text);
}

void AppModel::dismissNotice() {
    willChange();
    m_notice.reset();
}

// Lets plain functions start a refresh without waiting for it. The task holds the model strongly
// until it ends. Several may overlap, for instance after quick clicks; each raises the engine
// generation, and the older ones give up at their next check.
void AppModel::startRefreshTask(bool discardQueuedContent) {
    auto refresh = [self = shared_from_this(), discardQueuedContent]() -> boost::asio::awaitable<void> {
        co_await self->refreshEngine(discardQueuedContent);
    };
    spawnTask(m_environment.mainExecutor, std::move(refresh));
}

// Shows why the engine is not running. Without a message the previous diagnosticMessage stays, as
// do the counts and dates, so the interface keeps the figures of the last run.
void AppModel::holdEngine(EngineSnapshot::State state, std::optional<std::string> message) {
    willChange();
    m_snapshot.state = state;
    if (message) {
        m_snapshot.diagnosticMessage = std::move(message);
    }
}

void AppModel::requireNewPhoneTest() {
    willChange();
    m_preferences.successfulPhoneTest = false;
    m_preferences.isPaused = true;
    m_preferences.discardQueuedContentOnNextStart = true;
}

void AppModel::invalidatePhoneTest() {
    ++m_phoneTestGeneration;
    willChange();
    m_testSendAwaitingConfirmation = false;
}

// Turns the engine's exceptions into false, so callers can await the outcome and then handle it in
// ordinary code; a coroutine cannot use co_await inside a catch handler.
boost::asio::awaitable<bool> AppModel::discardDeliveryQueue() {
    // The error itself is never shown.
    try {
        co_await m_environment.engine->discardDeliveryQueue();
    } catch (...) {
        co_return false;
    }
    co_return true;
}

boost::asio::awaitable<std::optional<std::string>> AppModel::generateAndStoreTopic() {
    try {
        std::string topic = newTopic();
        co_await saveKeychainString(topic, std::string(topicAccount));
        co_return topic;
    } catch (...) {
    }
    co_return std::nullopt;
}

// ---- Status presentation ----

std::string AppModel::statusTitle() const {
    switch (m_snapshot.state) {
    case EngineSnapshot::State::stopped:
        // The same engine state has two readings: before onboarding is complete a stopped engine
        // means there is still setup to do.
        return m_preferences.onboardingComplete ? localized("Stopped") : localized("Setup required");
    case EngineSnapshot::State::starting:
        return localized("Starting…");
    case EngineSnapshot::State::forwarding:
        return localized("Forwarding");
    case EngineSnapshot::State::paused:
        return localized("Paused");
    case EngineSnapshot::State::needsPermission:
        return localized("Needs access");
    case EngineSnapshot::State::error:
        return localized("Needs attention");
    }
    return {};
}

// States share a symbol where the user's situation is alike: stopped and paused both show the
// silenced bell, and needsPermission and error both show the exclamation mark. statusTitle() tells
// them apart.
std::string AppModel::statusSymbolName() const {
    switch (m_snapshot.state) {
    case EngineSnapshot::State::stopped:
    case EngineSnapshot::State::paused:
        return "bell.slash";
    case EngineSnapshot::State::starting:
        return "bell.badge";
    case EngineSnapshot::State::forwarding:
        return "bell.and.waves.left.and.right.fill";
    case EngineSnapshot::State::needsPermission:
    case EngineSnapshot::State::error:
        return "bell.badge.exclamationmark";
    }
    return {};
}

// Builds the link a phone subscribes to by appending the topic to the server's path. Returns
// nothing when the address does not parse, is not https or the topic is empty.
std::optional<boost::urls::url> AppModel::topicSubscriptionURL() const {
    const auto parsed = boost::urls::parse_uri_reference(m_preferences.endpoint);
    // The scheme is compared exactly: a link spelt "HTTPS" is not offered to a phone.
    if (!parsed || !parsed->has_scheme() || parsed->scheme() != "https" || m_topic.empty()) {
        return std::nullopt;
    }
    // Copies the address into a URL of its own, because the parsed result is only a view into the
    // preference string and cannot be modified.
    boost::urls::url url(*parsed);
    std::string path = url.path();
    const auto first = path.find_first_not_of('/');
    // Strips slashes at both ends so that joining does not double them. For "/ntfy/" first is 1
    // and the last other character is at 4, giving substr(1, 4) = "ntfy"; with topic "qm-abc" the
    // path becomes "/ntfy/qm-abc". A path of slashes alone has no first character and becomes
    // empty, giving "/qm-abc".
    path = first == std::string::npos ? std::string() : path.substr(first, path.find_last_not_of('/') - first + 1);
    std::string joined;
    for (const std::string_view part : {std::string_view(path), std::string_view(m_topic)}) {
        if (!part.empty()) {
            joined += "/";
            joined += part;
        }
    }
    url.set_path(joined.empty() ? "/" : joined);
    return url;
}

// The warning level in the snapshot alone decides whether there is a text and which one; the count
// is only filled in at %@. Nothing is returned at the normal level.
std::optional<std::string> AppModel::publicQuotaWarningText() const {
    const std::string count = std::to_string(m_snapshot.publicNtfyPublishesLast24Hours);
    switch (m_snapshot.publicNtfyQuotaWarningLevel) {
    case DeliveryQuotaWarningLevel::normal:
        return std::nullopt;
    case DeliveryQuotaWarningLevel::approachingLimit:
        // The host is the public service's setting, so the text's key holds it.
        return localizedFormat(
            "Public ntfy usage is high: this Mac sent %@ messages in the last 24 hours. " + std::string(publicNtfyHost) +
                " documents a 250-message daily limit per visitor, and other clients sharing your public IP may "
                "also count toward it. Wait for quota recovery or configure your own ntfy server in Settings.",
            {count});
    case DeliveryQuotaWarningLevel::documentedLimitReached:
        return localizedFormat("Public ntfy delivery may be rate-limited: this Mac sent %@ messages in the last 24 "
                               "hours. Delivery will retry automatically; other clients sharing your public IP are "
                               "not visible to this estimate. Wait for quota recovery or configure your own ntfy "
                               "server in Settings.",
                               {count});
    }
    return std::nullopt;
}

// Joins the identifiers remembered from earlier runs with those in the current snapshot, so an app
// stays selectable even when it has sent nothing since the engine last started.
std::vector<std::string> AppModel::appIdentifierChoices() const {
    std::set<std::string> identifiers(m_preferences.knownAppIdentifiers.begin(),
                                      m_preferences.knownAppIdentifiers.end());
    identifiers.insert(m_snapshot.discoveredAppIdentifiers.begin(), m_snapshot.discoveredAppIdentifiers.end());
    return sortedList(identifiers);
}

// Asks the login item service each time instead of keeping a copy, so a change made outside the
// application shows at the next read.
bool AppModel::launchAtLogin() const { return m_environment.loginItem->status() == LoginItemStatus::enabled; }

// ---- Engine control ----

boost::asio::awaitable<void> AppModel::refreshEngine(bool discardQueuedContent) {
    const auto self = shared_from_this();
    co_await startUpFinished();
    if (discardQueuedContent) {
        willChange();
        m_preferences.discardQueuedContentOnNextStart = true;
        savePreferences();
    }
    m_pendingQueueDiscard = m_pendingQueueDiscard || m_preferences.discardQueuedContentOnNextStart == true;
    const std::uint64_t generation = ++m_engineRefreshGeneration;

    ForwardingEngine::SnapshotCallback noCallback;
    co_await m_environment.engine->stop(EngineSnapshot::State::stopped, std::move(noCallback));
    if (m_engineRefreshGeneration != generation) {
        co_return;
    }

    if (m_pendingQueueDiscard) {
        const bool discarded = co_await discardDeliveryQueue();
        if (m_engineRefreshGeneration != generation) {
            // A newer owner of the engine; both flags stay, so a later refresh deletes again.
            co_return;
        }
        if (!discarded) {
            willChange();
            m_snapshot.state = EngineSnapshot::State::error;
            m_snapshot.diagnosticMessage =
                localized("Forwarding stayed stopped because old queued content could not be removed.");
            setNotice(localized("The privacy-sensitive queue could not be cleared, so forwarding stayed stopped."));
            co_return;
        }
        m_pendingQueueDiscard = false;
        if (m_preferences.discardQueuedContentOnNextStart == true) {
            willChange();
            m_preferences.discardQueuedContentOnNextStart = false;
            savePreferences();
        }
    }

    if (m_engineStartsSuppressed || m_isShuttingDown) {
        holdEngine(EngineSnapshot::State::stopped);
        co_return;
    }
    if (!m_preferences.onboardingComplete) {
        holdEngine(EngineSnapshot::State::stopped);
        co_return;
    }
    if (!m_preferences.successfulPhoneTest) {
        holdEngine(EngineSnapshot::State::stopped, localized("Confirm the phone test before forwarding."));
        co_return;
    }
    if (!m_preferences.notificationFolderBookmark) {
        holdEngine(EngineSnapshot::State::needsPermission);
        co_return;
    }
    if (m_preferences.isPaused) {
        holdEngine(EngineSnapshot::State::paused);
        co_return;
    }
    std::optional<RuntimeConfiguration> configuration;
    std::exception_ptr configurationError;
    try {
        configuration = co_await makeRuntimeConfiguration();
    } catch (...) {
        configurationError = std::current_exception();
    }
    if (m_engineRefreshGeneration != generation) {
        // The keyring's answer came after a newer owner of the engine took over.
        co_return;
    }
    if (configurationError) {
        holdEngine(EngineSnapshot::State::error, connectionErrorMessage(configurationError));
        co_return;
    }

    const bool skipExistingRecords = m_preferences.skipExistingNotificationsOnNextStart == true;
    const std::weak_ptr<AppModel> model = weak_from_this();
    ForwardingEngine::StartCallback shouldStart = [model, generation] {
        const auto strong = model.lock();
        return strong && strong->shouldStartEngine(generation);
    };
    ForwardingEngine::SnapshotCallback onSnapshot = [model, generation, skipExistingRecords](EngineSnapshot snapshot) {
        if (const auto strong = model.lock()) {
            strong->applyEngineSnapshot(std::move(snapshot), generation, skipExistingRecords);
        }
    };
    co_await m_environment.engine->start(std::move(*configuration), skipExistingRecords, std::move(shouldStart),
                                         std::move(onSnapshot));
}

boost::asio::awaitable<void> AppModel::shutdown() {
    const auto self = shared_from_this();
    m_isShuttingDown = true;
    cancelUpdateOperation();
    // A keyring waiting on a prompt must not hold the quit: its calls end now, and later ones fail.
    m_environment.keychainBackend->cancelAllCalls();
    m_engineStartsSuppressed = true;
    ++m_engineRefreshGeneration;
    ForwardingEngine::SnapshotCallback noCallback;
    co_await m_environment.engine->stop(EngineSnapshot::State::stopped, std::move(noCallback));
}

boost::asio::awaitable<NtfyTransportConfiguration> AppModel::makeTransportConfiguration() const {
    // A save, a rotation or a reset under way has not yet named what it writes.
    co_await connectionWritesEnded();
    auto serverURL = acceptedNtfyServerAddress(m_preferences.endpoint);
    if (!serverURL) {
        throw NtfyTransportError::invalidServerURL();
    }
    if (!NtfyTransportConfiguration::isValidTopic(m_topic)) {
        throw NtfyTransportError::invalidTopic();
    }
    // What the configuration holds is taken before the keyring is asked, so it is one moment's.
    const AuthenticationMode mode = m_preferences.authenticationMode;
    const std::string username = m_preferences.authenticationUsername;
    const std::string topic = m_topic;
    std::optional<NtfyAuthentication> authentication;
    if (mode != AuthenticationMode::none) {
        auto secret = co_await readKeychainString(
            std::string(mode == AuthenticationMode::bearer ? bearerTokenAccount : basicPasswordAccount));
        if (!secret || secret->empty()) {
            throw NtfyTransportError::invalidResponse();
        }
        authentication = mode == AuthenticationMode::bearer ? NtfyAuthentication::bearer(std::move(*secret))
                                                            : NtfyAuthentication::basic(username, std::move(*secret));
    }
    co_return NtfyTransportConfiguration{std::move(*serverURL), topic, std::move(authentication), 15.0, 3,
                                         {"computer"}};
}

boost::asio::awaitable<RuntimeConfiguration> AppModel::makeRuntimeConfiguration() const {
    if (!m_preferences.notificationFolderBookmark) {
        throw ScopedFolderPermissionError::accessDenied();
    }
    const std::vector<std::uint8_t> bookmark = *m_preferences.notificationFolderBookmark;
    const PrivacyMode privacyMode = m_preferences.privacyMode;
    const std::vector<std::string> blocked = m_preferences.blockedAppIdentifiers;
    NtfyTransportConfiguration transport = co_await makeTransportConfiguration();
    RuntimeConfiguration configuration;
    configuration.endpoint = std::move(transport.serverURL);
    configuration.topic = std::move(transport.topic);
    configuration.authentication = std::move(transport.authentication);
    configuration.bookmarkData = bookmark;
    configuration.privacyMode = privacyMode;
    configuration.blockedAppIdentifiers = std::set<std::string>(blocked.begin(), blocked.end());
    co_return configuration;
}

// Asked by the engine on the main executor just before its loop starts. A pause, reset, shutdown
// or newer refresh may have come while start() was waiting, and each of them makes this answer
// false.
bool AppModel::shouldStartEngine(std::uint64_t generation) const {
    return generation == m_engineRefreshGeneration && !m_engineStartsSuppressed && !m_isShuttingDown;
}

void AppModel::applyEngineSnapshot(EngineSnapshot snapshot, std::uint64_t generation, bool skipExistingRecords) {
    // A snapshot from a replaced run may still arrive after the change; applying it would, for
    // example, show forwarding again after the user has paused.
    if (generation != m_engineRefreshGeneration) {
        return;
    }
    willChange();
    m_snapshot = std::move(snapshot);

    // Cleared only once the engine reports forwarding, so a start that fails keeps the request for
    // the next attempt. The run must itself have been started with skipExistingRecords; one that
    // was not has skipped nothing and must not use up the request.
    if (m_snapshot.state == EngineSnapshot::State::forwarding && !m_preferences.isPaused && skipExistingRecords &&
        m_preferences.skipExistingNotificationsOnNextStart == true) {
        // The read position now lies after the newest existing record; later starts go on from it.
        willChange();
        m_preferences.skipExistingNotificationsOnNextStart = false;
        savePreferences();
    }

    std::set<std::string> known(m_preferences.knownAppIdentifiers.begin(), m_preferences.knownAppIdentifiers.end());
    known.insert(m_snapshot.discoveredAppIdentifiers.begin(), m_snapshot.discoveredAppIdentifiers.end());
    // The set starts from the stored list and only grows, so a different size shows there is
    // something to save: three stored identifiers and two discovered ones, of which one is new,
    // give 4 against 3. Without this test each snapshot would write the preferences.
    if (known.size() != m_preferences.knownAppIdentifiers.size()) {
        willChange();
        m_preferences.knownAppIdentifiers = sortedList(known);
        savePreferences();
    }
}

// ---- Connection, topic and phone test ----

boost::asio::awaitable<bool> AppModel::saveConnection(std::string endpoint, std::string topic,
                                                      AuthenticationMode authenticationMode, std::string username,
                                                      std::string credential) {
    const auto self = shared_from_this();
    co_await startUpFinished();
    endpoint = trimmingWhitespaceAndNewlines(endpoint);
    topic = trimmingWhitespaceAndNewlines(topic);
    if (!acceptedNtfyServerAddress(endpoint)) {
        setNotice(localized("Enter a complete HTTPS ntfy server address without credentials in the URL."));
        co_return false;
    }
    if (!NtfyTransportConfiguration::isValidTopic(topic)) {
        setNotice(localized(
            "Use a 1–64 character ntfy topic containing only letters, numbers, hyphens, or underscores."));
        co_return false;
    }
    if (authenticationMode != AuthenticationMode::none &&
        (credential.empty() || credential.size() > maximumCredentialBytes || containsControlCharacter(credential))) {
        setNotice(localized("Enter the ntfy credential before saving."));
        co_return false;
    }
    username = trimmingWhitespaceAndNewlines(username);
    if (authenticationMode == AuthenticationMode::basic &&
        (username.empty() || username.size() > maximumUsernameBytes || containsControlCharacter(username))) {
        setNotice(localized("Enter the ntfy username before saving."));
        co_return false;
    }

    // From the first read of the items until the model names what was written.
    co_await beginConnectionWrite();
    const AtScopeEnd writeEnds([this] { endConnectionWrite(); });
    const std::string_view secretAccount =
        authenticationMode == AuthenticationMode::bearer ? bearerTokenAccount : basicPasswordAccount;
    const std::string_view otherAccount =
        authenticationMode == AuthenticationMode::bearer ? basicPasswordAccount : bearerTokenAccount;
    // What the save writes, in order: the topic, then the mode's secret (none in mode none), then
    // the deletions. Every item's earlier value is read first, so a save that fails part-way can
    // put each one back.
    struct Write {
        std::string_view account;
        std::optional<std::string> value;
        std::optional<std::vector<std::uint8_t>> earlier;
    };
    std::vector<Write> writes;
    writes.push_back({topicAccount, topic, std::nullopt});
    if (authenticationMode == AuthenticationMode::none) {
        writes.push_back({bearerTokenAccount, std::nullopt, std::nullopt});
        writes.push_back({basicPasswordAccount, std::nullopt, std::nullopt});
    } else {
        writes.push_back({secretAccount, credential, std::nullopt});
        writes.push_back({otherAccount, std::nullopt, std::nullopt});
    }
    bool changed = false;
    bool failed = false;
    std::size_t written = 0;
    try {
        for (Write& write : writes) {
            write.earlier = co_await readKeychainData(std::string(write.account));
        }
        bool credentialChanged = false;
        if (authenticationMode != AuthenticationMode::none) {
            const auto& earlier = writes[1].earlier;
            const std::string stored = earlier ? std::string(earlier->begin(), earlier->end()) : std::string();
            credentialChanged = !earlier || repairingUTF8(stored) != stored || stored != credential;
        }
        changed = credentialChanged || endpoint != m_preferences.endpoint || topic != m_topic ||
                  authenticationMode != m_preferences.authenticationMode ||
                  username != m_preferences.authenticationUsername;

        for (const Write& write : writes) {
            if (write.value) {
                co_await saveKeychainString(*write.value, std::string(write.account));
            } else {
                co_await removeKeychainItem(std::string(write.account));
            }
            ++written;
        }
    } catch (...) {
        failed = true;
    }
    if (failed) {
        // The keyring must keep naming the connection the settings (and the phone) use, or the next
        // refresh would send one server's secret to another, or forward to an untested topic.
        bool restored = true;
        for (std::size_t index = written; index-- > 0;) {
            const Write& write = writes[index];
            try {
                if (write.earlier) {
                    co_await saveKeychainData(*write.earlier, std::string(write.account));
                } else {
                    co_await removeKeychainItem(std::string(write.account));
                }
            } catch (...) {
                restored = false;
            }
        }
        setNotice(localized("The connection secret could not be saved in Keychain."));
        if (!restored) {
            // The keyring and the settings disagree: nothing may be forwarded until a new test.
            invalidatePhoneTest();
            requireNewPhoneTest();
            savePreferences();
            endConnectionWrite();
            co_await refreshEngine(true);
        }
        co_return false;
    }

    willChange();
    m_topic = topic;
    willChange();
    m_preferences.endpoint = endpoint;
    m_preferences.authenticationMode = authenticationMode;
    m_preferences.authenticationUsername = username;
    if (changed) {
        requireNewPhoneTest();
        invalidatePhoneTest();
        setNotice(localized("Connection saved. Send a successful test before resuming forwarding."));
    } else {
        setNotice(localized("Connection saved."));
    }
    savePreferences();
    endConnectionWrite();
    co_await refreshEngine(changed);
    co_return true;
}

boost::asio::awaitable<std::string> AppModel::storedCredential(AuthenticationMode mode) const {
    if (mode == AuthenticationMode::none) {
        co_return std::string();
    }
    const auto self = shared_from_this();
    co_await startUpFinished();
    std::optional<std::string> secret;
    try {
        secret = co_await readKeychainString(
            std::string(mode == AuthenticationMode::bearer ? bearerTokenAccount : basicPasswordAccount));
    } catch (...) {
        // The form then starts empty; the flows that need the secret report their own failure.
    }
    co_return secret.value_or(std::string());
}

boost::asio::awaitable<void> AppModel::rotateTopic() {
    const auto self = shared_from_this();
    co_await startUpFinished();
    co_await beginConnectionWrite();
    const AtScopeEnd writeEnds([this] { endConnectionWrite(); });
    auto topic = co_await generateAndStoreTopic();
    if (!topic) {
        setNotice(localized("A new secure topic could not be created."));
        co_return;
    }
    willChange();
    m_topic = std::move(*topic);
    // A test in flight went to the old topic; one already accepted may still be confirmed.
    ++m_phoneTestGeneration;
    requireNewPhoneTest();
    savePreferences();
    endConnectionWrite();
    co_await refreshEngine(true);
    setNotice(localized("Topic rotated. Subscribe your iPhone to the new link, then send a test."));
}

boost::asio::awaitable<bool> AppModel::sendTest() {
    const auto self = shared_from_this();
    if (m_isSendingTest) {
        co_return false;
    }
    willChange();
    m_isSendingTest = true;
    const std::uint64_t generation = m_phoneTestGeneration;
    co_await startUpFinished();

    std::exception_ptr failure;
    try {
        NtfyTransportConfiguration configuration = co_await makeTransportConfiguration();
        const auto session = std::make_shared<HttpSession>(m_environment.sessionConfiguration);
        const NtfyTransport transport(std::move(configuration), session);
        std::array<std::uint8_t, 16> random{};
        const auto bytes = TopicGenerator::systemRandomBytes(random.size());
        std::copy(bytes.begin(), bytes.end(), random.begin());
        DeliveryEnvelope envelope;
        envelope.identifier = "setup-test-" + Uuid::version4(random).uuidString();
        envelope.payload.source = "Quillmark";
        envelope.payload.title = localized("Your Mac is connected");
        envelope.payload.subtitle = localized("Setup test");
        envelope.payload.body = localized("Quillmark is ready to forward new notifications.");
        try {
            co_await transport.deliver(std::move(envelope));
        } catch (...) {
            failure = std::current_exception();
        }
        session->invalidate();
    } catch (...) {
        failure = std::current_exception();
    }

    if (generation != m_phoneTestGeneration) {
        // The connection changed while the test ran: its outcome says nothing about the new one.
        willChange();
        m_isSendingTest = false;
        co_return false;
    }
    if (failure) {
        setNotice(connectionErrorMessage(failure));
    } else {
        willChange();
        m_testSendAwaitingConfirmation = true;
        setNotice(localized("The ntfy server accepted the test. Confirm that it arrived on your iPhone."));
    }
    willChange();
    m_isSendingTest = false;
    co_return !failure;
}

boost::asio::awaitable<bool> AppModel::confirmPhoneTest() {
    const auto self = shared_from_this();
    // An earlier confirmation is enough, so confirming again succeeds and merely restarts the
    // engine.
    if (!m_testSendAwaitingConfirmation && !m_preferences.successfulPhoneTest) {
        setNotice(localized("Send a test and verify that it arrives on your iPhone first."));
        co_return false;
    }
    willChange();
    m_preferences.successfulPhoneTest = true;
    savePreferences();
    willChange();
    m_testSendAwaitingConfirmation = false;
    setNotice(localized("Phone test confirmed."));
    // Confirming does not resume forwarding by itself: after a changed connection isPaused is
    // still true, so the refresh ends in the paused state until setPaused(false) or
    // completeOnboarding().
    co_await refreshEngine(false);
    co_return true;
}

// ---- Everyday flows ----

void AppModel::setPaused(bool paused) {
    if (m_preferences.isPaused == paused) {
        return;
    }
    willChange();
    m_preferences.isPaused = paused;
    // Notifications that arrive during a pause are not forwarded later: the next start begins
    // after the newest existing record, and the discard below removes what was queued before. The
    // flag stays set through the pause until a run reports forwarding.
    m_preferences.skipExistingNotificationsOnNextStart = true;
    m_preferences.discardQueuedContentOnNextStart = true;
    // Snapshots of the current run are ignored from now on.
    ++m_engineRefreshGeneration;
    savePreferences();
    startRefreshTask(true);
}

void AppModel::setPrivacyMode(PrivacyMode mode) {
    if (m_preferences.privacyMode == mode) {
        return;
    }
    willChange();
    m_preferences.privacyMode = mode;
    // Drops what was queued under the previous mode, so that after a switch from full to generic
    // no older, fuller message is still delivered.
    m_preferences.discardQueuedContentOnNextStart = true;
    savePreferences();
    startRefreshTask(true);
}

// Blocking discards the whole queue, because it may hold messages from the app just blocked;
// unblocking keeps it. Both restart the engine, which gets the blocked set only at its start.
void AppModel::setAppBlocked(bool blocked, std::string_view bundleIdentifier) {
    // The engine compares identifiers exactly, so stray spaces would make an entry that matches
    // nothing. Letter case is left as given, and blank input is ignored.
    const std::string identifier = trimmingWhitespaceAndNewlines(bundleIdentifier);
    if (identifier.empty()) {
        return;
    }
    std::set<std::string> identifiers(m_preferences.blockedAppIdentifiers.begin(),
                                      m_preferences.blockedAppIdentifiers.end());
    if (blocked) {
        identifiers.insert(identifier);
    } else {
        identifiers.erase(identifier);
    }
    willChange();
    m_preferences.blockedAppIdentifiers = sortedList(identifiers);
    if (blocked) {
        m_preferences.discardQueuedContentOnNextStart = true;
    }
    savePreferences();
    startRefreshTask(blocked);
}

// Asks the user for the Notification Center folder and stores the grant. A cancelled or failed
// choice leaves an earlier grant in place.
void AppModel::authorizeNotificationFolder() {
    m_environment.activator->activate();
    const std::filesystem::path& expected = m_environment.locations.expectedNotificationFolderURL;
    FolderChooserRequest request;
    request.title = localized("Allow Read-Only Notification Access");
    request.message = localized("Select exactly the db2 folder shown here. Quillmark receives read-only access to "
                                "this folder only—not Full Disk Access.");
    request.prompt = localized("Allow Read-Only Access");
    // Opens one level up, so the wanted folder itself is visible and can be selected.
    request.startingFolder = expected.parent_path();
    const auto chosen = m_environment.folderChooser->chooseFolder(request);
    if (!chosen) {
        setNotice(localized("Folder selection was cancelled. Forwarding remains stopped until access is authorized."));
        return;
    }
    std::vector<std::uint8_t> bookmark;
    try {
        bookmark = ScopedFolderBookmarkPermission{expected}.makeBookmark(*chosen);
    } catch (const ScopedFolderPermissionError& error) {
        // The only failure the user can correct by choosing again, so this notice names the
        // expected path; other failures get the general text.
        if (error.kind() == ScopedFolderPermissionError::Kind::unexpectedSelection) {
            setNotice(localizedFormat("Select exactly this folder: %@", {error.expected()}));
        } else {
            setNotice(localized("macOS could not save read-only access. Please try again."));
        }
        return;
    } catch (...) {
        setNotice(localized("macOS could not save read-only access. Please try again."));
        return;
    }
    const bool onboardingComplete = m_preferences.onboardingComplete;
    willChange();
    m_preferences.notificationFolderBookmark = std::move(bookmark);
    // During onboarding the grant is only saved, and completeOnboarding() starts the engine later.
    // Afterwards a new grant restarts it with an empty queue.
    if (onboardingComplete) {
        m_preferences.discardQueuedContentOnNextStart = true;
    }
    savePreferences();
    setNotice(localized("Read-only Notification Center access is ready."));
    if (onboardingComplete) {
        startRefreshTask(true);
    }
}

boost::asio::awaitable<void> AppModel::completeOnboarding() {
    const auto self = shared_from_this();
    // Checked here as well as in refreshEngine(), because once onboardingComplete is stored the
    // interface no longer presents a stopped engine as setup in progress.
    if (!m_preferences.notificationFolderBookmark || !m_preferences.successfulPhoneTest) {
        setNotice(localized("Complete folder access and confirm the phone test first."));
        co_return;
    }
    willChange();
    m_preferences.onboardingComplete = true;
    // Saving a changed connection during setup sets isPaused; unless it is cleared here, the
    // refresh below would end in paused and the engine would not start.
    m_preferences.isPaused = false;
    savePreferences();
    co_await refreshEngine(false);
}

void AppModel::setLaunchAtLogin(bool enabled) {
    try {
        // Compares with the live status, so an item is not registered or unregistered twice. A
        // failing service call ends in the notice below.
        const bool isEnabled = m_environment.loginItem->status() == LoginItemStatus::enabled;
        if (enabled && !isEnabled) {
            m_environment.loginItem->registerItem();
        } else if (!enabled && isEnabled) {
            m_environment.loginItem->unregisterItem();
        }
    } catch (...) {
        setNotice(localized(
            "macOS could not update Launch at Login. Check System Settings › General › Login Items."));
        return;
    }
    // The value lives in the login item service, not in the model, so the announcement follows the
    // change and makes observers read launchAtLogin() again.
    willChange();
}

void AppModel::copyTopicLink() {
    const auto link = topicSubscriptionURL();
    if (!link) {
        return;
    }
    const std::string text(link->buffer());
    const std::shared_ptr<ClipboardService> clipboard = m_environment.clipboard;
    clipboard->clearContents();
    clipboard->setString(text);
    // Must be read after setString(): a count taken earlier would not match this copy, and the
    // link would then stay on the clipboard.
    const std::int64_t changeCount = clipboard->changeCount();
    // The two minutes are part of the fixed text, so a change to topicLinkClipboardLifetime needs
    // a change here too.
    setNotice(localized("Private topic link copied. Anyone with it can subscribe, read forwarded notifications, and "
                        "publish until you rotate the topic. It will clear from the clipboard in two minutes."));
    // Holds what it needs itself, so it clears the link even if the model is gone by then; it
    // clears only while the clipboard still holds exactly this copy.
    auto clear = [clipboard, changeCount, text, clock = m_environment.clock]() -> boost::asio::awaitable<void> {
        try {
            co_await clock->sleepFor(topicLinkClipboardLifetime);
        } catch (...) {
        }
        if (clipboard->changeCount() == changeCount && clipboard->string() == text) {
            clipboard->clearContents();
        }
    };
    spawnTask(m_environment.mainExecutor, std::move(clear));
}

boost::asio::awaitable<void> AppModel::clearQueuedContent() {
    const auto self = shared_from_this();
    willChange();
    m_preferences.discardQueuedContentOnNextStart = true;
    savePreferences();
    co_await refreshEngine(true);
    // refreshEngine() returns nothing, so success is read from the flags: both are cleared only
    // after a deletion that worked. When it failed, its own notice stays in place.
    if (!m_pendingQueueDiscard && m_preferences.discardQueuedContentOnNextStart != true) {
        setNotice(localized("Queued notification content was cleared."));
    }
}

// ---- Reset ----

boost::asio::awaitable<void> AppModel::resetSetup() {
    const auto self = shared_from_this();
    co_await startUpFinished();
    // One reset at a time: a second request while one runs is refused.
    if (m_isResetting) {
        co_return;
    }
    m_isResetting = true;
    m_engineStartsSuppressed = true;
    ++m_engineRefreshGeneration;
    ++m_phoneTestGeneration;

    ForwardingEngine::SnapshotCallback noCallback;
    co_await m_environment.engine->stop(EngineSnapshot::State::stopped, std::move(noCallback));
    const bool discarded = co_await discardDeliveryQueue();
    if (!discarded) {
        holdEngine(EngineSnapshot::State::error,
                   localized("Forwarding stayed stopped because queued content could not be removed."));
        setNotice(localized("Reset stopped because queued notification content could not be removed."));
        m_engineStartsSuppressed = false;
        m_isResetting = false;
        co_return;
    }
    co_await m_environment.engine->resetPublicQuota();

    // Until the new topic is the model's.
    co_await beginConnectionWrite();
    const AtScopeEnd writeEnds([this] { endConnectionWrite(); });
    try {
        for (const std::string_view account : {topicAccount, bearerTokenAccount, basicPasswordAccount}) {
            co_await removeKeychainItem(std::string(account));
        }
    } catch (...) {
        holdEngine(EngineSnapshot::State::error,
                   localized("Forwarding stayed stopped because ntfy secrets could not be removed."));
        setNotice(localized("Reset stopped because Keychain could not remove all ntfy secrets."));
        m_engineStartsSuppressed = false;
        m_isResetting = false;
        co_return;
    }

    m_preferencesStore->reset();
    willChange();
    m_preferences = StoredPreferences::initial;
    // No notice for a topic failure here: the next start-up tries again.
    willChange();
    auto topic = co_await generateAndStoreTopic();
    m_topic = std::move(topic).value_or(std::string());
    willChange();
    m_snapshot = EngineSnapshot::initial();
    willChange();
    m_testSendAwaitingConfirmation = false;
    setNotice(localized("Setup, ntfy secrets, and queued notifications were removed."));
    m_environment.mainWindow->showMainWindow();
    m_engineStartsSuppressed = false;
    m_isResetting = false;
}

// ---- Diagnostics ----

PrivacySafeDiagnosticReport AppModel::makeDiagnosticReport() const {
    const auto version = infoDictionaryText(m_environment.buildInformation, InfoDictionaryKey::shortVersionString);
    const auto build = infoDictionaryText(m_environment.buildInformation, InfoDictionaryKey::bundleVersion);
    DiagnosticPermissionCategory permission = DiagnosticPermissionCategory::notAuthorized;
    // The engine's finding outranks the stored grant: a bookmark can exist and still no longer
    // open the folder, and the report should then say denied.
    if (m_snapshot.state == EngineSnapshot::State::needsPermission) {
        permission = DiagnosticPermissionCategory::denied;
    } else if (hasNotificationFolderBookmark()) {
        permission = DiagnosticPermissionCategory::authorizedReadOnly;
    }
    DiagnosticOnboardingCategory onboarding = DiagnosticOnboardingCategory::notStarted;
    if (m_preferences.onboardingComplete) {
        // Either step counts as progress, whichever the user did first; with neither done the
        // category stays notStarted.
        onboarding = DiagnosticOnboardingCategory::complete;
    } else if (hasNotificationFolderBookmark() || m_preferences.successfulPhoneTest) {
        onboarding = DiagnosticOnboardingCategory::inProgress;
    }
    // Passes categories, counts, versions and dates only. The topic, server address and app
    // identifiers are not handed over, which the notice in copyDiagnostics() promises; a new field
    // has to keep to that.
    return PrivacySafeDiagnosticReport(
        version ? std::optional<std::string_view>(*version) : std::nullopt,
        build ? std::optional<std::string_view>(*build) : std::nullopt, m_environment.operatingSystemVersion,
        compiledArchitectureName(), engineCategory(m_snapshot.state), permission, onboarding,
        clampedCount(m_snapshot.pendingCount), clampedCount(m_snapshot.forwardedThisSession),
        clampedCount(m_snapshot.publicNtfyPublishesLast24Hours), m_environment.clock->now(), m_snapshot.lastCheckedAt,
        m_snapshot.lastDeliveredAt);
}

// Builds the report from the state at this moment. Unlike the topic link, the text is not cleared
// from the clipboard later.
void AppModel::copyDiagnostics() {
    const std::string report = PrivacySafeDiagnosticRenderer::render(makeDiagnosticReport());
    m_environment.clipboard->clearContents();
    m_environment.clipboard->setString(report);
    setNotice(localized("Privacy-safe diagnostics copied. The report excludes notification content, app "
                        "identifiers, file paths, server and topic details, and credentials."));
}

// ---- Software updates ----

void AppModel::setUpdateState(AppUpdateState state) {
    willChange();
    m_updateState = std::move(state);
}

boost::asio::awaitable<void> AppModel::checkForUpdates() {
    const auto self = shared_from_this();
    if (m_updateState.isBusy()) {
        co_return;
    }
    if (!m_environment.updateChecker.descriptorURL()) {
        setUpdateState(AppUpdateState::unavailable());
        co_return;
    }
    // An unopened download is thrown away when the user checks again.
    if (const auto* artifact = m_updateState.artifact();
        artifact != nullptr && !m_openedUpdateDirectories.contains(folderOf(*artifact))) {
        removeFolder(folderOf(*artifact));
    }
    const std::uint64_t generation = ++m_updateOperationGeneration;
    setUpdateState(AppUpdateState::checking());

    // The task works on its own copy of the checker and does not touch the model, which matters
    // because it runs on the worker's executor.
    auto check = [checker = m_environment.updateChecker]() -> boost::asio::awaitable<QuillmarkUpdateAvailability> {
        co_return co_await checker.check();
    };
    const auto task = spawnTask(m_updateWorker.executor(), std::move(check));
    // Lets cancelUpdateOperation() reach the task without knowing what kind of result it returns.
    m_updateOperationCancellation = [task] { task.cancel(); };

    std::optional<AppUpdateState> outcome;
    try {
        auto availability = co_await task.value();
        outcome = AppUpdateState::result(std::move(availability));
    } catch (const CancellationError&) {
        outcome = AppUpdateState::notChecked();
    } catch (...) {
        outcome = AppUpdateState::failed();
    }
    // After a cancel or a newer operation, both the state and the cancellation function may belong
    // to someone else, so a stale result changes neither.
    if (!isCurrentUpdateOperation(generation)) {
        co_return;
    }
    setUpdateState(std::move(*outcome));
    m_updateOperationCancellation = nullptr;
}

boost::asio::awaitable<void> AppModel::downloadUpdate() {
    const auto self = shared_from_this();
    std::optional<QuillmarkAvailableUpdate> release;
    // There are two starting points: retrying a failed download, whose state carries the release,
    // or accepting an offer found by a check. In any other state there is nothing to download.
    if (m_updateState.kind() == AppUpdateState::Kind::downloadFailed) {
        // Copied, because the state that holds the release is replaced by downloading() below.
        release = *m_updateState.release();
    } else if (const auto* availability = m_updateState.availability();
               availability != nullptr && availability->kind == QuillmarkUpdateAvailability::Kind::updateAvailable &&
               availability->update) {
        release = *availability->update;
    }
    if (!release || m_updateState.isBusy()) {
        co_return;
    }
    const std::uint64_t generation = ++m_updateOperationGeneration;
    setUpdateState(AppUpdateState::downloading(*release));

    auto download = [downloader = m_environment.updateDownloader,
                     offer = *release]() -> boost::asio::awaitable<QuillmarkVerifiedUpdateArtifact> {
        co_return co_await downloader.download(offer, updateDownloadTimeout);
    };
    const auto task = spawnTask(m_updateWorker.executor(), std::move(download));
    m_updateOperationCancellation = [task] { task.cancel(); };

    // Exactly one of the two is set after the try block: the artifact on success, otherwise the
    // state to show. A cancelled download goes back to the offer, and a failed one keeps the
    // release for a retry.
    std::optional<QuillmarkVerifiedUpdateArtifact> artifact;
    std::optional<AppUpdateState> outcome;
    try {
        artifact = co_await task.value();
    } catch (const CancellationError&) {
        outcome = AppUpdateState::result(QuillmarkUpdateAvailability::updateAvailable(*release));
    } catch (...) {
        outcome = AppUpdateState::downloadFailed(*release);
    }
    if (!isCurrentUpdateOperation(generation)) {
        // A download that finished after being cancelled or superseded is not kept.
        if (artifact) {
            removeFolder(folderOf(*artifact));
        }
        co_return;
    }
    setUpdateState(artifact ? AppUpdateState::ready(std::move(*artifact)) : std::move(*outcome));
    m_updateOperationCancellation = nullptr;
}

void AppModel::cancelUpdateOperation() {
    if (!m_updateState.isBusy()) {
        return;
    }
    // Raised before the task is cancelled, so the waiting coroutine finds itself stale when it
    // resumes and leaves the state set below alone.
    ++m_updateOperationGeneration;
    if (m_updateOperationCancellation) {
        // Moved out before the call, so the member is already empty if cancelling leads back into
        // this object, and the function being run is not destroyed under itself.
        const auto cancel = std::move(m_updateOperationCancellation);
        m_updateOperationCancellation = nullptr;
        cancel();
    }
    // A cancelled download returns to the offer, so the user can start it again without another
    // check; other busy states fall back to notChecked.
    if (const auto* release = m_updateState.release(); m_updateState.kind() == AppUpdateState::Kind::downloading) {
        setUpdateState(AppUpdateState::result(QuillmarkUpdateAvailability::updateAvailable(*release)));
    } else {
        setUpdateState(AppUpdateState::notChecked());
    }
}

void AppModel::openDownloadedUpdate() {
    const auto* current = m_updateState.artifact();
    if (current == nullptr) {
        return;
    }
    // A copy, because the pointer leads into m_updateState and the release is still needed for the
    // state set at the end.
    const QuillmarkVerifiedUpdateArtifact artifact = *current;
    const std::filesystem::path folder = folderOf(artifact);
    bool opened = false;
    try {
        const std::shared_ptr<FileOpener> opener = m_environment.fileOpener;
        // The file is opened from inside the artifact's validation call, which supplies the path.
        // An exception from there and a refusal by the opener are treated alike, as not opened.
        opened = artifact.withValidatedFile([&opener](const std::filesystem::path& file) { return opener->open(file); });
    } catch (...) {
        opened = false;
    }
    if (opened) {
        // Marks the folder as in use, so a later checkForUpdates() does not delete it. The state
        // stays ready, and the user can open the file again.
        m_openedUpdateDirectories.insert(folder);
        return;
    }
    // A file that could not be opened is not offered again: its folder is removed and the state
    // returns to the available update, from which downloadUpdate() can fetch a new copy.
    removeFolder(folder);
    m_openedUpdateDirectories.erase(folder);
    setNotice(localized("The verified update could not be opened. Download it again."));
    setUpdateState(AppUpdateState::result(QuillmarkUpdateAvailability::updateAvailable(artifact.release)));
}

} // namespace quillmark
