import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmark

// Every app seen in Notification Center with a switch for its forwarding, and a field that
// blocks an identifier typed by hand.
Item {
    id: pane

    required property ModelBridge model
    property string customIdentifier
    // The rows' identifiers, replaced only when they change, so that a snapshot does not rebuild
    // the list (and lose its scroll position).
    property var identifiers: model.appIdentifierChoices
    // Moves on with every change of the model, so that the rows look their names up again.
    property int redraws: 0

    Connections {
        target: pane.model
        function onChanged() {
            pane.redraws += 1
            const next = pane.model.appIdentifierChoices
            if (next.length !== pane.identifiers.length || next.some((value, index) => value !== pane.identifiers[index])) {
                pane.identifiers = next
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 22
        spacing: 14

        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            PlainText {
                text: L10n.localized("App forwarding rules")
                color: Theme.text
                font.pixelSize: Theme.title3Size
                font.bold: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            PlainText {
                text: L10n.localized("Turn an app off to drop its notifications before they enter the local delivery queue.")
                color: Theme.secondary
                font.pixelSize: Theme.calloutSize
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            TextField {
                id: identifierField
                objectName: "customIdentifierField"
                text: pane.customIdentifier
                placeholderText: L10n.localized("Bundle identifier, e.g. com.example.app")
                implicitHeight: 26
                font.pixelSize: Theme.bodySize
                selectByMouse: true
                Accessible.name: placeholderText
                Layout.fillWidth: true
                onTextEdited: pane.customIdentifier = text
            }
            PushButton {
                objectName: "blockButton"
                text: L10n.localized("Block")
                // Trimmed as the model trims: white space and line breaks.
                enabled: pane.customIdentifier.replace(/^[\s\u0085]+|[\s\u0085]+$/g, "").length > 0
                onClicked: {
                    pane.model.setAppBlocked(true, pane.customIdentifier)
                    pane.customIdentifier = ""
                }
            }
        }

        // The list in the inset style: rows in one rounded box, separated by hairlines.
        Rectangle {
            objectName: "appList"
            visible: appRows.count > 0
            radius: 8
            color: Theme.secondaryWindowBackground
            border.width: 1
            border.color: Theme.separator
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: appRows
                objectName: "appRows"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: pane.identifiers
                ScrollBar.vertical: PaneScrollBar {}

                delegate: FormRow {
                    id: appRow
                    required property string modelData
                    required property int index
                    objectName: "appRow:" + modelData
                    width: ListView.view.width
                    // The name is looked up again whenever the row is drawn.
                    readonly property string displayName: pane.redraws >= 0 ? pane.model.appDisplayName(modelData) : modelData
                    readonly property bool isOn: pane.model.blockedAppIdentifiers.indexOf(modelData) < 0
                    background: Item {
                        Rectangle {
                            visible: appRow.index > 0
                            x: 12
                            width: parent.width - 12
                            height: 1
                            color: Theme.separator
                        }
                    }
                    content: RowLayout {
                        spacing: 12
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            PlainText {
                                objectName: "appName"
                                text: appRow.displayName
                                color: Theme.text
                                font.pixelSize: Theme.calloutSize
                                font.weight: Font.Medium
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            PlainText {
                                objectName: "appIdentifier"
                                text: appRow.modelData
                                color: Theme.secondary
                                font.pixelSize: Theme.captionSize
                                font.family: "monospace"
                                elide: Text.ElideMiddle
                                Layout.fillWidth: true
                            }
                        }
                        ToggleSwitch {
                            id: appSwitch
                            objectName: "appSwitch"
                            checked: appRow.isOn
                            Accessible.name: appRow.displayName
                            Layout.alignment: Qt.AlignVCenter
                            onToggled: {
                                // Off blocks, on unblocks.
                                pane.model.setAppBlocked(!checked, appRow.modelData)
                                checked = Qt.binding(function() { return appRow.isOn })
                            }
                        }
                    }
                }
            }
        }

        ContentUnavailable {
            objectName: "noAppsPlaceholder"
            visible: appRows.count === 0
            symbolName: "square.grid.2x2"
            title: L10n.localized("No apps seen yet")
            description: L10n.localized("App identifiers appear here after new Mac notifications arrive.")
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
