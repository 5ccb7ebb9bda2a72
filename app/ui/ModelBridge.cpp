#include "ModelBridge.hpp"

#include "delivery/PublicNtfyService.hpp"
#include "model/AppModel.hpp"
#include "model/DesktopEntryDisplayNames.hpp"
#include "text/DateAndNumberFormatting.hpp"
#include "text/Localization.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <QMetaObject>
#include <QPointer>
#include <QVariantMap>

#include <chrono>

namespace quillmark {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// An absent value becomes an empty string, which looks the same as a present but empty one. The
// has... getters tell the two apart.
QString text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

// Starts the model's operation in a task of its own on the main executor; the task keeps the
// model alive and the operation's outcome reaches the views through the model's state; its result
// is not wanted.
template <class Result>
void startUnawaited(const Executor& mainExecutor, std::shared_ptr<AppModel> model,
                    boost::asio::awaitable<Result> (AppModel::*operation)()) {
    // co_spawn keeps the lambda, and with it the captured model, until the coroutine ends. The
    // detached token ignores the completion, so an exception that ends the operation is dropped as
    // well.
    boost::asio::co_spawn(
        mainExecutor,
        [model = std::move(model), operation]() -> boost::asio::awaitable<void> {
            co_await ((*model).*operation)();
        },
        boost::asio::detached);
}

} // namespace

// Members are destroyed in reverse order, so the subscription goes before the bridge gives up its
// share of the model. signalQueued is true from the first unreported model change until the queued
// call runs.
struct ModelBridge::Private {
    std::shared_ptr<AppModel> model;
    Executor mainExecutor;
    ShellActions shell;
    AppModel::Subscription subscription;
    bool signalQueued = false;
};

ModelBridge::ModelBridge(std::shared_ptr<AppModel> model, Executor mainExecutor, ShellActions shell, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>()) {
    // The members are filled before subscribing, because the subscription is taken from the stored
    // model and its callback works on this same struct.
    d->model = std::move(model);
    d->mainExecutor = std::move(mainExecutor);
    d->shell = std::move(shell);
    d->subscription = d->model->subscribe([this] {
        // Merges bursts: three model changes before the event loop runs again lead to one
        // changed() signal, not three.
        if (d->signalQueued) {
            return;
        }
        d->signalQueued = true;
        // The queued connection delays the signal until control is back in the event loop, so
        // slots do not run in the middle of a model update. With the bridge as context object, Qt
        // discards the call if the bridge is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before emitting, so a model change made by a slot queues another signal.
                // Clearing it afterwards would swallow that change.
                d->signalQueued = false;
                Q_EMIT changed();
            },
            Qt::QueuedConnection);
    });
}

// Defined here because the unique_ptr needs the complete Private type to delete it.
ModelBridge::~ModelBridge() = default;

AppModel& ModelBridge::model() const { return *d->model; }

bool ModelBridge::onboardingComplete() const { return d->model->preferences().onboardingComplete; }
bool ModelBridge::isPaused() const { return d->model->preferences().isPaused; }
bool ModelBridge::successfulPhoneTest() const { return d->model->preferences().successfulPhoneTest; }
QString ModelBridge::privacyModeTitle() const { return text(title(d->model->preferences().privacyMode)); }

QString ModelBridge::engineState() const { return text(std::string(rawValue(d->model->snapshot().state))); }
qint64 ModelBridge::forwardedThisSession() const { return d->model->snapshot().forwardedThisSession; }
qint64 ModelBridge::pendingCount() const { return d->model->snapshot().pendingCount; }
bool ModelBridge::hasLastDeliveredAt() const { return d->model->snapshot().lastDeliveredAt.has_value(); }

QDateTime ModelBridge::lastDeliveredAt() const {
    const auto& date = d->model->snapshot().lastDeliveredAt;
    // Without a delivery the result is an invalid QDateTime, not the epoch; hasLastDeliveredAt
    // lets a view check first.
    if (!date) {
        return {};
    }
    // QDateTime counts in milliseconds, so anything finer is cut off.
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(milliseconds.count());
}

