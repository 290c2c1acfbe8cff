// The screenshot tour: the real program's screens, offscreen, against erp-sim, one PNG per screen
// and state worth seeing, under build/screens/ (or $VDR_SCREENS_DIR). Run it with
// `scripts/screens` or `ctest -L screens`.
//
// Adding a screen is one line in kShots: a file name and how a person gets there. Another area
// of the program keeps its shots in a file of its own (see tour_support.h).

#include "app/app.h"
#include "app/bootstrap.h"
#include "components/shell/app_shell.h"
#include "components/ui/button.h"
#include "components/ui/card.h"
#include "components/ui/error_state.h"
#include "components/ui/filter_picker.h"
#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "components/ui/select.h"
#include "components/ui/skeleton.h"
#include "components/ui/theme.h"
#include "core/router.h"
#include "features/auth/login_screen.h"
#include "features/dashboard/dashboard_screen.h"
#include "features/dashboard/dashboard_widgets.h"
#include "features/pos/cash_register_gate.h"
#include "features/pos/catalog_column.h"
#include "features/pos/customer_bar.h"
#include "features/pos/customer_model.h"
#include "features/pos/customer_picker_dialog.h"
#include "features/pos/held_sales_button.h"
#include "features/pos/held_sales_dialog.h"
#include "features/pos/pos_reference.h"
#include "features/pos/pos_sale.h"
#include "features/pos/pos_sale_header.h"
#include "features/pos/product_grid.h"
#include "features/pos/sale_model.h"
#include "features/pos/ticket.h"
#include "features/pos/ticket_column.h"
#include "features/pos/variation_chooser.h"
#include "hooks/use_catalog.h"
#include "hooks/use_offline_query.h"
#include "host/app_identity.h"
#include "lib/auth.h"
#include "lib/clock.h"
#include "lib/errors.h"
#include "lib/logger.h"
#include "lib/query/query_client.h"
#include "lib/secure_store.h"
#include "lib/settings.h"
#include "lib/sync.h"
#include "support/erp_sim_process.h"
#include "support/fit_check.h"
#include "support/settle.h"
#include "support/test_client.h"
#include "support/wait_until.h"
#include "tour_support.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;
using namespace vdr::tour;

