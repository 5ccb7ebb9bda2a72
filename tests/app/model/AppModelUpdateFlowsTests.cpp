// The update check, the download, cancelling and opening the verified image, against the local
// HTTPS server serving a real descriptor and a real signed disk image.
#include "platform/Hexadecimal.hpp"
#include "platform/Sha256.hpp"
#include "platform/Uuid.hpp"
#include "support/AppModelTestEnvironment.hpp"
#include "support/HttpsTestServer.hpp"
#include "support/TestPublisher.hpp"
#include "support/TestUpdateSite.hpp"

#include <atomic>
#include <boost/url/parse.hpp>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>

namespace quillmark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::AppModelTestEnvironment;
using testing::HttpsTestServer;
using testing::TestCertificateAuthority;
using testing::TestPublisher;
using testing::TestResponse;
using testing::TestUpdateSite;
using Kind = AppUpdateState::Kind;
using Bytes = std::vector<std::uint8_t>;

// The text must be a valid absolute URI, because the parse result is used directly.
boost::urls::url url(std::string_view text) { return boost::urls::url(*boost::urls::parse_uri(text)); }

// Creates the file or replaces its content. The temporary stream closes at the end of the
// statement, so the text is on file when the function returns.
void writeFile(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A folder that does not exist gives an empty list: the overloads with an error code do not throw,
// and an error ends the loop. Tests can therefore ask for the downloads before the root has been
// created.
std::vector<fs::path> entriesOf(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        entries.push_back(it->path());
    }
    return entries;
}

} // namespace

// Lets GoogleTest print a state in a failure message. It is found by argument-dependent lookup in
// the state's own namespace, which is why the unnamed namespace closes before it and opens again
// after it.
void PrintTo(const AppUpdateState& state, std::ostream* out) {
    // Indexed by the numeric value of the kind, so the names must stay in the order of the
    // enumerators; a kind added or moved there needs the same change here.
    static constexpr const char* names[] = {"result",   "downloading", "ready",  "downloadFailed",
                                            "notChecked", "checking",  "failed", "unavailable"};
    *out << names[static_cast<int>(state.kind())];
    // Adds the detail of the first accessor that returns something; a state without any prints its
    // name alone.
    if (const auto* availability = state.availability()) {
        *out << "(kind " << static_cast<int>(availability->kind) << ")";
    } else if (const auto* release = state.release()) {
        *out << "(" << release->version << ")";
    } else if (const auto* artifact = state.artifact()) {
        *out << "(" << artifact->fileURL << ")";
    }
}

namespace {

// Runs the model against a local update site. Each check or download takes the next queued answer,
// or the site's standing one. The plain helpers run an operation to its end, while the start
// helpers only spawn it, so that a test can look at the busy state or cancel. Changes to the
// environment have to come before makeModel.
class AppModelUpdateFlows : public ::testing::Test {
protected:
    // Points the environment at the update site before the test body runs, so every model made
    // later uses it.
    AppModelUpdateFlows() { updates.install(environment); }

    std::string site() const { return updates.site(); }
    QuillmarkUpdateChecker checker() const { return updates.checker(environment.sessionConfiguration); }
    // Offers 1.5.0 build 20 for system 15.0 and later, as the served image.
    json descriptor(std::string version = "1.5.0", std::string build = "20",
                    std::string minimumSystem = "15.0") const {
        return updates.descriptor(std::move(version), std::move(build), std::move(minimumSystem));
    }
    QuillmarkAvailableUpdate offer() const { return updates.offer(); }
    // The state after a successful check, and also the one a cancelled download or a failed
    // opening returns to.
    AppUpdateState offered() const {
        return AppUpdateState::result(QuillmarkUpdateAvailability::updateAvailable(offer()));
    }
    static TestResponse imageAnswer(const Bytes& bytes) { return TestUpdateSite::imageAnswer(bytes); }
    static TestResponse descriptorAnswer(const json& body) { return TestUpdateSite::descriptorAnswer(body); }

    // The real verifier, telling when the image passed it and on which thread.
    class TellingVerifier final : public QuillmarkUpdateArtifactSignatureVerifying {
    public:
        explicit TellingVerifier(std::shared_ptr<QuillmarkUpdateArtifactSignatureVerifying> real)
            : m_real(std::move(real)) {}
        // The real verifier reports a rejected image by throwing, so the lines after the call run
        // only for an image that passed.
        void verifySignature(const fs::path& file) override {
            m_real->verifySignature(file);
            // Stored before the flag: a reader that sees the atomic flag set can then read the
            // plain thread id without a race.
            thread = std::this_thread::get_id();
            verified = true;
        }

