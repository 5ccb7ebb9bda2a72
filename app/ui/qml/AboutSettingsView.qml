import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmark

// The application, its version, the product notes, the software updates, the product site's pages
// and the legal line.
Flickable {
    id: pane

    required property ModelBridge model

    contentWidth: width
    contentHeight: column.implicitHeight + 48
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: PaneScrollBar { objectName: "aboutScrollBar" }

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: pane.width - 48
        spacing: 16

        BrandMark {
            size: 68
            Layout.alignment: Qt.AlignHCenter
        }

        ColumnLayout {
            spacing: 4
            Layout.alignment: Qt.AlignHCenter
            PlainText {
                text: L10n.localized("Quillmark")
                color: Theme.text
                font.pixelSize: Theme.titleSize
                font.bold: true
                Layout.alignment: Qt.AlignHCenter
            }
            PlainText {
                objectName: "versionLine"
                text: L10n.localizedFormat("Version %@", [pane.model.versionText])
                color: Theme.secondary
                font.pixelSize: Theme.calloutSize
                Layout.alignment: Qt.AlignHCenter
            }
            PlainText {
                text: L10n.localized("Leave your Mac. Keep its alerts.")
                color: Theme.text
                font.pixelSize: Theme.headlineSize
                font.weight: Theme.headlineWeight
                Layout.alignment: Qt.AlignHCenter
            }
        }

        CardStyle {
            objectName: "productNotes"
            Layout.fillWidth: true

            ColumnLayout {
                spacing: 9
                SymbolLabel {
                    objectName: "foundingReleaseLabel"
                    symbolName: "hammer.fill"
                    text: L10n.localized("Founding release")
                    color: Theme.secondary
                    pixelSize: Theme.headlineSize
                    weight: Theme.headlineWeight
                    Layout.fillWidth: true
                }
                PlainText {
                    text: L10n.localized("This build uses ntfy for iPhone delivery. It is not affiliated with ntfy or Apple. A Mac must remain awake, connected, and signed in for forwarding to work. Notification Center’s private database format can change in a future macOS update.")
                    color: Theme.secondary
                    font.pixelSize: Theme.calloutSize
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                PlainText {
                    objectName: "publicServiceNote"
                    // The host is the public service's setting, so the text's key holds it.
                    text: L10n.localized("The public " + pane.model.publicNtfyHost + " service is infrastructure run by another party, is not end-to-end encrypted, and generally retains cached messages for about 12 hours. A self-hosted ntfy server is supported.")
                    color: Theme.secondary
                    font.pixelSize: Theme.calloutSize
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }

        UpdateSettingsView {
            model: pane.model
            Layout.fillWidth: true
        }

        RowLayout {
            objectName: "siteLinks"
            spacing: 18
            Layout.alignment: Qt.AlignHCenter

            component Link: Button {
                id: link
                property string url
                flat: true
                padding: 2
                Accessible.role: Accessible.Link
                Accessible.name: text
                contentItem: PlainText {
                    text: link.text
                    color: Theme.accentText
                    font.pixelSize: Theme.calloutSize
                    font.underline: link.hovered
                }
                background: Item {}
                onClicked: Qt.openUrlExternally(url)
            }

            Link {
                objectName: "privacyLink"
                visible: pane.model.hasProductSite
                text: L10n.localized("Privacy")
                url: pane.model.privacyURL
            }
            Link {
                objectName: "supportLink"
                visible: pane.model.hasProductSite
                text: L10n.localized("Support")
                url: pane.model.supportURL
            }
            Link {
                objectName: "termsLink"
                visible: pane.model.hasProductSite
                text: L10n.localized("Terms")
                url: pane.model.termsURL
            }
            PlainText {
                objectName: "linksUnavailable"
                visible: !pane.model.hasProductSite
                text: L10n.localized("Online product links unavailable in this build")
                color: Theme.secondary
                font.pixelSize: Theme.calloutSize
            }
        }

        PlainText {
            objectName: "legalLine"
            text: L10n.localized("© 2026 Quillmark. ntfy is a project of its own authors; Apple, iPhone and macOS are trademarks of Apple Inc.")
            color: Theme.tertiary
            font.pixelSize: Theme.captionSize
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
    }
}