bool ModelBridge::hasDiagnosticMessage() const { return d->model->snapshot().diagnosticMessage.has_value(); }
QString ModelBridge::diagnosticMessage() const { return text(d->model->snapshot().diagnosticMessage); }
bool ModelBridge::isSendingTest() const { return d->model->isSendingTest(); }
bool ModelBridge::testSendAwaitingConfirmation() const { return d->model->testSendAwaitingConfirmation(); }
bool ModelBridge::hasNotice() const { return d->model->notice().has_value(); }
QString ModelBridge::notice() const { return text(d->model->notice()); }
QString ModelBridge::statusTitle() const { return text(d->model->statusTitle()); }
QString ModelBridge::statusSymbolName() const { return text(d->model->statusSymbolName()); }
bool ModelBridge::hasPublicQuotaWarning() const { return d->model->publicQuotaWarningText().has_value(); }
QString ModelBridge::publicQuotaWarningText() const { return text(d->model->publicQuotaWarningText()); }

QString ModelBridge::topicSubscriptionURL() const {
    // An empty string stands for "no link". Otherwise the text is the URL in its encoded form,
    // copied out of the URL object before that goes away.
    const auto url = d->model->topicSubscriptionURL();
    return url ? QString::fromStdString(std::string(url->buffer())) : QString();
}

QString ModelBridge::publicNtfyHost() const { return text(std::string(quillmark::publicNtfyHost)); }

void ModelBridge::setPaused(bool paused) { d->model->setPaused(paused); }

void ModelBridge::sendTest() {
    // The outcome arrives as the model's notice.
    startUnawaited(d->mainExecutor, d->model, &AppModel::sendTest);
}

void ModelBridge::copyTopicLink() { d->model->copyTopicLink(); }
void ModelBridge::dismissNotice() { d->model->dismissNotice(); }

void ModelBridge::showMainWindow() {
    // Each shell action may be left unset, in which case the request does nothing.
    if (d->shell.showMainWindow) {
        d->shell.showMainWindow();
    }
}

void ModelBridge::showSettingsWindow() {
    if (d->shell.showSettingsWindow) {
        d->shell.showSettingsWindow();
    }
}

void ModelBridge::quit() {
    if (d->shell.quit) {
        d->shell.quit();
    }
}

// ---- Onboarding ----

bool ModelBridge::hasNotificationFolderBookmark() const { return d->model->hasNotificationFolderBookmark(); }

QString ModelBridge::expectedNotificationFolderPath() const {
    return QString::fromStdString(d->model->locations().expectedNotificationFolderURL.string());
}

QString ModelBridge::privacyMode() const { return text(std::string(rawValue(d->model->preferences().privacyMode))); }

// One map per mode, in the order of allPrivacyModes. "mode" holds the raw value that
// setPrivacyMode expects back, while "title" and "detail" are for display.
QVariantList ModelBridge::privacyModes() const {
    QVariantList modes;
    for (const PrivacyMode mode : allPrivacyModes) {
        modes.append(QVariantMap{{QStringLiteral("mode"), text(std::string(rawValue(mode)))},
                                 {QStringLiteral("title"), text(title(mode))},
                                 {QStringLiteral("detail"), text(detailText(mode))}});
    }
    return modes;
}

void ModelBridge::authorizeNotificationFolder() { d->model->authorizeNotificationFolder(); }

void ModelBridge::setPrivacyMode(const QString& mode) {
    // A text that names no mode is ignored and the current mode stays.
    if (const auto value = privacyModeFromRawValue(mode.toStdString())) {
        d->model->setPrivacyMode(*value);
    }
}

