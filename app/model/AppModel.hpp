#pragma once

// The application model: the one object every window reads and every control calls. It keeps the
// settings, the topic and the credentials, validates what the user enters, carries out every user
// action, decides when the forwarding engine runs, and turns states and errors into the user's
// words. It is free of Qt and confined to the main executor: call every operation there, and
// await the asynchronous ones there (or start them as tasks on it).
//
// Observers subscribe to one plain notification that is sent before each change of an observable
// property takes effect, and once more after every save of the preferences; they read the new
// values on their next turn of the main loop.

#include "diagnostics/PrivacySafeDiagnosticReport.hpp"
#include "delivery/NtfyTransportConfiguration.hpp"
#include "engine/EngineSnapshot.hpp"
#include "engine/FileLocations.hpp"
#include "engine/RuntimeConfiguration.hpp"
#include "model/AppUpdateState.hpp"
#include "model/StoredPreferences.hpp"
#include "platform/BuildInfo.hpp"
#include "platform/OperatingSystemVersion.hpp"
#include "platform/async/Actor.hpp"
#include "platform/async/Clock.hpp"
#include "platform/async/Executor.hpp"
#include "platform/async/TaskHandle.hpp"
#include "platform/http/HttpSessionConfiguration.hpp"
#include "updates/QuillmarkProductConfiguration.hpp"
#include "updates/QuillmarkUpdateChecker.hpp"
#include "updates/QuillmarkUpdateDownloader.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/url/url.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark {

class ApplicationActivator;
class ClipboardService;
class FileOpener;
class FolderChooser;
class ForwardingEngine;
class KeychainBackend;
class KeychainStore;
class KeyValueStore;
class LoginItemService;
class MainWindowPresenter;
class OneShotEvent;
class PreferencesStore;

// Every dependency of the model. standard() fills in the production parts that need no user
// interface; the application adds the services it implements with Qt.
struct AppModelEnvironment {
    // Where "preferences-v1" lives (and the engine's public-service record).
    std::shared_ptr<KeyValueStore> defaults;
    // Where the topic and the credentials live.
    std::shared_ptr<KeychainBackend> keychainBackend;
    // Created idle; the model never replaces it.
    std::shared_ptr<ForwardingEngine> engine;
    std::shared_ptr<const Clock> clock;
    // The main thread; the model runs here and so do the engine's callbacks.
    Executor mainExecutor;
    // The application's information dictionary: its identifier names the keyring service, its
    // version and build go into the diagnostics report.
    InfoDictionary buildInformation;
    OperatingSystemVersion operatingSystemVersion;
    FileLocations locations;
    // The session of the phone test's transport.
    HttpSessionConfiguration sessionConfiguration;
    // The product settings read from the information dictionary; without a site address there
    // is no update source.
    QuillmarkProductConfiguration productConfiguration{InfoDictionary{}};
    // Every part of both must be set.
    QuillmarkUpdateChecker updateChecker;
    QuillmarkUpdateDownloader updateDownloader;

    std::shared_ptr<LoginItemService> loginItem;
    std::shared_ptr<ClipboardService> clipboard;
    std::shared_ptr<FolderChooser> folderChooser;
    std::shared_ptr<FileOpener> fileOpener;
    std::shared_ptr<ApplicationActivator> activator;
    std::shared_ptr<MainWindowPresenter> mainWindow;

    // The file key-value store in its default folder, the Secret Service, a new engine calling
    // back on `mainExecutor`, the system clock, the build's dictionary, the running system's
    // version, the standard locations, the product configuration with the update checker and
    // downloader built from that dictionary, and the XDG autostart login item. The clipboard, the
    // folder chooser, the file opener, the activator and the main window stay empty.
    static AppModelEnvironment standard(Executor mainExecutor);
};

