/*
 * Takes the stock adjustment and transfer screens from list to registration against scripted
 * server answers. A test shows a screen, opens its form, waits for the catalog, presses product
 * tiles to build lines, and submits; on success the form closes, and on failure it stays with its
 * text and lines. Both screens share a base class and a form type, so the helpers and some tests
 * serve either one. Requests are inspected to check the amounts sent, how many were sent, and
 * whether a retry kept its idempotency key.
 */
#include "components/ui/action_list.h"
#include "components/ui/async_list_view.h"
#include "components/ui/button.h"
#include "components/ui/error_state.h"
#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "components/ui/select.h"
#include "features/sales/transaction_detail_modal.h"
#include "features/stock/product_picker.h"
#include "features/stock/product_search_panel.h"
#include "features/stock/stock_form.h"
#include "features/stock/stock_screens.h"
#include "support/screen_fixture.h"
#include "support/wait_until.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <boost/json/parse.hpp>

using namespace vdr;
using namespace vdr::test;

namespace {

// Two products but three variations, so the picker shows three tiles: 11 for the coffee, 21 and 22
// for the shirt. Selling and purchase prices differ on each, so a test can tell which one was
// sent.
constexpr char kCatalog[] = R"({"data":[
  {"id":1,"name":"Café","sku":"CAF","product_variations":[{"variations":[
    {"id":11,"name":"DUMMY","sub_sku":"CAF","sell_price_inc_tax":"35.00","default_purchase_price":"20.00"}]}]},
  {"id":2,"name":"Camisa","sku":"CAM","product_variations":[{"variations":[
    {"id":21,"name":"Roja","sub_sku":"CAM-R","sell_price_inc_tax":"120.00","default_purchase_price":"60.50"},
    {"id":22,"name":"Azul","sub_sku":"CAM-A","sell_price_inc_tax":"125.00","default_purchase_price":"61.25"}]}]}]})";

// The second record has no reference, type or lines, to exercise the texts that replace them.
constexpr char kAdjustments[] = R"({"data":[
  {"id":7,"ref_no":"AJ-7","transaction_date":"2026-12-01 10:00:00","final_total":"40","adjustment_type":"abnormal",
   "stock_adjustment_lines":[{"product_id":1,"variation_id":11,"quantity":"2","unit_price":"20"}]},
  {"id":8,"transaction_date":"2026-12-02 08:00:00","final_total":"10"}]})";

json::array stockBranches() {
    return json::array{json::object{{"id", 1}, {"name", "Central"}},
                       json::object{{"id", 2}, {"name", "Mixco"}}};
}

struct StockScreensTest : ScreenTest {
    void SetUp() override {
        ScreenTest::SetUp();
        // Branch 1 comes first, which makes it the one a new form starts with.
        signIn("Admin", {}, stockBranches());
        // These are defaults. A test that calls answer() again for the same path gets its own
        // reply from then on.
        answer("GET", "/connector/api/product?", 200, kCatalog);
        answer("GET", "/connector/api/stock-adjustment", 200, kAdjustments);
        answer("GET", "/connector/api/stock-transfer", 200, R"({"data":[]})");
    }

    static QStringList titles(StockMovesScreen& s) {
        QStringList out;
        for (int r = 0; r < s.model().rowCount(); ++r)
            out << s.model().rowAt(r).title;
        return out;
    }

    // Opens the form and waits for the catalog's tiles.
    static StockMoveForm* openForm(StockMovesScreen& s) {
        s.newButton()->click();
        StockMoveForm* form = s.form();
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void. The form may thus come back null, so callers assert it themselves.
        EXPECT_TRUE(form);
        if (form)
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return form->picker()->search()->model().rowCount() == 3; }, 5000));
        return form;
    }
    // Presses the tile of a variation.
    static void pressTile(StockMoveForm& form, qint64 variationId) {
        // Finds the row by variation id, so tests do not depend on the order of the tiles. An id
        // that is not listed presses nothing.
        ProductSearchModel& tiles = form.picker()->search()->model();
        for (int r = 0; r < tiles.rowCount(); ++r)
            if (tiles.choiceAt(r).variationId == variationId)
                form.picker()->search()->list()->activateRow(r);
    }
    // Quantities in line order, enough to see both how many lines there are and how many units
    // each has.
    static std::vector<int> quantities(StockMoveForm& form) {
        std::vector<int> out;
        for (const stock::ChosenLine& l : form.model().lines())
            out.push_back(l.qty);
        return out;
    }
};

} // namespace

