import QtQuick
import Quillmark

// A file-system path shown verbatim and selectable, whose lines break after a "/" rather than
// inside a name: a zero-width space follows each "/" on screen, and copying leaves them out.
TextEdit {
    id: pathText

    property string path
    readonly property string breakable: path.replace(/\//g, "/\u200B")

    text: breakable
    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    font.family: "monospace"
    Accessible.role: Accessible.StaticText
    Accessible.name: path

    Keys.onPressed: (event) => {
        if (event.matches(StandardKey.Copy) && selectedText.length > 0) {
            copier.text = selectedText.replace(/\u200B/g, "")
            copier.selectAll()
            copier.copy()
            event.accepted = true
        }
    }

    TextEdit {
        id: copier
        visible: false
        textFormat: TextEdit.PlainText
    }
}
