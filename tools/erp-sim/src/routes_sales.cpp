// Sales, payments, cash registers, payment methods, profit and loss.
#include "app.h"
#include "records.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace sim {

namespace {

// One line of a sale after validation. Quantity is a double because fractions can be sold; the
// price is whole cents, so sums do not drift.
struct LineIn {
    int64_t product = 0, variation = 0;
    double qty = 0;
    int64_t price = 0; // cents, tax included
};

// One payment, in cents. account stays empty when the client names none.
struct PaymentIn {
    int64_t amount = 0;
    std::string method;
    std::optional<int64_t> account;
};

// The fields of a sale body. An empty optional means not sent, and the nested ones also tell a
// null, which clears the column, from a missing field. hasPayments separates a missing list from
// an empty one: updateSell keeps the stored payments in the first case and removes them in the
// second. discount stays a plain number because its unit depends on discountType.
struct SaleIn {
    std::optional<int64_t> location, contact;
    std::optional<std::string> date;
    std::optional<std::string> status; // final, draft, quotation, proforma
    std::optional<int> suspend;
    std::optional<std::string> discountType;
    std::optional<double> discount;
    std::optional<int64_t> changeReturn;
    std::optional<std::string> note, staffNote, key;
    std::optional<std::optional<int64_t>> agent, priceGroup, payTerm;
    std::optional<std::optional<std::string>> payTermType;
    bool hasPayments = false;
    std::vector<LineIn> lines;
    std::vector<PaymentIn> payments;
};

// Reads one sale body; field names in errors carry `prefix` ("sells.0.").
SaleIn readSale(Ctx& ctx, const json::value& v, const std::string& prefix, bool create, Validation& errors) {
    SaleIn in;
    // A value that is not an object has no fields to check, so reading stops here. The trailing
    // dot is cut from the prefix, and "sells.0." reports its error under "sells.0".
    if (!v.is_object()) {
        errors.add(prefix.empty() ? "body" : prefix.substr(0, prefix.size() - 1),
                   "Se esperaba un objeto con la venta.");
        return in;
    }
    const json::object& o = v.as_object();
    auto field = [&](const char* name) {
        return prefix + name;
    };
    // For single references: missing and null both give an empty result without an error, so
    // required fields need their own check. The SQL must return a row when the id is acceptable.
    auto ref = [&](const char* name, const char* sql, const char* message) -> std::optional<int64_t> {
        const json::value* f = o.if_contains(name);
        if (!f || f->is_null())
            return std::nullopt;
        auto n = intOf(f);
        if (!n || !ctx.db.scalar(sql, *n)) {
            errors.add(field(name), message);
            return std::nullopt;
        }
        return n;
    };
    // The location is read on creation alone; updateSell works with the stored one, so an edit
    // cannot move a sale to another branch. A user with an empty list of locations is not
    // restricted.
    if (create) {
        in.location = ref("location_id", "SELECT 1 FROM locations WHERE id = ?", "La sucursal no existe.");
        if (!o.if_contains("location_id") || o.at("location_id").is_null())
            errors.add(field("location_id"), "La sucursal (location_id) es obligatoria.");
        else if (in.location && ctx.user && !ctx.user->locations.empty() &&
                 std::find(ctx.user->locations.begin(), ctx.user->locations.end(), *in.location) ==
                     ctx.user->locations.end())
            errors.add(field("location_id"), "Tu usuario no tiene acceso a esa sucursal.");
    }
    // A contact stored just as a supplier is rejected, since a sale needs a customer.
    in.contact = ref("contact_id", "SELECT 1 FROM contacts WHERE id = ? AND type IN ('customer', 'both')",
                     "El cliente no existe.");
    if (create && (!o.if_contains("contact_id") || o.at("contact_id").is_null()))
        errors.add(field("contact_id"), "El cliente (contact_id) es obligatorio.");
    // Brings accepted dates to one form of 19 characters: "2024-05-01T09:30" has 16, gains ":00",
    // and its T becomes a space. listSells compares and sorts these dates as text, so mixed forms
    // would put rows in the wrong order.
    if (auto* d = o.if_contains("transaction_date"); d && !d->is_null()) {
        in.date = textOf(d);
        if (!in.date || !isTimestamp(*in.date))
            errors.add(field("transaction_date"), "La fecha debe tener la forma AAAA-MM-DD HH:MM:SS.");
        else if (in.date->size() == 16)
            *in.date += ":00";
        if (in.date && in.date->size() == 19)
            (*in.date)[10] = ' ';
    }
    if (auto* s = o.if_contains("status"); s && !s->is_null()) {
        in.status = textOf(s);
        if (!in.status || (*in.status != "final" && *in.status != "draft" && *in.status != "quotation" &&
                           *in.status != "proforma"))
            errors.add(field("status"), "El estado debe ser final o draft.");
    }
    if (auto* s = o.if_contains("is_suspend"); s && !s->is_null()) {
        if (s->is_bool())
            in.suspend = s->as_bool() ? 1 : 0;
        else if (auto n = intOf(s); n && (*n == 0 || *n == 1))
            in.suspend = int(*n);
        else
            errors.add(field("is_suspend"), "El campo is_suspend debe ser 0 o 1.");
    }
    if (auto* t = o.if_contains("discount_type"); t && !t->is_null()) {
        in.discountType = textOf(t);
        if (!in.discountType || (*in.discountType != "fixed" && *in.discountType != "percentage"))
            errors.add(field("discount_type"), "El tipo de descuento debe ser fixed o percentage.");
    }
    // Must follow the reading of discount_type, because the limit of 100 applies to percentages
    // and not to fixed amounts.
    if (auto* d = o.if_contains("discount_amount"); d && !d->is_null()) {
        in.discount = numberOf(d);
        if (!in.discount || *in.discount < 0)
            errors.add(field("discount_amount"), "El descuento debe ser un número positivo.");
        else if (in.discountType == "percentage" && *in.discount > 100)
            errors.add(field("discount_amount"), "El descuento no puede pasar de 100 %.");
    }
    if (auto* c = o.if_contains("change_return"); c && !c->is_null()) {
        auto n = numberOf(c);
        if (!n || *n < 0)
            errors.add(field("change_return"), "El cambio debe ser un número positivo.");
        else
            in.changeReturn = toCents(*n);
    }
    // Three text fields share one loop through pointers into the result. The key is held to 191
    // bytes and the notes to 5000. Empty text is reset to missing, so an empty key does not count
    // as a repeat of another empty key.
    for (auto [name, out] : {std::pair{"sale_note", &in.note}, std::pair{"staff_note", &in.staffNote},
                             std::pair{"idempotency_key", &in.key}}) {
        // Null is skipped like a missing field, so a note cannot be cleared by sending null.
        const json::value* f = o.if_contains(name);
        if (!f || f->is_null())
            continue;
        *out = textOf(f);
        if (!*out || (*out)->size() > (std::string_view(name) == "idempotency_key" ? 191u : 5000u))
            errors.add(field(name), std::string("El campo ") + name + " debe ser texto.");
        else if ((*out)->empty())
            out->reset();
    }
    // Like ref, but it keeps null apart from missing. On an update, null empties the column and a
    // missing field leaves it as it was.
    auto optionalRef = [&](const char* name, const char* sql, const char* message,
                           std::optional<std::optional<int64_t>>& out) {
        const json::value* f = o.if_contains(name);
        if (!f)
            return;
        if (f->is_null()) {
            out = std::optional<int64_t>();
            return;
        }
        auto n = intOf(f);
        if (!n || !ctx.db.scalar(sql, *n))
            errors.add(field(name), message);
        else
            out = n;
    };
    optionalRef("commission_agent", "SELECT 1 FROM users WHERE id = ?", "El comisionista no existe.",
                in.agent);
    optionalRef("selling_price_group_id", "SELECT 1 FROM price_groups WHERE id = ?",
                "El grupo de precios no existe.", in.priceGroup);
    // The same three outcomes, with zero allowed as a term.
    if (auto* p = o.if_contains("pay_term_number")) {
        if (p->is_null())
            in.payTerm = std::optional<int64_t>();
        else if (auto n = intOf(p); n && *n >= 0)
            in.payTerm = n;
        else
            errors.add(field("pay_term_number"), "El plazo debe ser un número entero.");
    }
    if (auto* p = o.if_contains("pay_term_type")) {
        if (p->is_null())
            in.payTermType = std::optional<std::string>();
        else if (auto t = textOf(p); t && (*t == "days" || *t == "months"))
            in.payTermType = t;
        else
            errors.add(field("pay_term_type"), "El tipo de plazo debe ser days o months.");
    }

    // Required on updates too, so an edit has to send the full list of lines. The message depends
    // on whether the client wrapped the sale in sells where a single one was expected.
    const json::value* products = o.if_contains("products");
    if (!products || !products->is_array() || products->as_array().empty()) {
        errors.add(field("products"), o.contains("sells")
                                          ? "El cuerpo no va envuelto en sells: envía la venta misma."
                                          : "La venta necesita al menos un producto.");
    } else {
        size_t i = 0;
        for (const auto& p : products->as_array()) {
            // Error paths count from zero, so the third line of the first sale is
            // "sells.0.products.2.".
            const std::string at = prefix + "products." + std::to_string(i++) + ".";
            LineIn line;
            const auto product = intOf(member(p, "product_id"));
            const auto variation = intOf(member(p, "variation_id"));
            const auto qty = numberOf(member(p, "quantity"));
            // unit_price wins when both names are sent. With neither, the catalogue price is used,
            // so a price is checked just when one was given.
            const json::value* priceValue = member(p, "unit_price");
            if (!priceValue)
                priceValue = member(p, "unit_price_inc_tax");
            const auto price = numberOf(priceValue);
            if (!product)
                errors.add(at + "product_id", "El producto es obligatorio.");
            if (!variation)
                errors.add(at + "variation_id", "La variación es obligatoria.");
            if (!qty || *qty <= 0)
                errors.add(at + "quantity", "La cantidad debe ser mayor que cero.");
            if (priceValue && (!price || *price < 0))
                errors.add(at + "unit_price", "El precio debe ser un número positivo.");
            // Looking the two ids up together makes sure that the variation belongs to the
            // product. The same row supplies the selling price with tax as the fallback.
            if (product && variation) {
                Stmt s =
                    ctx.db.query("SELECT sell_price_inc_tax FROM variations WHERE id = ? AND product_id = ?",
                                 *variation, *product);
                if (!s.step())
                    errors.add(at + "variation_id", "La variación no pertenece al producto indicado.");
                else
                    line.price = price ? toCents(*price) : s.i64(0);
            }
            // Missing values become 0 so that the loop can go on and report the remaining lines.
            // Their errors are already recorded, and the callers throw before using such a line.
            line.product = product.value_or(0);
            line.variation = variation.value_or(0);
            line.qty = qty.value_or(0);
            in.lines.push_back(line);
        }
    }
    // Null counts as not sent. An empty array sets the flag and leaves the list empty, which on an
    // update means removing the payments.
    if (const json::value* payments = o.if_contains("payments"); payments && !payments->is_null()) {
        in.hasPayments = true;
        if (!payments->is_array())
            errors.add(field("payments"), "Los pagos deben ser una lista.");
        else {
            size_t i = 0;
            for (const auto& p : payments->as_array()) {
                const std::string at = prefix + "payments." + std::to_string(i++) + ".";
                const auto amount = numberOf(member(p, "amount"));
                const auto method = textOf(member(p, "method"));
                if (!amount || *amount < 0)
                    errors.add(at + "amount", "El monto del pago debe ser un número positivo.");
                if (!method || method->empty())
                    errors.add(at + "method", "El método de pago es obligatorio.");
                std::optional<int64_t> account;
                if (auto* a = member(p, "account_id"); a && !a->is_null()) {
                    account = intOf(a);
                    if (!account || !ctx.db.scalar("SELECT 1 FROM accounts WHERE id = ?", *account))
                        errors.add(at + "account_id", "La cuenta no existe.");
                }
                // Kept even if the amount is negative or the account unknown; the recorded error
                // stops the caller before it is written.
                if (amount && method)
                    in.payments.push_back({toCents(*amount), *method, account});
            }
        }
    }
    return in;
}

// Names a variation for the out-of-stock message: "Camisa (Azul)" for a variable product, the
// product name for others, and the bare number when the variation does not exist.
std::string variationLabel(Db& db, int64_t variation) {
    Stmt s = db.query("SELECT p.name, v.name, p.type FROM variations v JOIN products p ON p.id = "
                      "v.product_id WHERE v.id = ?",
                      variation);
    if (!s.step())
        return "variación " + std::to_string(variation);
    return s.str(2) == "variable" ? s.str(0) + " (" + s.str(1) + ")" : s.str(0);
}

// Quantities of tracked products, by variation.
std::map<int64_t, double> trackedQuantities(Db& db, const std::vector<LineIn>& lines) {
    // Adds up lines that share a variation, so that the stock check sees the whole demand: lines
    // of 3 and 2 count as 5. Products without tracking are left out and so neither move nor block.
    std::map<int64_t, double> out;
    for (const auto& l : lines)
        if (db.scalar("SELECT enable_stock FROM products WHERE id = ?", l.product).value_or(0) == 1)
            out[l.variation] += l.qty;
    return out;
}

// Moves stock by `delta` per variation at a location; with overselling off, refuses (and so
// rolls everything back) when a variation would go below zero.
void moveStock(App& app, Db& db, int64_t location, const std::map<int64_t, double>& delta, bool guard) {
    // The overselling setting matters just when guard is set; without it the movement goes through
    // unchecked.
    const bool allow = !guard || app.allowOverselling();
    for (const auto& [variation, change] : delta) {
        // An edit that leaves a quantity unchanged ends near zero here. The tolerance absorbs
        // rounding residue of doubles, so such a line needs no stock.
        if (std::fabs(change) < 1e-9)
            continue;
        const int64_t product =
            db.scalar("SELECT product_id FROM variations WHERE id = ?", variation).value_or(0);
        Stmt s =
            db.query("SELECT qty FROM stock WHERE variation_id = ? AND location_id = ?", variation, location);
        // A missing stock row counts as zero, so a tracked product never stocked at this location
        // is refused when overselling is off.
        const double have = s.step() ? s.dbl(0) : 0.0;
        // Just outgoing movements can be refused; returning goods is allowed even if the balance
        // stays negative. With 2 in stock and a change of -3 the result is -1, and the message
        // says 2 available and 3 requested.
        if (change < 0 && !allow && have + change < -1e-9) {
            const double available = std::max(0.0, have);
            throw Refusal("Stock insuficiente para " + variationLabel(db, variation) + ": disponible " +
                          shortQty(available) + ", solicitado " + shortQty(-change) + ".");
        }
        // excluded.qty is the change and not the new balance, so the conflict branch adds it: 5
        // with a change of -3 becomes 2. If the row is missing, it starts at the change itself.
        db.run("INSERT INTO stock (variation_id, location_id, product_id, qty) VALUES (?, ?, ?, ?) "
               "ON CONFLICT (variation_id, location_id) DO UPDATE SET qty = qty + excluded.qty",
               variation, location, product, roundQty(change));
    }
}

std::string nextInvoiceNo(Db& db, int64_t location, bool quotation) {
    // Quotations and proformas take scheme 4, and sales the scheme of their location. If that is
    // empty, the default scheme follows, and then id 1.
    std::optional<int64_t> scheme;
    if (quotation)
        scheme = 4;
    else
        scheme = db.scalar("SELECT invoice_scheme_id FROM locations WHERE id = ?", location);
    if (!scheme)
        scheme = db.scalar("SELECT id FROM invoice_schemes WHERE is_default = 1 ORDER BY id LIMIT 1");
    Stmt s =
        db.query("SELECT prefix, start_number, total_digits, invoice_count FROM invoice_schemes WHERE id = ?",
                 scheme.value_or(1));
    // Without a scheme there is no counter to advance, so the number comes from the count of
    // transactions plus one.
    if (!s.step())
        return "V-" + std::to_string(db.scalar("SELECT COUNT(*) FROM transactions").value_or(0) + 1);
    // The next number is the start plus the invoices already issued: start 1, count 41 and 4
    // digits give 0042. Padding does not shorten longer numbers.
    const int64_t number = s.i64(1) + s.i64(3);
    std::string digits = std::to_string(number);
    while (digits.size() < size_t(s.i64(2)))
        digits.insert(0, "0");
    const std::string prefix = s.str(0);
    // Advancing the counter is what makes the next call return another number, so call this once
    // per document and not just to preview one.
    db.run("UPDATE invoice_schemes SET invoice_count = invoice_count + 1 WHERE id = ?", scheme.value_or(1));
    return prefix + digits;
}

// Amounts in cents, where final is the subtotal less the discount.
struct Totals {
    int64_t subtotal = 0, discount = 0, final = 0;
};

Totals totalsOf(const std::vector<LineIn>& lines, const std::string& discountType, double discount) {
    Totals t;
    // Lines are rounded one by one before they are added: 333 cents times 1.5 is 499.5 and counts
    // as 500. profitLoss rounds per line as well, so that its discount figure agrees.
    for (const auto& l : lines)
        t.subtotal += int64_t(std::llround(double(l.price) * l.qty));
    // A percentage applies to the subtotal, so 10 % of 12345 is 1234.5 and rounds to 1235. A fixed
    // discount is in currency units and is converted to cents.
    t.discount = discountType == "percentage" ? int64_t(std::llround(double(t.subtotal) * discount / 100.0))
                                              : toCents(discount);
    // A fixed discount larger than the sale is cut to the subtotal, which keeps the final total
    // from going negative.
    t.discount = std::min(t.discount, t.subtotal);
    t.final = t.subtotal - t.discount;
    return t;
}

void writeLines(Db& db, int64_t tx, const std::vector<LineIn>& lines) {
    // Old lines are replaced as a whole, so a caller that needs them, as updateSell does for
    // stock, must read them first. For a new sale there is nothing to delete.
    db.run("DELETE FROM sell_lines WHERE transaction_id = ?", tx);
    for (const auto& l : lines) {
        // scalar returns integers, so the percentage is fetched times 100 and divided by 10000
        // here: 12 travels as 1200 and becomes 0.12. A product without tax gives 0.
        const double rate =
            double(db.scalar("SELECT CAST(t.amount * 100 AS INTEGER) FROM products p JOIN taxes t ON "
                             "t.id = p.tax_id WHERE p.id = ?",
                             l.product)
                       .value_or(0)) /
            10000.0;
        const double excl = double(l.price) / 100.0 / (1.0 + rate);
        // The cost is copied into the line, so the profit report keeps using it after the
        // catalogue cost changes. Rewriting the lines in an edit takes the cost of that moment.
        const int64_t cost =
            db.scalar("SELECT default_purchase_price FROM variations WHERE id = ?", l.variation).value_or(0);
        // Units differ within the row: unit_price and item_tax are currency with four decimals,
        // while unit_price_inc_tax and unit_cost are cents. A price of 11200 at 12 % is stored as
        // 100.0 plus 12.0 next to 11200.
        db.run("INSERT INTO sell_lines (transaction_id, product_id, variation_id, quantity, unit_price, "
               "unit_price_inc_tax, item_tax, tax_id, unit_cost) VALUES (?, ?, ?, ?, ?, ?, ?, "
               "(SELECT tax_id FROM products WHERE id = ?), ?)",
               tx, l.product, l.variation, roundQty(l.qty), std::round(excl * 10000) / 10000, l.price,
               std::round((double(l.price) / 100.0 - excl) * 10000) / 10000, l.product, cost);
    }
}

void writePayments(Db& db, int64_t tx, const std::vector<PaymentIn>& payments, int64_t change,
                   const std::string& when, int64_t user) {
    // Change given back is its own row with a positive amount and is_return set, so sums over
    // payments must look at that flag.
    auto insert = [&](int64_t amount, const std::string& method, std::optional<int64_t> account,
                      bool isReturn) {
        db.run("INSERT INTO payments (transaction_id, amount, method, account_id, paid_on, is_return, "
               "created_by, "
               "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
               tx, amount, method, account, when, isReturn ? 1 : 0, user, nowTimestamp());
        // The reference number is built from the row id and so needs a second statement: id 57
        // gives SP1000057. Both lastId calls are evaluated before the UPDATE runs.
        db.run("UPDATE payments SET payment_ref_no = ? WHERE id = ?",
               "SP" + std::to_string(1000000 + db.lastId()), db.lastId());
    };
    // Payments of zero are accepted in the body but leave no row.
    for (const auto& p : payments)
        if (p.amount > 0)
            insert(p.amount, p.method, p.account, false);
    if (change > 0)
        insert(change, "cash", std::nullopt, true);
}

// The sale must exist, because at(0) throws on an empty list.
json::object saleRecord(Db& db, int64_t id) {
    return sells(db, {id}).at(0).as_object();
}

// Creates one sale; returns its id. A repeat of an idempotency key returns the first sale's id.
int64_t createOne(Ctx& ctx, const SaleIn& in, bool& created) {
    // The key is checked before an invoice number is taken or stock is moved, so a repeat has no
    // effect. created tells createSells whether something was written. Two sales with one key in
    // the same request also end as a single sale.
    if (in.key) {
        if (auto existing = ctx.db.scalar("SELECT id FROM transactions WHERE idempotency_key = ?", *in.key)) {
            created = false;
            return *existing;
        }
    }
    created = true;
    const std::string status = in.status.value_or("final");
    // Quotations and proformas are stored with status "draft" and their own word in sub_status;
    // listSells and updateSell depend on that pair to recognise them.
    const bool quotation = status == "quotation" || status == "proforma";
    const bool final = status == "final";
    // Suspension applies to plain drafts; for the other states the flag is forced to 0.
    const int suspend = final || quotation ? 0 : in.suspend.value_or(0);
    const std::string when = in.date.value_or(nowTimestamp());
    const std::string discountType = in.discountType.value_or("fixed");
    const Totals t = totalsOf(in.lines, discountType, in.discount.value_or(0));
    // Takes the tax out of the total at a fixed 12 %: 11200 gives 10000. The tax column is stored
    // as the difference, so the two parts add up exactly to the total.
    const int64_t beforeTax = int64_t(std::llround(double(t.final) / 1.12));
    // A plain draft gets no number; updateSell assigns one when the draft is finished, and so
    // drafts do not use up the sequence.
    std::optional<std::string> invoice;
    if (final || quotation)
        invoice = nextInvoiceNo(ctx.db, *in.location, quotation);
    const std::string now = nowTimestamp();
    // Absent and null references both become NULL on a new row. The payment status starts as 'due'
    // and is worked out further down, once the payments exist.
    ctx.db.run("INSERT INTO transactions (type, status, sub_status, is_quotation, is_suspend, "
               "payment_status, location_id, "
               "contact_id, invoice_no, transaction_date, total_before_tax, tax_amount, discount_type, "
               "discount_amount, "
               "final_total, additional_notes, staff_note, commission_agent, selling_price_group_id, "
               "pay_term_number, "
               "pay_term_type, change_return, idempotency_key, created_by, created_at, updated_at) VALUES "
               "('sell', ?, ?, ?, ?, 'due', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               quotation ? "draft" : status, quotation ? std::optional(status) : std::nullopt,
               status == "quotation" ? 1 : 0, suspend, *in.location, *in.contact, invoice, when, beforeTax,
               t.final - beforeTax, discountType, in.discount.value_or(0), t.final, in.note, in.staffNote,
               in.agent ? *in.agent : std::nullopt, in.priceGroup ? *in.priceGroup : std::nullopt,
               in.payTerm ? *in.payTerm : std::nullopt, in.payTermType ? *in.payTermType : std::nullopt,
               in.changeReturn.value_or(0), in.key, ctx.user->id, now, now);
    // Taken before the lines and payments are inserted, as those change lastId.
    const int64_t id = ctx.db.lastId();
    writeLines(ctx.db, id, in.lines);
    // Drafts and quotations reserve nothing; stock leaves when the sale is final. Quantities are
    // negated because moveStock expects a signed change.
    if (final) {
        std::map<int64_t, double> delta;
        for (auto& [v, q] : trackedQuantities(ctx.db, in.lines))
            delta[v] = -q;
        moveStock(ctx.app, ctx.db, *in.location, delta, true);
    }
    writePayments(ctx.db, id, in.payments, in.changeReturn.value_or(0), when, ctx.user->id);
    // A draft without payments keeps the 'due' it was inserted with.
    if (final || !in.payments.empty())
        refreshPaymentStatus(ctx.db, id);
    return id;
}

Reply createSells(Ctx& ctx) {
    const json::object& b = ctx.bodyObject();
    const json::value* list = b.if_contains("sells");
    Validation errors;
    // fail has to leave the function by throwing, since the loop below dereferences list. The
    // first message helps a client that sent the sale without its wrapper.
    if (!list || !list->is_array() || list->as_array().empty())
        errors.fail("sells", b.contains("products")
                                 ? "Las ventas van en una lista sells: {\"sells\": [venta]}."
                                 : "La lista sells es obligatoria y no puede estar vacía.");
    // All sales are read and checked before the first one is created, so a mistake in the last is
    // reported together with the others and nothing has been written yet.
    std::vector<SaleIn> sales;
    size_t i = 0;
    for (const auto& s : list->as_array())
        sales.push_back(readSale(ctx, s, "sells." + std::to_string(i++) + ".", true, errors));
    errors.throwIfAny();
    json::array out;
    for (const auto& s : sales) {
        bool created = false;
        // Sales are created in order, so a later one sees the stock already reduced by an earlier
        // one.
        const int64_t id = createOne(ctx, s, created);
        // Set just when a new sale was written; a request made of repeats leaves it as it was.
        if (created)
            ctx.committed = "sell";
        out.emplace_back(saleRecord(ctx.db, id));
    }
    // A single sale is answered as an object and several as an array.
    if (out.size() == 1)
        return Reply::data(std::move(out[0]));
    return Reply::data(std::move(out));
}

// Replaces the lines of a sale and updates the fields that were sent. The sequence matters: the
// old lines are read, stock is settled, totals and number are worked out, and then the rows are
// rewritten.
Reply updateSell(Ctx& ctx) {
    const int64_t id = ctx.id();
    Stmt s =
        ctx.db.query("SELECT location_id, status, sub_status, invoice_no, is_quotation, idempotency_key FROM "
                     "transactions WHERE id = ? AND type = 'sell'",
                     id);
    if (!s.step())
        throw notFound("Venta no encontrada.");
    const int64_t location = s.i64(0);
    const bool wasFinal = s.str(1) == "final";
    // Proformas count as well, since they fill sub_status without setting is_quotation.
    const bool wasQuotation = !s.null(2) || s.i64(4) == 1;
    const std::optional<std::string> oldInvoice = s.optStr(3);
    Validation errors;
    SaleIn in = readSale(ctx, ctx.body, "", false, errors);
    errors.throwIfAny();
    // The write that finished this sale, sent again (its answer was lost): answered as it stands,
    // nothing recorded twice.
    if (wasFinal && in.key && s.optStr(5) == in.key)
        return Reply::data(saleRecord(ctx.db, id));

    // Has to happen before writeLines deletes these rows. The price is left at 0 because the stock
    // calculation uses quantities alone.
    std::vector<LineIn> oldLines;
    {
        Stmt l = ctx.db.query(
            "SELECT product_id, variation_id, quantity FROM sell_lines WHERE transaction_id = ?", id);
        while (l.step())
            oldLines.push_back({l.i64(0), l.i64(1), l.dbl(2), 0});
    }
    // An update that names no status finishes the sale.
    const std::string status = in.status.value_or("final");
    const bool quotation = status == "quotation" || status == "proforma";
    const bool final = status == "final";
    // Returns what the old lines took and subtracts what the new ones need, so the check covers
    // just the net change. A final sale going from 5 to 7 units asks for 2; finishing a draft of 7
    // asks for 7; turning a final sale of 5 back into a draft returns 5.
    std::map<int64_t, double> delta;
    if (wasFinal)
        for (auto& [v, q] : trackedQuantities(ctx.db, oldLines))
            delta[v] += q;
    if (final)
        for (auto& [v, q] : trackedQuantities(ctx.db, in.lines))
            delta[v] -= q;
    moveStock(ctx.app, ctx.db, location, delta, true);

    // The stored discount and date stand in for those not sent, so the totals can be recomputed in
    // full.
    Stmt cur = ctx.db.query(
        "SELECT discount_type, discount_amount, transaction_date FROM transactions WHERE id = ?", id);
    cur.step();
    const std::string discountType = in.discountType.value_or(cur.str(0).empty() ? "fixed" : cur.str(0));
    const double discount = in.discount.value_or(cur.dbl(1));
    // A sale being finished now is dated now, unless the body has a date. Editing a sale that was
    // already final keeps its day, so past reports do not shift.
    const std::string when = in.date.value_or(final && !wasFinal ? nowTimestamp() : cur.str(2));
    const Totals t = totalsOf(in.lines, discountType, discount);
    const int64_t beforeTax = int64_t(std::llround(double(t.final) / 1.12));
    std::optional<std::string> invoice = oldInvoice;
    // A new number is taken when a sale becomes final without one, or when it had a quotation
    // number, and when a quotation has none yet. In other cases the old number stays, even if a
    // final sale returns to draft.
    if ((final && (!oldInvoice || wasQuotation)) || (quotation && !oldInvoice))
        invoice = nextInvoiceNo(ctx.db, location, quotation);
    ctx.db.run(
        "UPDATE transactions SET status = ?, sub_status = ?, is_quotation = ?, is_suspend = ?, invoice_no = "
        "?, "
        "transaction_date = ?, total_before_tax = ?, tax_amount = ?, discount_type = ?, discount_amount = ?, "
        "final_total = ?, updated_at = ? WHERE id = ?",
        quotation ? "draft" : status, quotation ? std::optional(status) : std::nullopt,
        status == "quotation" ? 1 : 0, final || quotation ? 0 : in.suspend.value_or(0), invoice, when,
        beforeTax, t.final - beforeTax, discountType, discount, t.final, nowTimestamp(), id);
    if (in.contact)
        ctx.db.run("UPDATE transactions SET contact_id = ? WHERE id = ?", *in.contact, id);
    if (in.note)
        ctx.db.run("UPDATE transactions SET additional_notes = ? WHERE id = ?", *in.note, id);
    // The test asks whether the field was sent. The value inside may still be empty, and it then
    // writes NULL and clears the column; the next three work alike.
    if (in.agent)
        ctx.db.run("UPDATE transactions SET commission_agent = ? WHERE id = ?", *in.agent, id);
    if (in.priceGroup)
        ctx.db.run("UPDATE transactions SET selling_price_group_id = ? WHERE id = ?", *in.priceGroup, id);
    if (in.payTerm)
        ctx.db.run("UPDATE transactions SET pay_term_number = ? WHERE id = ?", *in.payTerm, id);
    if (in.payTermType)
        ctx.db.run("UPDATE transactions SET pay_term_type = ? WHERE id = ?", *in.payTermType, id);
    if (in.changeReturn)
        ctx.db.run("UPDATE transactions SET change_return = ? WHERE id = ?", *in.changeReturn, id);
    // A key already held by a transaction is not written again, so a lookup by key keeps finding a
    // single sale.
    if (in.key && !ctx.db.scalar("SELECT 1 FROM transactions WHERE idempotency_key = ?", *in.key))
        ctx.db.run("UPDATE transactions SET idempotency_key = ? WHERE id = ?", *in.key, id);
    writeLines(ctx.db, id, in.lines);
    // Payments are replaced as a set just when the body had a list; otherwise the recorded ones
    // stay and are weighed against the new total below.
    if (in.hasPayments) {
        ctx.db.run("DELETE FROM payments WHERE transaction_id = ?", id);
        writePayments(ctx.db, id, in.payments, in.changeReturn.value_or(0), when, ctx.user->id);
    }
    refreshPaymentStatus(ctx.db, id);
    // Runs after the refresh on purpose: a sale that is not final and has no payments is put back
    // to 'due', the state createOne gives it.
    if (!final)
        ctx.db.run("UPDATE transactions SET payment_status = 'due' WHERE id = ? AND NOT EXISTS "
                   "(SELECT 1 FROM payments WHERE transaction_id = ?)",
                   id, id);
    ctx.committed = "sell";
    return Reply::data(saleRecord(ctx.db, id));
}

// Lists sales by page, with one WHERE text for the count and the ids. Slots ?1 to ?5 belong to the
// filters, and ?6 and ?7 to the page.
Reply listSells(Ctx& ctx) {
    const auto location = ctx.queryInt("location_id");
    const auto contact = ctx.queryInt("contact_id");
    const auto start = ctx.queryDate("start_date");
    const auto end = ctx.queryDate("end_date");
    const std::string status = ctx.query("status");
    const std::string paymentStatus = ctx.query("payment_status");
    std::string order = lower(ctx.query("order_by_date"));
    if (!order.empty() && order != "asc" && order != "desc") {
        Validation errors;
        errors.fail("order_by_date", "El orden debe ser asc o desc.");
    }
    const Page page = pageOf(ctx.queryInt("page"), ctx.queryInt("per_page"));
    std::string where = " WHERE type = 'sell'";
    // Without a location in the query, a user tied to certain locations sees the sales of those.
    // The ids come from the user record and are written into the text as a list.
    if (location)
        where += " AND location_id = ?1";
    else if (!ctx.user->locations.empty())
        where += " AND location_id IN (" + inList(ctx.user->locations) + ")";
    if (contact)
        where += " AND contact_id = ?2";
    if (start)
        where += " AND transaction_date >= ?3";
    if (end)
        where += " AND transaction_date <= ?4";
    // Both kinds are stored as drafts, so they are found through their own columns. Asking for
    // "draft" therefore returns them along with the plain drafts.
    if (status == "quotation")
        where += " AND is_quotation = 1";
    else if (status == "proforma")
        where += " AND sub_status = 'proforma'";
    else if (!status.empty())
        where += " AND status = ?5";
    // Splits a comma-separated list, with the end of the text acting as a last comma. The pieces
    // go into the SQL text itself, so just the four known words are copied: "paid, foo,due" gives
    // 'paid','due'. If none is left, IN (NULL) matches no rows.
    if (!paymentStatus.empty()) {
        std::string in;
        size_t i = 0;
        for (size_t j = 0; j <= paymentStatus.size(); ++j) {
            if (j == paymentStatus.size() || paymentStatus[j] == ',') {
                const std::string part = trim(paymentStatus.substr(i, j - i));
                if (part == "paid" || part == "due" || part == "partial" || part == "overdue")
                    in += (in.empty() ? "'" : ",'") + part + "'";
                i = j + 1;
            }
        }
        where += " AND payment_status IN (" + (in.empty() ? std::string("NULL") : in) + ")";
    }
    auto bindAll = [&](Stmt& s) {
        s.bind(location).bind(contact);
        // The dates become the first and last second of their days, so both ends are included.
        // Values that were not sent are bound as null to keep the later slots in place.
        s.bind(start ? std::optional(start->iso() + " 00:00:00") : std::nullopt);
        s.bind(end ? std::optional(end->iso() + " 23:59:59") : std::nullopt);
        s.bind(status);
    };
    Stmt count = ctx.db.prepare("SELECT COUNT(*) FROM transactions" + where);
    bindAll(count);
    count.step();
    const int64_t total = count.i64(0);
    // Newest first unless asc is asked for. The id breaks ties between equal dates in the same
    // direction, so a sale does not jump between pages.
    const std::string dir = order == "asc" ? "ASC" : "DESC";
    Stmt s = ctx.db.prepare("SELECT id FROM transactions" + where + " ORDER BY transaction_date " + dir +
                            ", id " + dir + " LIMIT ?6 OFFSET ?7");
    bindAll(s);
    s.bind(page.perPage < 0 ? int64_t(-1) : page.perPage).bind(page.offset);
    std::vector<int64_t> ids;
    while (s.step())
        ids.push_back(s.i64(0));
    return Reply::bare(paged(sells(ctx.db, ids), page, total, ctx.origin + ctx.http.path));
}

Reply getSell(Ctx& ctx) {
    const int64_t id = ctx.id();
    // Asked first because saleRecord throws on an empty result, and this gives a proper not-found
    // answer. It also keeps other transaction types out.
    if (!ctx.db.scalar("SELECT 1 FROM transactions WHERE id = ? AND type = 'sell'", id))
        throw notFound("Venta no encontrada.");
    return Reply::data(saleRecord(ctx.db, id));
}

Reply attachRegister(Ctx& ctx) {
    const int64_t id = ctx.id();
    Stmt s = ctx.db.query("SELECT location_id FROM transactions WHERE id = ? AND type = 'sell'", id);
    if (!s.step())
        throw notFound("Venta no encontrada.");
    const int64_t location = s.i64(0);
    // The comparison yields 1 or 0, so sorting it in descending order prefers an open register at
    // the sale's location. Failing that, the user's most recent one elsewhere is taken.
    auto reg = ctx.db.scalar("SELECT id FROM cash_registers WHERE user_id = ? AND status = 'open' "
                             "ORDER BY (location_id = ?) DESC, id DESC LIMIT 1",
                             ctx.user->id, location);
    if (!reg)
        throw messageError(422, "No tienes una caja abierta.");
    ctx.db.run("UPDATE transactions SET cash_register_id = ? WHERE id = ?", *reg, id);
    return Reply::bare(json::object{{"success", true}, {"transaction_id", id}, {"cash_register_id", *reg}});
}

// The transactions that can carry payments. addPayment reads the quotation columns by position, so
// new columns belong at the end.
const char* const kPayable =
    "SELECT type, is_quotation, sub_status FROM transactions WHERE id = ? AND type IN "
    "('sell', 'purchase', 'expense')";

Reply getPayment(Ctx& ctx) {
    const int64_t id = ctx.id();
    // Wrapped so that the result is the number 1, as scalar reads integers and the first column of
    // the inner query is text.
    if (!ctx.db.scalar(std::string("SELECT 1 FROM (") + kPayable + ")", id))
        throw notFound("Transacción no encontrada.");
    return Reply::data(paymentInfo(ctx.db, id));
}

// Adds one payment to a sale, purchase or expense, then recomputes its payment status. The amount
// may exceed what is owed, as no check against the balance is made here.
Reply addPayment(Ctx& ctx) {
    const int64_t id = ctx.id();
    Stmt t = ctx.db.query(kPayable, id);
    if (!t.step())
        throw notFound("Transacción no encontrada.");
    const json::object& b = ctx.bodyObject();
    Validation errors;
    const auto amount = numberOf(b.if_contains("amount"));
    const auto method = textOf(b.if_contains("method"));
    // Tested after conversion to cents, so an amount that comes to 0 cents is refused too.
    if (!amount || toCents(*amount) <= 0)
        errors.add("amount", "El monto debe ser mayor que cero.");
    if (!method || trim(*method).empty())
        errors.add("method", "El método de pago es obligatorio.");
    std::optional<int64_t> account;
    if (auto* a = b.if_contains("account_id"); a && !a->is_null()) {
        account = intOf(a);
        if (!account || !ctx.db.scalar("SELECT 1 FROM accounts WHERE id = ?", *account))
            errors.add("account_id", "La cuenta no existe.");
    }
    std::optional<std::string> paidOn;
    if (auto* p = b.if_contains("paid_on"); p && !p->is_null()) {
        paidOn = textOf(p);
        if (!paidOn || !isTimestamp(*paidOn))
            errors.add("paid_on", "La fecha debe tener la forma AAAA-MM-DD HH:MM:SS.");
    }
    // The key in the body wins, and the HTTP header is the fallback.
    std::optional<std::string> key = textOf(b.if_contains("idempotency_key"));
    if (!key && ctx.http.has_header("Idempotency-Key"))
        key = ctx.http.get_header_value("Idempotency-Key");
    if (key && (key->empty() || key->size() > 191))
        errors.add("idempotency_key", "La clave de idempotencia no es válida.");
    // A quotation is no debt yet, so it takes no payments. The problem joins the other errors and
    // is reported together with them.
    if (t.i64(1) == 1 || (!t.null(2) && (t.str(2) == "quotation" || t.str(2) == "proforma")))
        errors.add("transaction_id", "No se pueden registrar pagos en una cotización.");
    errors.throwIfAny();
    // A replayed payment (same key) is answered without being recorded again.
    if (key && ctx.db.scalar("SELECT 1 FROM payments WHERE idempotency_key = ?", *key))
        return Reply::data(paymentInfo(ctx.db, id));
    // One timestamp serves as created_at and as the default paid_on, so the two agree to the
    // second.
    const std::string now = nowTimestamp();
    ctx.db.run("INSERT INTO payments (transaction_id, amount, method, account_id, paid_on, is_return, note, "
               "idempotency_key, created_by, created_at) VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?, ?)",
               id, toCents(*amount), trim(*method), account, paidOn.value_or(now),
               textOf(b.if_contains("note")), key, ctx.user->id, now);
    // The same numbering as in writePayments, so references form one series whichever way a
    // payment came in.
    ctx.db.run("UPDATE payments SET payment_ref_no = ? WHERE id = ?",
               "SP" + std::to_string(1000000 + ctx.db.lastId()), ctx.db.lastId());
    // Must follow the insert, and the reply is read after it so that it shows the new status.
    refreshPaymentStatus(ctx.db, id);
    ctx.committed = "payment";
    return Reply::data(paymentInfo(ctx.db, id));
}

// A fixed list for clients to offer. readSale and addPayment do not compare methods with it and
// accept other non-empty names.
Reply paymentMethods(Ctx&) {
    return Reply::bare(json::object{{"cash", "Efectivo"},
                                    {"card", "Tarjeta"},
                                    {"cheque", "Cheque"},
                                    {"bank_transfer", "Transferencia bancaria"},
                                    {"other", "Otro"},
                                    {"custom_pay_1", "Vale de regalo"},
                                    {"custom_pay_2", "Pago con QR"}});
}

// The register must exist, as the result of the step is not tested. The closing fields are null
// while it is open, and the amounts turn from cents into text through money4.
json::object registerRecord(Db& db, int64_t id) {
    Stmt s = db.query(
        "SELECT id, user_id, location_id, status, initial_amount, closing_amount, closing_note, created_at, "
        "closed_at FROM cash_registers WHERE id = ?",
        id);
    s.step();
    return json::object{{"id", s.i64(0)},
                        {"business_id", 1},
                        {"location_id", s.i64(2)},
                        {"user_id", s.i64(1)},
                        {"status", s.str(3)},
                        {"initial_amount", money4(s.i64(4))},
                        {"closing_amount", s.null(5) ? json::value(nullptr) : json::value(money4(s.i64(5)))},
                        {"closing_note", s.null(6) ? json::value(nullptr) : json::value(s.str(6))},
                        {"created_at", s.str(7)},
                        {"closed_at", s.null(8) ? json::value(nullptr) : json::value(s.str(8))}};
}

Reply openRegister(Ctx& ctx) {
    const json::object& b = ctx.bodyObject();
    Validation errors;
    // The status may be left out, but if it is sent it has to be "open". A value that is not text
    // gives an empty optional, which also compares unequal.
    if (auto status = textOf(b.if_contains("status")); b.contains("status") && status != "open")
        errors.add("status", "El estado de apertura debe ser open.");
    const auto location = intOf(b.if_contains("location_id"));
    if (!location || !ctx.db.scalar("SELECT 1 FROM locations WHERE id = ?", *location))
        errors.add("location_id", "La sucursal no existe.");
    else if (!ctx.user->locations.empty() && std::find(ctx.user->locations.begin(), ctx.user->locations.end(),
                                                       *location) == ctx.user->locations.end())
        errors.add("location_id", "Tu usuario no tiene acceso a esa sucursal.");
    // Starts at 0.0 so that a missing amount opens the register with no cash; after validation it
    // surely holds a number.
    std::optional<double> initial = 0.0;
    if (auto* i = b.if_contains("initial_amount"); i && !i->is_null()) {
        initial = numberOf(i);
        if (!initial || *initial < 0)
            errors.add("initial_amount", "El fondo inicial debe ser un número positivo.");
    }
    errors.throwIfAny();
    // Shared by the closing of the old register and the opening of the new one, so no gap shows
    // between them. The one closed this way gets no closing_amount, which tells it apart from a
    // counted close.
    const std::string now = nowTimestamp();
    // A cashier has one open register: opening another closes the previous one.
    ctx.db.run("UPDATE cash_registers SET status = 'close', closed_at = ?, closing_note = 'Cerrada al abrir "
               "otra caja' "
               "WHERE user_id = ? AND status = 'open'",
               now, ctx.user->id);
    // Must come after the previous register is closed, or that update would close this one as
    // well.
    ctx.db.run("INSERT INTO cash_registers (user_id, location_id, status, initial_amount, created_at) VALUES "
               "(?, ?, 'open', ?, ?)",
               ctx.user->id, *location, toCents(*initial), now);
    return Reply::data(registerRecord(ctx.db, ctx.db.lastId()));
}

Reply closeRegister(Ctx& ctx) {
    const int64_t id = ctx.id();
    Stmt s = ctx.db.query("SELECT user_id, status FROM cash_registers WHERE id = ?", id);
    if (!s.step())
        throw notFound("Caja no encontrada.");
    // Ownership is checked before the state, so another user's register is refused without
    // revealing whether it is still open. Administrators may close registers of others.
    if (s.i64(0) != ctx.user->id && !ctx.user->isAdmin())
        throw messageError(403, "Esa caja pertenece a otro usuario.");
    if (s.str(1) != "open")
        throw messageError(422, "La caja ya está cerrada.");
    // The body is optional here. The empty object needs a name of its own because b is a reference
    // and must refer to something that lives until the end of the function.
    const json::object empty;
    const json::object& b = ctx.body.is_object() ? ctx.body.as_object() : empty;
    Validation errors;
    // Without an amount the register closes at 0, not at null.
    std::optional<double> closing = 0.0;
    if (auto* c = b.if_contains("closing_amount"); c && !c->is_null()) {
        closing = numberOf(c);
        if (!closing || *closing < 0)
            errors.add("closing_amount", "El monto de cierre debe ser un número positivo.");
    }
    errors.throwIfAny();
    ctx.db.run("UPDATE cash_registers SET status = 'close', closing_amount = ?, closing_note = ?, closed_at "
               "= ? WHERE id = ?",
               toCents(*closing), textOf(b.if_contains("closing_note")), nowTimestamp(), id);
    ctx.committed = "register-close";
    json::object r = registerRecord(ctx.db, id);
    r["success"] = true;
    return Reply::bare(std::move(r));
}

int64_t sumCents(Db& db, const std::string& sql, const std::string& from, const std::string& to,
                 std::optional<int64_t> location) {
    // The SQL must use ?1 and ?2 for the dates and ?3 for the location, where null means all of
    // them. The sum is read as a double because a cost with tax has fractions, and it is rounded
    // once at the end.
    Stmt s = db.prepare(sql);
    s.bind(from).bind(to).bind(location);
    return s.step() ? int64_t(std::llround(s.dbl(0))) : 0;
}

// Value at cost of the stock held at the end of `cutoff`: today's stock with later movements undone.
int64_t stockValueAt(Db& db, const std::string& cutoff, std::optional<int64_t> location) {
    // mv lists the movements after the cutoff with the sign that undoes them: sales and
    // adjustments are added back, purchases are taken off. With 10 today, 3 sold and 5 bought
    // since, the stock was 8. Summing per variation and location before the join keeps stock rows
    // from repeating. Negative balances count as 0, and the cost used is the present one.
    Stmt s = db.prepare(
        "WITH mv AS ("
        " SELECT sl.variation_id v, t.location_id l, sl.quantity q FROM sell_lines sl JOIN transactions t ON "
        "  t.id = sl.transaction_id WHERE t.transaction_date > ?1 AND ((t.type = 'sell' AND t.status = "
        "'final') OR "
        "  (t.type = 'sell_transfer' AND t.status = 'completed'))"
        " UNION ALL SELECT pl.variation_id, t.location_id, -pl.quantity FROM purchase_lines pl JOIN "
        "transactions t ON "
        "  t.id = pl.transaction_id WHERE t.transaction_date > ?1 AND ((t.type = 'purchase' AND t.status = "
        "'received') "
        "  OR (t.type = 'purchase_transfer' AND t.status = 'completed'))"
        " UNION ALL SELECT al.variation_id, t.location_id, al.quantity FROM adjustment_lines al JOIN "
        "transactions t ON "
        "  t.id = al.transaction_id WHERE t.transaction_date > ?1),"
        " agg AS (SELECT v, l, SUM(q) q FROM mv GROUP BY v, l) "
        "SELECT COALESCE(SUM(MAX(0, s.qty + COALESCE(agg.q, 0)) * v.default_purchase_price), 0) FROM stock s "
        "JOIN variations v ON v.id = s.variation_id LEFT JOIN agg ON agg.v = s.variation_id AND agg.l = "
        "s.location_id "
        "WHERE (?2 IS NULL OR s.location_id = ?2)");
    s.bind(cutoff).bind(location);
    return s.step() ? int64_t(std::llround(s.dbl(0))) : 0;
}

// Sums run in cents over one date range and an optional location, and turn into text in the reply.
Reply profitLoss(Ctx& ctx) {
    const auto location = ctx.queryInt("location_id");
    const LocalDate today = sim::today();
    // Without dates, the report covers the current month from its first day up to today.
    const LocalDate start = ctx.queryDate("start_date").value_or(LocalDate{today.y, today.m, 1});
    const LocalDate end = ctx.queryDate("end_date").value_or(today);
    if (end < start) {
        Validation errors;
        errors.fail("end_date", "La fecha final no puede ser anterior a la inicial.");
    }
    const std::string from = start.iso() + " 00:00:00", to = end.iso() + " 23:59:59";
    // Shared by the sums below, so the queries joined with it must name the transactions table t.
    const std::string range =
        " t.transaction_date >= ?1 AND t.transaction_date <= ?2 AND (?3 IS NULL OR t.location_id = ?3)";
    auto sum = [&](const std::string& what, const std::string& filter) {
        return sumCents(ctx.db,
                        "SELECT COALESCE(SUM(" + what + "), 0) FROM transactions t WHERE" + range + " AND " +
                            filter,
                        from, to, location);
    };
    const std::string finalSales = "t.type = 'sell' AND t.status = 'final'";
    const int64_t totalSell = sum("t.final_total", finalSales);
    const int64_t sellShipping = sum("t.shipping_charges", finalSales);
    // Adds the lines up at their price before the discount, rounded per line as in totalsOf.
    const int64_t sellSubtotal = sumCents(ctx.db,
                                          "SELECT COALESCE(SUM(ROUND(sl.unit_price_inc_tax * sl.quantity)), "
                                          "0) FROM sell_lines sl JOIN transactions t ON "
                                          "t.id = sl.transaction_id WHERE" +
                                              range + " AND " + finalSales,
                                          from, to, location);
    // Line costs are stored without tax, while sales include it, so 12 % is added to compare like
    // with like: 2 units at 1000 cents cost 2240.
    const int64_t cogs =
        sumCents(ctx.db,
                 "SELECT COALESCE(SUM(sl.unit_cost * sl.quantity * 1.12), 0) FROM sell_lines sl JOIN "
                 "transactions t ON t.id = sl.transaction_id WHERE" +
                     range + " AND " + finalSales,
                 from, to, location);
    // The discount is derived and not read, because the column may hold a percentage or an amount.
    // Lines of 10000 plus shipping of 500 against a total of 9500 give 1000. A negative difference
    // is shown as 0.
    const int64_t sellDiscount = std::max<int64_t>(0, sellSubtotal + sellShipping - totalSell);
    const std::string purchasesReceived = "t.type = 'purchase' AND t.status = 'received'";
    const int64_t totalPurchase = sum("t.final_total", purchasesReceived);
    // Here the two kinds are told apart in SQL: a percentage applies to the total before tax, and
    // a fixed amount is multiplied by 100 to reach cents.
    const int64_t purchaseDiscount =
        sum("CASE t.discount_type WHEN 'percentage' THEN t.total_before_tax * t.discount_amount / 100.0 ELSE "
            "t.discount_amount * 100 END",
            purchasesReceived);
    const int64_t totalExpense = sum("t.final_total", "t.type = 'expense'");
    const int64_t totalAdjustment = sum("t.final_total", "t.type = 'stock_adjustment'");
    const int64_t recovered = sum("t.total_amount_recovered", "t.type = 'stock_adjustment'");
    // The opening stock is what was held at the end of the day before, so a report from 1 March
    // looks at the last second of February.
    const int64_t opening = stockValueAt(ctx.db, start.addDays(-1).iso() + " 23:59:59", location);
    const int64_t closing = stockValueAt(ctx.db, to, location);
    // The profit comes from the cost recorded in the lines; the opening and closing stock are
    // reported for information and do not enter it.
    const int64_t gross = totalSell - cogs;
    const int64_t net = gross + recovered - totalExpense - totalAdjustment;
    // The returns, additional expense and reward fields are fixed at zero and keep the shape of
    // the report complete.
    return Reply::data(
        json::object{{"start_date", start.iso()},
                     {"end_date", end.iso()},
                     {"location_id", location ? json::value(*location) : json::value(nullptr)},
                     {"total_sell", money4(totalSell)},
                     {"total_purchase", money4(totalPurchase)},
                     {"total_expense", money4(totalExpense)},
                     {"total_sell_return", money4(0)},
                     {"total_purchase_return", money4(0)},
                     {"total_sell_discount", money4(sellDiscount)},
                     {"total_purchase_discount", money4(purchaseDiscount)},
                     {"total_sell_shipping_charge", money4(sellShipping)},
                     {"total_sell_additional_expense", money4(0)},
                     {"total_purchase_shipping_charge", money4(sum("t.shipping_charges", purchasesReceived))},
                     {"opening_stock", money4(opening)},
                     {"closing_stock", money4(closing)},
                     {"total_adjustment", money4(totalAdjustment)},
                     {"total_recovered", money4(recovered)},
                     {"total_reward_amount", money4(0)},
                     {"cost_of_goods_sold", money4(cogs)},
                     {"gross_profit", money4(gross)},
                     {"gross_profit_label", "Ganancia bruta"},
                     {"net_profit", money4(net)}});
}

} // namespace

