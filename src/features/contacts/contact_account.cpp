/*
 * Reads a contact's sales or purchases and turns them into the figures of an account. contactTxKey
 * and contactTxFetcher give a query its cache entry and its read, which yields a JSON list.
 * computeAccount then takes the records and builds rows, sums and the product ranking in one pass,
 * asking balanceOf and isParkedSale what each document still owes. Nothing is kept between calls,
 * so the same records give the same account.
 */
#include "features/contacts/contact_account.h"

#include "lib/dates.h"
#include "lib/erp/purchases.h"
#include "lib/erp/sales.h"

#include <algorithm>

namespace vdr {

QueryKey contactTxKey(ContactKind kind, qint64 contactId) {
    return QueryKey{"contact-tx", kindType(kind).toStdString(), contactId};
}

namespace {

// The dates are worked out when the read runs, not when the fetcher is made, so a refetch on a
// later day moves the window along.
QCoro::Task<json::value> fetchSales(qint64 contactId) {
    SellQuery q;
    q.contact_id = contactId;
    q.start_date = iso(localToday().addDays(-kContactTxDays));
    q.end_date = iso(localToday());
    q.per_page = kContactTxPerPage;
    q.order_by_date = QStringLiteral("desc");
    co_return json::value(toJsonArray(co_await listSells(q)));
}

QCoro::Task<json::value> fetchPurchases(qint64 contactId) {
    PurchaseQuery q;
    q.contact_id = contactId;
    q.per_page = kContactTxPerPage;
    co_return json::value(toJsonArray(co_await listPurchases(q)));
}

QString rowLabel(const Record& tx) {
    // The first key with text wins: an empty invoice_no falls through to ref_no, and a record of
    // id 15 with neither becomes "#15".
    for (const char* key : {"invoice_no", "ref_no"}) {
        const QString text = textOrNumber(tx, key).value_or(QString());
        if (!text.isEmpty())
            return text;
    }
    return QStringLiteral("#%1").arg(tx.id("id").value_or(0));
}

void addBought(std::vector<ProductBought>& bought, const Record& tx) {
    for (const Record& line : tx.list<Record>("sell_lines")) {
        const auto product = line.id("product_id");
        if (!product)
            continue;
        // A product seen again adds to its entry: lines of 2 and 5 units of product 15, even from
        // different sales, end as one entry of 7. New products go to the end, which keeps them in
        // order of first appearance.
        auto it = std::find_if(bought.begin(), bought.end(),
                               [&](const ProductBought& b) { return b.productId == *product; });
        if (it == bought.end())
            bought.push_back({*product, line.num("quantity")});
        else
            it->quantity += line.num("quantity");
    }
}

} // namespace

// The lambdas only call a coroutine that takes the id by value, so its frame holds a copy of its
// own. Were they coroutines themselves, they would read the id from a closure that may be gone
// after a suspension.
QueryFn contactTxFetcher(ContactKind kind, qint64 contactId) {
    if (kind == ContactKind::Customer)
        return [contactId] {
            return fetchSales(contactId);
        };
    return [contactId] {
        return fetchPurchases(contactId);
    };
}

namespace {

bool isText(const Record& r, std::string_view key, std::string_view text) {
    const json::value* v = r.get(key);
    return v && v->is_string() && v->get_string() == text;
}

// The flag counts as set when it is true, the number 1 or the string "1"; a missing or null value
// counts as not set.
bool isOneFlag(const json::value* v) {
    if (!v)
        return false;
    if (v->is_bool())
        return v->get_bool();
    if (v->is_number())
        return v->to_number<double>() == 1;
    return v->is_string() && v->get_string() == "1";
}

} // namespace

// Read in place: ageing runs this over thousands of documents on every answer.
Money amountPaid(const Record& tx) {
    const json::value* lines = tx.get("payment_lines");
    // An empty list still decides the matter: nothing was paid, whatever payment_status says.
    if (lines && lines->is_array()) {
        Money paid;
        for (const json::value& line : lines->get_array()) {
            const json::object* o = line.if_object();
            if (o && !isOneFlag(o->if_contains("is_return")))
                paid += Money::fromWire(Num(o->if_contains("amount")));
        }
        return paid;
    }
    return isText(tx, "payment_status", "paid") ? tx.money("final_total") : Money();
}

bool isPaid(const Record& tx) {
    return isText(tx, "payment_status", "paid");
}

Money balanceOf(const Record& tx) {
    const Money balance = tx.money("final_total") - amountPaid(tx);
    // A document of 100 with 120 paid owes 0, not -20, so its surplus doesn't lower what the other
    // documents add to the sum owed.
    return balance.isNegative() ? Money() : balance;
}

bool isParkedSale(const Record& tx) {
    return tx.flag("is_suspend") || isText(tx, "status", "draft");
}

ContactAccount computeAccount(const std::vector<Record>& transactions) {
    ContactAccount account;
    account.count = int(transactions.size());
    for (const Record& tx : transactions) {
        AccountRow row;
        row.id = tx.id("id").value_or(0);
        row.label = rowLabel(tx);
        row.date = tx.textOr("transaction_date").left(10);
        try {
            row.total = tx.money("final_total");
            // A parked sale of 80 keeps its total of 80 with a balance of 0: it counts in the
            // history, not in what is owed. balanceOf may throw once the total is already set,
            // which is why the handler clears both.
            row.balance = isParkedSale(tx) ? Money() : balanceOf(tx);
        } catch (const AmountOutOfRange&) {
            // An amount no till can hold is a foreign answer: the row stays, counted as nothing.
            row.total = row.balance = Money();
        }
        // Whole cents: a balance of 0.00005 is settled and offers no payment.
        row.canPay = row.balance > Money() && row.id > 0;
        account.owed += row.balance;
        account.history += row.total;
        addBought(account.mostBought, tx);
        account.rows.push_back(std::move(row));
    }
    // Sorting has to come before the cut, or the first five products seen would stay instead of
    // the largest. Equal quantities keep their order of first appearance.
    std::stable_sort(account.mostBought.begin(), account.mostBought.end(),
                     [](const ProductBought& a, const ProductBought& b) { return a.quantity > b.quantity; });
    if (account.mostBought.size() > size_t(kMostBoughtShown))
        account.mostBought.resize(kMostBoughtShown);
    return account;
}

QString productChipText(const ProductBought& product) {
    // Twelve significant digits hide the noise of binary sums: 0.1 + 0.2 shows as 0.3, and 7 as
    // plain 7.
    return QStringLiteral("#%1 · %2 u")
        .arg(product.productId)
        .arg(QString::number(product.quantity, 'g', 12));
}

QString owedCaption(ContactKind kind) {
    return kind == ContactKind::Customer ? QStringLiteral("Te debe") : QStringLiteral("Le debes");
}

QString countCaption(ContactKind kind) {
    return kind == ContactKind::Customer ? QStringLiteral("Compras") : QStringLiteral("Pedidos");
}

QString accountPermission(ContactKind kind) {
    return kind == ContactKind::Customer ? QStringLiteral("sell.view") : QString();
}

QString accountForbiddenText() {
    return QStringLiteral("No tienes permiso para ver las ventas.");
}

} // namespace vdr