class AppModel : public std::enable_shared_from_this<AppModel> {
public:
    // The three keyring accounts.
    static constexpr std::string_view topicAccount = "ntfy-topic";
    static constexpr std::string_view bearerTokenAccount = "ntfy-bearer-token";
    static constexpr std::string_view basicPasswordAccount = "ntfy-basic-password";
    // Used when the information dictionary names no bundle identifier.
    static constexpr std::string_view fallbackKeychainServiceName = "app.quillmark";
    // How long a copied topic link stays on the clipboard.
    static constexpr std::chrono::seconds topicLinkClipboardLifetime{120};

    // Builds a model from its dependencies (every member of the environment must be set): loads
    // the preferences and starts reading or creating the topic, a task on the main executor whose
    // keyring calls run off it (a keyring may wait on a prompt). The engine is not started.
    static std::shared_ptr<AppModel> make(AppModelEnvironment environment);

    // The one production instance, built on first use from the factory given to
    // setSharedEnvironment() (which must come first); it lives until the process ends.
    static AppModel& shared();
    static void setSharedEnvironment(std::function<AppModelEnvironment()> factory);

    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // ---- Observing ----

    // Unsubscribes when destroyed; may outlive the model.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&&) noexcept = default;
        Subscription& operator=(Subscription&&) noexcept;
        ~Subscription();
        void cancel();