        // Atomic because the test polls it on the main thread while the verification runs on
        // another.
        std::atomic<bool> verified = false;
        std::thread::id thread;

    private:
        std::shared_ptr<QuillmarkUpdateArtifactSignatureVerifying> m_real;
    };
    // Call before making the model.
    TellingVerifier& useTellingVerifier() {
        auto verifier = std::make_shared<TellingVerifier>(std::make_shared<SecurityFrameworkQuillmarkDMGSignatureVerifier>(
            environment.folder / "signing-anchors.pem", environment.folder / "quillmark"));
        // Only the signature verifier is exchanged. The update root is the same, so the downloads
        // helper still looks in the right place.
        environment.updateDownloader = QuillmarkUpdateDownloader{
            std::make_shared<URLSessionQuillmarkUpdateArtifactHTTPTransport>(environment.sessionConfiguration),
            std::make_shared<FoundationQuillmarkUpdateArtifactQuarantiner>(), verifier, environment.updateRoot};
        // The reference stays valid because the downloader in the environment shares ownership of
        // the verifier.
        return *verifier;
    }

    // May be called repeatedly in one test. Every new model starts at generation 0 and clears
    // earlier downloads under the root, so rows of a table do not inherit them.
    void makeModel() { model = environment.makeModel(); }

    void check() {
        // The lambda captures its own shared pointer, so the operation does not depend on the
        // fixture's member, which a later makeModel replaces.
        environment.run([model = model] { return model->checkForUpdates(); });
    }
    void download() {
        environment.run([model = model] { return model->downloadUpdate(); });
    }
    // Started as the pane starts them, in a task of their own.
    TaskHandle<void> startCheck() {
        // Returns without waiting for the result; the test then drives the context itself and can
        // see the states in between.
        return spawnTask(environment.context.get_executor(), [model = model] { return model->checkForUpdates(); });
    }
    TaskHandle<void> startDownload() {
        return spawnTask(environment.context.get_executor(), [model = model] { return model->downloadUpdate(); });
    }
    // Drives the context until the task is done. A failing ASSERT in a helper leaves only the
    // helper, so the calling test carries on with its own checks.
    void finish(const TaskHandle<void>& task) {
        ASSERT_TRUE(testing::runUntil(environment.context, [&] { return task.isFinished(); }));
    }

    // A model whose check found the offer.
    void makeCheckedModel() {
        makeModel();
        // The answer has to be queued first, because the check runs to its end within the call.
        server.enqueue(descriptorAnswer(descriptor()));
        check();
        ASSERT_EQ(model->updateState(), offered());
    }
    // A model whose check failed.
    void makeFailedModel() {
        makeModel();
        server.enqueue(TestResponse::json(500, "{}"));
        check();
        ASSERT_EQ(model->updateState(), AppUpdateState::failed());
    }
    // A model holding the verified image.
    void makeReadyModel() {
        makeCheckedModel();
        // No answer is queued for the image here; it comes from the site's standing answer.
        download();
        ASSERT_EQ(model->updateState().kind(), Kind::ready);
    }
    // To be called only in the ready state, as other states have no artifact to point to.
    fs::path readyFolder() const { return model->updateState().artifact()->fileURL.parent_path(); }
    std::vector<fs::path> downloads() const { return entriesOf(environment.updateRoot); }