// Connects the paths with the handlers above, which have internal linkage. Sales, payments and
// registers each have routes here, some under connector/api and others under api/pos.
void addSaleRoutes(std::vector<Route>& routes) {
    routes.push_back({"GET", "connector/api/sell", listSells});
    routes.push_back({"POST", "connector/api/sell", createSells});
    routes.push_back({"GET", "connector/api/sell/{id}", getSell});
    routes.push_back({"PUT", "connector/api/sell/{id}", updateSell});
    routes.push_back({"POST", "api/pos/sell/{id}/attach-register", attachRegister});
    routes.push_back({"GET", "connector/api/transaction/{id}/payment", getPayment});
    routes.push_back({"POST", "connector/api/transaction/{id}/payment", addPayment});
    routes.push_back({"GET", "connector/api/payment-methods", paymentMethods});
    routes.push_back({"POST", "connector/api/cash-register", openRegister});
    routes.push_back({"POST", "api/pos/cash-register/{id}/close", closeRegister});
    // The fields are positional, so the flag and the size (1 << 20 is 1,048,576) are written out
    // to reach the last one, which carries the permission name for this report.
    routes.push_back(
        {"GET", "connector/api/profit-loss-report", profitLoss, true, 1 << 20, "profit_loss_report.view"});
}

} // namespace sim
