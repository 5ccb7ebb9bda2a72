#include "WindowCoordinator.hpp"

#include "ModelBridge.hpp"
#include "ViewRelease.hpp"
#include "text/Localization.hpp"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

namespace quillmark {

namespace {

const QString moduleRoot = QStringLiteral("qrc:/Quillmark/");

} // namespace

WindowCoordinator::WindowCoordinator(QQmlEngine& engine, QObject* parent) : QObject(parent), m_engine(engine) {}

WindowCoordinator::~WindowCoordinator() = default;

void WindowCoordinator::setModel(ModelBridge* model) { m_model = model; }

QQuickView* WindowCoordinator::mainWindow() const { return m_mainWindow.get(); }
QQuickView* WindowCoordinator::settingsWindow() const { return m_settingsWindow.get(); }

std::unique_ptr<QQuickView> WindowCoordinator::makeWindow(const QString& qmlFile, int width, int height) {
    auto window = std::make_unique<QQuickView>(&m_engine, nullptr);
    // Initial properties are applied when setSource() creates the root object, so they are set
    // first.
    window->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(m_model.data())}});
    window->setResizeMode(QQuickView::SizeRootObjectToView);
    window->setColor(QGuiApplication::palette().color(QPalette::Window));
    window->setSource(QUrl(moduleRoot + qmlFile));
    window->resize(width, height);
    // Centres the window in the usable area: 760 × 700 on 1920 × 1080 at the origin lands at (580,
    // 190).
    if (QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->setPosition(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2);
    }
    window->installEventFilter(this);
    return window;
}

void WindowCoordinator::showMainWindow() {
    if (!m_mainWindow) {
        m_mainWindow = makeWindow(QStringLiteral("RootWindowView.qml"), 760, 700);
        // Not translated: the application's name.
        m_mainWindow->setTitle(QStringLiteral("Quillmark"));
        // The dashboard cannot be made smaller than it can be laid out in; the screen it shows says how small.
        if (QQuickItem* root = m_mainWindow->rootObject()) {
            connect(root, SIGNAL(minimumSizeChanged()), this, SLOT(followMinimumSize()));
            followMinimumSize();
        }
        // The content keeps its state while the window is hidden (onboarding's step, say), so
        // only the scene graph and the platform window with its back buffer go; showing the
        // window makes them anew.
        QQuickView* window = m_mainWindow.get();
        connect(window, &QWindow::visibleChanged, this, [window](bool visible) {
            if (!visible) {
                QTimer::singleShot(0, window, [window] {
                    if (!window->isVisible()) {
                        window->releaseResources();
                        window->destroy();
                    }
                });
            }
        });
    }
    bringToFront(*m_mainWindow);
}

void WindowCoordinator::hideMainWindow() {
    if (m_mainWindow) {
        m_mainWindow->hide();
    }
}

void WindowCoordinator::showSettingsWindow() {
    if (!m_settingsWindow) {
        const QString file = QStringLiteral("SettingsRootView.qml");
        if (!QFile::exists(QStringLiteral(":/Quillmark/") + file)) {
            qWarning("The settings view is not part of this build.");
            return;
        }
        // The settings view frames itself at 650 × 520.
        m_settingsWindow = makeWindow(file, 650, 520);
        m_settingsWindow->setMinimumSize(QSize(650, 520));
        m_settingsWindow->setMaximumSize(QSize(650, 520));
        m_settingsWindow->setTitle(QString::fromStdString(localized("Quillmark Settings")));
        // Its panes start afresh each time anyway (the Connection pane reloads its form), so the
        // whole scene goes while the window is closed.
        QQuickView* window = m_settingsWindow.get();
        connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
            if (!visible && m_settingsWindow.get() == window) {
                releaseViewLater(*this, std::move(m_settingsWindow));
            }
        });
    }
    bringToFront(*m_settingsWindow);
}

void WindowCoordinator::followMinimumSize() {
    if (QQuickItem* root = m_mainWindow ? m_mainWindow->rootObject() : nullptr) {
        m_mainWindow->setMinimumSize(root->property("minimumSize").toSizeF().toSize());
    }
}

void WindowCoordinator::closeAll() {
    // Deletes the windows instead of closing them, since eventFilter() would turn a close into a
    // hide.
    m_mainWindow.reset();
    m_settingsWindow.reset();
}

void WindowCoordinator::bringToFront(QQuickView& window) {
    window.show();
    window.raise();
    window.requestActivate();
}

bool WindowCoordinator::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close &&
        (watched == m_mainWindow.get() || watched == m_settingsWindow.get())) {
        // Closing hides: the window and the state of its content stay for the next show.
        event->ignore();
        static_cast<QWindow*>(watched)->hide();
        // Returning true stops the event here, before the window itself acts on it.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quillmark
