// Products in the whole program against erp-sim: a product created in the back office with a
// photo reaches the sale screen's grid once its catalog reads again.

#include "features/pos/pos_sale.h"
#include "features/pos/product_grid.h"
#include "features/products/product_form_modal.h"
#include "features/products/products_screen.h"
#include "support/pos_fixture.h"
#include "support/wait_until.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

using namespace vdr;
using namespace vdr::test;

namespace {

class ProductsE2E : public ProgramTest {
protected:
    void TearDown() override {
        ProductFormModal::setPhotoPicker({});
        ProgramTest::TearDown();
    }
};

int rowOf(ProductsScreen* screen, const QString& name) {
    for (int r = 0; r < screen->model().rowCount(); ++r)
        if (screen->model().index(r, 0).data().toString() == name)
            return r;
    return -1;
}

bool gridShows(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets())
        for (ProductGridView* grid : top->findChildren<ProductGridView*>())
            for (int r = 0; grid->isVisible() && grid->model() && r < grid->model()->rowCount(); ++r)
                if (grid->model()->index(r, 0).data().toString() == name)
                    return true;
    return false;
}

} // namespace

TEST_F(ProductsE2E, AProductCreatedWithAPhotoIsSoldFromTheGrid) {
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("miel.jpg"));
    QImage picture(3000, 2000, QImage::Format_RGB32);
    picture.fill(QColor(0xC8, 0x8A, 0x1E));
    ASSERT_TRUE(picture.save(photo, "JPEG"));
    ProductFormModal::setPhotoPicker([photo](QWidget*) { return photo; });
    const QString name = QStringLiteral("Miel de Abeja Prueba");

    ASSERT_TRUE(signIn("admin", "admin123"));
    // The till's catalog is loaded before the product exists.
    ASSERT_TRUE(openRegister(QStringLiteral("Central Zona 1"), QStringLiteral("100")));

    ASSERT_TRUE(openModule(QStringLiteral("/products")));
    auto* screen = waitForWidget<ProductsScreen>();
    ASSERT_TRUE(screen);
    VDR_WAIT_TRUE_T(screen->model().rowCount() > 0, kWaitMs);
    ASSERT_TRUE(clickButton(QStringLiteral("Nuevo producto")));
    ASSERT_TRUE(typeInto(QStringLiteral("Nombre del producto *"), name));
    // The units arrive while the dialog is open, as a person sees them fill the list.
    auto* unit = waitForWidget<QComboBox>(
        [](QComboBox* c) { return c->accessibleName() == QStringLiteral("Unidad *") && c->count() > 1; });
    ASSERT_TRUE(unit);
    ASSERT_TRUE(choose(QStringLiteral("Unidad *"), QStringLiteral("Unidad")));
    ASSERT_TRUE(typeInto(QStringLiteral("Precio venta (c/imp.)"), QStringLiteral("45.50")));
    ASSERT_TRUE(clickButton(QStringLiteral("Foto del producto")));
    VDR_WAIT_TRUE_T(screen->formModal()->form().photo.has_value() && !screen->formModal()->photoBusy(),
                    kWaitMs);
    ASSERT_TRUE(clickButton(QStringLiteral("Crear producto")));
    VDR_WAIT_TRUE_T(!screen->formModal()->isOpen(), kWaitMs);

    // The list reads again and shows the new product with the photo the server stored.
    VDR_WAIT_TRUE_T(rowOf(screen, name) >= 0, kWaitMs);
    const Product* created = screen->productAt(rowOf(screen, name));
    ASSERT_TRUE(created);
    EXPECT_FALSE(created->imageUrl().value_or(QString()).isEmpty());
    EXPECT_EQ(productPrice(*created), 45.5);
    // The server holds the photo as sent: shrunk to 1024 px on its long side, a JPEG.
    const QUrl url(*created->imageUrl());
    const auto image = sim().request("GET", url.path().mid(1).toStdString());
    ASSERT_EQ(image.status, 200);
    QImage stored;
    ASSERT_TRUE(stored.loadFromData(QByteArray::fromStdString(image.body), "JPEG"));
    EXPECT_EQ(stored.size(), QSize(1024, 683));

    // Back at the till, the branch's catalog has read again and the grid finds it.
    ASSERT_TRUE(openModule(QStringLiteral("/pos")));
    ASSERT_TRUE(waitForWidget<PosSale>());
    ASSERT_TRUE(
        typeInto(QStringLiteral("Buscar producto o escanear código…"), QStringLiteral("Miel de Abeja")));
    VDR_WAIT_TRUE_T(gridShows(name), kWaitMs);
    EXPECT_TRUE(tapTile(name));
}
