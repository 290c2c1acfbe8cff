// Purchases, expenses, stock adjustments and stock transfers.
#include "app.h"
#include "records.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace sim {

namespace {

// One requested product line after parsing. The price is already in cents, while the quantity
// stays fractional. readItems fills a field that failed validation with 0, so the values mean
// something only once errors.throwIfAny() has passed.
struct ItemIn {
    int64_t product = 0, variation = 0;
    double qty = 0;
    int64_t price = 0; // cents
};

// One payment ready to insert, with the amount in cents. readPayments lets only amounts above zero
// through; an empty account means the request named none.
struct PayIn {
    int64_t amount;
    std::string method;
    std::optional<int64_t> account;
};

// Reads a mandatory id and checks it by running `sql`, which needs one placeholder for the id and
// must yield a row when the id is acceptable. A failure is recorded in `errors` and gives nullopt,
// so callers may dereference the result only after errors.throwIfAny().
std::optional<int64_t> requiredRef(Ctx& ctx, const json::object& b, const char* field, const std::string& sql,
                                   const char* missing, const char* unknown, Validation& errors) {
    const json::value* v = b.if_contains(field);
    if (!v || v->is_null()) {
        errors.add(field, missing);
        return std::nullopt;
    }
    auto n = intOf(v);
    if (!n || !ctx.db.scalar(sql, *n)) {
        errors.add(field, unknown);
        return std::nullopt;
    }
    return n;
}

// Gives the moment to store as `YYYY-MM-DD HH:MM:SS`. An absent or null date means now; a
// malformed one records an error and still returns now, so the caller can go on collecting the
// remaining errors.
std::string readDate(const json::object& b, Validation& errors) {
    const json::value* d = b.if_contains("transaction_date");
    if (!d || d->is_null())
        return nowTimestamp();
    auto text = textOf(d);
    if (!text || !isTimestamp(*text)) {
        errors.add("transaction_date", "La fecha debe tener la forma AAAA-MM-DD HH:MM:SS.");
        return nowTimestamp();
    }
    std::string out = *text;
    // Position 10 is the separator between date and time, so `2024-05-01T09:30` becomes
    // `2024-05-01 09:30` and then gains `:00`. The uniform shape matters because listOf compares
    // these dates as text: a `T` sorts after a space and would fall outside an end date of the
    // same day.
    out[10] = ' ';
    return out.size() == 16 ? out + ":00" : out;
}

// Turns the `products` array into items, recording every problem under a path such as
// `products.0.quantity` instead of stopping at the first. `priceField` names the price key, which
// differs between purchases and the other movements. The same product may appear on several lines;
// they are kept separate.
std::vector<ItemIn> readItems(Ctx& ctx, const json::object& b, const char* priceField, Validation& errors) {
    std::vector<ItemIn> items;
    const json::value* list = b.if_contains("products");
    if (!list || !list->is_array() || list->as_array().empty()) {
        errors.add("products", "Agrega al menos un producto.");
        return items;
    }
    size_t i = 0;
    for (const auto& p : list->as_array()) {
        // The index advances here, once per entry, so error paths match the zero-based positions
        // in the client's array even after an invalid line.
        const std::string at = "products." + std::to_string(i++) + ".";
        const auto product = intOf(member(p, "product_id"));
        const auto variation = intOf(member(p, "variation_id"));
        const auto qty = numberOf(member(p, "quantity"));
        const auto price = numberOf(member(p, priceField));
        if (!product)
            errors.add(at + "product_id", "El producto es obligatorio.");
        // The pair is looked up only when both ids were readable, so a missing product does not
        // also produce a misleading mismatch error on the variation.
        if (!variation)
            errors.add(at + "variation_id", "La variación es obligatoria.");
        else if (product && !ctx.db.scalar("SELECT 1 FROM variations WHERE id = ? AND product_id = ?",
                                           *variation, *product))
            errors.add(at + "variation_id", "La variación no pertenece al producto indicado.");
        if (!qty || *qty <= 0)
            errors.add(at + "quantity", "La cantidad debe ser mayor que cero.");
        if (!price || *price < 0)
            errors.add(at + priceField,
                       std::string("El campo ") + priceField + " debe ser un número positivo.");
        // An invalid line is still pushed, with zeros in place of unreadable values. That is
        // harmless only because callers throw on recorded errors before using the list.
        items.push_back(
            {product.value_or(0), variation.value_or(0), qty.value_or(0), price ? toCents(*price) : 0});
    }
    return items;
}

// An optional idempotency key of a stock movement: a retried create with the same key answers
// the record it made (`type`) instead of moving the goods twice.
std::optional<std::string> readMoveKey(Ctx& ctx, const json::object& b, const char* type, Validation& errors,
                                       std::optional<int64_t>& existing) {
    // An absent key and a null key both mean the request is not protected against repeats, and
    // neither is an error.
    const json::value* v = b.if_contains("idempotency_key");
    if (!v || v->is_null())
        return std::nullopt;
    const std::optional<std::string> key = textOf(v);
    if (!key || key->empty() || key->size() > 191) {
        errors.add("idempotency_key", "La clave de idempotencia no es válida.");
        return std::nullopt;
    }
    // The key is searched across all transaction types, then the type is checked. A match of the
    // wanted type is handed back through `existing`; a match of another type is an error, since
    // answering with that record would describe a different operation.
    if (auto id = ctx.db.scalar("SELECT id FROM transactions WHERE idempotency_key = ?", *key)) {
        if (ctx.db.scalar("SELECT 1 FROM transactions WHERE id = ? AND type = ?", *id, std::string(type)))
            existing = id;
        else
            errors.add("idempotency_key", "La clave de idempotencia ya se usó en otra operación.");
    }
    return key;
}

// Reads an optional list of payments: absent or null gives an empty vector, while anything else
// that is not an array is an error. `field` is a parameter because purchases send `payments` and
// expenses send `payment`, and it also prefixes the error paths.
std::vector<PayIn> readPayments(Ctx& ctx, const json::object& b, const char* field, Validation& errors) {
    std::vector<PayIn> out;
    const json::value* list = b.if_contains(field);
    if (!list || list->is_null())
        return out;
    if (!list->is_array()) {
        errors.add(field, "Los pagos deben ser una lista.");
        return out;
    }
    size_t i = 0;
    for (const auto& p : list->as_array()) {
        const std::string at = std::string(field) + "." + std::to_string(i++) + ".";
        const auto amount = numberOf(member(p, "amount"));
        const auto method = textOf(member(p, "method"));
        std::optional<int64_t> account;
        if (auto* a = member(p, "account_id"); a && !a->is_null()) {
            account = intOf(a);
            if (!account || !ctx.db.scalar("SELECT 1 FROM accounts WHERE id = ?", *account))
                errors.add(at + "account_id", "La cuenta no existe.");
        }
        if (!amount || *amount < 0)
            errors.add(at + "amount", "El monto del pago debe ser un número positivo.");
        if (!method || method->empty())
            errors.add(at + "method", "El método de pago es obligatorio.");
        // An amount that comes to zero cents is dropped without an error, so no empty payment row
        // is written. Its method and account have still been validated above.
        if (amount && method && toCents(*amount) > 0)
            out.push_back({toCents(*amount), *method, account});
    }
    return out;
}

// Stores the payments of transaction `tx`, all dated `when`. It does not touch the transaction's
// payment status, so the callers run refreshPaymentStatus afterwards.
void insertPayments(Ctx& ctx, int64_t tx, const std::vector<PayIn>& payments, const std::string& when) {
    for (const auto& p : payments) {
        ctx.db.run("INSERT INTO payments (transaction_id, amount, method, account_id, paid_on, is_return, "
                   "created_by, "
                   "created_at) VALUES (?, ?, ?, ?, ?, 0, ?, ?)",
                   tx, p.amount, p.method, p.account, when, ctx.user->id, nowTimestamp());
        // The reference is built from the row's own id, which exists only after the insert, hence
        // the second statement. Payment id 42 becomes PP1000042.
        ctx.db.run("UPDATE payments SET payment_ref_no = ? WHERE id = ?",
                   "PP" + std::to_string(1000000 + ctx.db.lastId()), ctx.db.lastId());
    }
}

// Used in refusal messages, so it must yield something even when the product has no row: id 7 then
// reads `producto 7`.
std::string productName(Db& db, int64_t product) {
    Stmt s = db.query("SELECT name FROM products WHERE id = ?", product);
    return s.step() ? s.str(0) : "producto " + std::to_string(product);
}

// A product with no row, like one with the flag off, counts as not tracked, which makes addStock
// skip it.
bool tracked(Db& db, int64_t product) {
    return db.scalar("SELECT enable_stock FROM products WHERE id = ?", product).value_or(0) == 1;
}

// Adds `qty` (may be negative) of a variation at a location; with overselling off a removal
// below zero refuses the whole write.
void addStock(Ctx& ctx, const ItemIn& item, int64_t location, double qty) {
    // Products without stock control get no stock row and are never refused for lack of goods.
    if (!tracked(ctx.db, item.product))
        return;
    // The balance is read again on each call, so repeated lines in one request see each other's
    // effect. With 5 in stock and two lines removing 3, the first leaves 2 and the second is
    // refused, unless overselling is allowed.
    Stmt s = ctx.db.query("SELECT qty FROM stock WHERE variation_id = ? AND location_id = ?", item.variation,
                          location);
    const double have = s.step() ? s.dbl(0) : 0.0;
    // The tolerance absorbs floating-point residue: holding 0.3 and removing 0.1 + 0.2 leaves
    // about -5.6e-17, which must not count as a shortage. Additions skip the check, so a location
    // already at -5 can receive 2 and stand at -3.
    if (qty < 0 && have + qty < -1e-9 && !ctx.app.allowOverselling())
        throw Refusal("Stock insuficiente para " + productName(ctx.db, item.product) + ": disponible " +
                      shortQty(std::max(0.0, have)) + ", solicitado " + shortQty(-qty) + ".");
    // The upsert adds to an existing row or creates one, so a variation's first movement at a
    // location needs no setup. With overselling on, removing 3 where no row exists creates a row
    // at -3.
    ctx.db.run("INSERT INTO stock (variation_id, location_id, product_id, qty) VALUES (?, ?, ?, ?) "
               "ON CONFLICT (variation_id, location_id) DO UPDATE SET qty = qty + excluded.qty",
               item.variation, location, item.product, roundQty(qty));
}

// Builds a reference from the prefix, the year of the document's date and the next number for that
// type and year. Seven purchases dated 2024 make the next one OC2024/0008. It counts existing
// rows, so it must run before the new transaction is inserted. Four digits is a minimum width;
// larger numbers simply grow.
std::string nextRef(Db& db, const char* prefix, const char* type, const std::string& date) {
    const std::string year = date.substr(0, 4);
    const int64_t n =
        db.scalar("SELECT COUNT(*) FROM transactions WHERE type = ? AND substr(transaction_date, 1, 4) = ?",
                  type, year)
            .value_or(0) +
        1;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%s/%04lld", prefix, year.c_str(), (long long)n);
    return buf;
}

struct ListQuery {
    std::string where;
    Page page;
};

// Shared body of the list handlers: builds the filter, counts the matches, then fetches one page
// of ids and lets `build` turn them into JSON. The two flags decide whether location_id and
// contact_id from the query string are honoured; when a flag is off that parameter is ignored.
Reply listOf(Ctx& ctx, const char* type, bool byLocation, bool byContact,
             json::array (*build)(Db&, const std::vector<int64_t>&)) {
    const auto location = byLocation ? ctx.queryInt("location_id") : std::nullopt;
    const auto contact = byContact ? ctx.queryInt("contact_id") : std::nullopt;
    const auto start = ctx.queryDate("start_date");
    const auto end = ctx.queryDate("end_date");
    const Page page = pageOf(ctx.queryInt("page"), ctx.queryInt("per_page"));
    // `type` is pasted into the SQL text rather than bound, so it has to be a fixed literal such
    // as those passed by the handlers below, never request input.
    std::string where = std::string(" WHERE type = '") + type + "'";
    if (location)
        where += " AND location_id = ?1";
    if (contact)
        where += " AND contact_id = ?2";
    if (start)
        where += " AND transaction_date >= ?3";
    if (end)
        where += " AND transaction_date <= ?4";
    // The placeholders are numbered, so leaving out one condition does not shift the others. The
    // binding order here must stay location, contact, start, end to match ?1 to ?4; an absent
    // filter is bound as an empty value to keep its slot.
    auto bindAll = [&](Stmt& s) {
        s.bind(location).bind(contact);
        // Plain dates are widened to whole days, so a start and end of 2024-03-05 cover 00:00:00
        // through 23:59:59 of that day.
        s.bind(start ? std::optional(start->iso() + " 00:00:00") : std::nullopt);
        s.bind(end ? std::optional(end->iso() + " 23:59:59") : std::nullopt);
    };
    Stmt count = ctx.db.prepare("SELECT COUNT(*) FROM transactions" + where);
    bindAll(count);
    count.step();
    const int64_t total = count.i64(0);
    // The id breaks ties between equal dates; without it, rows sharing a timestamp could repeat or
    // vanish between pages. The count above uses the same `where`, so the total agrees with the
    // pages.
    Stmt s = ctx.db.prepare("SELECT id FROM transactions" + where +
                            " ORDER BY transaction_date DESC, id DESC LIMIT ?5 OFFSET ?6");
    bindAll(s);
    // SQLite reads a negative LIMIT as no limit, so a negative page size returns every match after
    // the offset.
    s.bind(page.perPage < 0 ? int64_t(-1) : page.perPage).bind(page.offset);
    std::vector<int64_t> ids;
    while (s.step())
        ids.push_back(s.i64(0));
    return Reply::bare(paged(build(ctx.db, ids), page, total, ctx.origin + ctx.http.path));
}

Reply listPurchases(Ctx& ctx) {
    return listOf(ctx, "purchase", true, true, purchases);
}
Reply listExpenses(Ctx& ctx) {
    return listOf(ctx, "expense", true, false, expenses);
}
Reply listAdjustments(Ctx& ctx) {
    return listOf(ctx, "stock_adjustment", true, false, adjustments);
}
// Lists only the outgoing half of each transfer, so a transfer appears once. Neither the location
// nor the contact filter applies here.
Reply listTransfers(Ctx& ctx) {
    return listOf(ctx, "sell_transfer", false, false, transfers);
}

// Validates the whole body, answers a repeated key with the earlier purchase, computes the money
// in cents, then writes the header, the lines, the stock and the payments. The order matters:
// nothing is written before errors.throwIfAny(), and the payment status can be worked out only
// once the payments exist.
Reply createPurchase(Ctx& ctx) {
    const json::object& b = ctx.bodyObject();
    Validation errors;
    const auto location = requiredRef(ctx, b, "location_id", "SELECT 1 FROM locations WHERE id = ?",
                                      "La sucursal es obligatoria.", "La sucursal no existe.", errors);
    const auto contact = requiredRef(ctx, b, "contact_id",
                                     "SELECT 1 FROM contacts WHERE id = ? AND type IN ('supplier', 'both')",
                                     "El proveedor es obligatorio.", "El proveedor no existe.", errors);
    const std::string when = readDate(b, errors);
    // A purchase without a status counts as received and therefore moves stock at once; pending
    // and ordered only record the document.
    std::string status = "received";
    if (auto* s = b.if_contains("status"); s && !s->is_null()) {
        auto t = textOf(s);
        if (!t || (*t != "received" && *t != "pending" && *t != "ordered"))
            errors.add("status", "El estado debe ser received, pending u ordered.");
        else
            status = *t;
    }
    std::string discountType = "fixed";
    if (auto* t = b.if_contains("discount_type"); t && !t->is_null()) {
        auto text = textOf(t);
        if (!text || (*text != "fixed" && *text != "percentage"))
            errors.add("discount_type", "El tipo de descuento debe ser fixed o percentage.");
        else
            discountType = *text;
    }
    // Reads an optional non-negative number and returns it as sent, not in cents, because
    // discount_amount may be a percentage. Missing and invalid values both give 0, but an invalid
    // one also records an error.
    auto amount = [&](const char* field) -> double {
        const json::value* v = b.if_contains(field);
        if (!v || v->is_null())
            return 0;
        auto n = numberOf(v);
        if (!n || *n < 0) {
            errors.add(field, std::string("El campo ") + field + " debe ser un número positivo.");
            return 0;
        }
        return *n;
    };
    const double discount = amount("discount_amount");
    const double shipping = amount("shipping_charges");
    const double extra = amount("additional_expense_value_1");
    if (discountType == "percentage" && discount > 100)
        errors.add("discount_amount", "El descuento no puede pasar de 100 %.");
    std::optional<int64_t> tax;
    if (auto* t = b.if_contains("tax_id"); t && !t->is_null()) {
        tax = intOf(t);
        if (!tax || !ctx.db.scalar("SELECT 1 FROM taxes WHERE id = ?", *tax))
            errors.add("tax_id", "El impuesto no existe.");
    }
    std::optional<int64_t> payTerm;
    std::optional<std::string> payTermType;
    if (auto* p = b.if_contains("pay_term_number"); p && !p->is_null()) {
        payTerm = intOf(p);
        if (!payTerm || *payTerm < 0)
            errors.add("pay_term_number", "El plazo debe ser un número entero.");
    }
    if (auto* p = b.if_contains("pay_term_type"); p && !p->is_null()) {
        payTermType = textOf(p);
        if (!payTermType || (*payTermType != "days" && *payTermType != "months"))
            errors.add("pay_term_type", "El tipo de plazo debe ser days o months.");
    }
    const auto items = readItems(ctx, b, "purchase_price", errors);
    const auto payments = readPayments(ctx, b, "payments", errors);
    // Optional, as on sales and expenses: a retried create with the same key answers the purchase
    // it made, so goods are never received twice.
    const std::optional<std::string> key = textOf(b.if_contains("idempotency_key"));
    // Absent or null passes as no key. A value that is present but not readable as text leaves
    // `key` empty and is refused here, rather than being silently treated as an unprotected
    // request.
    if (b.contains("idempotency_key") && !b.at("idempotency_key").is_null() &&
        (!key || key->empty() || key->size() > 191))
        errors.add("idempotency_key", "La clave de idempotencia no es válida.");
    // Rejecting keys held by other transaction types means that the lookup below can only find a
    // purchase.
    if (key &&
        ctx.db.scalar("SELECT 1 FROM transactions WHERE idempotency_key = ? AND type <> 'purchase'", *key))
        errors.add("idempotency_key", "La clave de idempotencia ya se usó en otra operación.");
    errors.throwIfAny();
    // The replay answers before the product checks and any insert, so a retry still succeeds if a
    // product has since been disabled at the location. The new body is not compared with the
    // stored purchase.
    if (key)
        if (auto existing = ctx.db.scalar("SELECT id FROM transactions WHERE idempotency_key = ?", *key))
            return Reply::data(purchases(ctx.db, {*existing}).at(0));
    // The product must be enabled at the receiving location, whatever the status. A transfer, by
    // contrast, enables it at the destination itself.
    for (const auto& item : items)
        if (!ctx.db.scalar("SELECT 1 FROM product_locations WHERE product_id = ? AND location_id = ?",
                           item.product, *location))
            throw Refusal("El producto " + productName(ctx.db, item.product) +
                          " no está habilitado en esa sucursal.");

    int64_t subtotal = 0;
    // Each line is rounded to whole cents before summing: 1.5 units at 333 cents is 499.5, which
    // counts as 500.
    for (const auto& item : items)
        subtotal += int64_t(std::llround(double(item.price) * item.qty));
    // The cap at the subtotal keeps the taxable amount from going negative when a fixed discount
    // exceeds the goods. A 10 % discount on 1999 cents is 199.9, rounded to 200.
    const int64_t discountCents = std::min(
        subtotal, discountType == "percentage" ? int64_t(std::llround(double(subtotal) * discount / 100.0))
                                               : toCents(discount));
    const int64_t after = subtotal - discountCents;
    double rate = 0;
    if (tax) {
        Stmt r = ctx.db.query("SELECT amount FROM taxes WHERE id = ?", *tax);
        if (r.step())
            rate = r.dbl(0) / 100.0;
    }
    // Tax applies to the discounted goods only; shipping and the extra expense are added untaxed.
    // With a subtotal of 10000, a 10 % discount, a 16 % tax and 500 of shipping, the steps give
    // 9000, 1440 and a total of 10940 cents.
    const int64_t taxCents = int64_t(std::llround(double(after) * rate));
    const int64_t total = after + taxCents + toCents(shipping) + toCents(extra);
    const std::string now = nowTimestamp();
    // Units differ between columns: discount_amount keeps the number as sent, to be read together
    // with discount_type, while subtotal, tax, shipping, extra expense and total are in cents. The
    // payment status starts as due and is refreshed after the payments go in.
    ctx.db.run("INSERT INTO transactions (type, status, payment_status, location_id, contact_id, ref_no, "
               "transaction_date, "
               "total_before_tax, tax_id, tax_amount, discount_type, discount_amount, shipping_charges, "
               "additional_expense_key_1, additional_expense_value_1, final_total, additional_notes, "
               "pay_term_number, "
               "pay_term_type, idempotency_key, created_by, created_at, updated_at) VALUES ('purchase', ?, "
               "'due', ?, ?, ?, ?, "
               "?, ?, ?, ?, "
               "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               status, *location, *contact, nextRef(ctx.db, "OC", "purchase", when), when, subtotal, tax,
               taxCents, discountType, discount, toCents(shipping),
               textOf(b.if_contains("additional_expense_key_1")), toCents(extra), total,
               textOf(b.if_contains("additional_notes")), payTerm, payTermType, key, ctx.user->id, now, now);
    // Must be read before the next insert, since the lines and payments replace the last id.
    const int64_t id = ctx.db.lastId();
    for (const auto& item : items) {
        // Line prices ignore the document discount. The price with tax is in cents but item_tax is
        // in currency units: 1000 cents at 16 % stores 1160 and 1.6.
        ctx.db.run(
            "INSERT INTO purchase_lines (transaction_id, product_id, variation_id, quantity, purchase_price, "
            "purchase_price_inc_tax, item_tax) VALUES (?, ?, ?, ?, ?, ?, ?)",
            id, item.product, item.variation, roundQty(item.qty), item.price,
            int64_t(std::llround(double(item.price) * (1 + rate))), double(item.price) * rate / 100.0);
        if (status == "received")
            addStock(ctx, item, *location, item.qty);
    }
    insertPayments(ctx, id, payments, when);
    refreshPaymentStatus(ctx.db, id);
    // Set only when a new purchase was written; a replayed key returns earlier and leaves it
    // untouched.
    ctx.committed = "purchase";
    return Reply::data(purchases(ctx.db, {id}).at(0));
}

// Returns every category in id order. A missing code is sent as JSON null rather than an empty
// string, and business_id is a constant.
Reply expenseCategories(Ctx& ctx) {
    json::array out;
    Stmt s = ctx.db.prepare("SELECT id, name, code FROM expense_categories ORDER BY id");
    while (s.step())
        out.emplace_back(json::object{{"id", s.i64(0)},
                                      {"name", s.str(1)},
                                      {"business_id", 1},
                                      {"code", s.null(2) ? json::value(nullptr) : json::value(s.str(2))}});
    return Reply::data(std::move(out));
}

// Records an expense from a single total, with no product lines and no stock movement. The same
// cents go into final_total and total_before_tax, because no tax is split out.
Reply createExpense(Ctx& ctx) {
    const json::object& b = ctx.bodyObject();
    Validation errors;
    const auto location = requiredRef(ctx, b, "location_id", "SELECT 1 FROM locations WHERE id = ?",
                                      "La sucursal es obligatoria.", "La sucursal no existe.", errors);
    const auto total = numberOf(b.if_contains("final_total"));
    // The check is made on the converted cents, so a tiny positive amount that comes to zero cents
    // is refused as well.
    if (!total || toCents(*total) <= 0)
        errors.add("final_total", "El monto del gasto debe ser mayor que cero.");
    const std::string when = readDate(b, errors);
    std::optional<int64_t> category, forWhom;
    if (auto* c = b.if_contains("expense_category_id"); c && !c->is_null()) {
        category = intOf(c);
        if (!category || !ctx.db.scalar("SELECT 1 FROM expense_categories WHERE id = ?", *category))
            errors.add("expense_category_id", "La categoría de gasto no existe.");
    }
    if (auto* f = b.if_contains("expense_for"); f && !f->is_null()) {
        forWhom = intOf(f);
        if (!forWhom || !ctx.db.scalar("SELECT 1 FROM users WHERE id = ?", *forWhom))
            errors.add("expense_for", "El usuario indicado no existe.");
    }
    std::optional<std::string> ref = textOf(b.if_contains("ref_no"));
    if (b.contains("ref_no") && !b.at("ref_no").is_null() && !ref)
        errors.add("ref_no", "La referencia debe ser texto.");
    const auto payments = readPayments(ctx, b, "payment", errors);
    // Optional, as on sales: a retried create with the same key answers the expense it made.
    const std::optional<std::string> key = textOf(b.if_contains("idempotency_key"));
    if (b.contains("idempotency_key") && !b.at("idempotency_key").is_null() &&
        (!key || key->empty() || key->size() > 191))
        errors.add("idempotency_key", "La clave de idempotencia no es válida.");
    errors.throwIfAny();
    if (key)
        if (auto existing = ctx.db.scalar("SELECT id FROM transactions WHERE idempotency_key = ?", *key))
            return Reply::data(expenses(ctx.db, {*existing}).at(0));
    const int64_t cents = toCents(*total);
    const std::string now = nowTimestamp();
    // A reference made only of blanks counts as absent and gets a generated one such as
    // GA2024/0003. Expenses with their own reference still count towards that numbering, because
    // nextRef counts rows, not references.
    ctx.db.run("INSERT INTO transactions (type, status, payment_status, location_id, ref_no, "
               "transaction_date, final_total, "
               "total_before_tax, expense_category_id, expense_for, additional_notes, idempotency_key, "
               "created_by, created_at, updated_at) "
               "VALUES ('expense', 'final', 'due', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               *location, ref && !trim(*ref).empty() ? trim(*ref) : nextRef(ctx.db, "GA", "expense", when),
               when, cents, cents, category, forWhom, textOf(b.if_contains("additional_notes")), key,
               ctx.user->id, now, now);
    const int64_t id = ctx.db.lastId();
    insertPayments(ctx, id, payments, when);
    refreshPaymentStatus(ctx.db, id);
    return Reply::data(expenses(ctx.db, {id}).at(0));
}

// Writes off goods at one location. Quantities arrive positive and are always removed, for normal
// and abnormal adjustments alike; the type is only stored.
Reply createAdjustment(Ctx& ctx) {
    const json::object& b = ctx.bodyObject();
    Validation errors;
    const auto location = requiredRef(ctx, b, "location_id", "SELECT 1 FROM locations WHERE id = ?",
                                      "La sucursal es obligatoria.", "La sucursal no existe.", errors);
    const auto type = textOf(b.if_contains("adjustment_type"));
    if (!type || (*type != "normal" && *type != "abnormal"))
        errors.add("adjustment_type", "El tipo de ajuste debe ser normal o abnormal.");
    const std::string when = readDate(b, errors);
    // The recovered amount is stored beside the total and is not subtracted from it.
    int64_t recovered = 0;
    if (auto* r = b.if_contains("total_amount_recovered"); r && !r->is_null()) {
        auto n = numberOf(r);
        if (!n || *n < 0)
            errors.add("total_amount_recovered", "El monto recuperado debe ser un número positivo.");
        else
            recovered = toCents(*n);
    }
    const auto items = readItems(ctx, b, "unit_price", errors);
    std::optional<int64_t> existing;
    const auto key = readMoveKey(ctx, b, "stock_adjustment", errors, existing);
    errors.throwIfAny();
    // Must come after throwIfAny and before the first insert: a repeated key then returns the
    // earlier adjustment without removing the goods again.
    if (existing)
        return Reply::data(adjustments(ctx.db, {*existing}).at(0));
    int64_t total = 0;
    for (const auto& item : items)
        total += int64_t(std::llround(double(item.price) * item.qty));
    const std::string now = nowTimestamp();
    ctx.db.run(
        "INSERT INTO transactions (type, status, location_id, ref_no, transaction_date, final_total, "
        "adjustment_type, "
        "total_amount_recovered, additional_notes, idempotency_key, created_by, created_at, updated_at) "
        "VALUES ('stock_adjustment', 'received', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        *location, nextRef(ctx.db, "AJ", "stock_adjustment", when), when, total, *type, recovered,
        textOf(b.if_contains("additional_notes")), key, ctx.user->id, now, now);
    const int64_t id = ctx.db.lastId();
    for (const auto& item : items) {
        ctx.db.run("INSERT INTO adjustment_lines (transaction_id, product_id, variation_id, quantity, "
                   "unit_price) VALUES "
                   "(?, ?, ?, ?, ?)",
                   id, item.product, item.variation, roundQty(item.qty), item.price);
        // The sign flips here because the line keeps the positive quantity. A shortage throws
        // after the header and possibly some lines were inserted, so the handler has to run inside
        // a transaction that the exception rolls back.
        addStock(ctx, item, *location, -item.qty);
    }
    return Reply::data(adjustments(ctx.db, {id}).at(0));
}

// Stores a transfer as two linked transactions, an outgoing sell_transfer at the origin and an
// incoming purchase_transfer at the destination, each with its own copy of the lines. The client
// is answered with the outgoing one.
Reply createTransfer(Ctx& ctx) {
    const json::object& b = ctx.bodyObject();
    Validation errors;
    const auto from =
        requiredRef(ctx, b, "location_id", "SELECT 1 FROM locations WHERE id = ?",
                    "La sucursal de origen es obligatoria.", "La sucursal de origen no existe.", errors);
    const auto to =
        requiredRef(ctx, b, "transfer_location_id", "SELECT 1 FROM locations WHERE id = ?",
                    "La sucursal de destino es obligatoria.", "La sucursal de destino no existe.", errors);
    // Compared only when both locations are valid, since dereferencing an empty optional is
    // undefined behaviour.
    if (from && to && *from == *to)
        errors.add("transfer_location_id", "La sucursal de destino debe ser distinta de la de origen.");
    std::string status = "completed";
    if (auto* s = b.if_contains("status"); s && !s->is_null()) {
        auto t = textOf(s);
        if (!t || (*t != "completed" && *t != "pending" && *t != "in_transit"))
            errors.add("status", "El estado debe ser completed, pending o in_transit.");
        else
            status = *t;
    }
    const std::string when = readDate(b, errors);
    const auto items = readItems(ctx, b, "unit_price", errors);
    std::optional<int64_t> existing;
    const auto key = readMoveKey(ctx, b, "sell_transfer", errors, existing);
    errors.throwIfAny();
    if (existing)
        return Reply::data(transfers(ctx.db, {*existing}).at(0));
    int64_t total = 0;
    for (const auto& item : items)
        total += int64_t(std::llround(double(item.price) * item.qty));
    // Computed once and shared by both halves. The count covers only sell_transfer rows, so each
    // transfer uses up one number, not two.
    const std::string ref = nextRef(ctx.db, "TR", "sell_transfer", when);
    const std::string now = nowTimestamp();
    const auto notes = textOf(b.if_contains("additional_notes"));
    // The key is kept on the outgoing half, which is the record the client is answered.
    ctx.db.run("INSERT INTO transactions (type, status, location_id, ref_no, transaction_date, final_total, "
               "additional_notes, idempotency_key, "
               "created_by, created_at, updated_at) VALUES ('sell_transfer', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               status, *from, ref, when, total, notes, key, ctx.user->id, now, now);
    const int64_t out = ctx.db.lastId();
    // transfer_parent_id ties the incoming half to the outgoing one, which is why the outgoing row
    // has to be inserted first and its id saved.
    ctx.db.run("INSERT INTO transactions (type, status, location_id, ref_no, transaction_date, final_total, "
               "transfer_parent_id, additional_notes, created_by, created_at, updated_at) VALUES "
               "('purchase_transfer', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               status, *to, ref, when, total, out, notes, ctx.user->id, now, now);
    const int64_t in = ctx.db.lastId();
    for (const auto& item : items) {
        // In sell_lines unit_price is in currency units while unit_price_inc_tax is in cents, so
        // 1250 cents is stored as 12.5 and 1250. The matching purchase line below keeps both
        // prices in cents.
        ctx.db.run("INSERT INTO sell_lines (transaction_id, product_id, variation_id, quantity, unit_price, "
                   "unit_price_inc_tax, item_tax, unit_cost) VALUES (?, ?, ?, ?, ?, ?, 0, 0)",
                   out, item.product, item.variation, roundQty(item.qty), double(item.price) / 100.0,
                   item.price);
        ctx.db.run(
            "INSERT INTO purchase_lines (transaction_id, product_id, variation_id, quantity, purchase_price, "
            "purchase_price_inc_tax) VALUES (?, ?, ?, ?, ?, ?)",
            in, item.product, item.variation, roundQty(item.qty), item.price, item.price);
        // The destination carries the product from now on.
        ctx.db.run("INSERT OR IGNORE INTO product_locations VALUES (?, ?)", item.product, *to);
        // Pending and in-transit transfers record the documents but leave both balances as they
        // were. For a completed one the origin is reduced first, so a shortage is raised before
        // that line is credited to the destination.
        if (status == "completed") {
            addStock(ctx, item, *from, -item.qty);
            addStock(ctx, item, *to, item.qty);
        }
    }
    ctx.committed = "transfer";
    return Reply::data(transfers(ctx.db, {out}).at(0));
}

} // namespace

// Appends this module's handlers to the shared table. They live in an unnamed namespace, so this
// function is how other code reaches them. Reading and creating share a path and differ only in
// the HTTP method.
void addStockRoutes(std::vector<Route>& routes) {
    routes.push_back({"GET", "connector/api/purchase", listPurchases});
    routes.push_back({"POST", "connector/api/purchase", createPurchase});
    routes.push_back({"GET", "connector/api/expense-categories", expenseCategories});
    routes.push_back({"GET", "connector/api/expense", listExpenses});
    routes.push_back({"POST", "connector/api/expense", createExpense});
    routes.push_back({"GET", "connector/api/stock-adjustment", listAdjustments});
    routes.push_back({"POST", "connector/api/stock-adjustment", createAdjustment});
    routes.push_back({"GET", "connector/api/stock-transfer", listTransfers});
    routes.push_back({"POST", "connector/api/stock-transfer", createTransfer});
}

} // namespace sim