void ModelBridge::sendOnboardingTest() {
    // The task can outlive the bridge, so it captures a QPointer, which turns null when the bridge
    // is destroyed, and never the bare this. The shared pointer keeps the model valid across the
    // suspension.
    boost::asio::co_spawn(
        d->mainExecutor,
        [model = d->model, bridge = QPointer<ModelBridge>(this)]() -> boost::asio::awaitable<void> {
            const bool accepted = co_await model->sendTest();
            // The signal reports only an accepted send; a refused one emits nothing here. The
            // pointer is checked after the await because the bridge may have gone in the meantime.
            if (accepted && bridge) {
                Q_EMIT bridge->onboardingTestAccepted();
            }
        },
        boost::asio::detached);
}

void ModelBridge::finishOnboarding() {
    // Captures the model and a copy of the hide action instead of the bridge, so the sequence can
    // run to its end even if the bridge is destroyed.
    boost::asio::co_spawn(
        d->mainExecutor,
        [model = d->model, hideMainWindow = d->shell.hideMainWindow]() -> boost::asio::awaitable<void> {
            // A phone test already on record skips the confirmation. Otherwise it has to succeed
            // first, and a refusal ends the task with onboarding incomplete and the window still
            // open.
            if (!model->preferences().successfulPhoneTest) {
                const bool confirmed = co_await model->confirmPhoneTest();
                if (!confirmed) {
                    co_return;
                }
            }
            co_await model->completeOnboarding();
            // Read afresh: completing may have been refused meanwhile.
            if (model->preferences().onboardingComplete && hideMainWindow) {
                hideMainWindow();
            }
        },
        boost::asio::detached);
}

} // namespace quillmark

// ---- The settings window's panes ----

namespace quillmark {

namespace {

QStringList textList(const std::vector<std::string>& values) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(values.size()));
    for (const std::string& value : values) {
        list.push_back(QString::fromStdString(value));
    }
    return list;
}

// Takes the word for a missing date from the string table, so it is translated like other text.
QString dateText(const std::optional<Date>& date) {
    return date ? QString::fromStdString(abbreviatedDateTimeText(*date)) : QString::fromStdString(localized("Never"));
}

// Gives an empty string when the configuration yields no URL for the page.
QString sitePage(const AppModel& model, std::string_view component) {
    const auto url = model.productConfiguration().siteURLAppendingPathComponent(component);
    return url ? QString::fromStdString(std::string(url->buffer())) : QString();
}

// These names are the values updateState() hands to QML, so renaming one means changing the views
// that compare against it. The return after the switch covers a value outside the enumerators.
const char* kindName(AppUpdateState::Kind kind) {
    using Kind = AppUpdateState::Kind;
    switch (kind) {
    case Kind::result: return "result";
    case Kind::downloading: return "downloading";
    case Kind::ready: return "ready";
    case Kind::downloadFailed: return "downloadFailed";
    case Kind::notChecked: return "notChecked";
    case Kind::checking: return "checking";
    case Kind::failed: return "failed";
    case Kind::unavailable: return "unavailable";
    }
    return "notChecked";
}

// Same scheme as kindName, for updateAvailability(); a value outside the enumerators counts as no
// newer update.
const char* availabilityName(QuillmarkUpdateAvailability::Kind kind) {
    using Kind = QuillmarkUpdateAvailability::Kind;
    switch (kind) {
    case Kind::updateAvailable: return "updateAvailable";
    case Kind::requiresNewerMacOS: return "requiresNewerMacOS";
    case Kind::noNewerUpdate: return "noNewerUpdate";
    }
    return "noNewerUpdate";
}

// The release the state names: the offer of a result, the release downloading or whose download
// failed, or the verified image's release.
const QuillmarkAvailableUpdate* namedRelease(const AppUpdateState& state) {
    // An availability decides the answer alone: if it carries no update, the result is null and
    // the later cases are not tried. The returned pointer refers into the state, so it must not be
    // kept longer than the state.
    if (const auto* availability = state.availability()) {
        return availability->update ? &*availability->update : nullptr;
    }
    if (const auto* artifact = state.artifact()) {
        return &artifact->release;
    }
    return state.release();
}

// The member pointer picks which string of the release to show, so version, build and minimum
// system share one lookup. With no release named, the text is empty.
QString releaseText(const AppUpdateState& state, std::string QuillmarkAvailableUpdate::*field) {
    const auto* release = namedRelease(state);
    return release ? QString::fromStdString(release->*field) : QString();
}

} // namespace