namespace {

// The common widgets side by side, over the shell: the look every screen reuses.
QWidget* widgetGallery(QWidget* parent, ui::FilterPicker** pickerOut) {
    // The page hangs off the parent and each widget off the page or the card inside it, so closing
    // the window frees the whole gallery and nobody has to delete a piece by hand.
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* buttons = new QHBoxLayout();
    // Each name serves as both the label and the variant, so every button in the picture says
    // which look it shows.
    for (const char* variant : {"primary", "accent", "ghost", "outline", "danger"})
        buttons->addWidget(new ui::Button(QString::fromLatin1(variant), QString::fromLatin1(variant),
                                          QStringLiteral("md"), page));
    auto* loading =
        new ui::Button(QStringLiteral("Guardando"), QStringLiteral("accent"), QStringLiteral("md"), page);
    loading->setLoading(true);
    buttons->addWidget(loading);
    buttons->addStretch(1);
    column->addLayout(buttons);
    auto* fields = new QHBoxLayout();
    fields->addWidget(new ui::Input(QStringLiteral("Buscar producto"), QStringLiteral("magnify"), page));
    fields->addWidget(new ui::Select({{1, QStringLiteral("Centro")}, {2, QStringLiteral("Norte")}},
                                     QStringLiteral("Sucursal"), page));
    column->addLayout(fields);
    auto* picker = new ui::FilterPicker(QStringLiteral("Categoría"), page);
    // The third value is a level, not a parent's id: Quesos carries 1 just as Gaseosas does,
    // though it follows Lácteos (4) and not Bebidas (1). The order of the list is therefore what
    // places a child under its parent, so keep children right after it.
    picker->setOptions({{1, QStringLiteral("Bebidas")},
                        {2, QStringLiteral("Gaseosas"), 1},
                        {3, QStringLiteral("Jugos"), 1},
                        {4, QStringLiteral("Lácteos")},
                        {5, QStringLiteral("Quesos"), 1},
                        {6, QStringLiteral("Snacks")}});
    picker->setValue(2);
    // The handler hands the chosen id back through setValue, playing the part of a screen that
    // owns the value. The id is optional, so a choice of nothing passes through the same way.
    picker->setOnChange([picker](std::optional<qint64> id) { picker->setValue(id); });
    // The gallery has nowhere to store a new option, so the create handler does nothing with the
    // typed text.
    picker->setOnCreate([](const QString&) {});
    auto* pickers = new QHBoxLayout();
    pickers->addWidget(picker);
    pickers->addWidget(new ui::FilterPicker(QStringLiteral("Marca"), page));
    pickers->addStretch(1);
    column->addLayout(pickers);
    auto* card = new ui::Card(page);
    auto* body = new ui::CardBody(card);
    body->column()->addWidget(new ui::Skeleton(body, 18, 260));
    body->column()->addWidget(new ui::Skeleton(body, 18));
    body->column()->addWidget(new ui::Skeleton(body, 18, 180));
    card->column()->addWidget(body);
    column->addWidget(card);
    // The error is wrapped with make_exception_ptr, so nothing is thrown here, and the callback is
    // empty because the gallery has no request to repeat.
    column->addWidget(new ui::ErrorState(
        std::make_exception_ptr(ApiError(500, "Base de datos no disponible")), [] {}, page));
    column->addStretch(1);
    *pickerOut = picker;
    return page;
}

// The sale screen at the cashier's first branch, in a window of its own, its catalog and
// reference answers in.
PosSale* openSale(Tour& t, int width = 1280, bool online = true) {
    // The register is filled in by hand, which lets a stage reach the sale screen without going
    // through the cash register gate.
    OpenRegister reg;
    reg.id = 1;
    const std::vector<AuthLocation> locations = useBusiness().locations;
    // front() on an empty vector is undefined, so the empty case is tested first and gives branch
    // 1. A first branch that has no id also falls back to 1.
    reg.locationId = locations.empty() ? 1 : locations.front().locationId().value_or(1);
    reg.locationName = locations.empty() ? QStringLiteral("Sucursal") : locations.front().name();
    reg.openedAt = clock::nowMs();
    auto* sale = new PosSale(reg);
    sale->resize(width, 832);
    sale->show();
    t.capture(sale);
    // This is EXPECT and not ASSERT because GoogleTest's fatal assertions only compile in
    // functions that return void. After a timeout the test is marked failed but the function still
    // returns the screen.
    EXPECT_TRUE(QTest::qWaitFor([sale] { return !sale->model().catalog().empty(); }, kWait));
    // The customer and the overselling rule are awaited only when the server can answer. The
    // stale-catalog stage passes false, since it opens the screen with the simulator down.
    if (online) {
        EXPECT_TRUE(QTest::qWaitFor(
            [sale] { return sale->model().customer() && sale->reference()->allowOverselling().has_value(); },
            kWait));
    }
    t.settle();
    return sale;
}

// The first products shown with a single variation, tracked stock and some on the shelf.
std::vector<qint64> singleProducts(PosSale& sale, std::size_t count) {
    std::vector<qint64> out;
    for (const Product& p : sale.model().catalog()) {
        // A product without a badge is skipped, and so is one showing 3 or less: buildTicket taps
        // the first product twice, so the stock has to cover more than one unit.
        const std::optional<double> badge = sale.model().badgeFor(p);
        if (variationsOf(p).size() == 1 && badge && *badge > 3 && out.size() < count)
            out.push_back(p.id());
    }
    return out;
}

void tapProduct(PosSale& sale, qint64 id) {
    // Emitting the grid's own signal reaches whatever is connected to a tap, without needing the
    // product's card to be scrolled into view or its position to be known.
    Q_EMIT sale.catalogColumn()->grid()->productTapped(id);
}

void buildTicket(Tour& t, PosSale& sale) {
    // With products A, B and C the taps are A, B, C and A again. If the catalog offers fewer than
    // three that qualify, the wait below runs out and the test fails.
    const std::vector<qint64> ids = singleProducts(sale, 3);
    for (qint64 id : ids)
        tapProduct(sale, id);
    // front() needs a product to exist, hence the check; an empty list must end in a failed
    // expectation, not a crash.
    if (!ids.empty())
        tapProduct(sale, ids.front());
    // The wait counts lines, not units, so the second tap on the first product is not what it
    // looks for. The settle after it gives that tap time to show.
    EXPECT_TRUE(QTest::qWaitFor([&sale] { return sale.model().ticket().lines().size() >= 3; }, kWait));
    t.settle();
}

// The customer dialog over the signed-in program, after looking up a NIT of the demo data.
void customerLookup(Tour& t, const std::string& nit) {
    t.signIn("cajero", "cajero123");
    // The bar is created only for its dialog and stays hidden, so it adds nothing to the picture.
    // The shell owns it, which keeps it alive after this function returns and lets a stage find it
    // again.
    auto* bar = new CustomerBar(t.app().shell());
    bar->hide();
    bar->openPicker();
    CustomerPickerDialog* dialog = bar->dialog();
    QTest::keyClicks(dialog->nitField(), QString::fromStdString(nit));
    QTest::mouseClick(dialog->searchButton(), Qt::LeftButton);
    // Not looking up is also true before the lookup has begun, so the outcome is required as well;
    // together they mean that an answer has arrived.
    VDR_WAIT_TRUE_T(!dialog->model().lookingUp() && dialog->model().outcome(), kWait);
}

// An entry holds a name, a stage that brings the program to the state to be shot, and optionally a
// second step that runs after the pictures are saved. The name becomes the PNG's name, so it must
// stay unique across the tour's other lists too.
const std::vector<Shot> kShots{
    {"01-login",
     [](Tour&) {
     }},
    {"02-login-error",
     [](Tour& t) {
         // The password is wrong on purpose, and the wait is for the error text, because the
         // refusal comes back some time after submit.
         t.typeCredentials("cajero", "no-es-esta");
         t.submit();
         VDR_WAIT_TRUE_T(t.app().loginScreen()->errorText().has_value(), kWait);
     }},
    {"03-login-environment",
     [](Tour& t) {
         QTest::keyClick(t.app().loginScreen(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
     }},
    {"04-login-narrow",
     [](Tour& t) {
         t.app().resize(960, 720);
     }},
    {"10-admin-dashboard",
     [](Tour& t) {
         t.signIn("admin", "admin123");
         t.waitForDashboard(true);
     }},
    // Every screen is also shot at the window's minimum size, where nothing may be cut.
    {"10b-admin-dashboard-minimum-size",
     [](Tour& t) {
         // The window shrinks before the sign-in, so the dashboard is laid out at the minimum size
         // from the start.
         t.app().resize(host::kMinimumWindowSize);
         t.signIn("admin", "admin123");
         t.waitForDashboard(true);
         auto* scroll = t.app().findChild<QScrollArea*>(QStringLiteral("shellContent"));
         // A fatal assertion inside a stage only leaves the lambda. ScreenTour still goes on to
         // save the picture, which then shows how far the stage got.
         ASSERT_TRUE(scroll);
         // Comparing with an empty list, instead of testing for emptiness, makes a failure print
         // the texts that were cut.
         EXPECT_EQ(cutTexts(t.dashboard(), scroll->viewport()), QStringList());
     }},
    {"11-cajero-dashboard",
     [](Tour& t) {
         t.signIn("cajero", "cajero123");
         t.waitForDashboard(false);
     }},
    {"12-dashboard-offline-snapshot",
     [](Tour& t) {
         t.signIn("gerente", "gerente123");
         t.waitForDashboard(true);
         // The tour leaves the dashboard before the server goes down, so that coming back to it
         // later is a fresh visit with no server to ask.
         t.open("/diagnostics");
         t.sim().down();
         const qint64 later = clock::nowMs() + 6 * 60 * 1000; // back on Inicio a few minutes later
         // The lambda returns a fixed value, so the program's clock stands still six minutes
         // (360,000 ms) ahead instead of running on. The waits below are unaffected, as Qt times
         // them itself.
         clock::setForTesting([later] { return later; });
         // Ages are measured on the run's monotonic clock: it moves on as far.
         const qint64 laterRun = clock::monotonicMs() + 6 * 60 * 1000;
         clock::setMonotonicForTesting([laterRun] { return laterRun; });
         t.open("/dashboard");
         // The dashboard pointer is checked first because the screen may not exist yet on the
         // first polls.
         VDR_WAIT_TRUE_T(t.dashboard() && t.dashboard()->showsOfflinePill(), kWait);
         t.settle(600);
     }},
    {"13-dashboard-loading",
     [](Tour& t) {
         // The delay is set before the sign-in, so the dashboard's first sales reads already meet
         // it. The pictures have to be taken inside those 2500 ms, while the cards are still
         // loading.
         t.sim().delayNext("/connector/api/sell", 2500, 3);
         t.signIn("cajero", "cajero123");
     },
     [](Tour& t) {
         // Once the pictures are saved, the delayed answers are allowed to land before the tour is
         // torn down.
         t.waitForDashboard(false);
     }},
    {"20-diagnostics",
     [](Tour& t) {
         t.signIn("admin", "admin123");
         // The entries are logged before the page opens, and in two levels, so the log has both
         // warnings and an error to show.
         logger().warn(QStringLiteral("connectivity"), QStringLiteral("Servidor no responde → offline"));
         logger().warn(QStringLiteral("connectivity"), QStringLiteral("Servidor recuperado → en línea"));
         logger().error(QStringLiteral("print"), QStringLiteral("No se pudo imprimir: impresora sin papel"));
         t.open("/diagnostics");
     }},
    {"50-pos-sale-ticket",
     [](Tour& t) {
         t.signIn("cajero", "cajero123");
         PosSale* sale = openSale(t);
         buildTicket(t, *sale);
     }},
    {"51-pos-sale-stock-refusal",
     [](Tour& t) {
         // The rule changes before the sign-in, so that the reference data the sale screen loads
         // already forbids overselling.
         t.sim().setOverselling(false);
         t.signIn("cajero", "cajero123");
         PosSale* sale = openSale(t);
         // openSale only waits until the overselling rule is known. This waits until the model
         // acts on it; tapping earlier could let units through without a refusal.
         EXPECT_TRUE(QTest::qWaitFor([sale] { return sale->model().blocking(); }, kWait));
         // The product with the least on the shelf, tapped until the guard says no.
         const Product* scarce = nullptr;
         double least = 1e9;
         for (const Product& p : sale->model().catalog()) {
             const std::optional<double> badge = sale->model().badgeFor(p);
             // Sold-out products are left out, and the strict comparison keeps the first of
             // equals: badges 0, 7, 3, 3 pick the first 3. Starting at 1e9 lets any ordinary stock
             // figure win the first comparison.
             if (variationsOf(p).size() == 1 && badge && *badge > 0 && *badge < least) {
                 least = *badge;
                 scarce = &p;
             }
         }
         ASSERT_TRUE(scarce);
         // Only the id is carried into the loop, so no pointer into the catalog is used while the
         // taps and their events are processed.
         const qint64 id = scarce->id();
         // Forty taps is the ceiling. If no refusal has come by then the loop ends and the
         // expectation below fails, instead of the test hanging.
         for (int i = 0; i < 40 && sale->model().error().isEmpty(); ++i) {
             tapProduct(*sale, id);
             // Each tap gets time to be processed, so the error is tested against the ticket as it
             // stands after that tap.
             t.settle(60);
         }
         EXPECT_FALSE(sale->model().error().isEmpty());
     }},
    {"52-pos-sale-variation-chooser",
     [](Tour& t) {
         t.signIn("cajero", "cajero123");
         PosSale* sale = openSale(t);
         buildTicket(t, *sale);
         for (const Product& p : sale->model().catalog())
             if (variationsOf(p).size() > 1) {
                 // One tap is enough, and the loop is left at once so that the catalog is not
                 // walked any further after the tap.
                 tapProduct(*sale, p.id());
                 break;
             }
         EXPECT_TRUE(QTest::qWaitFor([sale] { return sale->variationChooser()->isOpen(); }, kWait));
         t.settle(400);
     }},
    {"53-pos-sale-stale-catalog",
     [](Tour& t) {
         t.signIn("cajero", "cajero123");
         openSale(t);
         t.capture(nullptr); // closed: the branch's copy is now on the device
         // Three hours later the server cannot be reached: the screen sells from that copy.
         queryClient().remove({});
         t.sim().down();
         const qint64 later = clock::nowMs() + 3 * 3'600'000;
         // Three hours are 10,800,000 ms. The value is captured once, so the wall clock stays put
         // there while the second screen opens.
         clock::setForTesting([later] { return later; });
         // Ages are measured on the run's monotonic clock: it moves on as far.
         const qint64 laterRun = clock::monotonicMs() + 3 * 3'600'000;
         clock::setMonotonicForTesting([laterRun] { return laterRun; });
         PosSale* sale = openSale(t, 1280, false);
         EXPECT_TRUE(QTest::qWaitFor([sale] { return sale->header()->staleChip()->isVisible(); }, kWait));
         buildTicket(t, *sale);
     }},
    {"54-pos-sale-narrow",
     [](Tour& t) {
         t.signIn("cajero", "cajero123");
         PosSale* sale = openSale(t, 900);
         // openSale takes a width only and always gives a height of 832, so the taller window
         // needs a second resize.
         sale->resize(900, 1100);
         buildTicket(t, *sale);
     }},
    // The window's minimum size: two columns, nothing cut.
    {"55-pos-sale-minimum-size",
     [](Tour& t) {
         t.signIn("cajero", "cajero123");
         PosSale* sale = openSale(t, host::kMinimumWindowSize.width());
         // The width was right from the start, but the height is still 832 until this resize,
         // which must come before the layout is judged.
         sale->resize(host::kMinimumWindowSize);
         buildTicket(t, *sale);
         EXPECT_TRUE(sale->twoColumns());
         EXPECT_EQ(cutTexts(sale->ticketColumn(), sale), QStringList());
     }},
    {"45-pos-gate",
     [](Tour& t) {
         t.signIn("cajero", "cajero123");
         t.open("/pos");
         VDR_WAIT_TRUE_T(t.app().findChild<CashRegisterGate*>(), kWait);
     }},
    {"46-pos-gate-refused-float",
     [](Tour& t) {
         t.signIn("cajero", "cajero123");
         t.open("/pos");
         VDR_WAIT_TRUE_T(t.app().findChild<CashRegisterGate*>(), kWait);
         auto* gate = t.app().findChild<CashRegisterGate*>();
         // 1e400 has the form of a number but is beyond the largest double, about 1.8e308, so it
         // cannot be read as a finite amount. The keys arrive one at a time, as from a keyboard.
         QTest::keyClicks(gate->floatField(), QStringLiteral("1e400"));
     }},
    // A register left open on this till by another business: the gate says so.
    {"47-pos-gate-foreign-register",
     [](Tour& t) {
         // The record is stored before the sign-in, so it is already there when the gate looks.
         // Its tenant is what makes it foreign; waitFor blocks until the write is done.
         QCoro::waitFor(
             secureStore().set(settings::openRegister.key, json::value{{"id", 3},
                                                                       {"locationId", 1},
                                                                       {"locationName", "Central Zona 1"},
                                                                       {"openedAt", 1},
                                                                       {"initialAmount", 100},
                                                                       {"tenant", "otro-negocio"}}));
         t.signIn("cajero", "cajero123");
         t.open("/pos");
         VDR_WAIT_TRUE_T(t.app().findChild<CashRegisterGate*>() &&
                             t.app().findChild<CashRegisterGate*>()->showsForeignLine(),
                         kWait);
     }},
    {"30-widgets-filter-picker",
     [](Tour& t) {
         // The common widgets on a page of their own, with a filter picker open.
         auto* window = new QWidget();
         window->setObjectName(QStringLiteral("widgetGallery"));
         window->setAttribute(Qt::WA_StyledBackground);
         // The selector names this one object, so the background colour does not spread to the
         // widgets inside it.
         window->setStyleSheet(QStringLiteral("QWidget#widgetGallery { background: #F4F6FA; }"));
         window->resize(1000, 640);
         auto* column = new QVBoxLayout(window);
         column->setContentsMargins(32, 28, 32, 28);
         ui::FilterPicker* picker = nullptr;
         column->addWidget(widgetGallery(window, &picker));
         window->show();
         t.capture(window);
         t.settle(100);
         // The picker opens only after the window is shown and settled, when the layout has given
         // it its final place.
         picker->setOpen(true);
     }},
    {"31-modal",
     [](Tour& t) {
         t.signIn("admin", "admin123");
         auto* modal = new ui::Modal(t.app().shell(), QStringLiteral("Nuevo cliente"));
         modal->setBody([] {
             auto* form = new QWidget();
             auto* column = new QVBoxLayout(form);
             column->setContentsMargins(0, 0, 0, 0);
             column->setSpacing(12);
             column->addWidget(
                 new ui::Input(QStringLiteral("NIT"), QStringLiteral("account-card-details"), form));
             column->addWidget(new ui::Input(QStringLiteral("Nombre"), QStringLiteral("account"), form));
             column->addWidget(
                 new ui::Select({{1, QStringLiteral("Centro")}}, QStringLiteral("Sucursal"), form));
             return form;
         });
         modal->setFooter([] {
             auto* row = new QWidget();
             auto* h = new QHBoxLayout(row);
             h->setContentsMargins(0, 0, 0, 0);
             // The buttons are made without a parent; adding them to a layout that is installed on
             // row makes row their owner.
             h->addWidget(new ui::Button(QStringLiteral("Cancelar"), QStringLiteral("ghost")));
             h->addWidget(new ui::Button(QStringLiteral("Guardar"), QStringLiteral("accent")));
             return row;
         });
         modal->setOpen(true);
         t.settle(400);
     }},
    {"40-customer-existing",
     [](Tour& t) {
         // The NIT comes from the simulator's demo data, so a change in that data does not leave a
         // stale number here.
         customerLookup(t, fixtureText(t, "customer", "contact_id"));
     }},
    {"41-customer-nit-not-exact",
     [](Tour& t) {
         customerLookup(t, fixtureText(t, "taxpayers", "prefix"));
     }},
    {"42-customer-create",
     [](Tour& t) {
         customerLookup(t, fixtureText(t, "taxpayers", "unknown"));
         // customerLookup returns nothing, so its bar is found again as a child of the shell.
         auto* bar = t.app().shell()->findChild<CustomerBar*>();
         QTest::keyClicks(bar->dialog()->firstNameField(), QStringLiteral("Marta"));
         bar->dialog()->noPhoneBox()->click();
         QTest::keyClicks(bar->dialog()->nameSearchField(), QStringLiteral("Mar"));
         t.settle(600);
     }},
    {"43-held-sales",
     [](Tour& t) {
         t.signIn("cajero", "cajero123");
         auto* held = new HeldSalesButton(1, t.app().shell());
         held->hide();
         // click() works on a hidden button as long as it is enabled, so the dialog opens without
         // the button appearing in the picture.
         held->click();
         VDR_WAIT_TRUE_T(held->dialog()->list() && held->dialog()->list()->isVisible(), kWait);
     }},
};

} // namespace

// The tour's other lists are instantiated on the same ScreenTour fixture, so this body runs for
// their shots too. A change here affects every area's pictures.
TEST_P(ScreenTour, Screen) {
    const Shot& shot = GetParam();
    Tour tour(*s_sim);
    shot.stage(tour);
    // The program gets time to come to rest before the picture, so a stage need not end with a
    // settle of its own.
    tour.settle();
    const QString name = QString::fromLatin1(shot.name);
    tour.save(name);
    tour.checkLayout(name);
    // A stage shot in the default window is shot again in the smallest one, where nothing may be
    // cut either (stages that chose a size of their own are judged at that size only).
    if (tour.atDefaultSize()) {
        tour.shrinkToMinimum();
        tour.save(name + QStringLiteral("-minimum"));
        tour.checkLayout(name + QStringLiteral("-minimum"));
    }
    // Most shots have no second step, and calling an empty std::function would throw.
    if (shot.after)
        shot.after(tour);
}

// kShots has to be defined above this line in the same file, since its order of initialization
// relative to another file's globals is not guaranteed.
INSTANTIATE_TEST_SUITE_P(Tour, ScreenTour, ::testing::ValuesIn(kShots), shotName);
