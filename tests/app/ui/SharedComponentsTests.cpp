// The shared components, the symbol table and the QR image, drawn by the real views.

#include "ui/QRCodeImage.hpp"
#include "ui/SymbolTable.hpp"
#include "UiTestEnvironment.hpp"

#include <QQmlComponent>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quillmark::testing {
namespace {

// Fixture for components tried one at a time. showInline() wraps a piece of QML in a window and
// hands the window to the test, which finds items in it by object name.
class SharedComponentsTests : public ::testing::Test {
protected:
    // A window holding one component written inline.
    std::unique_ptr<QQuickWindow> showInline(const QByteArray& qml) {
        // Uses the environment's engine, which has already been prepared for the application's
        // QML.
        QQmlComponent component(&environment.engine);
        component.setData("import QtQuick\nimport Quillmark\nWindow { width: 500; height: 400; visible: true\n" + qml + "\n}",
                          QUrl(QStringLiteral("qrc:/Quillmark/InlineTest.qml")));
        // Creation gives null when the QML has an error; the component then holds the message
        // printed below.
        std::unique_ptr<QObject> object(component.create());
        EXPECT_TRUE(object) << qPrintable(component.errorString());
        // Ownership passes from the object to the window. After a failed creation the cast yields
        // null as well, and the method goes on to return null, which is why callers assert the
        // window before using it.
        auto window = std::unique_ptr<QQuickWindow>(qobject_cast<QQuickWindow*>(object.release()));
        EXPECT_TRUE(window);
        if (window) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            UiTestEnvironment::settle();
        }
        return window;
    }

    UiTestEnvironment environment;
};

TEST_F(SharedComponentsTests, QRImageHasTenPixelModulesAndHoldsLevelMCapacityOnly) {
    const auto small = QRCodeImage::makeImage(QStringLiteral("https://ntfy.sh/qm-0123456789"));
    ASSERT_TRUE(small);
    // A code is square, which lets the checks below work from the width alone.
    EXPECT_EQ(small->width(), small->height());
    // Version v has 4v + 17 modules on a side.
    EXPECT_EQ(small->width() % 10, 0);
    // A code of version 3 would be 290 pixels wide: 29 modules, less 17 is 12, which divides by 4.
    EXPECT_EQ((small->width() / 10 - 17) % 4, 0);
    EXPECT_EQ(small->pixel(0, 0), qRgb(0, 0, 0)) << "a finder pattern starts at the corner";
    // Pixels 0 and 9 lie in the same module, the first one. That it is dark also shows that the
    // image has no white margin of its own.
    EXPECT_EQ(small->pixel(9, 9), qRgb(0, 0, 0)) << "the corner module is 10 pixels wide";

    // Version 40 at level M holds 2331 bytes; level L would hold 2953.
    EXPECT_TRUE(QRCodeImage::makeImage(QString(2331, QLatin1Char('a'))));
    // One byte past the limit gives no image at all, not a shortened or less protected code.
    EXPECT_FALSE(QRCodeImage::makeImage(QString(2332, QLatin1Char('a'))));
    // An empty text could be encoded as a code, yet it is refused, so the view falls to its
    // placeholder.
    EXPECT_FALSE(QRCodeImage::makeImage(QString()));
    // UTF-8 bytes are what count: 1166 two-byte characters are 2332 bytes.
    EXPECT_FALSE(QRCodeImage::makeImage(QString(1166, QChar(0x00E9))));
}

