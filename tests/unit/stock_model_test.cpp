/*
 * Follows stock adjustments and transfers from picked products to request bodies, and from server
 * records to list rows and detail views. Line lists are passed around as values: withPicked and
 * LinesModel::pressed return the resulting list, and the tests hand it back through setLines
 * before the next press. Kind decides the unit price, the wording and whether a destination is
 * needed. StockForm combines branches and lines to tell whether a record can be registered.
 */
#include "components/ui/action_list.h"
#include "features/stock/stock_list_models.h"
#include "features/stock/stock_model.h"
#include "lib/json_util.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::stock;

namespace {

// A shirt in two colours, each with its own cost and price, and a single-variation coffee.
std::vector<ProductChoice> shirtAndCoffee() {
    // The shirt's prices are text and the coffee's are numbers, so both forms get read. Tests pick
    // by position, so the order matters: c[0] is variation 21, c[1] is 22 and c[2] is 11.
    const Product shirt(json::parse(R"({"id":2,"name":"Camisa","product_variations":[{"variations":[
        {"id":21,"name":"Roja","sub_sku":"CAM-R","sell_price_inc_tax":"120.00","default_purchase_price":"60.50"},
        {"id":22,"name":"Azul","sub_sku":"CAM-A","sell_price_inc_tax":"125.00","default_purchase_price":"61.25"}]}]})")
                            .as_object());
    const Product coffee(json::parse(R"({"id":1,"name":"Café","product_variations":[{"variations":[
        {"id":11,"sub_sku":"CAF","sell_price_inc_tax":35,"default_purchase_price":20}]}]})")
                             .as_object());
    std::vector<ProductChoice> out = choicesOf(shirt);
    for (ProductChoice& c : choicesOf(coffee))
        out.push_back(std::move(c));
    return out; // red shirt, blue shirt, coffee
}

// Reduces the lines to variation id and quantity in list order, so one comparison covers the
// order, the amounts and any surplus line.
std::vector<std::pair<qint64, int>> quantities(const StockLines& lines) {
    std::vector<std::pair<qint64, int>> out;
    for (const ChosenLine& l : lines)
        out.emplace_back(l.variationId, l.qty);
    return out;
}

// Ids run from 1 to count, which is why the form defaults checked below are 1 and 2.
std::vector<AuthLocation> branches(int count) {
    std::vector<AuthLocation> out;
    for (int i = 1; i <= count; ++i)
        out.emplace_back(json::object{{"id", i}, {"name", "Sucursal " + std::to_string(i)}});
    return out;
}

} // namespace

TEST(StockLines, PressesGrowOneLinePerVariationAndOnlyTheBinRemovesOne) {
    const std::vector<ProductChoice> c = shirtAndCoffee();
    StockLines lines;
    // Three presses on the same variation must give one line with quantity 3, not three lines.
    for (int i = 0; i < 3; ++i)
        lines = withPicked(lines, c[2], Kind::Adjustment);
    lines = withPicked(lines, c[1], Kind::Adjustment);
    EXPECT_EQ(quantities(lines), (std::vector<std::pair<qint64, int>>{{11, 3}, {22, 1}}));
    // The button counts lines, not units: there are four units here, 3 + 1, but two products.
    EXPECT_EQ(registerText(Kind::Adjustment, int(lines.size())),
              QStringLiteral("Registrar ajuste (2 productos)"));
    EXPECT_EQ(registerText(Kind::Transfer, 2), QStringLiteral("Transferir (2 productos)"));

    // The other colour of the same shirt is a line of its own.
    lines = withPicked(lines, c[0], Kind::Adjustment);
    EXPECT_EQ(quantities(lines), (std::vector<std::pair<qint64, int>>{{11, 3}, {22, 1}, {21, 1}}));
    // Both colours share product 2, so the line's name joins the product and the variation to tell
    // them apart.
    EXPECT_EQ(lines[2].name, QStringLiteral("Camisa · Roja"));

    // Through the rows' buttons, as the picker presses them.
    LinesModel rows;
    // Rows follow the order of the lines, so row 1 is the blue shirt, variation 22, with quantity
    // 1.
    rows.setLines(lines);
    lines = rows.pressed(1, LinesModel::kMinus); // at 1 it stays 1
    EXPECT_EQ(quantities(lines)[1], (std::pair<qint64, int>{22, 1}));
    rows.setLines(lines);
    lines = rows.pressed(1, LinesModel::kPlus);
    EXPECT_EQ(quantities(lines)[1], (std::pair<qint64, int>{22, 2}));
    rows.setLines(lines);
    // Removal works whatever the quantity: the coffee line held 3 and goes in a single press.
    lines = rows.pressed(0, LinesModel::kRemove);
    EXPECT_EQ(quantities(lines), (std::vector<std::pair<qint64, int>>{{22, 2}, {21, 1}}));
    // A row out of range gives the lines back unchanged.
    EXPECT_EQ(quantities(rows.pressed(7, LinesModel::kPlus)), quantities(rows.lines())); // no such row

    rows.setLines(lines);
    // The actions come in a fixed order: minus, quantity, plus, remove. Row 0 is now the blue
    // shirt, so the quantity shown as text in the second place is 2.
    const auto actions = rows.index(0).data(ui::ActionListRole::Actions).value<ui::RowActions>();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0].spokenName(), QStringLiteral("Quitar uno"));
    EXPECT_EQ(actions[1].text, QStringLiteral("2"));
    EXPECT_EQ(actions[2].spokenName(), QStringLiteral("Agregar uno"));
    EXPECT_EQ(actions[3].spokenName(), QStringLiteral("Eliminar línea"));
}