TEST_F(StockScreensTest, ListRowsOpenTheirDetailAndTheListStates) {
    auto& screen = show(std::make_unique<StockAdjustmentScreen>());
    EXPECT_TRUE(named<QLabel>(&screen, QStringLiteral("Ajuste de stock")));
    EXPECT_TRUE(named<QLabel>(&screen, QStringLiteral("Corrige el inventario por mermas, daños o conteo.")));
    // With no ref_no the title is built from the id, giving "Ajuste #8".
    VDR_WAIT_EQ(titles(screen), (QStringList{"AJ-7", "Ajuste #8"}));
    EXPECT_EQ(screen.model().rowAt(0).subtitle, QStringLiteral("Abnormal · 2026-12-01"));
    // A missing type is shown as Normal, and the time is cut from the date.
    EXPECT_EQ(screen.model().rowAt(1).subtitle, QStringLiteral("Normal · 2026-12-02"));
    // A row's accessible name joins title, subtitle and total, so a screen reader gets all that
    // the row shows; the total "10" is read as Q 10.00.
    EXPECT_EQ(screen.list()->list()->rowName(1), QStringLiteral("Ajuste #8, Normal · 2026-12-02, Q 10.00"));
    ASSERT_EQ(requests("/connector/api/stock-adjustment?per_page=50").size(), 1u);

    screen.list()->list()->activateRow(0);
    ASSERT_TRUE(screen.detailModal()->isOpen());
    EXPECT_EQ(screen.detailModal()->modal()->title(), QStringLiteral("AJ-7"));
    EXPECT_TRUE(namedAnywhere<QLabel>(QStringLiteral("Valor ajustado")));
}

TEST_F(StockScreensTest, EmptyAndFailedListsThenRetry) {
    // Replaces the empty list from SetUp, and must come before show() because the screen reads its
    // list as soon as it appears.
    answer("GET", "/connector/api/stock-transfer", 500, R"({"message":"Servidor caído"})");
    auto& screen = show(std::make_unique<StockTransferScreen>());
    EXPECT_TRUE(named<QLabel>(&screen, QStringLiteral("Transferencias de stock")));
    VDR_WAIT_EQ(screen.list()->state(), ui::AsyncListView::State::Error);
    EXPECT_EQ(screen.model().rowCount(), 0);
    EXPECT_FALSE(screen.list()->errorMessage().isEmpty());

    // The good answer has to be in place before the retry is pressed, or the button would get the
    // same 500 again.
    answer("GET", "/connector/api/stock-transfer", 200, R"({"data":[]})");
    screen.list()->errorCard()->retryButton()->click();
    VDR_WAIT_EQ(screen.list()->state(), ui::AsyncListView::State::Empty);
    EXPECT_TRUE(screen.emptyBlock()->isVisible());
    EXPECT_TRUE(named<QLabel>(&screen, QStringLiteral("Sin transferencias registradas.")));
}

