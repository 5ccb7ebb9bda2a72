#pragma once

// The application model as QML sees it: its state as properties that all change together with
// one signal, its operations as invokables. Asynchronous operations start as tasks on the main
// executor; their outcome reaches the views through the properties (the notice above all).
//
// The model tells its observers before a change takes effect; the bridge signals on the next turn
// of the event loop, once for any number of changes, when the new values can be read.

#include "platform/async/Executor.hpp"

#include <QDateTime>
#include <QObject>
#include <QString>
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
};

} // namespace quillmark
