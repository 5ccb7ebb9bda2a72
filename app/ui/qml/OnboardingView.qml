import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmark

// The main window until setup is complete: five steps in a fixed order under a header with the
// step counter and the progress bar, the notice banner and a footer that moves between them.
// Only presentation state lives here; whatever lasts is the model's.
Rectangle {
    id: onboarding
    objectName: "onboardingView"

    required property ModelBridge model
    property int step: 0
    property bool understandsDelivery: false
    property bool confirmedArrival: false
    property bool isSubscriptionSecretRevealed: false
    property bool showSubscriptionRevealConfirmation: false
    readonly property int stepCount: 5

    readonly property bool canContinue: step === 0 ? understandsDelivery
                                      : step === 1 ? model.hasNotificationFolderBookmark
                                      : true
    readonly property bool isLastStep: step >= stepCount - 1
    readonly property bool canStartForwarding: (model.successfulPhoneTest || model.testSendAwaitingConfirmation)
                                               && confirmedArrival
    readonly property string stepCounterText: L10n.localizedFormat("Step %@ of %@", [String(step + 1), String(stepCount)])
    readonly property string warningText: L10n.localized("Anyone with this link can subscribe to and read your forwarded notifications, and can publish messages to the topic, until you rotate the secret topic.")

    // The smallest size the window can be given while onboarding shows.
    readonly property size minimumSize: Qt.size(680, 560)

    implicitWidth: 760
    implicitHeight: 700
    color: Theme.windowBackground
    focus: true

    // What the footer's default button does; Return does the same while it is enabled.
    function activateDefaultButton() {
        if (!isLastStep) {
            if (canContinue) {
                step = step + 1
            }
        } else if (canStartForwarding) {
            model.finishOnboarding()
        }
    }

    Keys.onReturnPressed: activateDefaultButton()
    Keys.onEnterPressed: activateDefaultButton()

    onStepChanged: {
        // Leaving the subscribe step hides the link again.
        if (step !== 3) {
            isSubscriptionSecretRevealed = false
            showSubscriptionRevealConfirmation = false
        }
        // The focused control may have gone with the old step; Return must still reach the footer.
        onboarding.forceActiveFocus()
    }

    Component.onCompleted: onboarding.forceActiveFocus()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header.
        RowLayout {
            objectName: "onboardingHeader"
            spacing: 12
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            Layout.topMargin: 18
            Layout.bottomMargin: 18

            BrandMark { size: 38 }
            ColumnLayout {
                spacing: 1
                PlainText {
                    text: L10n.localized("Quillmark")
                    color: Theme.text
                    font.pixelSize: Theme.headlineSize
                    font.weight: Theme.headlineWeight
                }
                PlainText {
                    text: L10n.localized("Leave your Mac. Keep its alerts.")
                    color: Theme.secondary
                    font.pixelSize: Theme.captionSize
                }
            }
            Item { Layout.fillWidth: true }
            PlainText {
                objectName: "stepCounter"
                text: onboarding.stepCounterText
                color: Theme.secondary
                font.pixelSize: Theme.captionSize
                font.weight: Font.Medium
            }
        }

        ProgressBar {
            id: progress
            objectName: "setupProgress"
            from: 0
            to: onboarding.stepCount
            value: onboarding.step + 1
            padding: 0
            Layout.fillWidth: true
            Accessible.name: L10n.localized("Setup progress") + ", " + onboarding.stepCounterText

            background: Rectangle {
                implicitHeight: 4
                color: Theme.quaternaryFill
            }
            contentItem: Item {
                implicitHeight: 4
                Rectangle {
                    objectName: "setupProgressFill"
                    width: progress.visualPosition * parent.width
                    height: parent.height
                    color: Theme.accent
                }
            }
        }

        // The step area, built anew (and so scrolled to the top) for each step.
        Repeater {
            model: [onboarding.step]

            Flickable {
                id: scroller
                required property int modelData
                objectName: "stepScroller"
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: width
                contentHeight: block.height
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: PaneScrollBar {}

                Item {
                    id: block
                    readonly property real columnWidth: Math.max(0, Math.min(650, scroller.width - 64))
                    x: Math.max(0, (scroller.width - width) / 2)
                    width: columnWidth + 64
                    height: stepLoader.height + 64

                    Loader {
                        id: stepLoader
                        objectName: "stepColumn"
                        x: 32
                        y: 32
                        width: block.columnWidth
                        height: item ? item.implicitHeight : 0
                        readonly property string file: {
                            switch (scroller.modelData) {
                            case 0: return "OnboardingWelcomeStep.qml"
                            case 1: return "OnboardingFolderStep.qml"
                            case 2: return "OnboardingPrivacyStep.qml"
                            case 3: return "OnboardingSubscribeStep.qml"
                            default: return "OnboardingPhoneTestStep.qml"
                            }
                        }
                        Component.onCompleted: setSource(file, { onboarding: onboarding })
                    }
                }
            }
        }

        NoticeBanner {
            objectName: "noticeBanner"
            visible: onboarding.model.hasNotice
            message: onboarding.model.notice
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            Layout.bottomMargin: 12
            onDismiss: onboarding.model.dismissNotice()
        }

        Divider { objectName: "footerDivider" }

        // Footer.
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            Layout.topMargin: 18
            Layout.bottomMargin: 18

            PushButton {
                objectName: "backButton"
                visible: onboarding.step >= 1
                text: L10n.localized("Back")
                onClicked: onboarding.step = onboarding.step - 1
            }
            Item { Layout.fillWidth: true; implicitHeight: 28 }
            PushButton {
                prominent: true
                objectName: "continueButton"
                visible: !onboarding.isLastStep
                enabled: onboarding.canContinue
                text: L10n.localized("Continue")
                onClicked: onboarding.activateDefaultButton()
            }
            PushButton {
                prominent: true
                objectName: "startForwardingButton"
                visible: onboarding.isLastStep
                enabled: onboarding.canStartForwarding
                text: L10n.localized("Start forwarding")
                onClicked: onboarding.activateDefaultButton()
            }
        }
    }

    // The phone test's task: every test the server accepts must be confirmed anew.
    Connections {
        target: onboarding.model
        function onOnboardingTestAccepted() { onboarding.confirmedArrival = false }
    }

    ConfirmationAlert {
        id: revealConfirmation
        objectName: "revealConfirmation"
        titleText: L10n.localized("Reveal your private topic link?")
        message: onboarding.warningText
        actionText: L10n.localized("Reveal link")
        onConfirmed: onboarding.isSubscriptionSecretRevealed = true
        onClosed: onboarding.showSubscriptionRevealConfirmation = false
    }

    onShowSubscriptionRevealConfirmationChanged: {
        if (showSubscriptionRevealConfirmation && !revealConfirmation.opened) {
            revealConfirmation.open()
        } else if (!showSubscriptionRevealConfirmation && revealConfirmation.opened) {
            revealConfirmation.close()
        }
    }
}