TEST_F(StockScreensTest, AnAdjustmentIsSentAtCostAndTheListReadsAgain) {
    answer("POST", "/connector/api/stock-adjustment", 200, R"({"data":{"id":99,"ref_no":"AJ-99"}})");
    auto& screen = show(std::make_unique<StockAdjustmentScreen>());
    VDR_WAIT_EQ(titles(screen).size(), 2);
    StockMoveForm* form = openForm(screen);
    ASSERT_TRUE(form);
    EXPECT_TRUE(named<QLabel>(form, QStringLiteral("Agrega productos.")));
    // The form starts on the first branch, but without lines it cannot be sent.
    EXPECT_EQ(form->branchSelect()->value().toLongLong(), 1);
    EXPECT_FALSE(form->submitButton()->isEnabled());
    EXPECT_EQ(form->submitButton()->accessibleName(), QStringLiteral("Registrar ajuste (0 productos)"));

    // Pressing the same tile again adds to its line: three presses of 11 and one of 22 give the
    // quantities 3 and 1. The button counts lines, not units, so it says 2 products and not 4.
    for (int i = 0; i < 3; ++i)
        pressTile(*form, 11);
    pressTile(*form, 22);
    EXPECT_EQ(quantities(*form), (std::vector<int>{3, 1}));
    ASSERT_TRUE(form->submitButton()->isEnabled());
    EXPECT_EQ(form->submitButton()->accessibleName(), QStringLiteral("Registrar ajuste (2 productos)"));
    EXPECT_FALSE(named<QLabel>(form, QStringLiteral("Agrega productos.")));
    form->typeSelect()->setValue(QStringLiteral("abnormal"));

    form->submitButton()->click();
    // The form goes away only after the server confirmed, so the request body is certain to be
    // there by now.
    VDR_WAIT_TRUE(!screen.form());
    json::object body = lastBody("/connector/api/stock-adjustment").as_object();
    // The key differs on each run, so it is checked for being present and then removed before the
    // whole body is compared.
    EXPECT_FALSE(body["idempotency_key"].as_string().empty());
    body.erase("idempotency_key");
    const QString when = QString::fromStdString(std::string(body.at("transaction_date").as_string()));
    // The time comes from the clock, so only its shape is checked, and the value itself is put
    // into the expected body.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(when)
                    .hasMatch());
    // Unit prices are the purchase prices, 20.00 and 61.25, and not the selling prices 35.00 and
    // 125.00. They go out as JSON numbers, although the catalog gives them as strings.
    EXPECT_EQ(body, json::parse(QStringLiteral(R"({"location_id":1,"adjustment_type":"abnormal",
        "transaction_date":"%1","products":[
        {"product_id":1,"variation_id":11,"quantity":3,"unit_price":20},
        {"product_id":2,"variation_id":22,"quantity":1,"unit_price":61.25}]})")
                                    .arg(when)
                                    .toStdString()));
    // Read again at once, though the list was fresh.
    VDR_WAIT_EQ(requests("/connector/api/stock-adjustment?per_page=50").size(), 2u);
}

TEST_F(StockScreensTest, FailedRegistrationsKeepTheFormWithTheirText) {
    struct Case {
        ScriptedReply reply;
        // A plain function pointer is enough, since the lambdas below capture nothing. The screen
        // they create is owned by the unique_ptr made in the loop.
        StockMovesScreen* (*make)();
        const char* text;
    };
    auto adjust = [] {
        return static_cast<StockMovesScreen*>(new StockAdjustmentScreen());
    };
    auto transfer = [] {
        return static_cast<StockMovesScreen*>(new StockTransferScreen());
    };
    ScriptedReply closed;
    // The connection ends without any reply, so there is no server text to show.
    closed.closeWithoutAnswer = true;
    // A refusal with a message shows that message, even when it comes inside a 200. A 200 without
    // an id and a dropped connection have none, so the form shows its own line, worded for an
    // adjustment or a transfer.
    const Case cases[] = {
        {ScriptedReply::json(422, R"({"message":"La cantidad debe ser mayor que cero."})"), adjust,
         "La cantidad debe ser mayor que cero."},
        {ScriptedReply::json(200, R"([{"error":{"message":"Sin existencias en origen."}}])"), transfer,
         "Sin existencias en origen."},
        {ScriptedReply::json(200, R"({"data":{}})"), adjust, "No se pudo registrar el ajuste."},
        {closed, adjust, "No se pudo registrar el ajuste."},
        {closed, transfer, "No se pudo registrar la transferencia."},
    };
    for (const Case& c : cases) {
        // The shortened path fits both the adjustment and the transfer endpoint, so one line
        // serves every case.
        answer("POST", "/connector/api/stock-", c.reply);
        auto& screen = show(std::unique_ptr<StockMovesScreen>(c.make()));
        StockMoveForm* form = openForm(screen);
        ASSERT_TRUE(form);
        pressTile(*form, 21);
        pressTile(*form, 21);
        form->submitButton()->click();
        VDR_WAIT_EQ(form->errorLine()->text(), QString::fromUtf8(c.text));
        EXPECT_TRUE(form->errorLine()->isVisible());
        EXPECT_EQ(screen.form(), form);
        // One line of two units, as before the attempt: the failure cost the person nothing of
        // what was entered.
        EXPECT_EQ(quantities(*form), (std::vector<int>{2})) << c.text;
        EXPECT_TRUE(form->submitButton()->isEnabled());
        // The next attempt starts without the old error, and is the same submission.
        const json::value failedKey = lastBody("/connector/api/stock-").at("idempotency_key");
        // The same lines are sent again, so the key must match the failed attempt; a server that
        // had already stored it could then avoid a second record.
        answer("POST", "/connector/api/stock-", 200, R"({"data":{"id":5}})", 300);
        form->submitButton()->click();
        EXPECT_TRUE(form->errorLine()->text().isEmpty());
        VDR_WAIT_TRUE(!screen.form());
        EXPECT_EQ(lastBody("/connector/api/stock-").at("idempotency_key"), failedKey);
    }
}

