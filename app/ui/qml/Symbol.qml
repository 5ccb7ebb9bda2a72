import QtQuick
import Quillmark

// A system symbol by its name, painted in one colour; `size` is the font size it stands beside.
Image {
    id: symbol

    property string name
    property color color: Theme.text
    property real size: 15

    width: size
    height: size
    sourceSize: Qt.size(Math.ceil(size * Screen.devicePixelRatio), Math.ceil(size * Screen.devicePixelRatio))
    fillMode: Image.PreserveAspectFit
    smooth: true
    source: name.length > 0 ? "image://symbol/" + name + "?color=" + encodeURIComponent(color.toString()) : ""
    Accessible.ignored: true
}
