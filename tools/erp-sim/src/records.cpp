/*
 * Turns database rows into the JSON objects and page envelopes of the API. The batch readers share
 * one pattern: a query loads the head rows into a map by id, further queries load the child rows
 * of the whole batch, the children are attached, and the result is put back in the caller's id
 * order. The number of queries therefore does not grow with the number of ids. Columns are read by
 * position, so each SELECT list and the numbers in its row callback have to change together.
 */
#include "records.h"

#include <algorithm>
#include <set>

namespace sim {

namespace {

// SQL NULL becomes JSON null and not 0. The contact lookup in sells and purchases relies on this,
// as it tells "no contact" by the value not being an integer.
json::value optInt(const Stmt& s, int c) {
    return s.null(c) ? json::value(nullptr) : json::value(s.i64(c));
}
json::value optText(const Stmt& s, int c) {
    return s.null(c) ? json::value(nullptr) : json::value(s.str(c));
}
// Keeps an unset amount apart from a zero one: a NULL credit limit is sent as null, a stored 0 as
// a formatted amount.
json::value optMoney(const Stmt& s, int c) {
    return s.null(c) ? json::value(nullptr) : json::value(money4(s.i64(c)));
}

// std::unique drops only neighbouring repeats, so the sort has to come first: 7, 3, 7 becomes 3,
// 7, 7 and then 3, 7. The vector is taken by value, which leaves the caller's order alone.
std::vector<int64_t> unique(std::vector<int64_t> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// Runs sql and calls f once for each row, with s standing on that row; f must copy out what it
// needs before the next step. Nothing is bound here, so values are part of the SQL text. Callers
// put in only integers, through inList or std::to_string.
template <class F> void forRows(Db& db, const std::string& sql, F&& f) {
    Stmt s = db.prepare(sql);
    while (s.step())
        f(s);
}

// Gives the objects in the order of ids, which the map has lost by sorting on its key. Ids without
// a row are left out: 9, 4, 7 with rows for 4 and 9 gives 9, 4. The objects are moved out, so ids
// must not repeat and byId is used up afterwards.
json::array inOrder(const std::vector<int64_t>& ids, std::map<int64_t, json::object>& byId) {
    json::array out;
    out.reserve(ids.size());
    for (int64_t id : ids) {
        auto it = byId.find(id);
        if (it != byId.end())
            out.emplace_back(std::move(it->second));
    }
    return out;
}

// Payments grouped by transaction, in id order within each group. A transaction without payments
// has no entry; callers read the map with operator[], which then supplies an empty array, so the
// JSON shows [] and not null.
std::map<int64_t, json::array> paymentLines(Db& db, const std::vector<int64_t>& ids) {
    std::map<int64_t, json::array> out;
    if (ids.empty())
        return out;
    forRows(db,
            "SELECT id, transaction_id, amount, method, account_id, paid_on, is_return, payment_ref_no, note "
            "FROM payments WHERE transaction_id IN (" +
                inList(ids) + ") ORDER BY id",
            [&](Stmt& s) {
                // Returned money keeps its stored amount and is marked only by is_return. The sign
                // is applied in totalPaid, so adding up these lines without looking at the flag
                // gives a different figure.
                out[s.i64(1)].emplace_back(json::object{{"id", s.i64(0)},
                                                        {"transaction_id", s.i64(1)},
                                                        {"amount", money4(s.i64(2))},
                                                        {"method", s.str(3)},
                                                        {"account_id", optInt(s, 4)},
                                                        {"paid_on", s.str(5)},
                                                        {"is_return", s.i64(6)},
                                                        {"payment_ref_no", optText(s, 7)},
                                                        {"note", optText(s, 8)}});
            });
    return out;
}

// Readers address these columns by position counted from 0: contact_id is 8, final_total 20,
// expense_for 34. A new column belongs at the end, because one put in the middle would shift the
// later numbers in sells, purchases, expenses and adjustments.
const char* const kTxColumns =
    "id, location_id, type, status, sub_status, is_quotation, is_suspend, payment_status, contact_id, "
    "invoice_no, "
    "ref_no, transaction_date, total_before_tax, tax_id, tax_amount, discount_type, discount_amount, "
    "shipping_charges, additional_notes, staff_note, final_total, commission_agent, selling_price_group_id, "
    "pay_term_number, pay_term_type, change_return, idempotency_key, cash_register_id, created_by, "
    "created_at, "
    "updated_at, additional_expense_key_1, additional_expense_value_1, expense_category_id, expense_for, "
    "adjustment_type, total_amount_recovered, transfer_parent_id";

} // namespace

// Builds the text between the brackets of an SQL IN: 3 and 8 give "3,8". An empty list gives NULL,
// since IN (NULL) is valid SQL and matches no row. Joining the text into a statement works without
// quoting because the elements are integers.
std::string inList(const std::vector<int64_t>& ids) {
    std::string out;
    for (int64_t id : ids) {
        if (!out.empty())
            out.push_back(',');
        out += std::to_string(id);
    }
    return out.empty() ? "NULL" : out;
}

// Settles the requested page into values the queries can use. Missing or unusable input is
// replaced and not rejected, so the caller gets a page number of at least 1 and a page size that
// is positive or -1, provided the default itself is.
Page pageOf(std::optional<int64_t> page, std::optional<int64_t> perPage, int64_t defaultPerPage) {
    Page p;
    p.perPage = perPage.value_or(defaultPerPage);
    // -1 passes this test on purpose and stands for "all rows". Zero would divide by zero in
    // paged, and other negative sizes have no meaning, so these fall back to the default.
    if (p.perPage == 0 || p.perPage < -1)
        p.perPage = defaultPerPage;
    p.page = std::max<int64_t>(1, page.value_or(1));
    // Page 3 with 25 rows a page starts at offset 50. When all rows are asked for nothing is
    // skipped, whatever page was named.
    p.offset = p.perPage < 0 ? 0 : (p.page - 1) * p.perPage;
    return p;
}

// Wraps one page of rows with its links and counters. data holds only the rows of this page, while
// total counts the matches over all pages; p should be the same Page that the rows were selected
// with.
json::object paged(json::array data, const Page& p, int64_t total, const std::string& url) {
    // For "all rows" the whole total counts as one page. The lower bound of 1 keeps the division
    // below valid when there are no rows.
    const int64_t per = p.perPage < 0 ? std::max<int64_t>(total, 1) : p.perPage;
    // Division rounded up: 45 rows at 20 a page give (45 + 19) / 20 = 3 pages. With no rows the
    // result would be 0, and max() makes it 1, so the first and last links stay valid.
    const int64_t last = std::max<int64_t>(1, (total + per - 1) / per);
    const int64_t count = int64_t(data.size());
    // The page number is added with "?", so url has to come without a query string of its own.
    auto link = [&](int64_t n) {
        return json::value(url + "?page=" + std::to_string(n));
    };
    // from and to count rows from 1. The third page of 45 rows at 20 a page has offset 40 and 5
    // rows, which gives from 41 and to 45. An empty page has no such range and gets null for both.
    json::object meta{{"current_page", p.page},
                      {"from", count ? json::value(p.offset + 1) : json::value(nullptr)},
                      {"last_page", last},
                      {"path", url},
                      {"per_page", p.perPage < 0 ? total : p.perPage},
                      {"to", count ? json::value(p.offset + count) : json::value(nullptr)},
                      {"total", total}};
    // prev is null on page 1 and next is null from the last page on. A page past the end still
    // gets a prev link, to the page before the one asked for.
    json::object links{{"first", link(1)},
                       {"last", link(last)},
                       {"prev", p.page > 1 ? link(p.page - 1) : json::value(nullptr)},
                       {"next", p.page < last ? link(p.page + 1) : json::value(nullptr)}};
    return json::object{{"data", std::move(data)}, {"links", std::move(links)}, {"meta", std::move(meta)}};
}

// --- contacts -------------------------------------------------------------------------------------

const char* const kContactColumns = "id, type, contact_type, name, prefix, first_name, middle_name, "
                                    "last_name, supplier_business_name, contact_id, "
                                    "tax_number, mobile, email, city, address_line_1, customer_group_id, "
                                    "selling_price_group_id, pay_term_number, "
                                    "pay_term_type, credit_limit, is_default, created_at";

// s must stand on a row selected with kContactColumns, whose positions 0 to 21 are used here. The
// contact_id in this object is a text column of the contact itself; the contact_id of a
// transaction is a number that refers to the id at position 0.
json::object contactFrom(Stmt& s) {
    return json::object{{"id", s.i64(0)},
                        {"business_id", 1},
                        {"type", s.str(1)},
                        {"contact_type", optText(s, 2)},
                        {"name", s.str(3)},
                        {"prefix", optText(s, 4)},
                        {"first_name", optText(s, 5)},
                        {"middle_name", optText(s, 6)},
                        {"last_name", optText(s, 7)},
                        {"supplier_business_name", optText(s, 8)},
                        {"contact_id", optText(s, 9)},
                        {"tax_number", optText(s, 10)},
                        {"mobile", optText(s, 11)},
                        {"email", optText(s, 12)},
                        {"city", optText(s, 13)},
                        {"address_line_1", optText(s, 14)},
                        {"customer_group_id", optInt(s, 15)},
                        {"selling_price_group_id", optInt(s, 16)},
                        {"pay_term_number", optInt(s, 17)},
                        {"pay_term_type", optText(s, 18)},
                        {"credit_limit", optMoney(s, 19)},
                        {"balance", "0.0000"},
                        {"is_default", s.i64(20)},
                        {"created_at", optText(s, 21)}};
}

// An unknown id gives an empty object, so callers can tell a missing contact by empty().
json::object contactById(Db& db, int64_t id) {
    Stmt s = db.query(std::string("SELECT ") + kContactColumns + " FROM contacts WHERE id = ?", id);
    return s.step() ? contactFrom(s) : json::object{};
}

// Loads each contact of a batch once, however many transactions share it. Ids without a row are
// missing from the map, so look them up with find(): operator[] would add an empty object that
// passes for a contact.
std::map<int64_t, json::object> contactsById(Db& db, const std::vector<int64_t>& ids) {
    std::map<int64_t, json::object> out;
    if (ids.empty())
        return out;
    forRows(db,
            std::string("SELECT ") + kContactColumns + " FROM contacts WHERE id IN (" + inList(unique(ids)) +
                ")",
            [&](Stmt& s) { out[s.i64(0)] = contactFrom(s); });
    return out;
}

// --- transactions -----------------------------------------------------------------------------------

json::array sells(Db& db, const std::vector<int64_t>& ids) {
    // Without ids there is nothing to look up, so the queries are skipped.
    if (ids.empty())
        return {};
    // Head rows are collected here first; contacts, lines and payments are joined on in memory
    // below. One SQL join over both lines and payments would repeat each line for each payment.
    std::map<int64_t, json::object> byId;
    std::vector<int64_t> contacts;
    forRows(db, std::string("SELECT ") + kTxColumns + " FROM transactions WHERE id IN (" + inList(ids) + ")",
            [&](Stmt& s) {
                // The discount is read as a real number and formatted by qty4, while the totals
                // around it are stored integers formatted by money4. The reader has to match the
                // way the column is stored.
                json::object o{{"id", s.i64(0)},
                               {"business_id", 1},
                               {"location_id", s.i64(1)},
                               {"type", s.str(2)},
                               {"status", s.str(3)},
                               {"sub_status", optText(s, 4)},
                               {"is_quotation", s.i64(5)},
                               {"is_suspend", s.i64(6)},
                               {"payment_status", optText(s, 7)},
                               {"contact_id", optInt(s, 8)},
                               {"invoice_no", optText(s, 9)},
                               {"transaction_date", s.str(11)},
                               {"total_before_tax", money4(s.i64(12))},
                               {"tax_id", optInt(s, 13)},
                               {"tax_amount", money4(s.i64(14))},
                               {"discount_type", optText(s, 15)},
                               {"discount_amount", qty4(s.dbl(16))},
                               {"shipping_charges", money4(s.i64(17))},
                               {"additional_notes", optText(s, 18)},
                               {"staff_note", optText(s, 19)},
                               {"final_total", money4(s.i64(20))},
                               {"commission_agent", optInt(s, 21)},
                               {"selling_price_group_id", optInt(s, 22)},
                               {"pay_term_number", optInt(s, 23)},
                               {"pay_term_type", optText(s, 24)},
                               {"change_return", money4(s.i64(25))},
                               {"is_direct_sale", 0},
                               {"idempotency_key", optText(s, 26)},
                               {"cash_register_id", optInt(s, 27)},
                               {"created_by", optInt(s, 28)},
                               {"created_at", s.str(29)},
                               {"updated_at", s.str(30)}};
                // Contact ids are noted while the heads are read, so that one query can fetch them
                // all. Repeats are fine, because contactsById removes them; a sale without a
                // contact adds nothing.
                if (!s.null(8))
                    contacts.push_back(s.i64(8));
                byId[s.i64(0)] = std::move(o);
            });
    auto contactMap = contactsById(db, contacts);
    std::map<int64_t, json::array> lines;
    forRows(db,
            "SELECT id, transaction_id, product_id, variation_id, quantity, unit_price, unit_price_inc_tax, "
            "item_tax, "
            "tax_id, sell_line_note FROM sell_lines WHERE transaction_id IN (" +
                inList(ids) + ") ORDER BY id",
            [&](Stmt& s) {
                // Lines are filed under their transaction, column 1. The two prices differ in
                // storage: unit_price is a real number, unit_price_inc_tax a stored integer. The
                // line discount is a constant and not a column.
                lines[s.i64(1)].emplace_back(json::object{{"id", s.i64(0)},
                                                          {"transaction_id", s.i64(1)},
                                                          {"product_id", s.i64(2)},
                                                          {"variation_id", s.i64(3)},
                                                          {"quantity", roundQty(s.dbl(4))},
                                                          {"unit_price", qty4(s.dbl(5))},
                                                          {"unit_price_inc_tax", money4(s.i64(6))},
                                                          {"item_tax", qty4(s.dbl(7))},
                                                          {"tax_id", optInt(s, 8)},
                                                          {"line_discount_type", "fixed"},
                                                          {"line_discount_amount", "0.0000"},
                                                          {"sell_line_note", optText(s, 9)}});
            });
    auto payments = paymentLines(db, ids);
    // Attaches the children to each head. contact_id is read back from the finished object, where
    // a NULL became JSON null, so is_int64() fails and the lookup goes straight to end().
    for (auto& [id, o] : byId) {
        const json::value* c = o.if_contains("contact_id");
        auto it = c && c->is_int64() ? contactMap.find(c->as_int64()) : contactMap.end();
        // The contact is copied and not moved, since several sales of the batch may share it.
        // Lines and payments belong to one sale and can be moved.
        o["contact"] = it != contactMap.end() ? json::value(it->second) : json::value(nullptr);
        o["sell_lines"] = std::move(lines[id]);
        o["payment_lines"] = std::move(payments[id]);
    }
    // The head query has no ORDER BY and byId is sorted by id, so a caller's order such as newest
    // first comes back only here.
    return inOrder(ids, byId);
}

// Same steps as sells, but the lines come from purchase_lines and the document number is ref_no in
// place of invoice_no. The type column is passed on without being checked, so the caller has to
// choose ids that are purchases.
json::array purchases(Db& db, const std::vector<int64_t>& ids) {
    if (ids.empty())
        return {};
    std::map<int64_t, json::object> byId;
    std::vector<int64_t> contacts;
    forRows(db, std::string("SELECT ") + kTxColumns + " FROM transactions WHERE id IN (" + inList(ids) + ")",
            [&](Stmt& s) {
                // The columns are those of kTxColumns, so the additional expense sits at 31 and 32
                // although its keys stand in the middle of the object. The order of the keys here
                // is free; the numbers are not.
                json::object o{{"id", s.i64(0)},
                               {"business_id", 1},
                               {"location_id", s.i64(1)},
                               {"type", s.str(2)},
                               {"status", s.str(3)},
                               {"payment_status", optText(s, 7)},
                               {"contact_id", optInt(s, 8)},
                               {"ref_no", optText(s, 10)},
                               {"transaction_date", s.str(11)},
                               {"total_before_tax", money4(s.i64(12))},
                               {"tax_id", optInt(s, 13)},
                               {"tax_amount", money4(s.i64(14))},
                               {"discount_type", optText(s, 15)},
                               {"discount_amount", qty4(s.dbl(16))},
                               {"shipping_charges", money4(s.i64(17))},
                               {"additional_expense_key_1", optText(s, 31)},
                               {"additional_expense_value_1", money4(s.i64(32))},
                               {"final_total", money4(s.i64(20))},
                               {"additional_notes", optText(s, 18)},
                               {"pay_term_number", optInt(s, 23)},
                               {"pay_term_type", optText(s, 24)},
                               {"created_by", optInt(s, 28)},
                               {"created_at", s.str(29)},
                               {"updated_at", s.str(30)}};
                if (!s.null(8))
                    contacts.push_back(s.i64(8));
                byId[s.i64(0)] = std::move(o);
            });
    auto contactMap = contactsById(db, contacts);
    std::map<int64_t, json::array> lines;
    forRows(db,
            "SELECT id, transaction_id, product_id, variation_id, quantity, purchase_price, "
            "purchase_price_inc_tax, "
            "item_tax FROM purchase_lines WHERE transaction_id IN (" +
                inList(ids) + ") ORDER BY id",
            [&](Stmt& s) {
                // Both purchase prices are stored integers here, unlike the unit_price of a sale
                // line, so the callback of sells cannot simply be reused.
                lines[s.i64(1)].emplace_back(json::object{{"id", s.i64(0)},
                                                          {"transaction_id", s.i64(1)},
                                                          {"product_id", s.i64(2)},
                                                          {"variation_id", s.i64(3)},
                                                          {"quantity", qty4(s.dbl(4))},
                                                          {"purchase_price", money4(s.i64(5))},
                                                          {"purchase_price_inc_tax", money4(s.i64(6))},
                                                          {"item_tax", qty4(s.dbl(7))}});
            });
    auto payments = paymentLines(db, ids);
    // Two purchases from contact 2 put 2, 2 into contacts; the query asks for it once, and each
    // purchase gets its own copy here. A contact that is not in the table gives null, while
    // contact_id keeps its number.
    for (auto& [id, o] : byId) {
        const json::value* c = o.if_contains("contact_id");
        auto it = c && c->is_int64() ? contactMap.find(c->as_int64()) : contactMap.end();
        o["contact"] = it != contactMap.end() ? json::value(it->second) : json::value(nullptr);
        o["purchase_lines"] = std::move(lines[id]);
        o["payment_lines"] = std::move(payments[id]);
    }
    return inOrder(ids, byId);
}

// Expenses refer to a category and to a user. Both tables are read whole before the head rows, so
// that the callback can fill in the two objects at once without a query per row. The type is
// written as a constant, so the ids must already belong to expenses.
json::array expenses(Db& db, const std::vector<int64_t>& ids) {
    if (ids.empty())
        return {};
    std::map<int64_t, json::object> byId;
    std::map<int64_t, json::object> categories;
    forRows(db, "SELECT id, name, code FROM expense_categories", [&](Stmt& s) {
        categories[s.i64(0)] = json::object{{"id", s.i64(0)}, {"name", s.str(1)}, {"code", optText(s, 2)}};
    });
    std::map<int64_t, json::object> people;
    forRows(db, "SELECT id, first_name, last_name, surname, username FROM users", [&](Stmt& s) {
        // The keys are not in the order of the SELECT: surname is column 3, although it comes
        // before the first name at column 1.
        people[s.i64(0)] = json::object{{"id", s.i64(0)},
                                        {"surname", optText(s, 3)},
                                        {"first_name", optText(s, 1)},
                                        {"last_name", optText(s, 2)},
                                        {"username", optText(s, 4)}};
    });
    forRows(db, std::string("SELECT ") + kTxColumns + " FROM transactions WHERE id IN (" + inList(ids) + ")",
            [&](Stmt& s) {
                // Stays null both for an expense without a category and for one whose category row
                // is not there; expense_category_id still shows the stored number in the second
                // case.
                json::value category = nullptr;
                if (!s.null(33) && categories.count(s.i64(33)))
                    category = categories[s.i64(33)];
                // Takes one of three shapes: null when the column is NULL, an empty array when it
                // is 0 or names no known user, and the user object otherwise. A client has to be
                // ready for all three, so keep them apart when changing this.
                json::value forWhom = nullptr;
                if (!s.null(34))
                    forWhom = s.i64(34) == 0 || !people.count(s.i64(34)) ? json::value(json::array{})
                                                                         : json::value(people[s.i64(34)]);
                // category and forWhom are copies taken from the maps, because several expenses
                // may point to the same category or user.
                byId[s.i64(0)] = json::object{{"id", s.i64(0)},
                                              {"business_id", 1},
                                              {"location_id", s.i64(1)},
                                              {"type", "expense"},
                                              {"status", s.str(3)},
                                              {"payment_status", optText(s, 7)},
                                              {"ref_no", optText(s, 10)},
                                              {"transaction_date", s.str(11)},
                                              {"total_before_tax", money4(s.i64(12))},
                                              {"final_total", money4(s.i64(20))},
                                              {"expense_category_id", optInt(s, 33)},
                                              {"expense_category", category},
                                              {"expense_for", forWhom},
                                              {"additional_notes", optText(s, 18)},
                                              {"created_by", optInt(s, 28)},
                                              {"created_at", s.str(29)},
                                              {"updated_at", s.str(30)}};
            });
    auto payments = paymentLines(db, ids);
    // Payments are the only child rows of an expense; one without any gets an empty array.
    for (auto& [id, o] : byId)
        o["payment_lines"] = std::move(payments[id]);
    return inOrder(ids, byId);
}

// Builds stock adjustments from the shared transaction columns and adjustment_lines. No contact or
// payments are attached. The type is a constant and the stored one is not compared, so the choice
// of the right ids lies with the caller.
json::array adjustments(Db& db, const std::vector<int64_t>& ids) {
    if (ids.empty())
        return {};
    std::map<int64_t, json::object> byId;
    forRows(db, std::string("SELECT ") + kTxColumns + " FROM transactions WHERE id IN (" + inList(ids) + ")",
            [&](Stmt& s) {
                // The two columns used only by adjustments, 35 and 36, lie near the end of
                // kTxColumns. adjustment_type may be NULL, while total_amount_recovered is
                // formatted without a NULL test.
                byId[s.i64(0)] = json::object{{"id", s.i64(0)},
                                              {"business_id", 1},
                                              {"location_id", s.i64(1)},
                                              {"type", "stock_adjustment"},
                                              {"status", s.str(3)},
                                              {"ref_no", optText(s, 10)},
                                              {"transaction_date", s.str(11)},
                                              {"final_total", money4(s.i64(20))},
                                              {"adjustment_type", optText(s, 35)},
                                              {"total_amount_recovered", money4(s.i64(36))},
                                              {"additional_notes", optText(s, 18)},
                                              {"created_by", optInt(s, 28)},
                                              {"created_at", s.str(29)},
                                              {"updated_at", s.str(30)}};
            });
    // Lines are gathered for the whole batch and filed by transaction id; ORDER BY id keeps them
    // in a stable order within each adjustment.
    std::map<int64_t, json::array> lines;
    forRows(db,
            "SELECT id, transaction_id, product_id, variation_id, quantity, unit_price FROM adjustment_lines "
            "WHERE transaction_id IN (" +
                inList(ids) + ") ORDER BY id",
            [&](Stmt& s) {
                lines[s.i64(1)].emplace_back(json::object{{"id", s.i64(0)},
                                                          {"transaction_id", s.i64(1)},
                                                          {"product_id", s.i64(2)},
                                                          {"variation_id", s.i64(3)},
                                                          {"quantity", qty4(s.dbl(4))},
                                                          {"unit_price", money4(s.i64(5))}});
            });
    for (auto& [id, o] : byId)
        o["stock_adjustment_lines"] = std::move(lines[id]);
    return inOrder(ids, byId);
}

// A transfer is two transactions: the row asked for holds the sending location, and a second row
// points back to it through transfer_parent_id and holds the receiving one. The ids passed in must
// be those of the sending side.
json::array transfers(Db& db, const std::vector<int64_t>& ids) {
    if (ids.empty())
        return {};
    std::map<int64_t, json::object> byId;
    // Uses its own column list, so the positions differ from kTxColumns: final_total is 5 here and
    // not 20. The subquery comes last, at 10, and gives NULL when no second row exists, which is
    // why it is read with optInt.
    forRows(db,
            "SELECT t.id, t.location_id, t.status, t.ref_no, t.transaction_date, t.final_total, "
            "t.additional_notes, "
            "t.created_by, t.created_at, t.updated_at, (SELECT location_id FROM transactions c WHERE "
            "c.transfer_parent_id = t.id) "
            "FROM transactions t WHERE t.id IN (" +
                inList(ids) + ")",
            [&](Stmt& s) {
                byId[s.i64(0)] = json::object{{"id", s.i64(0)},
                                              {"business_id", 1},
                                              {"location_id", s.i64(1)},
                                              {"transfer_location_id", optInt(s, 10)},
                                              {"type", "sell_transfer"},
                                              {"status", s.str(2)},
                                              {"ref_no", optText(s, 3)},
                                              {"transaction_date", s.str(4)},
                                              {"final_total", money4(s.i64(5))},
                                              {"additional_notes", optText(s, 6)},
                                              {"created_by", optInt(s, 7)},
                                              {"created_at", s.str(8)},
                                              {"updated_at", s.str(9)}};
            });
    // The goods of a transfer are kept in sell_lines under the sending transaction, so its id
    // finds them directly.
    std::map<int64_t, json::array> lines;
    forRows(db,
            "SELECT id, transaction_id, product_id, variation_id, quantity, unit_price, unit_price_inc_tax "
            "FROM sell_lines "
            "WHERE transaction_id IN (" +
                inList(ids) + ") ORDER BY id",
            [&](Stmt& s) {
                lines[s.i64(1)].emplace_back(json::object{{"id", s.i64(0)},
                                                          {"transaction_id", s.i64(1)},
                                                          {"product_id", s.i64(2)},
                                                          {"variation_id", s.i64(3)},
                                                          {"quantity", qty4(s.dbl(4))},
                                                          {"unit_price", money4(s.i64(6))},
                                                          {"unit_price_inc_tax", money4(s.i64(6))}});
            });
    for (auto& [id, o] : byId)
        o["sell_lines"] = std::move(lines[id]);
    return inOrder(ids, byId);
}

// --- payments -----------------------------------------------------------------------------------------

static int64_t totalPaid(Db& db, int64_t tx) {
    // Money received minus money given back: payments of 100 and a return of 30 give 70. SUM over
    // no rows is NULL, which COALESCE turns into 0, so an unpaid transaction counts as 0.
    return db
        .scalar("SELECT COALESCE(SUM(CASE WHEN is_return = 1 THEN -amount ELSE amount END), 0) FROM payments "
                "WHERE transaction_id = ?",
                tx)
        .value_or(0);
}

// Payment summary of one transaction, or an empty object if the id is unknown. total_paid is net
// of returns, whereas payment_lines lists the returns as entries of their own.
json::object paymentInfo(Db& db, int64_t tx) {
    Stmt s = db.query("SELECT final_total, payment_status FROM transactions WHERE id = ?", tx);
    if (!s.step())
        return {};
    // payment_status is the stored word and is not worked out from total_paid here. After payments
    // change, refreshPaymentStatus has to run first, or the two can disagree.
    json::object o{{"id", tx},
                   {"final_total", money4(s.i64(0))},
                   {"payment_status", optText(s, 1)},
                   {"total_paid", money4(totalPaid(db, tx))}};
    auto lines = paymentLines(db, {tx});
    o["payment_lines"] = std::move(lines[tx]);
    return o;
}

// Works out the payment status again, stores it and returns it. It reads the payments table, so it
// has to be called after a payment has been written or removed. tx must exist: for an unknown id
// the total counts as 0 and the UPDATE matches no row.
std::string refreshPaymentStatus(Db& db, int64_t tx) {
    const int64_t total = db.scalar("SELECT final_total FROM transactions WHERE id = ?", tx).value_or(0);
    const int64_t paid = totalPaid(db, tx);
    // Compares stored integers, so no rounding is involved. With a total of 1000, net payments of
    // 1000 give "paid", 400 "partial" and 0 "due". A total of 0 is "paid" without any payment, as
    // 0 >= 0 is tested first; if returns outweigh payments, the result is "due".
    const std::string status = paid >= total ? "paid" : paid > 0 ? "partial" : "due";
    // updated_at moves on each call, even if the status stays the same.
    db.run("UPDATE transactions SET payment_status = ?, updated_at = ? WHERE id = ?", status, nowTimestamp(),
           tx);
    return status;
}

// --- users and products -----------------------------------------------------------------------------------

json::object userById(Db& db, int64_t id) {
    Stmt s =
        db.query("SELECT id, username, first_name, last_name, surname, email, mobile, is_active, role_name "
                 "FROM users WHERE id = ?",
                 id);
    // An unknown user gives an empty object, as contactById does for contacts.
    if (!s.step())
        return {};
    // The activity flag is sent twice, as the stored number and as a word, both from column 7, so
    // they cannot differ. user_type, language and business_id are constants.
    return json::object{{"id", s.i64(0)},
                        {"user_type", "user"},
                        {"surname", optText(s, 4)},
                        {"first_name", optText(s, 2)},
                        {"last_name", optText(s, 3)},
                        {"username", optText(s, 1)},
                        {"email", optText(s, 5)},
                        {"contact_number", optText(s, 6)},
                        {"language", "es"},
                        {"business_id", 1},
                        {"is_active", s.i64(7)},
                        {"status", s.i64(7) ? "active" : "inactive"},
                        {"role_name", optText(s, 8)}};
}

// origin must not end in a slash, since the path begins with one: "a.png" becomes origin followed
// by /uploads/img/a.png. Without an image the result is an empty string.
std::string imageUrl(const std::string& origin, const std::optional<std::string>& image) {
    return image ? origin + "/uploads/img/" + *image : std::string();
}

// Builds products with nested variation groups, variations, prices and stock. The innermost rows
// are loaded first, because each level moves the finished level below into itself: prices and
// stock into variations, variations into groups, groups into products. locationId narrows only the
// stock rows; products and their list of locations stay complete.
json::array products(Db& db, const std::vector<int64_t>& ids, std::optional<int64_t> locationId,
                     const std::string& origin) {
    if (ids.empty())
        return {};
    // The same id list serves all the queries below, so it is built once.
    const std::string in = inList(ids);
    std::map<int64_t, json::object> byId;
    // Remembers which products keep stock, because the variation query further down does not
    // select that column.
    std::map<int64_t, bool> tracked;
    // LEFT JOIN keeps products that have no unit, brand, category or tax; an inner join would drop
    // them from the answer. Each join goes by the id of the other table, so a product still yields
    // one row.
    forRows(
        db,
        "SELECT p.id, p.name, p.type, p.enable_stock, p.alert_quantity, p.sku, p.image, "
        "p.product_description, "
        "p.created_by, p.is_inactive, p.brand_id, p.category_id, p.sub_category_id, p.tax_id, p.unit_id, "
        "u.actual_name, u.short_name, u.allow_decimal, b.name, c.name, c.short_code, c.parent_id, tx.name, "
        "tx.amount, "
        "p.created_at, p.updated_at FROM products p LEFT JOIN units u ON u.id = p.unit_id "
        "LEFT JOIN brands b ON b.id = p.brand_id LEFT JOIN categories c ON c.id = p.category_id "
        "LEFT JOIN taxes tx ON tx.id = p.tax_id WHERE p.id IN (" +
            in + ")",
        [&](Stmt& s) {
            json::object o{{"id", s.i64(0)},
                           {"name", s.str(1)},
                           {"business_id", 1},
                           {"type", s.str(2)},
                           {"unit_id", optInt(s, 14)},
                           {"brand_id", optInt(s, 10)},
                           {"category_id", optInt(s, 11)},
                           {"sub_category_id", optInt(s, 12)},
                           {"tax", optInt(s, 13)},
                           {"tax_type", "inclusive"},
                           {"enable_stock", s.i64(3)},
                           {"alert_quantity", s.null(4) ? json::value(nullptr) : json::value(qty4(s.dbl(4)))},
                           {"sku", optText(s, 5)},
                           {"barcode_type", "C128"},
                           {"image", optText(s, 6)}};
            // The image_url key is left out when there is no picture, while image itself is
            // present as null.
            if (!s.null(6))
                o["image_url"] = imageUrl(origin, s.str(6));
            o["product_description"] = optText(s, 7);
            o["created_by"] = optInt(s, 8);
            o["is_inactive"] = s.i64(9);
            o["not_for_selling"] = 0;
            o["created_at"] = optText(s, 24);
            o["updated_at"] = optText(s, 25);
            // Whether the nested object appears is decided by the product's own reference column,
            // not by the joined name. The same test is used for brand, category and tax below.
            o["unit"] = s.null(14) ? json::value(nullptr)
                                   : json::value(json::object{{"id", s.i64(14)},
                                                              {"actual_name", s.str(15)},
                                                              {"short_name", s.str(16)},
                                                              {"allow_decimal", s.i64(17)}});
            o["brand"] = s.null(10) ? json::value(nullptr)
                                    : json::value(json::object{{"id", s.i64(10)}, {"name", s.str(18)}});
            o["category"] = s.null(11) ? json::value(nullptr)
                                       : json::value(json::object{{"id", s.i64(11)},
                                                                  {"name", s.str(19)},
                                                                  {"short_code", optText(s, 20)},
                                                                  {"parent_id", s.i64(21)}});
            // The nested object is null in each product; the reference itself is still sent as
            // sub_category_id.
            o["sub_category"] = nullptr;
            // The amount goes out as a JSON number, unlike prices and quantities, which pass
            // through a formatter first.
            o["product_tax"] =
                s.null(13) ? json::value(nullptr)
                           : json::value(
                                 json::object{{"id", s.i64(13)}, {"name", s.str(22)}, {"amount", s.dbl(23)}});
            // Only the value 1 counts as keeping stock. It is stored before o is moved into the
            // map.
            tracked[s.i64(0)] = s.i64(3) == 1;
            byId[s.i64(0)] = std::move(o);
        });

    // One entry for each location that sells the product. A product without any is absent from
    // this map and gets an empty array when the parts are joined at the end.
    std::map<int64_t, json::array> locations;
    forRows(db,
            "SELECT pl.product_id, l.id, l.name FROM product_locations pl JOIN locations l ON l.id = "
            "pl.location_id "
            "WHERE pl.product_id IN (" +
                in + ") ORDER BY l.id",
            [&](Stmt& s) {
                locations[s.i64(0)].emplace_back(json::object{{"id", s.i64(1)}, {"name", s.str(2)}});
            });

    // group_prices knows only the variation, so the join to variations is needed to select by
    // product. The rows are filed by variation id, the key under which the variation callback
    // picks them up.
    std::map<int64_t, json::array> groupPrices;
    forRows(
        db,
        "SELECT g.variation_id, g.price_group_id, g.price_inc_tax FROM group_prices g JOIN variations v ON "
        "v.id = g.variation_id WHERE v.product_id IN (" +
            in + ") ORDER BY g.variation_id, g.price_group_id",
        [&](Stmt& s) {
            groupPrices[s.i64(0)].emplace_back(json::object{{"variation_id", s.i64(0)},
                                                            {"price_group_id", s.i64(1)},
                                                            {"price_inc_tax", money4(s.i64(2))}});
        });
    // The join supplies group_id, which each stock row carries as product_variation_id. Like the
    // prices, the rows are filed by variation.
    std::map<int64_t, json::array> stockRows;
    std::string stockSql =
        "SELECT s.variation_id, s.location_id, s.qty, s.product_id, v.group_id FROM stock s JOIN "
        "variations v ON v.id = s.variation_id WHERE s.product_id IN (" +
        in + ")";
    // Must be added before the ORDER BY that is joined on below, or the statement would not parse.
    // Without a location the stock rows of all locations are returned, one per location.
    if (locationId)
        stockSql += " AND s.location_id = " + std::to_string(*locationId);
    forRows(db, stockSql + " ORDER BY s.variation_id, s.location_id", [&](Stmt& s) {
        stockRows[s.i64(0)].emplace_back(json::object{{"product_id", s.i64(3)},
                                                      {"product_variation_id", s.i64(4)},
                                                      {"variation_id", s.i64(0)},
                                                      {"location_id", s.i64(1)},
                                                      {"qty_available", qty4(s.dbl(2))}});
    });

    // Has to run after the price and stock queries, whose maps it empties. Each variation belongs
    // to one group and comes up once, so moving its entries out takes them from no other row.
    std::map<int64_t, json::array> variationsByGroup;
    forRows(
        db,
        "SELECT v.id, v.name, v.product_id, v.sub_sku, v.group_id, v.default_purchase_price, v.dpp_inc_tax, "
        "v.profit_percent, v.default_sell_price, v.sell_price_inc_tax, g.is_dummy FROM variations v JOIN "
        "variation_groups g ON g.id = v.group_id WHERE v.product_id IN (" +
            in + ") ORDER BY v.id",
        [&](Stmt& s) {
            const int64_t vid = s.i64(0);
            // is_dummy, column 10, marks a group that offers no real choice. Its variation then
            // has a null variation_value, while name still shows the stored text.
            json::object v{{"id", vid},
                           {"name", s.str(1)},
                           {"product_id", s.i64(2)},
                           {"sub_sku", optText(s, 3)},
                           {"product_variation_id", s.i64(4)},
                           {"variation_value", s.i64(10) ? json::value(nullptr) : json::value(s.str(1))},
                           {"default_purchase_price", money4(s.i64(5))},
                           {"dpp_inc_tax", money4(s.i64(6))},
                           {"profit_percent", qty4(s.dbl(7))},
                           {"default_sell_price", money4(s.i64(8))},
                           {"sell_price_inc_tax", money4(s.i64(9))},
                           {"group_prices", std::move(groupPrices[vid])}};
            // A product that keeps no stock has no variation_location_details key at all. One that
            // does but has no stock row gets an empty array, so a client can tell "not counted"
            // from "nothing recorded".
            if (tracked[s.i64(2)])
                v["variation_location_details"] = std::move(stockRows[vid]);
            variationsByGroup[s.i64(4)].emplace_back(std::move(v));
        });
    // Runs last of the queries, when variationsByGroup is complete; run earlier, it would move out
    // empty arrays. A group without variations gets an empty array.
    std::map<int64_t, json::array> groups;
    forRows(db,
            "SELECT id, product_id, name, is_dummy FROM variation_groups WHERE product_id IN (" + in +
                ") ORDER BY id",
            [&](Stmt& s) {
                groups[s.i64(1)].emplace_back(
                    json::object{{"id", s.i64(0)},
                                 {"variation_template_id", nullptr},
                                 {"name", s.str(2)},
                                 {"product_id", s.i64(1)},
                                 {"is_dummy", s.i64(3)},
                                 {"variations", std::move(variationsByGroup[s.i64(0)])}});
            });
    // Every query is finished by now, so the two top-level lists can be moved into their products.
    // operator[] gives an empty array where a product has no entry.
    for (auto& [id, o] : byId) {
        o["product_locations"] = std::move(locations[id]);
        o["product_variations"] = std::move(groups[id]);
    }
    // Products come back in the order the caller chose, and ids without a product row are skipped,
    // so the array can be shorter than ids.
    return inOrder(ids, byId);
}

} // namespace sim