TEST_F(StockScreensTest, AFormChangedAfterAFailureIsANewSubmission) {
    answer("POST", "/connector/api/stock-adjustment", 500, R"({"message":"Error"})");
    auto& screen = show(std::make_unique<StockAdjustmentScreen>());
    StockMoveForm* form = openForm(screen);
    ASSERT_TRUE(form);
    pressTile(*form, 11);
    form->submitButton()->click();
    VDR_WAIT_TRUE(!form->errorLine()->text().isEmpty());
    const json::value first = lastBody("/connector/api/stock-adjustment").at("idempotency_key");
    // Nothing was changed in between, so this is a retry and must carry the first key.
    form->submitButton()->click();
    VDR_WAIT_EQ(requests("/connector/api/stock-adjustment", "POST").size(), 2u);
    // The request is counted before its answer is handled. The form ignores tiles while busy, so
    // pressing one too early would leave the lines unchanged and the last check would fail.
    VDR_WAIT_TRUE(!form->model().busy());
    EXPECT_EQ(lastBody("/connector/api/stock-adjustment").at("idempotency_key"), first);

    pressTile(*form, 11); // now two units: another record
    // The line went from one unit to two. With the old key a server could take this for the
    // earlier record and drop the change.
    form->submitButton()->click();
    VDR_WAIT_EQ(requests("/connector/api/stock-adjustment", "POST").size(), 3u);
    EXPECT_NE(lastBody("/connector/api/stock-adjustment").at("idempotency_key"), first);
}

TEST_F(StockScreensTest, ARunningRegistrationIgnoresPressesAndLeavingTheForm) {
    answer("POST", "/connector/api/stock-transfer", 200, R"({"data":{"id":12}})", 400);
    auto& screen = show(std::make_unique<StockTransferScreen>());
    StockMoveForm* form = openForm(screen);
    ASSERT_TRUE(form);
    pressTile(*form, 11);
    form->submitButton()->click();
    // Busy as soon as the click returns, so the presses below do fall within the running request.
    EXPECT_TRUE(form->submitButton()->isLoading());
    // Tried both as a call and as a real mouse press, since the two reach the button by different
    // ways.
    form->submitButton()->click();
    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    form->backButton()->click();
    pressTile(*form, 11); // the lines being sent stay as sent
    EXPECT_EQ(quantities(*form), (std::vector<int>{1}));
    EXPECT_EQ(screen.form(), form);
    VDR_WAIT_TRUE(!screen.form());
    // Counted after the form has closed, so a second request caused by the extra presses would
    // show here.
    EXPECT_EQ(requests("/connector/api/stock-transfer", "POST").size(), 1u);
    const json::value body = lastBody("/connector/api/stock-transfer");
    EXPECT_EQ(body.at("location_id"), json::value(1));
    // The destination was never chosen: the form started with branch 2, the one that is not the
    // origin.
    EXPECT_EQ(body.at("transfer_location_id"), json::value(2));
    EXPECT_EQ(body.at("status"), json::value("completed"));
}

TEST_F(StockScreensTest, TransferBranchesAndTheSameBranchNotice) {
    struct Case {
        json::array branches;
        std::optional<qint64> destination; // chosen after opening; none keeps the default
        bool noticeShown;
        bool enabled;
    };
    const json::array one{json::object{{"id", 1}, {"name", "Central"}}};
    // The origin is branch 1 in every case. With two branches the destination defaults to 2 and
    // the form can be sent; choosing 1 shows the notice and blocks it. With one branch there is no
    // default, which blocks without a notice, as nothing wrong was chosen yet.
    const Case cases[] = {
        {stockBranches(), std::nullopt, false, true},
        {stockBranches(), 1, true, false},
        {one, std::nullopt, false, false}, // no destination to start with
        {one, 1, true, false},             // the only branch cannot be both
    };
    for (const Case& c : cases) {
        // Signing in again replaces the branches, and has to happen before the screen is built.
        signIn("Admin", {}, c.branches);
        auto& screen = show(std::make_unique<StockTransferScreen>());
        StockMoveForm* form = openForm(screen);
        ASSERT_TRUE(form);
        EXPECT_EQ(form->branchSelect()->accessibleName(), QStringLiteral("Origen"));
        EXPECT_EQ(form->destinationSelect()->accessibleName(), QStringLiteral("Destino"));
        if (c.branches.size() == 1 && !c.destination)
            EXPECT_EQ(form->destinationSelect()->value().toString(), QString());
        if (c.destination)
            form->destinationSelect()->setValue(*c.destination);
        // A line is added in every case, so the submit button depends on the branches alone.
        pressTile(*form, 11);
        EXPECT_EQ(form->notice()->isVisible(), c.noticeShown);
        // The text is there even while the notice is hidden, so visibility is what tells the cases
        // apart.
        EXPECT_EQ(form->notice()->text(), QStringLiteral("Origen y destino deben ser distintos."));
        EXPECT_EQ(form->submitButton()->isEnabled(), c.enabled);
        EXPECT_EQ(form->submitButton()->accessibleName(), QStringLiteral("Transferir (1 productos)"));
    }
}

