import QtQuick
import QtQuick.Controls

// The vertical scroll bar of a scrolled pane: always shown while the content is taller than the
// view, hidden where nothing scrolls. (Fusion's "as needed" bar hides until the pointer moves,
// so a user would not see that there is more below.)
ScrollBar {
    objectName: "paneScrollBar"
    // `size` is the visible share of the content; a rounding hair below 1 is no scrolling.
    readonly property bool scrolls: size < 0.999
    policy: scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
}