    // Declared first because the three references below bind to its members. The model comes last
    // and so is destroyed first, while the server and the environment still exist.
    TestUpdateSite updates;
    HttpsTestServer& server = updates.server;
    const TestPublisher& publisher = updates.publisher;
    const Bytes& image = updates.image;
    AppModelTestEnvironment environment;
    std::shared_ptr<AppModel> model;
};

// ---- Start-up and shutdown ----

TEST_F(AppModelUpdateFlows, startsUnavailableWithoutASiteAndRemovesEveryEarlierDownload) {
    // Earlier runs left an opened and an unopened download; something else under the root stays.
    fs::create_directories(environment.updateRoot);
    ::chmod(environment.updateRoot.c_str(), 0700);
    ::chmod(environment.updateRoot.parent_path().c_str(), 0700);
    // Download folders are named by a UUID, which is how start-up recognises them; the folder
    // "notes" below does not fit and must survive.
    const fs::path first = environment.updateRoot / Uuid::version4({1}).uuidString();
    const fs::path second = environment.updateRoot / Uuid::version4({2}).uuidString();
    for (const auto& folder : {first, second}) {
        fs::create_directory(folder);
        ::chmod(folder.c_str(), 0700);
        writeFile(folder / "Quillmark-1.5.0.dmg", "old image");
    }
    const fs::path other = environment.updateRoot / "notes";
    fs::create_directory(other);

    makeModel();
    // The product's site address is set, so the model starts ready to check and not as
    // unavailable.
    EXPECT_EQ(model->updateState(), AppUpdateState::notChecked());
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(fs::exists(other));
    // Clearing earlier downloads is not an update operation and does not advance the generation.
    EXPECT_EQ(model->updateOperationGeneration(), 0u);
    EXPECT_TRUE(model->openedUpdateDirectories().empty());

    // Whether the first state is unavailable is decided while the model is being made, so the
    // address goes before the second model.
    environment.productConfiguration.siteURL.reset();
    const auto withoutSite = environment.makeModel();
    EXPECT_EQ(withoutSite->updateState(), AppUpdateState::unavailable());
}

TEST_F(AppModelUpdateFlows, shutdownCancelsTheRunningCheckAtOnce) {
    makeModel();
    // The delay keeps the answer back, so the check is certain to be running when the shutdown
    // comes.
    server.enqueue(descriptorAnswer(descriptor()).withDelay(2s));
    const auto task = startCheck();
    ASSERT_TRUE(testing::runUntil(environment.context, [&] { return server.requestCount() == 1; }));
    ASSERT_EQ(model->updateState(), AppUpdateState::checking());

    const auto shutdown = spawnTask(environment.context.get_executor(), [model = model] { return model->shutdown(); });
    finish(shutdown);
    EXPECT_EQ(model->updateState(), AppUpdateState::notChecked());
    // The check took generation 1 and its cancellation generation 2, so a result of the check
    // would now be out of date.
    EXPECT_EQ(model->updateOperationGeneration(), 2u);
    // The cancelled task still has to come to its end, and doing so must not change the state
    // again.
    finish(task);
    EXPECT_EQ(model->updateState(), AppUpdateState::notChecked());
}

// ---- Checking ----

TEST_F(AppModelUpdateFlows, withoutADescriptorAddressACheckIsUnavailableAndAsksNothing) {
    // The product site is set but the checker has none, and then neither has one.
    environment.updateChecker->siteURL.reset();
    makeModel();
    // The first state follows the product's address, which is still set; the missing address of
    // the checker shows only when a check is asked for.
    ASSERT_EQ(model->updateState(), AppUpdateState::notChecked());
    check();
    EXPECT_EQ(model->updateState(), AppUpdateState::unavailable());
    check();
    EXPECT_EQ(model->updateState(), AppUpdateState::unavailable());
    EXPECT_EQ(server.requestCount(), 0u);
    // A check without an address never begins an operation, so neither the busy state nor a new
    // generation appears.
    EXPECT_EQ(model->updateOperationGeneration(), 0u);
}

TEST_F(AppModelUpdateFlows, aCompletedCheckShowsItsOutcome) {
    const AppUpdateState available = offered();
    const AppUpdateState newerSystem =
        AppUpdateState::result(QuillmarkUpdateAvailability::requiresNewerMacOS([&] {
            // The same offer with a higher minimum: the expected state carries the release itself,
            // so the 16.0 from the descriptor must arrive in it.
            auto release = offer();
            release.minimumMacOS = "16.0";
            return release;
        }()));
    const AppUpdateState nothingNewer = AppUpdateState::result(QuillmarkUpdateAvailability::noNewerUpdate());
    const struct {
        const char* name;
        TestResponse answer;
        AppUpdateState expected;
    } cases[] = {
        {"newer release", descriptorAnswer(descriptor()), available},
        {"needs a newer system", descriptorAnswer(descriptor("1.5.0", "20", "16.0")), newerSystem},
        {"same release", descriptorAnswer(descriptor("1.4.0", "12")), nothingNewer},
        {"server error", TestResponse::json(500, "{}"), AppUpdateState::failed()},
        {"not a descriptor", TestResponse::json(200, R"({"schemaVersion":5})"), AppUpdateState::failed()},
        {"duplicate key", TestResponse::json(200, R"({"product":"Quillmark","product":"Quillmark"})"),
         AppUpdateState::failed()},
        {"redirect", TestResponse::redirect(site() + "/elsewhere.json"), AppUpdateState::failed()},
    };
    makeModel();
    std::uint64_t generation = 0;
    // One model goes through all rows, so each check also starts from the outcome of the row
    // before, failures included.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        server.enqueue(row.answer);
        const auto task = startCheck();
        // The busy state is caught before the task ends; after a plain run only the outcome would
        // be left to see.
        ASSERT_TRUE(testing::runUntil(environment.context, [&] { return model->updateState().isBusy(); }));
        EXPECT_EQ(model->updateState(), AppUpdateState::checking());
        finish(task);
        EXPECT_EQ(model->updateState(), row.expected);
        EXPECT_EQ(model->updateOperationGeneration(), ++generation);
        // A failed check shows in the update state alone and does not raise a notice.
        EXPECT_FALSE(model->notice().has_value());
    }
    // Seven rows, seven requests: the redirect was not followed and no failed answer was asked for
    // again.
    EXPECT_EQ(server.requestCount(), std::size(cases));
}