TEST_F(StockScreensTest, KeyboardPicksAVariationAndLeavingDropsTheLines) {
    auto& screen = show(std::make_unique<StockAdjustmentScreen>());
    StockMoveForm* form = openForm(screen);
    ASSERT_TRUE(form);
    ui::Input* field = form->picker()->search()->field();
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Buscar producto…"));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("cam-a"));
    ASSERT_EQ(form->picker()->search()->model().rowCount(), 2); // the whole shirt, both colours
    // Down moves from the field to the first tile, 21, and the next Down to the second, 22, which
    // Return then adds.
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(form->picker()->search()->list(), Qt::Key_Down);
    QTest::keyClick(form->picker()->search()->list(), Qt::Key_Return);
    ASSERT_EQ(form->model().lines().size(), 1u);
    EXPECT_EQ(form->model().lines()[0].variationId, 22);
    EXPECT_EQ(form->model().lines()[0].name, QStringLiteral("Camisa · Azul"));
    // The first Up goes back to tile 21; the second has no tile above it and returns the focus to
    // the field.
    QTest::keyClick(form->picker()->search()->list(), Qt::Key_Up);
    QTest::keyClick(form->picker()->search()->list(), Qt::Key_Up);
    EXPECT_TRUE(field->hasFocus());
    // Return in the field adds tile 21 without entering the list. That is another variation, so it
    // makes a second line instead of raising the first one's quantity.
    QTest::keyClick(field, Qt::Key_Return); // the first tile
    EXPECT_EQ(form->model().lines().size(), 2u);

    // The lines' buttons: minus stops at 1, the bin removes.
    ui::ActionList* lines = form->picker()->linesList();
    // The line already has one unit, so minus leaves it at 1; only the bin takes a line away.
    lines->triggerAction(0, QStringLiteral("minus"));
    EXPECT_EQ(quantities(*form), (std::vector<int>{1, 1}));
    lines->triggerAction(0, QStringLiteral("remove"));
    EXPECT_EQ(form->model().lines().size(), 1u);

    form->backButton()->click();
    // The old form has to be gone before the next one is opened, and the old pointer must not be
    // used after this.
    VDR_WAIT_TRUE(!screen.form());
    form = openForm(screen);
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->model().lines().empty());
}

TEST_F(StockScreensTest, ACatalogNotReadShowsNoTilesButSaysWhy) {
    answer("GET", "/connector/api/product?", 500, R"({"message":"Servidor caído"})", 200);
    auto& screen = show(std::make_unique<StockAdjustmentScreen>());
    // Opened by hand because openForm() waits for three tiles, which a failed catalog never gives.
    screen.newButton()->click();
    StockMoveForm* form = screen.form();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->picker()->loadingLabel()->isVisible());
    // The loading text and the error take turns: once the error is visible the loading text must
    // be hidden.
    VDR_WAIT_TRUE(form->picker()->catalogError()->isVisible());
    EXPECT_FALSE(form->picker()->loadingLabel()->isVisible());
    EXPECT_EQ(form->picker()->search()->model().rowCount(), 0);

    answer("GET", "/connector/api/product?", 200, kCatalog);
    // The retry works inside the open form: the tiles arrive and the error goes away without
    // leaving the screen.
    form->picker()->catalogError()->retryButton()->click();
    VDR_WAIT_EQ(form->picker()->search()->model().rowCount(), 3);
    EXPECT_FALSE(form->picker()->catalogError()->isVisible());
}
