import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmark

// The ntfy server, the authentication and the secret topic as form values, saved in one step;
// the topic shown only behind a confirmation; the phone test.
SettingsForm {
    id: pane

    required property ModelBridge model

    // Form values, loaded whenever the pane is shown; only "Save connection" writes them back.
    property string endpoint
    property string topic
    property string authenticationMode: "none"
    property string username
    property string credential
    property bool showTopic: false
    // "reveal" or "copy": what the disclosure alert's action does.
    property string topicDisclosureAction: "reveal"
    property bool showTopicDisclosureConfirmation: false
    property bool showRotateConfirmation: false
    property bool isSaving: false
    // Typed into the secure field since the form last asked for the stored secret: the stored
    // one, arriving later, does not replace it.
    property bool credentialEdited: false

    // Shown: the chosen tab of a visible window.
    readonly property bool shown: visible && Window.window !== null && Window.window.visible
    readonly property string disclosureWarning:
        L10n.localized("Anyone with this link can subscribe to and read your forwarded notifications, and can publish messages to the topic, until you rotate the secret topic.")

    function load() {
        endpoint = model.endpoint
        topic = model.topic
        const modeChanges = authenticationMode !== model.authenticationMode
        // A change of mode asks for that mode's secret itself.
        authenticationMode = model.authenticationMode
        username = model.authenticationUsername
        if (!modeChanges)
            readCredential()
    }

    // The keyring may prompt: the secret arrives by storedCredentialRead, the field empty meanwhile.
    function readCredential() {
        credential = ""
        credentialEdited = false
        model.readStoredCredential(authenticationMode)
    }

    function caption(text) {
        return text === model.defaultEndpoint
            ? L10n.localized("The public service processes notification data and typically caches messages for about 12 hours. Anonymous publishing is rate limited.")
            : L10n.localized("Custom servers must use HTTPS. Verify their privacy, retention, and authentication settings.")
    }

    // Another mode's secret replaces whatever was typed and not saved.
    onAuthenticationModeChanged: readCredential()
    onShownChanged: {
        if (shown) {
            load()
        } else {
            showTopic = false
            showTopicDisclosureConfirmation = false
        }
    }
    Component.onCompleted: if (shown) load()

    Connections {
        target: pane.model
        function onConnectionSaveFinished() { pane.isSaving = false }
        function onStoredCredentialRead(mode, credential) {
            // An answer for a mode the user has left since, or one later than their typing, is dropped.
            if (mode === pane.authenticationMode && !pane.credentialEdited)
                pane.credential = credential
        }
        function onTopicRotationFinished() {
            pane.topic = pane.model.topic
            pane.showTopic = false
        }
    }

    component FieldRow: FormRow {
        id: fieldRow
        property string title
        default property alias field: holder.data
        content: RowLayout {
            spacing: 12
            PlainText {
                text: fieldRow.title
                color: Theme.text
                font.pixelSize: Theme.bodySize
                Layout.preferredWidth: 104
                elide: Text.ElideRight
            }
            Item {
                id: holder
                implicitHeight: childrenRect.height
                Layout.fillWidth: true
            }
        }
    }

    component FormField: SecureTextField {
        width: parent ? parent.width : 0
        implicitHeight: 26
        // A loaded value shows from its start.
        onTextChanged: if (!activeFocus) cursorPosition = 0
    }

    FormSection {
        title: L10n.localized("ntfy server")

        FieldRow {
            title: L10n.localized("Server URL")
            FormField {
                objectName: "endpointField"
                text: pane.endpoint
                placeholderText: pane.model.defaultEndpoint
                Accessible.name: L10n.localized("Server URL")
                onTextEdited: pane.endpoint = text
            }
        }
        FieldRow {
            title: L10n.localized("Authentication")
            Picker {
                objectName: "authenticationPicker"
                model: pane.model.authenticationModes
                textRole: "title"
                valueRole: "mode"
                currentIndex: count > 0 ? indexOfValue(pane.authenticationMode) : -1
                width: 220
                implicitHeight: 26
                font.pixelSize: Theme.bodySize
                Accessible.name: L10n.localized("Authentication")
                onActivated: pane.authenticationMode = currentValue
            }
        }
        FieldRow {
            objectName: "usernameRow"
            visible: pane.authenticationMode === "basic"
            title: L10n.localized("Username")
            FormField {
                objectName: "usernameField"
                text: pane.username
                Accessible.name: L10n.localized("Username")
                onTextEdited: pane.username = text
            }
        }
        FieldRow {
            id: credentialRow
            objectName: "credentialRow"
            visible: pane.authenticationMode !== "none"
            title: pane.authenticationMode === "basic" ? L10n.localized("Password") : L10n.localized("Access token")
            FormField {
                objectName: "credentialField"
                echoMode: TextInput.Password
                text: pane.credential
                Accessible.name: credentialRow.title
                onTextEdited: {
                    pane.credential = text
                    pane.credentialEdited = true
                }
            }
        }
        FormRow {
            content: PlainText {
                objectName: "serverCaption"
                text: pane.caption(pane.endpoint)
                color: Theme.secondary
                font.pixelSize: Theme.captionSize
                wrapMode: Text.Wrap
            }
        }
    }

    FormSection {
        title: L10n.localized("Secret topic")

        FormRow {
            content: RowLayout {
                spacing: 8
                PlainText {
                    text: L10n.localized("Topic")
                    color: Theme.text
                    font.pixelSize: Theme.bodySize
                    Layout.preferredWidth: 104
                    Layout.alignment: Qt.AlignVCenter
                }
                SecureTextField {
                    objectName: "topicField"
                    // Masked unless the user chose to reveal it; editable either way.
                    echoMode: pane.showTopic ? TextInput.Normal : TextInput.Password
                    text: pane.topic
                    implicitHeight: 26
                    font.family: pane.showTopic ? "monospace" : ""
                    Accessible.name: L10n.localized("Topic")
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    onTextChanged: if (!activeFocus) cursorPosition = 0
                    onTextEdited: pane.topic = text
                }
                PushButton {
                    objectName: "revealTopicButton"
                    text: pane.showTopic ? L10n.localized("Hide") : L10n.localized("Reveal…")
                    Accessible.description: pane.showTopic ? L10n.localized("Hides the secret topic.") : pane.disclosureWarning
                    Layout.alignment: Qt.AlignVCenter
                    onClicked: {
                        if (pane.showTopic) {
                            pane.showTopic = false
                        } else {
                            pane.topicDisclosureAction = "reveal"
                            pane.showTopicDisclosureConfirmation = true
                        }
                    }
                }
                PushButton {
                    objectName: "copyTopicLinkButton"
                    symbolName: "doc.on.doc"
                    Accessible.name: L10n.localized("Copy private subscription link")
                    Accessible.description: pane.disclosureWarning
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: L10n.localized("Copy private subscription link")
                    Layout.alignment: Qt.AlignVCenter
                    onClicked: {
                        if (pane.showTopic) {
                            pane.model.copyTopicLink()
                        } else {
                            pane.topicDisclosureAction = "copy"
                            pane.showTopicDisclosureConfirmation = true
                        }
                    }
                }
            }
        }
        FormRow {
            content: RowLayout {
                PushButton {
                    objectName: "rotateTopicButton"
                    text: L10n.localized("Rotate secret topic…")
                    destructive: true
                    onClicked: pane.showRotateConfirmation = true
                }
                Item { Layout.fillWidth: true }
            }
        }
        FormRow {
            content: PlainText {
                text: L10n.localized("Anyone with this link can subscribe to and read your forwarded notifications, and can publish messages to the topic, until you rotate the secret topic. Treat it like a password; rotating it immediately stops delivery to the old iPhone subscription.")
                color: Theme.secondary
                font.pixelSize: Theme.captionSize
                wrapMode: Text.Wrap
            }
        }
    }

    FormSection {
        FormRow {
            content: RowLayout {
                spacing: 8
                PushButton {
                    objectName: "sendTestButton"
                    text: L10n.localized("Send test")
                    enabled: !pane.model.isSendingTest
                    onClicked: pane.model.sendTest()
                }
                PushButton {
                    objectName: "confirmTestButton"
                    visible: pane.model.testSendAwaitingConfirmation && !pane.model.successfulPhoneTest
                    text: L10n.localized("I saw it on my iPhone")
                    onClicked: pane.model.confirmPhoneTest()
                }
                Item { Layout.fillWidth: true }
                PushButton {
                    prominent: true
                    objectName: "saveConnectionButton"
                    text: L10n.localized("Save connection")
                    enabled: !pane.isSaving
                    onClicked: {
                        pane.isSaving = true
                        // As typed: trimming and validation are the model's.
                        pane.model.saveConnection(pane.endpoint, pane.topic, pane.authenticationMode,
                                                  pane.username, pane.credential)
                    }
                }
            }
        }
    }

    ConfirmationAlert {
        id: disclosureAlert
        objectName: "topicDisclosureAlert"
        visible: pane.showTopicDisclosureConfirmation
        titleText: pane.topicDisclosureAction === "copy" ? L10n.localized("Copy your private topic link?")
                                                         : L10n.localized("Reveal your private topic link?")
        message: pane.disclosureWarning
        actionText: pane.topicDisclosureAction === "copy" ? L10n.localized("Copy link") : L10n.localized("Reveal link")
        onConfirmed: {
            if (pane.topicDisclosureAction === "copy") {
                pane.model.copyTopicLink()
            } else {
                pane.showTopic = true
            }
        }
        onClosed: pane.showTopicDisclosureConfirmation = false
    }

    ConfirmationAlert {
        objectName: "rotateConfirmation"
        visible: pane.showRotateConfirmation
        destructive: true
        titleText: L10n.localized("Rotate the secret topic?")
        message: L10n.localized("You must subscribe your iPhone to the new link and send another successful test before forwarding resumes.")
        actionText: L10n.localized("Rotate topic")
        onConfirmed: pane.model.rotateTopic()
        onClosed: pane.showRotateConfirmation = false
    }
}