TEST_F(SharedComponentsTests, QRCodeViewShowsTheCodeUnsmoothedOrThePlaceholder) {
    struct Case {
        QString value;
        bool hasImage;
    };
    // The first value contains a question mark, a hash, a space and a percent sign, which all have
    // a meaning in URLs and must not spoil the image. The second is 3000 bytes, beyond the 2331
    // that fit, and the third is empty.
    const Case cases[] = {
        {QStringLiteral("https://ntfy.sh/qm-abc?x=1#y 100%"), true},
        {QString(3000, QLatin1Char('x')), false},
        {QString(), false},
    };
    for (const Case& c : cases) {
        auto window = showInline("QRCodeView { objectName: 'code'; size: 180 }");
        ASSERT_TRUE(window);
        QQuickItem* view = findItem(window->contentItem(), QStringLiteral("code"));
        // Set as a property after creation, so the value needs no quoting in QML and the view has
        // to react to a change.
        view->setProperty("value", c.value);
        UiTestEnvironment::settle();
        // With a code the view is 20 larger than its size of 180, the room of the card around the
        // image. The placeholder has no card and keeps to 180.
        const auto side = c.hasImage ? 200.0 : 180.0;
        EXPECT_EQ(view->property("hasImage").toBool(), c.hasImage) << c.value.size();
        EXPECT_DOUBLE_EQ(view->width(), side);
        EXPECT_DOUBLE_EQ(view->height(), side);
        QQuickItem* card = findItem(view, QStringLiteral("qrCodeCard"));
        QQuickItem* placeholder = findItem(view, QStringLiteral("qrCodeUnavailable"));
        EXPECT_EQ(card->isVisible(), c.hasImage);
        // Exactly one of the two is visible, so a failed code neither leaves an empty card nor
        // shows both.
        EXPECT_EQ(placeholder->isVisible(), !c.hasImage);
        QQuickItem* image = findItem(view, QStringLiteral("qrCodeImage"));
        // Smoothing would blur the edges between modules when the image is scaled to 180, and a
        // scanner needs them sharp.
        EXPECT_FALSE(image->smooth());
        if (c.hasImage) {
            // The code itself keeps the requested size inside the larger card.
            EXPECT_DOUBLE_EQ(image->width(), 180.0);
        } else {
            EXPECT_DOUBLE_EQ(placeholder->width(), 180.0);
        }
    }
}

TEST_F(SharedComponentsTests, StatePillsShareColoursAsTheStatesDo) {
    auto window = showInline(R"(
        Column {
            StatusPill { objectName: "stopped"; engineState: "stopped"; title: "Stopped" }
            StatusPill { objectName: "paused"; engineState: "paused"; title: "Paused" }
            StatusPill { objectName: "needsPermission"; engineState: "needsPermission"; title: "Needs access" }
            StatusPill { objectName: "error"; engineState: "error"; title: "Needs attention" }
            StatusPill { objectName: "starting"; engineState: "starting"; title: "Starting…" }
            StatusPill { objectName: "forwarding"; engineState: "forwarding"; title: "Forwarding" }
        })");
    ASSERT_TRUE(window);
    // Finds the pill by its object name, which equals its engine state, and reads the colour it
    // worked out.
    auto colour = [&](const char* name) {
        return findItem(window->contentItem(), QString::fromLatin1(name))->property("stateColor").value<QColor>();
    };
    // The six states come down to four colours: neutral, orange, blue and green. Comparing the
    // pills with each other catches a change made to one of a pair.
    EXPECT_EQ(colour("stopped"), colour("paused"));
    EXPECT_EQ(colour("needsPermission"), colour("error"));
    EXPECT_EQ(colour("error"), QColor(QStringLiteral("#FF9500")));
    EXPECT_EQ(colour("starting"), QColor(QStringLiteral("#007AFF")));
    EXPECT_EQ(colour("forwarding"), QColor(QStringLiteral("#34C759")));
    // QColor keeps alpha as an integer, so 0.55 does not come back exactly and needs a tolerance.
    EXPECT_NEAR(colour("stopped").alphaF(), 0.55, 0.01);
    // Padding 10 and 5 around the dot, the spacing and the title.
    QQuickItem* pill = findItem(window->contentItem(), QStringLiteral("paused"));
    QQuickItem* dot = findItem(pill, QStringLiteral("statusPillDot"));
    // Measured in the pill's own coordinates, so the pill's place in the column does not matter.
    EXPECT_DOUBLE_EQ(dot->mapToItem(pill, QPointF(0, 0)).x(), 10.0);
    EXPECT_DOUBLE_EQ(dot->width(), 8.0);
}

