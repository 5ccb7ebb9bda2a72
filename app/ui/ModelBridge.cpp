#include "ModelBridge.hpp"

#include "delivery/PublicNtfyService.hpp"
#include "model/AppModel.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <QMetaObject>
#include <QPointer>
#include <QVariantMap>

#include <chrono>

namespace quillmark {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

QString text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

} // namespace

struct ModelBridge::Private {
    std::shared_ptr<AppModel> model;
    Executor mainExecutor;
    ShellActions shell;
    AppModel::Subscription subscription;
    bool signalQueued = false;
};

ModelBridge::ModelBridge(std::shared_ptr<AppModel> model, Executor mainExecutor, ShellActions shell, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>()) {
    d->model = std::move(model);
    d->mainExecutor = std::move(mainExecutor);
    d->shell = std::move(shell);
    d->subscription = d->model->subscribe([this] {
        if (d->signalQueued) {
            return;
        }
        d->signalQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                d->signalQueued = false;
                Q_EMIT changed();
            },
            Qt::QueuedConnection);
    });
}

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
    if (!date) {
        return {};
    }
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
    const auto url = d->model->topicSubscriptionURL();
    return url ? QString::fromStdString(std::string(url->buffer())) : QString();
}

QString ModelBridge::publicNtfyHost() const { return text(std::string(quillmark::publicNtfyHost)); }

void ModelBridge::setPaused(bool paused) { d->model->setPaused(paused); }

void ModelBridge::sendTest() {
    // Unawaited: the outcome arrives as the model's notice. The task keeps the model alive.
    boost::asio::co_spawn(
        d->mainExecutor,
        [model = d->model]() -> boost::asio::awaitable<void> { co_await model->sendTest(); },
        boost::asio::detached);
}

void ModelBridge::copyTopicLink() { d->model->copyTopicLink(); }
void ModelBridge::dismissNotice() { d->model->dismissNotice(); }

void ModelBridge::showMainWindow() {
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
    if (const auto value = privacyModeFromRawValue(mode.toStdString())) {
        d->model->setPrivacyMode(*value);
    }
}

void ModelBridge::sendOnboardingTest() {
    boost::asio::co_spawn(
        d->mainExecutor,
        [model = d->model, bridge = QPointer<ModelBridge>(this)]() -> boost::asio::awaitable<void> {
            const bool accepted = co_await model->sendTest();
            if (accepted && bridge) {
                Q_EMIT bridge->onboardingTestAccepted();
            }
        },
        boost::asio::detached);
}

void ModelBridge::finishOnboarding() {
    boost::asio::co_spawn(
        d->mainExecutor,
        [model = d->model, hideMainWindow = d->shell.hideMainWindow]() -> boost::asio::awaitable<void> {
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
