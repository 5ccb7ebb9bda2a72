#pragma once

// A model with every dependency of its own below a temporary folder: the real file key-value
// store, a keyring in memory (or the Secret Service), a virtual clock, the test's io_context as
// the main executor, locations below the folder and the fakes of the platform services. The
// engine is the scripted one unless a test builds the real one (realEngine()).

#include "delivery/InMemoryKeychainBackend.hpp"
#include "engine/ForwardingEngine.hpp"
#include "model/AppModel.hpp"
#include "platform/FileKeyValueStore.hpp"
#include "platform/http/HttpSession.hpp"
#include "support/AsyncTesting.hpp"
#include "support/FakeApplicationActivator.hpp"
#include "support/FakeClipboard.hpp"
#include "support/FakeFileOpener.hpp"
#include "support/FakeFolderChooser.hpp"
#include "support/FakeLoginItemService.hpp"
#include "support/FakeMainWindowPresenter.hpp"
#include "support/ScriptedForwardingEngine.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/VirtualClock.hpp"
#include "updates/FoundationQuillmarkUpdateArtifactQuarantiner.hpp"
#include "updates/SecurityFrameworkQuillmarkDMGSignatureVerifier.hpp"
#include "updates/URLSessionQuillmarkUpdateArtifactHTTPTransport.hpp"
#include "updates/URLSessionQuillmarkUpdateHTTPTransport.hpp"

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <memory>
#include <optional>

namespace quillmark::testing {

struct AppModelTestEnvironment {
    boost::asio::io_context context;
    TemporaryDirectory folder;
    std::shared_ptr<FileKeyValueStore> defaults = std::make_shared<FileKeyValueStore>(folder / "config" / "quillmark");
    std::shared_ptr<InMemoryKeychainBackend> memoryKeychain = std::make_shared<InMemoryKeychainBackend>();
    std::shared_ptr<KeychainBackend> keychain = memoryKeychain;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    // The engine's clock: the virtual one unless a test with the real engine wants real pauses.
    std::shared_ptr<const Clock> engineClock = clock;
    FileLocations locations = FileLocations::below(folder / "home", folder / "data");
    HttpSessionConfiguration sessionConfiguration;
    // The host whose publishes the real engine counts as the public service's.
    std::string publicHost;
    std::shared_ptr<FakeLoginItemService> loginItem = std::make_shared<FakeLoginItemService>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeFolderChooser> folderChooser = std::make_shared<FakeFolderChooser>();
    std::shared_ptr<FakeFileOpener> fileOpener = std::make_shared<FakeFileOpener>();
    std::shared_ptr<FakeApplicationActivator> activator = std::make_shared<FakeApplicationActivator>();
    std::shared_ptr<FakeMainWindowPresenter> mainWindow = std::make_shared<FakeMainWindowPresenter>();
    InfoDictionary buildInformation = {
        {std::string(InfoDictionaryKey::bundleIdentifier), std::string("app.quillmark.tests")},
        {std::string(InfoDictionaryKey::shortVersionString), std::string("1.4.2")},
        {std::string(InfoDictionaryKey::bundleVersion), std::string("0042")},
    };
    // No product site unless a test gives one.
    QuillmarkProductConfiguration productConfiguration{InfoDictionary{}};
    // Absent: a checker without a site address and a downloader below the folder, both over
    // `sessionConfiguration`, verifying against anchors and an executable below the folder.
    std::optional<QuillmarkUpdateChecker> updateChecker;
    std::optional<QuillmarkUpdateDownloader> updateDownloader;
    std::filesystem::path updateRoot = folder / "Quillmark" / "Verified Updates";
    std::shared_ptr<ScriptedForwardingEngine> scriptedEngine;
    std::shared_ptr<ForwardingEngine> engine;

    AppModelTestEnvironment() {
        std::filesystem::create_directories(locations.expectedNotificationFolderURL);
        useScriptedEngine();
    }

    ~AppModelTestEnvironment() {
        // Tasks still sleeping on the virtual clock (a clipboard clean-up, say) run to their end
        // rather than stay suspended with the clock they wait on.
        clock->advance(std::chrono::hours(24));
        settle();
        // The engine's last owner must not be one of its own callbacks; end its loop here, on the
        // test's thread, while the context still runs its callbacks.
        if (engine) {
            runTask(context, [engine = engine]() -> boost::asio::awaitable<void> {
                ForwardingEngine::SnapshotCallback none;
                co_await engine->stop(EngineSnapshot::State::stopped, std::move(none));
            });
        }
    }

    ForwardingEngine::Dependencies engineDependencies() {
        ForwardingEngine::Dependencies dependencies;
        dependencies.mainExecutor = context.get_executor();
        dependencies.clock = engineClock;
        dependencies.defaults = defaults;
        dependencies.locations = locations;
        dependencies.sessionConfiguration = sessionConfiguration;
        dependencies.publicHost = publicHost;
        return dependencies;
    }

    void useScriptedEngine() {
        scriptedEngine = std::make_shared<ScriptedForwardingEngine>(engineDependencies());
        engine = scriptedEngine;
    }

    // The real engine; call before making the model (after setting the session configuration).
    void useRealEngine() {
        scriptedEngine.reset();
        engine = ForwardingEngine::make(engineDependencies());
    }

    AppModelEnvironment environment() {
        AppModelEnvironment environment;
        environment.defaults = defaults;
        environment.keychainBackend = keychain;
        environment.engine = engine;
        environment.clock = clock;
        environment.mainExecutor = context.get_executor();
        environment.buildInformation = buildInformation;
        environment.operatingSystemVersion = {6, 1, 0};
        environment.locations = locations;
        environment.sessionConfiguration = sessionConfiguration;
        environment.productConfiguration = productConfiguration;
        environment.updateChecker = updateChecker.value_or(QuillmarkUpdateChecker{
            std::nullopt, "app.quillmark.tests", "1.4.2", "42", {6, 1, 0}, 10.0,
            std::make_shared<URLSessionQuillmarkUpdateHTTPTransport>(std::make_shared<HttpSession>(sessionConfiguration))});
        environment.updateDownloader = updateDownloader.value_or(QuillmarkUpdateDownloader{
            std::make_shared<URLSessionQuillmarkUpdateArtifactHTTPTransport>(sessionConfiguration),
            std::make_shared<FoundationQuillmarkUpdateArtifactQuarantiner>(),
            std::make_shared<SecurityFrameworkQuillmarkDMGSignatureVerifier>(folder / "signing-anchors.pem",
                                                                             folder / "quillmark"),
            updateRoot});
        environment.loginItem = loginItem;
        environment.clipboard = clipboard;
        environment.folderChooser = folderChooser;
        environment.fileOpener = fileOpener;
        environment.activator = activator;
        environment.mainWindow = mainWindow;
        return environment;
    }

    // A model whose start-up (reading or creating the topic) has ended.
    std::shared_ptr<AppModel> makeModel() {
        auto model = AppModel::make(environment());
        runUntil(context, [&] { return !model->isStartingUp(); });
        return model;
    }

    // Runs the coroutine the function makes to its end on the main executor.
    template <class F> auto run(F function) { return runTask(context, std::move(function)); }

    // Lets tasks that were started but not awaited (refresh tasks, say) run.
    void settle() {
        context.restart();
        context.poll();
    }
};

} // namespace quillmark::testing