TEST_F(SharedComponentsTests, ALongNoticeWrapsWithTheDismissButtonAtTheTopTrailingEnd) {
    auto window = showInline(R"(
        NoticeBanner { objectName: "short"; width: 400; message: "Connection saved." }
        NoticeBanner { objectName: "long"; y: 100; width: 400
            message: "The ntfy server rejected the test (HTTP 401). Check authentication and try again. " +
                     "Anyone with this link can subscribe to and read your forwarded notifications." })");
    ASSERT_TRUE(window);
    QQuickItem* shortBanner = findItem(window->contentItem(), QStringLiteral("short"));
    QQuickItem* longBanner = findItem(window->contentItem(), QStringLiteral("long"));
    QQuickItem* longText = findItem(longBanner, QStringLiteral("noticeMessage"));
    // Text heights are compared by ratio because the font differs between machines. A second line
    // nearly doubles the height, and 1.8 leaves some room for line spacing.
    EXPECT_GT(longText->height(), findItem(shortBanner, QStringLiteral("noticeMessage"))->height() * 1.8);
    EXPECT_GT(longBanner->height(), shortBanner->height());
    // The text's right edge in the banner's coordinates must not pass 388, the width of 400 less
    // the padding of 12.
    EXPECT_LE(longText->mapToItem(longBanner, QPointF(longText->width(), 0)).x(), 400.0 - 12.0);

    QQuickItem* dismiss = findItem(longBanner, QStringLiteral("dismissButton"));
    // The button's upper right corner. It is expected at 388 and 12, so on a banner of several
    // lines the button stays at the top and is not centred.
    const QPointF corner = dismiss->mapToItem(longBanner, QPointF(dismiss->width(), 0));
    EXPECT_DOUBLE_EQ(corner.x(), 400.0 - 12.0);
    EXPECT_DOUBLE_EQ(corner.y(), 12.0);

    // The signal is named as a string because the banner is a plain QQuickItem here and has no
    // such C++ member to point to. The spy must exist before the click, or the signal would be
    // missed.
    QSignalSpy dismissed(longBanner, SIGNAL(dismiss()));
    click(*window, dismiss);
    EXPECT_EQ(dismissed.count(), 1);
}

TEST_F(SharedComponentsTests, BrandMarkScalesEveryMeasure) {
    // At a size of 100 the measures read as percentages: the corner radius is 28 and the symbol 42
    // per cent of the side.
    auto window = showInline("BrandMark { objectName: 'mark'; size: 100 }");
    ASSERT_TRUE(window);
    QQuickItem* mark = findItem(window->contentItem(), QStringLiteral("mark"));
    EXPECT_DOUBLE_EQ(mark->width(), 100.0);
    EXPECT_DOUBLE_EQ(mark->property("cornerRadius").toDouble(), 28.0);
    EXPECT_DOUBLE_EQ(mark->property("symbolSize").toDouble(), 42.0);
}

TEST_F(SharedComponentsTests, ANoticeThatLooksLikeMarkupIsShownAsItStands) {
    // A notice can carry a server's answer or a path: neither may change how the banner draws.
    const QString messages[] = {
        QStringLiteral("The ntfy server rejected the test: <b>Unauthorized</b>"),
        QStringLiteral("Select exactly this folder: <img src=\"file:///etc/hosts\" width=400>"),
        QStringLiteral("<a href=\"https://example.com/\">Open this link</a> to fix it"),
        QStringLiteral("<font color=\"red\">Danger</font> &lt; &amp;"),
    };
    // The banner is 900 wide so that each message fits on one line. drawnLiterally() compares the
    // drawn width with the string set in a single line, and a wrapped text would come out
    // narrower.
    auto window = showInline("NoticeBanner { objectName: 'banner'; width: 900 }");
    ASSERT_TRUE(window);
    QQuickItem* banner = findItem(window->contentItem(), QStringLiteral("banner"));
    for (const QString& message : messages) {
        // The messages contain quotes and angle brackets; as a property value they need no
        // escaping in QML source.
        banner->setProperty("message", message);
        UiTestEnvironment::settle();
        EXPECT_TRUE(drawnLiterally(findItem(banner, QStringLiteral("noticeMessage")), message)) << qPrintable(message);
    }
}

