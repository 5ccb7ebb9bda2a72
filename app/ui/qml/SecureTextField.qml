import QtQuick
import QtQuick.Controls
import Quillmark

// A text field that, while masked, shows a small bullet per character with its padding kept.
// A masked text longer than the field would end in a dot cut in half at the edge; while the field
// is not being edited it shows only as many whole dots as fit.
TextField {
    id: field

    readonly property bool showsWholeDots: echoMode === TextInput.Password && !activeFocus && text.length > 0
    readonly property color textColour: palette.text
    readonly property real textWidth: Math.max(0, width - leftPadding - rightPadding)

    leftPadding: 8
    rightPadding: 8
    passwordCharacter: "\u2022"
    color: showsWholeDots ? "transparent" : textColour
    font.pixelSize: Theme.bodySize
    selectByMouse: true

    TextMetrics {
        id: dot
        font: field.font
        text: field.passwordCharacter
    }
    PlainText {
        objectName: "wholeDots"
        visible: field.showsWholeDots
        x: field.leftPadding
        width: field.textWidth
        height: field.height
        verticalAlignment: Text.AlignVCenter
        text: field.passwordCharacter.repeat(Math.min(field.text.length,
                                                      Math.max(0, Math.floor(field.textWidth / Math.max(1, dot.advanceWidth)))))
        color: field.textColour
        font: field.font
        Accessible.ignored: true
    }
}