TEST(StockLines, AdjustmentsAreValuedAtCostTransfersAtTheSellingPrice) {
    const std::vector<ProductChoice> c = shirtAndCoffee();
    // Picking the blue shirt twice gives quantity 2. Its unit price must be the purchase price
    // 61.25, not the selling price 125.00.
    StockLines adjust = withPicked({}, c[1], Kind::Adjustment);
    adjust = withPicked(adjust, c[1], Kind::Adjustment);
    const json::value adjustment = adjustmentBody(3, "abnormal", adjust, "2026-12-16 09:05:07").toJson();
    EXPECT_EQ(adjustment, json::parse(R"({"location_id":3,"adjustment_type":"abnormal",
        "transaction_date":"2026-12-16 09:05:07",
        "products":[{"product_id":2,"variation_id":22,"quantity":2,"unit_price":61.25}]})"))
        << json::serialize(adjustment);

    // The red shirt costs 60.50 and sells for 120.00, and a transfer must send the latter. It has
    // to be the integer 120, since Boost.JSON does not treat 120 and 120.0 as equal.
    const StockLines move = withPicked({}, c[0], Kind::Transfer);
    const json::value transfer = transferBody(1, 2, move, "2026-12-16 09:05:07").toJson();
    EXPECT_EQ(transfer, json::parse(R"({"location_id":1,"transfer_location_id":2,
        "transaction_date":"2026-12-16 09:05:07","status":"completed",
        "products":[{"product_id":2,"variation_id":21,"quantity":1,"unit_price":120}]})"))
        << json::serialize(transfer);
}

