#include "TrayItem.hpp"

#include "ModelBridge.hpp"
#include "SymbolTable.hpp"
#include "ViewRelease.hpp"
#include "text/Localization.hpp"

#include <QCursor>
#include <algorithm>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSurfaceFormat>
#include <QSystemTrayIcon>
#include <QUrl>
#include <qguiapplication_platform.h>

#include <cstdlib>
#include <xcb/xcb.h>

namespace quillmark {

namespace {

// Whether the desktop composites windows, so a window's transparent pixels show what lies behind.
// Every Wayland desktop does; on X a compositing manager owns the _NET_WM_CM_S<screen> selection.
bool desktopComposites() {
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        return true;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) {
        return false;
    }
    xcb_connection_t* connection = x11->connection();
    // The first screen: the one of nearly every X display today.
    const char name[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    if (atom == nullptr) {
        return false;
    }
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE) {
        return false;
    }
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool composites = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return composites;
}

} // namespace

TrayItem::TrayItem(QQmlEngine& engine, ModelBridge& model, QObject* parent)
    : QObject(parent), m_engine(engine), m_model(model), m_icon(std::make_unique<QSystemTrayIcon>()) {
    connect(&m_model, &ModelBridge::changed, this, &TrayItem::update);
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context) {
            return;
        }
        if (m_panel && m_panel->isVisible()) {
            hidePanel();
            return;
        }
        const QRect geometry = m_icon->geometry();
        // A StatusNotifierItem host tells no geometry; the pointer is at the icon then.
        showPanel(geometry.isValid() && !geometry.isEmpty() ? geometry : QRect(QCursor::pos(), QSize(1, 1)));
    });
    update();
}

TrayItem::~TrayItem() = default;

bool TrayItem::isTrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayItem::show() { m_icon->show(); }

bool TrayItem::isVisible() const { return m_icon->isVisible(); }

QRect TrayItem::iconGeometry() const { return m_icon->geometry(); }

QString TrayItem::accessibleName() const {
    return QString::fromStdString(localizedFormat("Quillmark, %@", {m_model.statusTitle().toStdString()}));
}

void TrayItem::update() {
    const QString symbol = m_model.statusSymbolName();
    // Building the icon draws the symbol at seven sizes, so it is done only when the name differs.
    // The tool tip is set each time, because the title can change while the symbol stays.
    if (symbol != m_symbolName) {
        m_symbolName = symbol;
        m_icon->setIcon(SymbolTable::icon(symbol, QGuiApplication::palette().color(QPalette::WindowText)));
    }
    m_icon->setToolTip(accessibleName());
}

void TrayItem::showPanel(QRect anchor) {
    if (!m_panel) {
        m_panel = std::make_unique<QQuickView>(&m_engine, nullptr);
        m_panel->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        // The panel draws its own rounded edge, and outside it the desktop shows through; where
        // nothing composites, transparent corners would be black, so the panel is square there.
        const bool rounded = desktopComposites();
        if (rounded) {
            QSurfaceFormat format = m_panel->format();
            format.setAlphaBufferSize(8);
            m_panel->setFormat(format);
            m_panel->setColor(Qt::transparent);
        }
        m_panel->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&m_model)},
                                       {QStringLiteral("roundedCorners"), rounded}});
        m_panel->setResizeMode(QQuickView::SizeViewToRootObject);
        m_panel->setSource(QUrl(QStringLiteral("qrc:/Quillmark/MenuBarView.qml")));
        m_panel->setTitle(QStringLiteral("Quillmark"));
        QQuickView* panel = m_panel.get();
        connect(panel, &QWindow::activeChanged, this, [this, panel] {
            if (m_panel.get() != panel) {
                return; // already released
            }
            // Only a focus the panel had can be lost: the window manager may activate it late.
            if (panel->isActive()) {
                m_panelWasActive = true;
            } else if (m_panelWasActive && panel->isVisible()) {
                hidePanel();
            }
        });
        // The panel's height follows its content (the setup prompt or the forwarding section).
        if (QQuickItem* root = m_panel->rootObject()) {
            connect(root, &QQuickItem::implicitHeightChanged, m_panel.get(),
                    [root] { root->setHeight(root->implicitHeight()); });
            root->setHeight(root->implicitHeight());
        }
    }
    placePanel(anchor);
    m_panelWasActive = false;
    m_panel->show();
    m_panel->raise();
    m_panel->requestActivate();
}

void TrayItem::hidePanel() {
    // A tray application stays resident all day: the panel's scene goes while it is hidden.
    releaseViewLater(*this, std::move(m_panel));
}

// Centres the panel on the icon, then keeps it inside the usable area. On a 1920 × 1080 area at
// the origin, a 22 × 22 anchor at (1890, 0) and a 320 × 400 panel give x = 1900 - 160 = 1740,
// limited to 1919 - 320 = 1599, and y = 21 + 4 = 25.
void TrayItem::placePanel(QRect anchor) {
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QSize size = m_panel->size();
    int x = anchor.center().x() - size.width() / 2;
    // Below an icon in the upper half of the screen, above one in the lower half.
    int y = anchor.center().y() < area.center().y() ? anchor.bottom() + 4 : anchor.top() - size.height() - 4;
    // The inner max keeps the upper bound from falling below the lower one when the panel is
    // larger than the area; std::clamp requires that order.
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() - size.width()));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() - size.height()));
    m_panel->setPosition(x, y);
}

} // namespace quillmark
