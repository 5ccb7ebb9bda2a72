#pragma once

#include <QObject>
#include <QRect>
#include <QString>

#include <memory>

class QQmlEngine;
class QQuickView;
class QSystemTrayIcon;

namespace quillmark {

class ModelBridge;

// The tray item: its icon is the status symbol, its tool tip (the name screen readers and tray
// hosts show) "Quillmark, <status title>". A click opens the panel (MenuBarView) in a frameless
// window at the icon; the panel closes when it loses the focus.
class TrayItem final : public QObject {
    Q_OBJECT

public:
    TrayItem(QQmlEngine& engine, ModelBridge& model, QObject* parent = nullptr);
    ~TrayItem() override;

    // Whether the desktop has a tray to show the item in.
    static bool isTrayAvailable();

    void show();
    bool isVisible() const;
    // Where the tray host shows the icon; empty until it has placed it (and with hosts that do not tell).
    QRect iconGeometry() const;

    QString accessibleName() const;
    QString symbolName() const { return m_symbolName; }

    // The panel is made each time it opens, placed next to `anchor` (the icon's rectangle on the
    // screen), and released when it closes; nothing exists of it while only the icon shows.
    void showPanel(QRect anchor);
    void hidePanel();
    QQuickView* panel() const { return m_panel.get(); }

private:
    void update();
    void placePanel(QRect anchor);

    QQmlEngine& m_engine;
    ModelBridge& m_model;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QQuickView> m_panel;
    QString m_symbolName;
    bool m_panelWasActive = false;
};

} // namespace quillmark
