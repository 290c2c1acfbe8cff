// Products in the screenshot tour: the cards loading, with data, narrowed, empty and failed, and
// the product dialog creating a product with its photo and editing one.

#include "components/ui/async_list_view.h"
#include "components/ui/button.h"
#include "components/ui/input.h"
#include "components/ui/write_dialog.h"
#include "features/dashboard/dashboard_widgets.h"
#include "features/products/product_form_modal.h"
#include "features/products/products_screen.h"
#include "screens/tour_support.h"

#include <QAbstractButton>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

namespace vdr::tour {

namespace {

// Brings the products screen to each state of kProductShots. productsWithCards signs in, opens the
// screen, waits for cards and returns it, and the shots that need data build on it. The loading
// and error shots set a fault on the simulator first and navigate themselves, since no cards would
// come. The photo shot replaces the form's photo picker, which is shared static state, and its
// second function puts it back.
ProductsScreen* products(Tour& t) {
    return t.app().shell() ? qobject_cast<ProductsScreen*>(t.app().shell()->currentScreen()) : nullptr;
}

ProductsScreen* productsWithCards(Tour& t) {
    t.signIn("admin", "admin123");
    t.open("/products");
    // A function that returns a value cannot use gtest's fatal assertions, so a timeout is
    // recorded as a failure and execution goes on to the return.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return bool(products(t) && products(t)->model().rowCount() > 0); }, kWait));
    t.settle(600); // the stock pills and the first pictures
    return products(t);
}

// A picture as a phone would give it: large, with a subject on a gradient.
QString samplePhoto(const QTemporaryDir& dir) {
    // 3000 by 2250 is 6.75 million pixels. The image starts uninitialised, and the gradient fill
    // below covers all of it.
    QImage image(3000, 2250, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, image.height());
    sky.setColorAt(0, QColor(0xFD, 0xE6, 0x8A));
    sky.setColorAt(1, QColor(0xD9, 0x77, 0x06));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(0x92, 0x40, 0x0E));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRect(1000, 600, 1000, 1300), 120, 120);
    p.setBrush(QColor(0xFE, 0xF3, 0xC7));
    p.drawRect(QRect(1000, 1000, 1000, 450));
    // The painter must be finished before the image is saved.
    p.end();
    const QString path = dir.filePath(QStringLiteral("miel.jpg"));
    image.save(path, "JPEG", 90);
    return path;
}

const std::vector<Shot> kProductShots = {
    {"75-products-grid",
     [](Tour& t) {
         productsWithCards(t);
     }},
    {"76-products-loading",
     [](Tour& t) {
         // With -1 the delay is not used up by a first product read. The second function settles
         // for 3000, which outlasts the 2500.
         t.sim().delayNext("/connector/api/product$", 2500, -1);
         t.signIn("admin", "admin123");
         t.open("/products");
     },
     [](Tour& t) {
         t.settle(3000);
     }},
    {"77-products-error",
     [](Tour& t) {
         t.sim().failNext("/connector/api/product$", 500, -1);
         t.signIn("admin", "admin123");
         t.open("/products");
         // Waits for the error state itself rather than a fixed time, because the client may retry
         // before giving up.
         VDR_WAIT_TRUE_T(products(t) && products(t)->list()->state() == ui::AsyncListView::State::Error,
                         kWait);
     }},
    {"78-products-empty-search",
     [](Tour& t) {
         productsWithCards(t)->setSearch(QStringLiteral("zzzz"));
         t.settle();
     }},
    {"79-products-branch-filter",
     [](Tour& t) {
         ProductsScreen* s = productsWithCards(t);
         if (auto* chip = s->branchBar()->findChild<QAbstractButton*>(QStringLiteral("branchChip")))
             chip->click();
         t.settle();
     }},
    {"80-products-new-with-photo",
     [](Tour& t) {
         // Static, so the folder and the photo in it outlive this function; a local one would
         // delete the file on return.
         static QTemporaryDir dir;
         const QString photo = samplePhoto(dir);
         // Returns the path at once where a file dialog would wait for a person. The path is
         // captured by value because the picker is called after this statement and stays set until
         // it is replaced.
         ProductFormModal::setPhotoPicker([photo](QWidget*) { return photo; });
         ProductsScreen* s = productsWithCards(t);
         s->newButton()->click();
         ProductFormModal* form = s->formModal();
         // findChild without a name takes the first input of the form, so this relies on the
         // product's name being that one.
         QTest::keyClicks(form->dialog()->form()->findChild<ui::Input*>(),
                          QStringLiteral("Miel de abeja 500 g"));
         form->pickPhoto();
         // The photo is taken in asynchronously, so both conditions are needed: a photo is held
         // and no work on it is still running.
         VDR_WAIT_TRUE_T(form->form().photo.has_value() && !form->photoBusy(), kWait);
         t.settle(600);
     },
     [](Tour&) {
         // The picker is set on the class, so left in place it would answer for later tests in the
         // same process too.
         ProductFormModal::setPhotoPicker({});
     }},
    {"81-products-edit",
     [](Tour& t) {
         ProductsScreen* s = productsWithCards(t);
         s->cards()->activateRow(0);
         t.settle(600);
     }},
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Products, ScreenTour, ::testing::ValuesIn(kProductShots), shotName);

} // namespace vdr::tour