TEST(StockRecords, RowsAndDetailsOfAdjustmentsAndTransfers) {
    struct Case {
        const char* record;
        Kind kind;
        RecordRow row;
    };
    // A missing or empty ref_no is replaced by the kind's name and the id, as in "Ajuste #8" and
    // "Transferencia #9". Dates are cut to the day, and an adjustment without a type reads as
    // Normal. Totals may be text or numbers: "1234.5" becomes "Q 1,234.50", and 5e20 is shown as
    // zero.
    const Case cases[] = {
        {R"({"id":7,"ref_no":"AJ-7","transaction_date":"2026-12-01 10:00:00","final_total":"1234.5",
             "adjustment_type":"abnormal"})",
         Kind::Adjustment,
         {"AJ-7", "Abnormal · 2026-12-01", "Q 1,234.50"}},
        {R"({"id":8,"transaction_date":"2026-12-02 08:00:00","final_total":10})",
         Kind::Adjustment,
         {"Ajuste #8", "Normal · 2026-12-02", "Q 10.00"}},
        {R"({"id":9,"ref_no":"","transaction_date":"2026-12-03 08:00:00","final_total":"0"})",
         Kind::Transfer,
         {"Transferencia #9", "2026-12-03", "Q 0.00"}},
        {R"({"id":10,"ref_no":"TR-10","transaction_date":"2026-12-04","final_total":"5e20"})",
         Kind::Transfer,
         {"TR-10", "2026-12-04", "Q 0.00"}}, // an absurd total does not take the list down
    };
    for (const Case& c : cases) {
        RecordsModel model(c.kind);
        model.setRecords(json::array{json::parse(c.record)}, "Q");
        ASSERT_EQ(model.rowCount(), 1);
        EXPECT_EQ(model.rowAt(0).title, c.row.title) << c.record;
        EXPECT_EQ(model.rowAt(0).subtitle, c.row.subtitle) << c.record;
        EXPECT_EQ(model.rowAt(0).amount, c.row.amount) << c.record;
    }

    const TransactionDetail adjustment = adjustmentDetail(
        StockAdjustment(json::parse(R"({"id":8,"transaction_date":"2026-12-02 08:00:00","final_total":"12",
            "stock_adjustment_lines":[{"product_id":1,"variation_id":11,"quantity":"2","unit_price":"6"}]})")),
        "Q");
    EXPECT_EQ(adjustment.title, QStringLiteral("Ajuste #8"));
    EXPECT_EQ(adjustment.subtitle, QStringLiteral("Normal · 2026-12-02"));
    ASSERT_EQ(adjustment.lines.size(), 1u);
    // The line's "6" is text and becomes 600 cents. The record's total of 12 appears separately in
    // the summary.
    EXPECT_EQ(adjustment.lines[0].unitPrice(), Money::fromCents(600));
    ASSERT_EQ(adjustment.summary.size(), 1u);
    EXPECT_EQ(adjustment.summary[0].label, QStringLiteral("Valor ajustado"));
    EXPECT_EQ(adjustment.summary[0].value, QStringLiteral("Q 12.00"));
    EXPECT_TRUE(adjustment.summary[0].strong);
    EXPECT_TRUE(adjustment.badges.empty());

    // Transfer lines come from sell_lines and carry their price in unit_price_inc_tax, unlike the
    // adjustment above. The subtitle is the date alone, because a transfer has no type to show.
    const TransactionDetail transfer = transferDetail(
        StockTransfer(json::parse(R"({"id":4,"ref_no":"TR-4","transaction_date":"2026-12-02 08:00:00",
            "final_total":"30","sell_lines":[{"product_id":2,"quantity":3,"unit_price_inc_tax":"10"}]})")),
        "Q");
    EXPECT_EQ(transfer.subtitle, QStringLiteral("2026-12-02"));
    EXPECT_EQ(transfer.lines.size(), 1u);
    ASSERT_EQ(transfer.summary.size(), 1u);
    EXPECT_EQ(transfer.summary[0].label, QStringLiteral("Total"));
    EXPECT_EQ(transfer.summary[0].value, QStringLiteral("Q 30.00"));
}

TEST(StockForm, DefaultsAndWhenARecordCanBeRegistered) {
    // The same line serves all the forms below, including the adjustment ones, which only need
    // some line to be present.
    const StockLines oneLine = withPicked({}, shirtAndCoffee()[2], Kind::Transfer);

    // A single branch becomes the source and leaves nothing to propose as destination. Choosing
    // that branch as destination too is detected by sameBranches and still blocks the
    // registration.
    StockForm lone(Kind::Transfer, branches(1));
    EXPECT_EQ(lone.branch(), 1);
    EXPECT_EQ(lone.destination(), std::nullopt);
    lone.setLines(oneLine);
    EXPECT_FALSE(lone.canRegister()); // no destination
    lone.setDestination(1);
    EXPECT_TRUE(lone.sameBranches());
    EXPECT_FALSE(lone.canRegister());

    // With several branches the first is the source and the second the destination, so only the
    // lines are missing.
    StockForm transfer(Kind::Transfer, branches(3));
    EXPECT_EQ(transfer.branch(), 1);
    EXPECT_EQ(transfer.destination(), 2);
    EXPECT_FALSE(transfer.canRegister()); // no lines
    transfer.setLines(oneLine);
    EXPECT_TRUE(transfer.canRegister());
    EXPECT_EQ(transfer.buttonText(), QStringLiteral("Transferir (1 productos)"));
    // The source can be cleared after the form was complete, and the answer must change with it
    // although lines and destination remain.
    transfer.setBranch(std::nullopt);
    EXPECT_FALSE(transfer.canRegister());

    StockForm adjustment(Kind::Adjustment, branches(2));
    EXPECT_EQ(adjustment.branch(), 1);
    EXPECT_EQ(adjustment.adjustmentType(), QStringLiteral("normal"));
    // An adjustment has no destination, so the check for equal branches stays false and a branch
    // with one line is enough.
    EXPECT_FALSE(adjustment.sameBranches());
    adjustment.setLines(oneLine);
    EXPECT_TRUE(adjustment.canRegister());
    adjustment.setBranch(std::nullopt);
    EXPECT_FALSE(adjustment.canRegister());

    // With no branches at all there is no default source, and having lines does not make up for
    // it.
    StockForm none(Kind::Adjustment, {});
    none.setLines(oneLine);
    EXPECT_EQ(none.branch(), std::nullopt);
    EXPECT_FALSE(none.canRegister());
}