    private:
        friend class AppModel;
        struct Observers;
        Subscription(std::weak_ptr<Observers> observers, std::uint64_t identifier)
            : m_observers(std::move(observers)), m_identifier(identifier) {}
        std::weak_ptr<Observers> m_observers;
        std::uint64_t m_identifier = 0;
    };

    // `willChange` runs on the main executor, before each change of an observable property and
    // after each save of the preferences.
    [[nodiscard]] Subscription subscribe(std::function<void()> willChange);

    // ---- Observable properties ----

    const StoredPreferences& preferences() const { return m_preferences; }
    // The secret ntfy topic; empty when none could be read or created, and until start-up has
    // read or created it.
    const std::string& topic() const { return m_topic; }
    // Start-up is still reading or creating the topic. Every flow that needs the topic or the
    // keyring waits for it first.
    bool isStartingUp() const { return !m_topicLoad.isFinished(); }
    const EngineSnapshot& snapshot() const { return m_snapshot; }
    bool isSendingTest() const { return m_isSendingTest; }
    bool testSendAwaitingConfirmation() const { return m_testSendAwaitingConfirmation; }
    // The one outcome message for the banner.
    const std::optional<std::string>& notice() const { return m_notice; }
    // The banner's dismiss.
    void dismissNotice();

    // ---- Status presentation ----

    std::string statusTitle() const;
    // A symbol name of the symbol table ("bell.slash", …).
    std::string statusSymbolName() const;
    // The private link a phone subscribes to; nothing unless the endpoint's scheme is exactly
    // "https" and there is a topic.
    std::optional<boost::urls::url> topicSubscriptionURL() const;
    std::optional<std::string> publicQuotaWarningText() const;
    // Known and discovered identifiers, blocked ones included, sorted, without duplicates.
    std::vector<std::string> appIdentifierChoices() const;
    bool hasNotificationFolderBookmark() const { return m_preferences.notificationFolderBookmark.has_value(); }
    // Whether the login item is enabled (read from the service every time).
    bool launchAtLogin() const;
    const FileLocations& locations() const { return m_environment.locations; }
    const std::string& keychainServiceName() const { return m_keychainServiceName; }

    // ---- Engine control ----

    // Stops the engine, performs an owed outbox deletion, and starts the engine again unless a
    // gate holds. Reports through snapshot() and notice() only.
    boost::asio::awaitable<void> refreshEngine(bool discardQueuedContent);
    // Stops the engine for good and ends every keyring call under way; nothing is discarded.
    boost::asio::awaitable<void> shutdown();
    // Throws ScopedFolderPermissionError (no bookmark), NtfyTransportError or KeychainStoreError.
    boost::asio::awaitable<RuntimeConfiguration> makeRuntimeConfiguration() const;
    // Throws NtfyTransportError (invalidServerURL, invalidTopic, invalidResponse for a missing or
    // empty secret) or KeychainStoreError. The secret is read off the main executor.
    boost::asio::awaitable<NtfyTransportConfiguration> makeTransportConfiguration() const;
    // The engine's two callbacks.
    bool shouldStartEngine(std::uint64_t generation) const;
    void applyEngineSnapshot(EngineSnapshot snapshot, std::uint64_t generation, bool skipExistingRecords);

    // Set by the launch task so that the launch refresh runs once per process.
    bool didLaunch() const { return m_didLaunch; }
    void setDidLaunch() { m_didLaunch = true; }

    std::uint64_t engineRefreshGeneration() const { return m_engineRefreshGeneration; }
    bool pendingQueueDiscard() const { return m_pendingQueueDiscard; }
    bool engineStartsSuppressed() const { return m_engineStartsSuppressed; }
    bool isShuttingDown() const { return m_isShuttingDown; }

    // ---- Connection, topic and phone test ----

    // True when saved; every outcome is also a notice.
    boost::asio::awaitable<bool> saveConnection(std::string endpoint, std::string topic,
                                                AuthenticationMode authenticationMode, std::string username,
                                                std::string credential);
    // The stored secret of a mode for the settings form; empty for mode none, when there is none,
    // and when it cannot be read. Read on the keyring worker after start-up, so a keyring prompt
    // holds only this read, until it is answered, its time limit passes or shutdown() ends it.
    boost::asio::awaitable<std::string> storedCredential(AuthenticationMode mode) const;
    boost::asio::awaitable<void> rotateTopic();
    // True when the server accepted the test.
    boost::asio::awaitable<bool> sendTest();
    // True when recorded.
    boost::asio::awaitable<bool> confirmPhoneTest();

    // ---- Everyday flows ----

    // The synchronous ones that refresh the engine start the refresh as a task of their own.
    void setPaused(bool paused);
    void setPrivacyMode(PrivacyMode mode);
    void setAppBlocked(bool blocked, std::string_view bundleIdentifier);
    // Runs the modal folder chooser.
    void authorizeNotificationFolder();
    boost::asio::awaitable<void> completeOnboarding();
    void setLaunchAtLogin(bool enabled);
    // Copies the private link and clears it from the clipboard two minutes later, unless
    // something else was copied meanwhile.
    void copyTopicLink();
    boost::asio::awaitable<void> clearQueuedContent();

    // ---- Reset ----

    // Back to a new installation: engine stopped, outbox, public record, secrets and settings
    // gone, a new topic, the main window shown.
    boost::asio::awaitable<void> resetSetup();

    // ---- Diagnostics ----

    PrivacySafeDiagnosticReport makeDiagnosticReport() const;
    void copyDiagnostics();

    // ---- Software updates ----

    // How long a check and a download may take, in seconds.
    static constexpr double updateCheckTimeout = 10.0;
    static constexpr double updateDownloadTimeout = 60.0;

    const AppUpdateState& updateState() const { return m_updateState; }
    const QuillmarkProductConfiguration& productConfiguration() const { return m_environment.productConfiguration; }
    // Raised whenever an update operation starts or is cancelled; an outcome is applied only while
    // it still holds the value taken at its start.
    std::uint64_t updateOperationGeneration() const { return m_updateOperationGeneration; }
    // The folders of downloads handed to the desktop to open; they stay while the application runs.
    const std::set<std::filesystem::path>& openedUpdateDirectories() const { return m_openedUpdateDirectories; }

    // Checks the product site for a newer release, unless a check or a download is running. Start
    // it as a task of its own on the main executor.
    boost::asio::awaitable<void> checkForUpdates();
    // Downloads and verifies the offered release (after a check that found one, or after a failed
    // download). Start it as a task of its own on the main executor.
    boost::asio::awaitable<void> downloadUpdate();
    // Cancels the running check or download; the state changes at once.
    void cancelUpdateOperation();
    // Opens the verified image after checking it again; on any failure the download is thrown
    // away, a notice says so and the download is offered again.
    void openDownloadedUpdate();