QString ModelBridge::privacyModeDetail() const { return text(detailText(d->model->preferences().privacyMode)); }

bool ModelBridge::launchAtLogin() const { return d->model->launchAtLogin(); }
QString ModelBridge::endpoint() const { return text(d->model->preferences().endpoint); }
QString ModelBridge::topic() const { return text(d->model->topic()); }

QString ModelBridge::authenticationMode() const {
    return text(std::string(rawValue(d->model->preferences().authenticationMode)));
}

QString ModelBridge::authenticationUsername() const { return text(d->model->preferences().authenticationUsername); }
QString ModelBridge::defaultEndpoint() const { return text(std::string(publicNtfyEndpoint)); }

QVariantList ModelBridge::authenticationModes() const {
    QVariantList modes;
    for (const AuthenticationMode mode : allAuthenticationModes) {
        // As with the privacy modes, "mode" is the raw value that saveConnection and
        // storedCredential take back, and "title" is for display.
        modes.push_back(QVariantMap{{QStringLiteral("mode"), text(std::string(rawValue(mode)))},
                                    {QStringLiteral("title"), text(title(mode))}});
    }
    return modes;
}

QStringList ModelBridge::appIdentifierChoices() const { return textList(d->model->appIdentifierChoices()); }
QStringList ModelBridge::blockedAppIdentifiers() const { return textList(d->model->preferences().blockedAppIdentifiers); }

qint64 ModelBridge::publicNtfyPublishesLast24Hours() const {
    return d->model->snapshot().publicNtfyPublishesLast24Hours;
}

QString ModelBridge::lastCheckedText() const { return dateText(d->model->snapshot().lastCheckedAt); }
QString ModelBridge::lastDeliveredText() const { return dateText(d->model->snapshot().lastDeliveredAt); }

QString ModelBridge::versionText() const {
    // Each part falls back on its own: with neither key present the text is "0.1 (1)", and with
    // only a build of 7 it is "0.1 (7)".
    const auto version = infoDictionaryText(m_informationDictionary, InfoDictionaryKey::shortVersionString);
    const auto build = infoDictionaryText(m_informationDictionary, InfoDictionaryKey::bundleVersion);
    return text(version.value_or("0.1") + " (" + build.value_or("1") + ")");
}

bool ModelBridge::hasProductSite() const {
    return d->model->productConfiguration().siteURL.has_value();
}

QString ModelBridge::privacyURL() const { return sitePage(*d->model, "privacy"); }
QString ModelBridge::supportURL() const { return sitePage(*d->model, "support"); }
QString ModelBridge::termsURL() const { return sitePage(*d->model, "terms"); }

QString ModelBridge::updateState() const { return QString::fromLatin1(kindName(d->model->updateState().kind())); }

QString ModelBridge::updateAvailability() const {
    // Empty in states that carry no availability, such as while checking, so a view should read
    // updateState() first.
    const auto* availability = d->model->updateState().availability();
    return availability ? QString::fromLatin1(availabilityName(availability->kind)) : QString();
}

QString ModelBridge::updateVersion() const {
    return releaseText(d->model->updateState(), &QuillmarkAvailableUpdate::version);
}
QString ModelBridge::updateBuild() const {
    return releaseText(d->model->updateState(), &QuillmarkAvailableUpdate::build);
}
QString ModelBridge::updateMinimumSystem() const {
    return releaseText(d->model->updateState(), &QuillmarkAvailableUpdate::minimumMacOS);
}

// The dictionary lives in the bridge and not in the model, so the model's subscription cannot
// announce it. It therefore has a signal of its own.
void ModelBridge::setInformationDictionary(InfoDictionary dictionary) {
    m_informationDictionary = std::move(dictionary);
    Q_EMIT informationChanged();
}

void ModelBridge::setLaunchAtLogin(bool enabled) { d->model->setLaunchAtLogin(enabled); }

