#pragma once

#include "model/MainWindowPresenter.hpp"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QQmlEngine;
class QQuickView;

namespace quillmark {

class ModelBridge;

// Owns the one main window (760 × 700, "Quillmark", centred), created on first use and kept for
// the rest of the process: closing it only hides it, and the same window with the state of its
// content comes back on the next call; while it is hidden its scene graph and platform window are
// released. Also owns the settings window, made when it is shown and released when it closes.
class WindowCoordinator final : public QObject, public MainWindowPresenter {
    Q_OBJECT

public:
    WindowCoordinator(QQmlEngine& engine, QObject* parent = nullptr);
    ~WindowCoordinator() override;

    // The model the windows show; set once, before the first window is shown.
    void setModel(ModelBridge* model);

    // Creates the window when needed, then shows it in front and asks for the focus.
    void showMainWindow() override;
    void showSettingsWindow();
    // Orders the main window out (it is not closed); nothing when it was never shown.
    void hideMainWindow();

    // Nothing until the main window was first shown.
    QQuickView* mainWindow() const;
    QQuickView* settingsWindow() const;

    // Destroys both windows; only when the application ends.
    void closeAll();

    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void followMinimumSize();

private:
    std::unique_ptr<QQuickView> makeWindow(const QString& qmlFile, int width, int height);
    static void bringToFront(QQuickView& window);

    QQmlEngine& m_engine;
    QPointer<ModelBridge> m_model;
    std::unique_ptr<QQuickView> m_mainWindow;
    std::unique_ptr<QQuickView> m_settingsWindow;
};

} // namespace quillmark