TEST_F(AppModelUpdateFlows, anUnreachableSiteFailsTheCheck) {
    // The server accepts the request and never gives a usable answer; the model ends in the same
    // state as after an error status.
    server.setDefaultResponse(TestResponse::noAnswer());
    makeModel();
    check();
    EXPECT_EQ(model->updateState(), AppUpdateState::failed());
}

TEST_F(AppModelUpdateFlows, everyStateButBusyOnesStartsACheck) {
    const struct {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"not checked", [&] { makeModel(); }},
        {"checked", [&] { makeCheckedModel(); }},
        {"failed", [&] { makeFailedModel(); }},
        {"download failed",
         [&] {
             makeCheckedModel();
             server.enqueue(TestResponse::json(404, "{}"));
             download();
             // An ASSERT inside the lambda leaves only the lambda, so the checks in the loop still
             // run after a failure here.
             ASSERT_EQ(model->updateState(), AppUpdateState::downloadFailed(offer()));
         }},
        {"ready", [&] { makeReadyModel(); }},
        {"unavailable at start",
         [&] {
             environment.productConfiguration.siteURL.reset();
             makeModel();
             ASSERT_EQ(model->updateState(), AppUpdateState::unavailable());
             // Put back once the model exists, so later rows are unaffected. The checker has its
             // own address, which is why a check works even from this state.
             environment.productConfiguration.siteURL = url(site());
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        row.arrange();
        // Read after the arrangement, which uses up generations of its own: none for "not
        // checked", two for "ready" with its check and its download.
        const auto generation = model->updateOperationGeneration();
        server.enqueue(descriptorAnswer(descriptor()));
        const auto task = startCheck();
        ASSERT_TRUE(testing::runUntil(environment.context, [&] { return model->updateState().isBusy(); }));
        EXPECT_EQ(model->updateState(), AppUpdateState::checking());
        EXPECT_EQ(model->updateOperationGeneration(), generation + 1);
        finish(task);
        EXPECT_EQ(model->updateState(), offered());
    }
}

TEST_F(AppModelUpdateFlows, aSecondCheckWhileOneRunsIsIgnored) {
    makeModel();
    // Only one answer is queued, and its delay keeps the first check busy while the second is
    // asked for.
    server.enqueue(descriptorAnswer(descriptor()).withDelay(200ms));
    const auto first = startCheck();
    const auto second = startCheck();
    // The second task can finish on its own because it returns at once instead of joining the
    // first.
    finish(second);
    finish(first);
    EXPECT_EQ(model->updateState(), offered());
    EXPECT_EQ(server.requestCount(), 1u);
    // The ignored call did not advance the generation; otherwise the running check would have lost
    // its right to report.
    EXPECT_EQ(model->updateOperationGeneration(), 1u);
}

TEST_F(AppModelUpdateFlows, cancellingACheckReturnsToNotCheckedAtOnceAndIgnoresItsLateResult) {
    makeModel();
    server.enqueue(descriptorAnswer(descriptor()).withDelay(300ms));
    const auto task = startCheck();
    // Waits until the request is at the server, so the cancel meets a check that is really under
    // way.
    ASSERT_TRUE(testing::runUntil(environment.context, [&] { return server.requestCount() == 1; }));
    model->cancelUpdateOperation();
    // Checked before the context runs again, so the state must change within the cancel call
    // itself.
    EXPECT_EQ(model->updateState(), AppUpdateState::notChecked());
    EXPECT_EQ(model->updateOperationGeneration(), 2u);
    finish(task);
    // Past the answer's delay: nothing arrives any more.
    testing::runUntil(environment.context, [] { return false; }, 500ms);
    EXPECT_EQ(model->updateState(), AppUpdateState::notChecked());

    // A check after the cancelled one works as usual.
    server.enqueue(descriptorAnswer(descriptor()));
    // The cancelled operation must leave nothing behind that would block or spoil the next one.
    check();
    EXPECT_EQ(model->updateState(), offered());
}

// The check has answered off the main thread; the cancel comes at every point from there to the
// model taking the answer, which is then dropped.
TEST_F(AppModelUpdateFlows, aCancelledCheckThatAnswersAnywayChangesNothing) {
    // Round n lets up to n handlers of the context run before it cancels: none in round 0, one in
    // round 1 and so on. The rounds end with the first in which the model has taken the answer
    // before the cancel could come.
    bool cancelledInTime = true;
    int steps = 0;
    for (; cancelledInTime; ++steps) {
        SCOPED_TRACE(steps);
        makeModel();
        server.enqueue(descriptorAnswer(descriptor()));
        // The server counts across all rounds, so each one waits for one request more than it
        // started with.
        const auto requests = server.requestCount();
        const auto task = startCheck();
        ASSERT_TRUE(testing::runUntil(environment.context, [&] { return model->updateState().isBusy(); }));
        // The main thread waits: the answer arrives, and the model has not taken it however long
        // that takes.
        ASSERT_TRUE(server.waitForRequests(requests + 1));
        // Gives the worker time to process the answer and hand it over while no handler runs on
        // the main thread.
        std::this_thread::sleep_for(300ms);
        for (int i = 0; i < steps && model->updateState().isBusy(); ++i) {
            // A context that has run out of work counts as stopped, and without the restart the
            // next call would return at once.
            environment.context.restart();
            environment.context.run_one_for(2s);
        }
        // Still busy means that the model has not taken the answer, so a cancel now has to win.
        cancelledInTime = model->updateState().isBusy();
        if (cancelledInTime) {
            model->cancelUpdateOperation();
        }
        finish(task);
        EXPECT_EQ(model->updateState(), cancelledInTime ? AppUpdateState::notChecked() : offered());
        // Keeps the loop from running for ever should the state never leave busy.
        ASSERT_LT(steps, 1000);
    }
    // The counter also rises after the last round, so a value of 1 would mean that no round had
    // managed to cancel in time.
    EXPECT_GT(steps, 1);
}

TEST_F(AppModelUpdateFlows, checkingAgainThrowsAnUnopenedDownloadAwayAndKeepsAnOpenedOne) {
    makeReadyModel();
    const fs::path unopened = readyFolder();
    server.enqueue(descriptorAnswer(descriptor()));
    check();
    // Never opened, so the folder goes with the ready state when the new check replaces it.
    EXPECT_FALSE(fs::exists(unopened));
    EXPECT_EQ(model->updateState(), offered());

    download();
    const fs::path opened = readyFolder();
    model->openDownloadedUpdate();
    // Being listed here is what spares a folder when the model discards its download.
    ASSERT_TRUE(model->openedUpdateDirectories().contains(opened));
    server.enqueue(descriptorAnswer(descriptor()));
    check();
    // The model is back to the offer and no longer points to this image, yet the file stays
    // because it was opened.
    EXPECT_TRUE(fs::exists(opened / "Quillmark-1.5.0.dmg"));
    EXPECT_EQ(model->updateState(), offered());
}

// ---- Downloading ----

TEST_F(AppModelUpdateFlows, aDownloadOfTheOfferEndsReadyWithTheVerifiedImage) {
    // Comes before the first model, since the downloader is replaced in the environment.
    const TellingVerifier& verifier = useTellingVerifier();
    const struct {
        const char* name;
        bool afterFailure;
    } cases[] = {{"after the check", false}, {"after a failed download", true}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        makeCheckedModel();
        if (row.afterFailure) {
            // Makes the first attempt fail; the retry then has no queued answer and gets the image
            // the site serves.
            server.enqueue(TestResponse::json(503, "{}"));
            download();
            ASSERT_EQ(model->updateState(), AppUpdateState::downloadFailed(offer()));
        }
        const auto generation = model->updateOperationGeneration();
        const auto task = startDownload();
        ASSERT_TRUE(testing::runUntil(environment.context, [&] { return model->updateState().isBusy(); }));
        EXPECT_EQ(model->updateState(), AppUpdateState::downloading(offer()));
        // A retry is an operation of its own and takes a new generation, just like a first
        // download.
        EXPECT_EQ(model->updateOperationGeneration(), generation + 1);
        finish(task);

        ASSERT_EQ(model->updateState().kind(), Kind::ready);
        const auto& artifact = *model->updateState().artifact();
        EXPECT_EQ(artifact.release, offer());
        EXPECT_EQ(artifact.fileURL.filename(), "Quillmark-1.5.0.dmg");
        // Each image lies in a folder of its own directly below the root, so throwing a download
        // away means removing that one folder.
        EXPECT_EQ(artifact.fileURL.parent_path().parent_path(), environment.updateRoot);
        std::ifstream input(artifact.fileURL, std::ios::binary);
        EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>()), image);
        const auto last = server.requests().back();
        EXPECT_EQ(last.target, "/downloads/Quillmark-1.5.0.dmg");
        EXPECT_FALSE(model->notice().has_value());
        // The verification kept the main thread free.
        EXPECT_TRUE(verifier.verified);
        // This thread drives the context, so a different id shows that the verification did not
        // hold up the model.
        EXPECT_NE(verifier.thread, std::this_thread::get_id());
    }
}

