#pragma once

// The application model as QML sees it: its state as properties that all change together with
// one signal, its operations as invokables. Asynchronous operations start as tasks on the main
// executor; their outcome reaches the views through the properties (the notice above all).
//
// The model tells its observers before a change takes effect; the bridge signals on the next turn
// of the event loop, once for any number of changes, when the new values can be read.

#include "platform/BuildInfo.hpp"
#include "platform/async/Executor.hpp"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace quillmark {

class AppModel;

// What the views ask of the application shell rather than of the model.
struct ShellActions {
    std::function<void()> showMainWindow;
    std::function<void()> showSettingsWindow;
    std::function<void()> quit;
    // Orders the main window out, when there is one.
    std::function<void()> hideMainWindow;
};

class ModelBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application provides the model.")

    // Preferences.
    Q_PROPERTY(bool onboardingComplete READ onboardingComplete NOTIFY changed)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY changed)
    Q_PROPERTY(bool successfulPhoneTest READ successfulPhoneTest NOTIFY changed)
    Q_PROPERTY(QString privacyModeTitle READ privacyModeTitle NOTIFY changed)
    // The engine snapshot; the state by its text value ("stopped", "needsPermission", …).
    Q_PROPERTY(QString engineState READ engineState NOTIFY changed)
    Q_PROPERTY(qint64 forwardedThisSession READ forwardedThisSession NOTIFY changed)
    Q_PROPERTY(qint64 pendingCount READ pendingCount NOTIFY changed)
    Q_PROPERTY(bool hasLastDeliveredAt READ hasLastDeliveredAt NOTIFY changed)
    Q_PROPERTY(QDateTime lastDeliveredAt READ lastDeliveredAt NOTIFY changed)
    Q_PROPERTY(bool hasDiagnosticMessage READ hasDiagnosticMessage NOTIFY changed)
    Q_PROPERTY(QString diagnosticMessage READ diagnosticMessage NOTIFY changed)
    // The model's own state.
    Q_PROPERTY(bool isSendingTest READ isSendingTest NOTIFY changed)
    Q_PROPERTY(bool testSendAwaitingConfirmation READ testSendAwaitingConfirmation NOTIFY changed)
    Q_PROPERTY(bool hasNotice READ hasNotice NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    // Status presentation.
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY changed)
    Q_PROPERTY(QString statusSymbolName READ statusSymbolName NOTIFY changed)
    Q_PROPERTY(bool hasPublicQuotaWarning READ hasPublicQuotaWarning NOTIFY changed)
    Q_PROPERTY(QString publicQuotaWarningText READ publicQuotaWarningText NOTIFY changed)
    // Empty when there is none.
    Q_PROPERTY(QString topicSubscriptionURL READ topicSubscriptionURL NOTIFY changed)
    // The public ntfy service's host, as the texts that name it show it.
    Q_PROPERTY(QString publicNtfyHost READ publicNtfyHost CONSTANT)

public:
    // `mainExecutor` is the model's: the asynchronous operations run there.
    ModelBridge(std::shared_ptr<AppModel> model, Executor mainExecutor, ShellActions shell, QObject* parent = nullptr);
    ~ModelBridge() override;

    AppModel& model() const;

    bool onboardingComplete() const;
    bool isPaused() const;
    bool successfulPhoneTest() const;
    QString privacyModeTitle() const;
    QString engineState() const;
    qint64 forwardedThisSession() const;
    qint64 pendingCount() const;
    bool hasLastDeliveredAt() const;
    QDateTime lastDeliveredAt() const;
    bool hasDiagnosticMessage() const;
    QString diagnosticMessage() const;
    bool isSendingTest() const;
    bool testSendAwaitingConfirmation() const;
    bool hasNotice() const;
    QString notice() const;
    QString statusTitle() const;
    QString statusSymbolName() const;
    bool hasPublicQuotaWarning() const;
    QString publicQuotaWarningText() const;
    QString topicSubscriptionURL() const;
    QString publicNtfyHost() const;

    Q_INVOKABLE void setPaused(bool paused);
    Q_INVOKABLE void sendTest();
    Q_INVOKABLE void copyTopicLink();
    Q_INVOKABLE void dismissNotice();

    Q_INVOKABLE void showMainWindow();
    Q_INVOKABLE void showSettingsWindow();
    Q_INVOKABLE void quit();

Q_SIGNALS:
    void changed();

    // ---- Onboarding ----

public:
    Q_PROPERTY(bool hasNotificationFolderBookmark READ hasNotificationFolderBookmark NOTIFY changed)
    // Shown verbatim: the one folder the chooser must be answered with.
    Q_PROPERTY(QString expectedNotificationFolderPath READ expectedNotificationFolderPath CONSTANT)
    // The preference by its raw value ("full", "titleOnly", "generic").
    Q_PROPERTY(QString privacyMode READ privacyMode NOTIFY changed)
    // Every mode in the pickers' order, as { mode, title, detail }.
    Q_PROPERTY(QVariantList privacyModes READ privacyModes CONSTANT)

    bool hasNotificationFolderBookmark() const;
    QString expectedNotificationFolderPath() const;
    QString privacyMode() const;
    QVariantList privacyModes() const;

    // Runs the modal folder chooser.
    Q_INVOKABLE void authorizeNotificationFolder();
    // An unknown raw value changes nothing.
    Q_INVOKABLE void setPrivacyMode(const QString& mode);
    // Sends the setup test; signals onboardingTestAccepted() when the server accepted it.
    Q_INVOKABLE void sendOnboardingTest();
    // Confirms the phone test unless one was confirmed before, completes onboarding and, once it
    // is complete, hides the main window.
    Q_INVOKABLE void finishOnboarding();