TEST_F(SharedComponentsTests, NoTextOfThePanelDashboardOrSetupIsReadAsMarkup) {
    for (const char* file : {"MenuBarView.qml", "DashboardView.qml", "OnboardingView.qml"}) {
        // The view is made anew for each file and released at the end of its turn, so no items of
        // one file are counted with the next.
        auto view = environment.show(QString::fromLatin1(file), QSize(760, 700));
        ASSERT_TRUE(view) << file;
        const QStringList texts = textsReadAsMarkup(view->rootObject());
        EXPECT_TRUE(texts.isEmpty()) << file << ": " << qPrintable(texts.join(QStringLiteral(" | ")));
    }
}

TEST_F(SharedComponentsTests, EverySymbolTheViewsNameIsDrawnInItsColour) {
    const char* names[] = {
        "bell.and.waves.left.and.right.fill", "bell.slash", "bell.badge", "bell.badge.exclamationmark",
        "paperplane", "paperplane.fill", "doc.on.doc", "exclamationmark.triangle.fill", "info.circle.fill",
        "checkmark.circle.fill", "power", "gearshape", "macwindow", "pause.circle.fill",
        "arrow.trianglehead.2.clockwise.rotate.90", "lock.trianglebadge.exclamationmark.fill", "xmark",
        "tray", "tray.full.fill", "qrcode", "gauge.with.dots.needle.67percent", "stethoscope", "hammer.fill",
        "arrow.down.circle", "arrow.down.circle.fill", "iphone.gen3", "iphone.and.arrow.forward",
    };
    const QColor orange(QStringLiteral("#FF9500"));
    for (const char* name : names) {
        // Orange is used because it is unlike black or white, so a symbol drawn in a fixed colour
        // and not the requested one is noticed.
        const QImage image = SymbolTable::render(QString::fromLatin1(name), QSize(32, 32), orange);
        ASSERT_FALSE(image.isNull()) << name;
        int painted = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Only fully opaque pixels are compared. Along smoothed edges the pixels are
                // partly transparent, and rounding can shift their colour a little.
                if (pixel.alpha() == 255) {
                    ++painted;
                    EXPECT_EQ(pixel.rgb(), orange.rgb()) << name;
                }
            }
        }
        // A loose lower bound, 20 of 1024 pixels, that thin outlines can meet and a blank image
        // cannot.
        EXPECT_GT(painted, 20) << name << " drew next to nothing";
    }
    // An unknown name gives a null image, so a misspelt symbol can be told from one that was
    // drawn.
    EXPECT_TRUE(SymbolTable::render(QStringLiteral("no.such.symbol"), QSize(16, 16), orange).isNull());
}

TEST_F(SharedComponentsTests, SymbolsThatMeanDifferentThingsLookDifferent) {
    // Pairs shown side by side or in one place, where one drawing for both would mislead.
    const std::pair<const char*, const char*> pairs[] = {
        {"paperplane", "tray"},                       // the panel's sent and queued counters
        {"paperplane.fill", "tray.full.fill"},        // the dashboard's two tiles
        {"stethoscope", "gearshape"},                 // the Diagnostics and General tabs
        {"hammer.fill", "gearshape"},
        {"arrow.down.circle", "checkmark.seal.fill"}, // downloading, and a saved folder
        {"arrow.down.circle.fill", "arrow.down.circle"},
        {"iphone.and.arrow.forward", "iphone.gen3"},  // the setup's test step, and its subscribe step
    };
    const QColor black(Qt::black);
    for (const auto& [first, second] : pairs) {
        // Both are drawn at the same size and in the same colour, so a difference can only come
        // from the shapes. At 16 pixels small details have little room, which makes this a strict
        // size to compare at.
        const QImage a = SymbolTable::render(QString::fromLatin1(first), QSize(16, 16), black);
        const QImage b = SymbolTable::render(QString::fromLatin1(second), QSize(16, 16), black);
        // Ruled out first, because a null image differs from a drawn one and would let the
        // comparison below pass for a symbol that does not exist.
        ASSERT_FALSE(a.isNull()) << first;
        ASSERT_FALSE(b.isNull()) << second;
        EXPECT_NE(a, b) << first << " and " << second << " are drawn alike";
    }
}

} // namespace
} // namespace quillmark::testing