private:
    explicit AppModel(AppModelEnvironment environment);
    boost::asio::awaitable<void> loadTopic();
    boost::asio::awaitable<void> startUpFinished() const;

    // The keyring's operations, run on the keyring worker; the caller resumes on the main
    // executor with the result or the KeychainStoreError.
    boost::asio::awaitable<std::optional<std::vector<std::uint8_t>>> readKeychainData(std::string account) const;
    boost::asio::awaitable<std::optional<std::string>> readKeychainString(std::string account) const;
    boost::asio::awaitable<void> saveKeychainData(std::vector<std::uint8_t> data, std::string account) const;
    boost::asio::awaitable<void> saveKeychainString(std::string text, std::string account) const;
    boost::asio::awaitable<void> removeKeychainItem(std::string account) const;

    // A flow that writes the topic or the secrets holds the keyring from its first read of them until
    // the model names what it wrote; a flow that reads the connection waits until none holds it,
    // so it never pairs one moment's settings with another's secret.
    boost::asio::awaitable<void> connectionWritesEnded() const;
    boost::asio::awaitable<void> beginConnectionWrite();
    void endConnectionWrite();

    void willChange() const;
    void savePreferences();
    void setNotice(std::string text);
    void startRefreshTask(bool discardQueuedContent);
    // A gate's or a failure's state, and its message when it has one; the snapshot's other fields
    // keep their values.
    void holdEngine(EngineSnapshot::State state, std::optional<std::string> message = std::nullopt);
    // Whether the engine deleted the outbox.
    boost::asio::awaitable<bool> discardDeliveryQueue();
    boost::asio::awaitable<std::optional<std::string>> generateAndStoreTopic();
    // Forwarding waits until a phone confirms a new test; the caller saves the settings.
    void requireNewPhoneTest();
    // A test in flight no longer counts, and none awaits confirmation.
    void invalidatePhoneTest();
    void setUpdateState(AppUpdateState state);
    // Whether the outcome of the operation that took this generation may still be applied.
    bool isCurrentUpdateOperation(std::uint64_t generation) const { return generation == m_updateOperationGeneration; }

    AppModelEnvironment m_environment;
    std::string m_keychainServiceName;
    std::shared_ptr<Subscription::Observers> m_observers;

    // Observable.
    StoredPreferences m_preferences;
    std::string m_topic;
    EngineSnapshot m_snapshot = EngineSnapshot::initial();
    bool m_isSendingTest = false;
    bool m_testSendAwaitingConfirmation = false;
    AppUpdateState m_updateState;
    std::optional<std::string> m_notice;

    std::unique_ptr<PreferencesStore> m_preferencesStore;
    std::shared_ptr<KeychainStore> m_keychain;
    TaskHandle<void> m_topicLoad;
    bool m_didLaunch = false;
    std::uint64_t m_engineRefreshGeneration = 0;
    bool m_pendingQueueDiscard = false;
    bool m_engineStartsSuppressed = false;
    bool m_isShuttingDown = false;
    bool m_isResetting = false;
    // Set while a flow holds the keyring's connection items; set when it lets them go.
    std::shared_ptr<OneShotEvent> m_connectionWrite;
    // Raised whenever where the phone test goes changes; a test that ends under another value
    // changes nothing.
    std::uint64_t m_phoneTestGeneration = 0;
    std::function<void()> m_updateOperationCancellation;
    std::uint64_t m_updateOperationGeneration = 0;
    std::set<std::filesystem::path> m_openedUpdateDirectories;
    // Where the keyring's calls run, one at a time, off the main thread: libsecret blocks its
    // thread, a prompt for as long as nobody answers it.
    Actor m_keychainWorker;
    // Where the update check and download run, off the main thread. Declared last, so it goes
    // first and ends their tasks while the rest of the model is still there.
    Actor m_updateWorker;
};

} // namespace quillmark
