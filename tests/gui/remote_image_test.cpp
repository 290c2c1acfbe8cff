/*
 * Checks that remote pictures are fetched lazily and shared by address. Four widgets use one image
 * store whose fetch function records each address asked for. Two share an address, one is hidden
 * and one fails, so the record and the widget states show which paints led to a fetch.
 */
#include "components/ui/remote_image.h"
#include "components/ui/remote_images.h"
#include "components/ui/theme.h"
#include "support/wait_until.h"

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

using namespace vdr::ui;

namespace {

QByteArray png() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The address is recorded before the failure is thrown, so failed fetches count too. The url is
// taken by value because a coroutine can outlive its caller's argument.
QCoro::Task<QByteArray> serve(QString url, QStringList* asked) {
    asked->append(url);
    if (url.endsWith(QLatin1String("missing.png")))
        throw std::runtime_error("not found");
    co_return png();
}

} // namespace

TEST(RemoteImage, AsksOnlyWhenPaintedOncePerAddressAndFallsBackOnFailure) {
    installTheme(*qApp);
    QStringList asked;
    // Declared before the window, so the widgets are destroyed before the store they point to.
    RemoteImages images([&asked](QString url) { return serve(std::move(url), &asked); });
    QWidget window;
    window.resize(400, 200);
    const QString good = QStringLiteral("https://erp.example/img/cafe.png");
    auto* first = new RemoteImage(good, QStringLiteral("Café"), &window, &images);
    auto* hidden = new RemoteImage(QStringLiteral("https://erp.example/img/te.png"), QStringLiteral("Té"),
                                   &window, &images);
    hidden->hide();
    auto* second = new RemoteImage(good, QStringLiteral("Café molido"), &window, &images);
    second->move(100, 0);
    auto* broken = new RemoteImage(QStringLiteral("https://erp.example/img/missing.png"),
                                   QStringLiteral("Pan"), &window, &images);
    broken->move(200, 0);
    for (RemoteImage* image : {first, second, broken})
        image->resize(80, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    VDR_WAIT_TRUE(first->hasPicture() && second->hasPicture());
    VDR_WAIT_EQ(images.state(broken->url()), RemoteImages::State::Failed);
    EXPECT_FALSE(broken->hasPicture());
    EXPECT_FALSE(hidden->requested());
    // Two visible widgets share this address, yet it is asked for once.
    EXPECT_EQ(asked.count(good), 1);
    EXPECT_EQ(first->accessibleName(), QStringLiteral("Café"));
}