void ModelBridge::readStoredCredential(const QString& mode) {
    // An unknown mode has no secret, as mode none.
    const AuthenticationMode authentication =
        authenticationModeFromRawValue(mode.toStdString()).value_or(AuthenticationMode::none);
    boost::asio::co_spawn(
        d->mainExecutor,
        [model = d->model, bridge = QPointer<ModelBridge>(this), mode,
         authentication]() -> boost::asio::awaitable<void> {
            const std::string credential = co_await model->storedCredential(authentication);
            if (bridge) {
                Q_EMIT bridge->storedCredentialRead(mode, text(credential));
            }
        },
        boost::asio::detached);
}

void ModelBridge::saveConnection(const QString& endpoint, const QString& topic, const QString& mode,
                                 const QString& username, const QString& credential) {
    // Unlike setPrivacyMode, an unknown mode name does not cancel the call; the connection is
    // saved with no authentication.
    const AuthenticationMode authentication =
        authenticationModeFromRawValue(mode.toStdString()).value_or(AuthenticationMode::none);
    // The bridge may be gone when the save returns; the task keeps only the model alive.
    boost::asio::co_spawn(
        d->mainExecutor,
        [model = d->model, bridge = QPointer<ModelBridge>(this), endpoint = endpoint.toStdString(),
         topic = topic.toStdString(), authentication, username = username.toStdString(),
         credential = credential.toStdString()]() -> boost::asio::awaitable<void> {
            const bool saved = co_await model->saveConnection(endpoint, topic, authentication, username, credential);
            // The signal carries the outcome, so a view hears of a refused save as well as a
            // successful one. The captured strings are copies, because the reference parameters
            // are no longer valid once this function has returned.
            if (bridge) {
                Q_EMIT bridge->connectionSaveFinished(saved);
            }
        },
        boost::asio::detached);
}

void ModelBridge::rotateTopic() {
    boost::asio::co_spawn(
        d->mainExecutor,
        [model = d->model, bridge = QPointer<ModelBridge>(this)]() -> boost::asio::awaitable<void> {
            co_await model->rotateTopic();
            // Emitted when the rotation returns and without a result, so it says that the attempt
            // is over, not that the topic changed.
            if (bridge) {
                Q_EMIT bridge->topicRotationFinished();
            }
        },
        boost::asio::detached);
}

// The answer is dropped here, whereas finishOnboarding waits for it before going on.
void ModelBridge::confirmPhoneTest() { startUnawaited(d->mainExecutor, d->model, &AppModel::confirmPhoneTest); }

void ModelBridge::setAppBlocked(bool blocked, const QString& identifier) {
    d->model->setAppBlocked(blocked, identifier.toStdString());
}

QString ModelBridge::appDisplayName(const QString& identifier) const {
    return text(DesktopEntryDisplayNames::displayName(identifier.toStdString()));
}

QString ModelBridge::localizedInteger(qint64 value) const { return text(localizedIntegerText(value)); }

void ModelBridge::copyDiagnostics() { d->model->copyDiagnostics(); }

// Returns before the work is done, like the other operations started this way; progress shows only
// through changed() and the getters.
void ModelBridge::clearQueuedContent() { startUnawaited(d->mainExecutor, d->model, &AppModel::clearQueuedContent); }

void ModelBridge::resetSetup() { startUnawaited(d->mainExecutor, d->model, &AppModel::resetSetup); }

void ModelBridge::checkForUpdates() { startUnawaited(d->mainExecutor, d->model, &AppModel::checkForUpdates); }

void ModelBridge::downloadUpdate() { startUnawaited(d->mainExecutor, d->model, &AppModel::downloadUpdate); }

// A direct call, not a task, so the request reaches the model before this returns, even while a
// check or download task is suspended.
void ModelBridge::cancelUpdateOperation() { d->model->cancelUpdateOperation(); }
void ModelBridge::openDownloadedUpdate() { d->model->openDownloadedUpdate(); }

} // namespace quillmark