TEST_F(AppModelUpdateFlows, aFailedDownloadOffersTheSameReleaseAgainAndKeepsNothing) {
    Bytes altered = image;
    // Flips one byte and keeps the length, so the size still matches and only the digest can give
    // it away.
    altered[100] ^= 0xff;
    const Bytes unsignedImage = testing::unsignedDiskImage(Bytes(20'000, 7));
    TestResponse partial = imageAnswer(image);
    // The body is the complete, correct image; the status 206 alone has to make the download fail.
    partial.status = 206;
    const struct {
        const char* name;
        TestResponse answer;
        // The offer names this image instead of the signed one.
        std::optional<Bytes> offered;
    } cases[] = {
        {"not found", TestResponse::json(404, "{}"), std::nullopt},
        {"partial content", partial, std::nullopt},
        {"short body", imageAnswer(Bytes(image.begin(), image.end() - 1)), std::nullopt},
        {"wrong digest", imageAnswer(altered), std::nullopt},
        {"redirect", TestResponse::redirect(site() + "/downloads/other.dmg"), std::nullopt},
        {"unsigned image", imageAnswer(unsignedImage), unsignedImage},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        makeModel();
        json body = descriptor();
        // Size and digest are made to fit the unsigned image, so it passes both and fails only at
        // the signature.
        if (row.offered) {
            body["artifact"]["bytes"] = row.offered->size();
            body["artifact"]["sha256"] = lowercaseHexadecimal(Sha256::of(*row.offered));
        }
        server.enqueue(descriptorAnswer(body));
        check();
        ASSERT_EQ(model->updateState().kind(), Kind::result);
        // A copy, because the download replaces the state that holds the release.
        const auto release = *model->updateState().availability()->update;

        server.enqueue(row.answer);
        download();
        EXPECT_EQ(model->updateState(), AppUpdateState::downloadFailed(release));
        // Every failure removes the download's folder too, whatever stage it had reached.
        EXPECT_TRUE(downloads().empty());
        EXPECT_FALSE(model->notice().has_value());
    }
}

TEST_F(AppModelUpdateFlows, aDownloadIsNotStartedWithoutAnOffer) {
    const struct {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"not checked", [&] { makeModel(); }},
        {"nothing newer",
         [&] {
             makeModel();
             server.enqueue(descriptorAnswer(descriptor("1.4.0", "12")));
             check();
         }},
        {"needs a newer system",
         [&] {
             makeModel();
             server.enqueue(descriptorAnswer(descriptor("1.5.0", "20", "16.0")));
             check();
         }},
        {"check failed", [&] { makeFailedModel(); }},
        {"ready", [&] { makeReadyModel(); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        row.arrange();
        // A copy of the state to compare with, since the arrangements end in different ones. The
        // row that needs a newer system does carry a release, but not one that may be downloaded.
        const AppUpdateState before = model->updateState();
        const auto generation = model->updateOperationGeneration();
        const auto requests = server.requestCount();
        download();
        EXPECT_EQ(model->updateState(), before);
        EXPECT_EQ(model->updateOperationGeneration(), generation);
        // Together with the unchanged generation this shows that the call returned before any
        // operation began.
        EXPECT_EQ(server.requestCount(), requests);
    }
}

TEST_F(AppModelUpdateFlows, cancellingADownloadOffersItAgainAtOnceAndRemovesItsFolder) {
    makeCheckedModel();
    server.enqueue(imageAnswer(image).withDelay(2s));
    const auto task = startDownload();
    // The first request was the descriptor, so the second means that the image has been asked for.
    ASSERT_TRUE(testing::runUntil(environment.context, [&] { return server.requestCount() == 2; }));
    ASSERT_EQ(model->updateState(), AppUpdateState::downloading(offer()));
    const auto generation = model->updateOperationGeneration();
    model->cancelUpdateOperation();
    // The offer is back within the cancel call, before the task has ended.
    EXPECT_EQ(model->updateState(), offered());
    EXPECT_EQ(model->updateOperationGeneration(), generation + 1);
    finish(task);
    EXPECT_EQ(model->updateState(), offered());
    // The folder is checked only after the task has finished, because the state returns earlier
    // than the files are cleared.
    EXPECT_TRUE(downloads().empty());

    // Offered again: the next download works.
    download();
    // Uses the site's standing image; the offer left by the cancel is enough and no new check is
    // needed.
    EXPECT_EQ(model->updateState().kind(), Kind::ready);
}

// The download has passed the signature check off the main thread; the cancel comes at every
// point from there to the model taking the outcome: the state stays as the cancel left it and no
// folder is kept.
TEST_F(AppModelUpdateFlows, aCancelledDownloadThatCompletesAnywayIsRemovedAndChangesNothing) {
    // Comes before the first model. One verifier serves all rounds, so the reference holds
    // throughout the loop.
    std::atomic<bool>& verified = useTellingVerifier().verified;
    bool cancelledInTime = true;
    int steps = 0;
    // Works like the loop for the check: round n lets up to n handlers run and then cancels, until
    // a round comes too late.
    for (; cancelledInTime; ++steps) {
        SCOPED_TRACE(steps);
        makeCheckedModel();
        // Still set from the round before; without the reset the wait below would end at once.
        verified = false;
        const auto task = startDownload();
        ASSERT_TRUE(testing::runUntil(environment.context, [&] { return model->updateState().isBusy(); }));
        // The main thread waits: the image passes and is validated once more, and the model has
        // not taken the outcome however long that takes.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Waits by sleeping and not by running the context, since a handler that ran here could
        // hand the outcome to the model.
        while (!verified && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(verified);
        // The flag is set inside the verifier, so the worker still has steps to do after it.
        std::this_thread::sleep_for(300ms);
        for (int i = 0; i < steps && model->updateState().isBusy(); ++i) {
            environment.context.restart();
            environment.context.run_one_for(2s);
        }
        cancelledInTime = model->updateState().isBusy();
        if (cancelledInTime) {
            model->cancelUpdateOperation();
            EXPECT_EQ(model->updateState(), offered());
        }
        finish(task);
        if (cancelledInTime) {
            EXPECT_EQ(model->updateState(), offered());
            // The image was complete and verified, yet its folder has to go, as the model no
            // longer refers to it.
            EXPECT_TRUE(downloads().empty());
        } else {
            // Too late to cancel: the download is simply ready.
            EXPECT_EQ(model->updateState().kind(), Kind::ready);
            EXPECT_EQ(downloads().size(), 1u);
        }
        // Removes the root between rounds, so the folder count of a round is its own.
        fs::remove_all(environment.updateRoot);
        ASSERT_LT(steps, 1000);
    }
    // A value of 1 would mean that the very first round was already too late and no cancel had
    // been tested.
    EXPECT_GT(steps, 1);
}

// ---- Cancelling ----

TEST_F(AppModelUpdateFlows, cancellingOutsideACheckOrDownloadChangesNothing) {
    const struct {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"not checked", [&] { makeModel(); }},
        {"checked", [&] { makeCheckedModel(); }},
        {"ready", [&] { makeReadyModel(); }},
        {"failed", [&] { makeFailedModel(); }},
        {"unavailable",
         [&] {
             environment.updateChecker->siteURL.reset();
             makeModel();
             check();
             // The environment outlives the row, so a checker with an address is put back and the
             // missing one does not carry over.
             environment.updateChecker = checker();
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        row.arrange();
        const AppUpdateState before = model->updateState();
        const auto generation = model->updateOperationGeneration();
        int changes = 0;
        // Counts change notices: the call must not even announce a change, which comparing the
        // states alone would not reveal.
        const auto subscription = model->subscribe([&] { ++changes; });
        model->cancelUpdateOperation();
        EXPECT_EQ(model->updateState(), before);
        EXPECT_EQ(model->updateOperationGeneration(), generation);
        EXPECT_EQ(changes, 0);
    }
}

// ---- Opening ----

TEST_F(AppModelUpdateFlows, anAcceptedOpenKeepsTheImageReadyAndItsFolder) {
    makeReadyModel();
    const AppUpdateState ready = model->updateState();
    const fs::path file = ready.artifact()->fileURL;
    model->openDownloadedUpdate();
    // Opening does not use the image up. A second call hands over the same file, and the set still
    // holds its folder once.
    model->openDownloadedUpdate();
    EXPECT_EQ(environment.fileOpener->opened, (std::vector<fs::path>{file, file}));
    EXPECT_EQ(model->updateState(), ready);
    EXPECT_EQ(model->openedUpdateDirectories(), (std::set<fs::path>{file.parent_path()}));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(model->notice().has_value());
}

TEST_F(AppModelUpdateFlows, anOpenThatFailsThrowsTheImageAwayAndOffersTheDownloadAgain) {
    const struct {
        const char* name;
        std::function<void(const fs::path& file)> arrange;
        // Tells whether the file may be handed to the desktop at all. The image is checked again
        // before that, so a changed or missing file has to fail earlier, and only a refusal comes
        // from the desktop itself.
        bool reachesTheDesktop;
    } cases[] = {
        {"desktop refuses", [&](const fs::path&) { environment.fileOpener->accepts = false; }, true},
        {"image altered after verification",
         [](const fs::path& file) {
             // Opening for both reading and writing keeps the content, so just the byte at offset
             // 100 changes and the size stays the same.
             std::fstream stream(file, std::ios::binary | std::ios::in | std::ios::out);
             stream.seekp(100);
             stream.put('x');
         },
         false},
        {"image replaced after verification",
         [](const fs::path& file) {
             // Removed first, so the name then belongs to a new file and not to the verified one
             // with other content.
             fs::remove(file);
             writeFile(file, "something else");
         },
         false},
        {"image gone", [](const fs::path& file) { fs::remove(file); }, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // All rows share one file opener, so a refusal and the recorded files of an earlier row
        // are cleared here.
        environment.fileOpener->accepts = true;
        environment.fileOpener->opened.clear();
        makeReadyModel();
        // A copy of the path, because the failed opening replaces the state that owns it.
        const fs::path file = model->updateState().artifact()->fileURL;
        row.arrange(file);
        model->openDownloadedUpdate();
        EXPECT_EQ(environment.fileOpener->opened.size(), row.reachesTheDesktop ? 1u : 0u);
        // The release is still on offer, so the user can download again without another check.
        EXPECT_EQ(model->updateState(), offered());
        EXPECT_EQ(model->notice(), "The verified update could not be opened. Download it again.");
        EXPECT_FALSE(fs::exists(file.parent_path()));
        EXPECT_TRUE(model->openedUpdateDirectories().empty());
        model->dismissNotice();

        // Offered again, and it downloads again.
        environment.fileOpener->accepts = true;
        // The failed image left nothing that stands in the way of a new download.
        download();
        EXPECT_EQ(model->updateState().kind(), Kind::ready);
    }
}

TEST_F(AppModelUpdateFlows, anImageOpenedOnceThenFailingIsNoLongerKept) {
    makeReadyModel();
    const fs::path file = model->updateState().artifact()->fileURL;
    model->openDownloadedUpdate();
    ASSERT_TRUE(model->openedUpdateDirectories().contains(file.parent_path()));
    environment.fileOpener->accepts = false;
    model->openDownloadedUpdate();
    // A failure takes the folder out of the opened set as well; the entry from the first, accepted
    // opening does not protect it.
    EXPECT_TRUE(model->openedUpdateDirectories().empty());
    EXPECT_FALSE(fs::exists(file.parent_path()));
    EXPECT_EQ(model->updateState(), offered());
}

TEST_F(AppModelUpdateFlows, openingOutsideReadyDoesNothing) {
    makeCheckedModel();
    model->openDownloadedUpdate();
    // An offer without a downloaded image has nothing to hand over, and the call raises no notice
    // about it.
    EXPECT_TRUE(environment.fileOpener->opened.empty());
    EXPECT_EQ(model->updateState(), offered());
    EXPECT_FALSE(model->notice().has_value());
}

} // namespace
} // namespace quillmark
