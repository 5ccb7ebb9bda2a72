import QtQuick

// The text item of every view. App names, identifiers, messages, addresses and paths come from
// the notification database, a server or the user: they are drawn as they stand, never as markup.
Text {
    textFormat: Text.PlainText
}
