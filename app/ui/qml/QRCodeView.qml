import QtQuick
import Quillmark

// The QR code of `value` on a white card, its modules kept sharp at any size; a placeholder when
// the text has no QR code. The image is made anew whenever the view is, never cached.
Item {
    id: view

    property string value
    property real size: 180
    readonly property bool hasImage: code.status === Image.Ready

    implicitWidth: hasImage ? size + 20 : size
    implicitHeight: implicitWidth
    width: implicitWidth
    height: implicitHeight

    Rectangle {
        objectName: "qrCodeCard"
        anchors.fill: parent
        visible: view.hasImage
        radius: 14
        color: "white"
        Accessible.role: Accessible.Graphic
        Accessible.name: L10n.localized("QR code for the ntfy subscription link")
        Accessible.ignored: !view.hasImage

        Image {
            id: code
            objectName: "qrCodeImage"
            x: 10
            y: 10
            width: view.size
            height: view.size
            fillMode: Image.PreserveAspectFit
            smooth: false
            mipmap: false
            cache: false
            asynchronous: false
            source: view.value.length > 0 ? "image://qrcode/" + encodeURIComponent(view.value) : ""
        }
    }

    ContentUnavailable {
        objectName: "qrCodeUnavailable"
        anchors.fill: parent
        visible: !view.hasImage
        symbolName: "qrcode"
        title: L10n.localized("QR code unavailable")
    }
}