Q_SIGNALS:
    void onboardingTestAccepted();

private:
    struct Private;
    std::unique_ptr<Private> d;

    // ---- The settings window's panes ----
    // General.
    Q_PROPERTY(QString privacyModeDetail READ privacyModeDetail NOTIFY changed)
    // Read from the login-item service on every read, never from the settings.
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY changed)
    // Connection: the saved values the form loads.
    Q_PROPERTY(QString endpoint READ endpoint NOTIFY changed)
    Q_PROPERTY(QString topic READ topic NOTIFY changed)
    Q_PROPERTY(QString authenticationMode READ authenticationMode NOTIFY changed)
    Q_PROPERTY(QString authenticationUsername READ authenticationUsername NOTIFY changed)
    Q_PROPERTY(QString defaultEndpoint READ defaultEndpoint CONSTANT)
    Q_PROPERTY(QVariantList authenticationModes READ authenticationModes CONSTANT)
    // Apps.
    Q_PROPERTY(QStringList appIdentifierChoices READ appIdentifierChoices NOTIFY changed)
    Q_PROPERTY(QStringList blockedAppIdentifiers READ blockedAppIdentifiers NOTIFY changed)
    // Diagnostics.
    Q_PROPERTY(qint64 publicNtfyPublishesLast24Hours READ publicNtfyPublishesLast24Hours NOTIFY changed)
    // The date in the abbreviated date and standard time styles, or "Never".
    Q_PROPERTY(QString lastCheckedText READ lastCheckedText NOTIFY changed)
    Q_PROPERTY(QString lastDeliveredText READ lastDeliveredText NOTIFY changed)
    // About.
    Q_PROPERTY(QString versionText READ versionText NOTIFY informationChanged)
    // The model's product site.
    Q_PROPERTY(bool hasProductSite READ hasProductSite CONSTANT)
    // The site's pages; empty without a site.
    Q_PROPERTY(QString privacyURL READ privacyURL CONSTANT)
    Q_PROPERTY(QString supportURL READ supportURL CONSTANT)
    Q_PROPERTY(QString termsURL READ termsURL CONSTANT)
    // Software updates: the state's case by name ("notChecked", "checking", "result",
    // "downloading", "ready", "downloadFailed", "failed", "unavailable"), the outcome of "result"
    // ("updateAvailable", "requiresNewerMacOS", "noNewerUpdate"; empty otherwise), and the release
    // the state names (empty texts when it names none).
    Q_PROPERTY(QString updateState READ updateState NOTIFY changed)
    Q_PROPERTY(QString updateAvailability READ updateAvailability NOTIFY changed)
    Q_PROPERTY(QString updateVersion READ updateVersion NOTIFY changed)
    Q_PROPERTY(QString updateBuild READ updateBuild NOTIFY changed)
    Q_PROPERTY(QString updateMinimumSystem READ updateMinimumSystem NOTIFY changed)

public:
    QString privacyModeDetail() const;
    bool launchAtLogin() const;
    QString endpoint() const;
    QString topic() const;
    QString authenticationMode() const;
    QString authenticationUsername() const;
    QString defaultEndpoint() const;
    QVariantList authenticationModes() const;
    QStringList appIdentifierChoices() const;
    QStringList blockedAppIdentifiers() const;
    qint64 publicNtfyPublishesLast24Hours() const;
    QString lastCheckedText() const;
    QString lastDeliveredText() const;
    QString versionText() const;
    bool hasProductSite() const;
    QString privacyURL() const;
    QString supportURL() const;
    QString termsURL() const;
    QString updateState() const;
    QString updateAvailability() const;
    QString updateVersion() const;
    QString updateBuild() const;
    QString updateMinimumSystem() const;

    // The information dictionary the version line reads; the build's own unless a test sets another.
    void setInformationDictionary(InfoDictionary dictionary);

    Q_INVOKABLE void setLaunchAtLogin(bool enabled);
    // Unawaited: reads the stored secret of a mode ("none", "bearer", "basic") off the interface
    // thread; storedCredentialRead brings it, empty when there is none.
    Q_INVOKABLE void readStoredCredential(const QString& mode);
    // Unawaited; connectionSaveFinished tells when the model's save has returned.
    Q_INVOKABLE void saveConnection(const QString& endpoint, const QString& topic, const QString& mode,
                                    const QString& username, const QString& credential);
    // Unawaited; topicRotationFinished tells when the rotation has returned.
    Q_INVOKABLE void rotateTopic();
    Q_INVOKABLE void confirmPhoneTest();
    Q_INVOKABLE void setAppBlocked(bool blocked, const QString& identifier);
    // The app's name from its desktop entry, or the identifier itself.
    Q_INVOKABLE QString appDisplayName(const QString& identifier) const;
    // The count as the locale writes it, for screen readers.
    Q_INVOKABLE QString localizedInteger(qint64 value) const;
    Q_INVOKABLE void copyDiagnostics();
    Q_INVOKABLE void clearQueuedContent();
    Q_INVOKABLE void resetSetup();
    // Unawaited; the section follows the state the operation sets.
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void downloadUpdate();
    Q_INVOKABLE void cancelUpdateOperation();
    Q_INVOKABLE void openDownloadedUpdate();

Q_SIGNALS:
    void connectionSaveFinished(bool saved);
    // `mode` as readStoredCredential was given it, so that an answer for a mode the form has
    // left since can be told apart.
    void storedCredentialRead(const QString& mode, const QString& credential);
    void topicRotationFinished();
    void informationChanged();

private:
    InfoDictionary m_informationDictionary = mainBundleInfoDictionary();
};

} // namespace quillmark
