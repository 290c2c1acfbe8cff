// Catalog: taxonomy, brands, units, taxes, products, stock report.
#include "app.h"
#include "records.h"
#include "security.h"

#include <cmath>
#include <functional>
#include <map>

namespace sim {

namespace {

// 8 << 20 is 8,388,608. The product POST and PUT routes pass it because their bodies may carry an
// image as base64 text, which spends four characters on three bytes, so about 6 MiB of picture
// fits.
constexpr size_t kImageBody = 8u << 20;

// Reads columns by position, so both SELECTs that feed it must keep the order id, name,
// short_code, parent_id, category_type, description, and the statement must already stand on a
// row.
json::object categoryRow(Stmt& s) {
    return json::object{{"id", s.i64(0)},
                        {"name", s.str(1)},
                        {"business_id", 1},
                        {"short_code", s.null(2) ? json::value(nullptr) : json::value(s.str(2))},
                        {"parent_id", s.i64(3)},
                        {"category_type", s.str(4)},
                        {"description", s.null(5) ? json::value(nullptr) : json::value(s.str(5))}};
}

// One pass sorts the rows into top-level ones (parent_id 0) and buckets keyed by parent id, then
// nest builds the tree from the top. The type filter works row by row, so a subcategory shows up
// only if its parent passed it too.
Reply taxonomy(Ctx& ctx) {
    const std::string type = ctx.query("type");
    std::map<int64_t, std::vector<json::object>> children;
    std::vector<json::object> top;
    Stmt s = ctx.db.prepare(
        "SELECT id, name, short_code, parent_id, category_type, description FROM categories ORDER BY id");
    while (s.step()) {
        if (!type.empty() && s.str(4) != type)
            continue;
        (s.i64(3) == 0 ? top : children[s.i64(3)]).push_back(categoryRow(s));
    }
    // Held in a std::function so that the lambda can call itself. Looking up a leaf inserts an
    // empty bucket in the map while an outer loop is still walking another bucket; std::map keeps
    // references valid across inserts, which a change of container must preserve.
    std::function<json::object(json::object)> nest = [&](json::object o) {
        json::array subs;
        for (auto& c : children[o["id"].as_int64()])
            subs.emplace_back(nest(std::move(c)));
        o["sub_categories"] = std::move(subs);
        return o;
    };
    json::array out;
    for (auto& c : top)
        out.emplace_back(nest(std::move(c)));
    return Reply::data(std::move(out));
}

// Problems are gathered across the fields and thrown together before the INSERT, so a rejected
// body writes nothing and the client sees the full list at once.
Reply createCategory(Ctx& ctx) {
    const json::object& b = ctx.bodyObject();
    Validation errors;
    // The blank test looks at the trimmed name, while the limit of 255 counts the bytes of the
    // untrimmed text, so an accented letter in UTF-8 counts as two.
    const auto name = textOf(b.if_contains("name"));
    if (!name || trim(*name).empty())
        errors.add("name", "El nombre de la categoría es obligatorio.");
    else if (name->size() > 255)
        errors.add("name", "El nombre es demasiado largo.");
    int64_t parent = 0;
    // Zero is accepted without a lookup because it marks a top-level category; another number must
    // match an existing row. A missing or null parent also ends as 0.
    if (auto* p = b.if_contains("parent_id"); p && !p->is_null()) {
        auto n = intOf(p);
        if (!n || (*n != 0 && !ctx.db.scalar("SELECT 1 FROM categories WHERE id = ?", *n)))
            errors.add("parent_id", "La categoría padre no existe.");
        else
            parent = *n;
    }
    std::optional<std::string> shortCode;
    if (auto* c = b.if_contains("short_code"); c && !c->is_null()) {
        shortCode = textOf(c);
        if (!shortCode)
            errors.add("short_code", "El código corto debe ser texto.");
    }
    // A missing or null type becomes "product". Other non-empty text is stored as given, with no
    // list to match.
    std::string type = "product";
    if (auto* t = b.if_contains("category_type"); t && !t->is_null()) {
        auto text = textOf(t);
        if (!text || text->empty())
            errors.add("category_type", "El tipo de categoría no es válido.");
        else
            type = *text;
    }
    // Must stay ahead of the INSERT, which dereferences name on the strength of this check.
    errors.throwIfAny();
    ctx.db.run("INSERT INTO categories (name, parent_id, short_code, category_type, description) VALUES (?, "
               "?, ?, ?, ?)",
               trim(*name), parent, shortCode, type, textOf(b.if_contains("description")));
    // The row is read back so that the reply passes through categoryRow, as the listing does.
    Stmt s = ctx.db.query(
        "SELECT id, name, short_code, parent_id, category_type, description FROM categories WHERE id = ?",
        ctx.db.lastId());
    s.step();
    json::object o = categoryRow(s);
    // A category just created has no children yet; the empty array keeps the same shape as the
    // entries of the taxonomy tree.
    o["sub_categories"] = json::array{};
    return Reply::data(std::move(o));
}

Reply brands(Ctx& ctx) {
    json::array out;
    Stmt s = ctx.db.prepare("SELECT id, name, description FROM brands ORDER BY id");
    while (s.step())
        out.emplace_back(
            json::object{{"id", s.i64(0)},
                         {"business_id", 1},
                         {"name", s.str(1)},
                         {"description", s.null(2) ? json::value(nullptr) : json::value(s.str(2))}});
    return Reply::data(std::move(out));
}

// The reply is assembled from the validated input and not read back, so lastId has to be taken
// before another insert happens on this connection.
Reply createBrand(Ctx& ctx) {
    const json::object& b = ctx.bodyObject();
    Validation errors;
    const auto name = textOf(b.if_contains("name"));
    if (!name || trim(*name).empty())
        errors.add("name", "El nombre de la marca es obligatorio.");
    std::optional<std::string> description;
    if (auto* d = b.if_contains("description"); d && !d->is_null()) {
        description = textOf(d);
        if (!description)
            errors.add("description", "La descripción debe ser texto.");
    }
    errors.throwIfAny();
    ctx.db.run("INSERT INTO brands (name, description) VALUES (?, ?)", trim(*name), description);
    return Reply::data(
        json::object{{"id", ctx.db.lastId()},
                     {"business_id", 1},
                     {"name", trim(*name)},
                     {"description", description ? json::value(*description) : json::value(nullptr)}});
}

Reply units(Ctx& ctx) {
    json::array out;
    Stmt s = ctx.db.prepare("SELECT id, actual_name, short_name, allow_decimal FROM units ORDER BY id");
    while (s.step())
        out.emplace_back(json::object{{"id", s.i64(0)},
                                      {"business_id", 1},
                                      {"actual_name", s.str(1)},
                                      {"short_name", s.str(2)},
                                      {"allow_decimal", s.i64(3)},
                                      {"base_unit_id", nullptr},
                                      {"base_unit_multiplier", nullptr}});
    return Reply::data(std::move(out));
}

// The amount goes out as a percentage, such as 12, and not as a fraction; taxRate does that
// division where prices are computed.
Reply taxes(Ctx& ctx) {
    json::array out;
    Stmt s = ctx.db.prepare("SELECT id, name, amount FROM taxes ORDER BY id");
    while (s.step())
        out.emplace_back(
            json::object{{"id", s.i64(0)}, {"business_id", 1}, {"name", s.str(1)}, {"amount", s.dbl(2)}});
    return Reply::data(std::move(out));
}

// Builds one WHERE text for two queries: a count for the pager and a page of ids, which products
// then expands. Numbered parameters tie each filter to a fixed slot, so leaving a clause out does
// not shift the others, and ?2 and ?4 can appear twice for a single bind.
Reply listProducts(Ctx& ctx) {
    const auto location = ctx.queryInt("location_id");
    const auto category = ctx.queryInt("category_id");
    const auto brand = ctx.queryInt("brand_id");
    const std::string name = ctx.query("name");
    const std::string sku = ctx.query("sku");
    const Page page = pageOf(ctx.queryInt("page"), ctx.queryInt("per_page"));
    std::string where = " WHERE p.is_inactive = 0";
    if (location)
        where += " AND EXISTS (SELECT 1 FROM product_locations pl WHERE pl.product_id = p.id AND "
                 "pl.location_id = ?1)";
    if (category)
        where += " AND (p.category_id = ?2 OR p.sub_category_id = ?2)";
    if (brand)
        where += " AND p.brand_id = ?3";
    // The name filter matches a fragment anywhere in the name or the SKU, while the sku filter
    // below needs the whole code.
    if (!name.empty())
        where += " AND (p.name LIKE '%' || ?4 || '%' OR p.sku LIKE '%' || ?4 || '%')";
    if (!sku.empty())
        where += " AND p.sku = ?5";
    auto bindAll = [&](Stmt& s) {
        s.bind(location).bind(category).bind(brand).bind(name).bind(sku);
    };
    // Shares the WHERE text with the id query; if the two drifted apart, the total would no longer
    // describe the pages.
    Stmt count = ctx.db.prepare("SELECT COUNT(*) FROM products p" + where);
    bindAll(count);
    count.step();
    const int64_t total = count.i64(0);
    std::vector<int64_t> ids;
    Stmt s = ctx.db.prepare("SELECT p.id FROM products p" + where + " ORDER BY p.id LIMIT ?6 OFFSET ?7");
    bindAll(s);
    // These two values continue after the five bound by bindAll and so land on ?6 and ?7. In
    // SQLite a LIMIT of -1 means no limit, which is how a negative perPage returns the whole list.
    s.bind(page.perPage < 0 ? int64_t(-1) : page.perPage).bind(page.offset);
    while (s.step())
        ids.push_back(s.i64(0));
    return Reply::bare(
        paged(products(ctx.db, ids, location, ctx.origin), page, total, ctx.origin + ctx.http.path));
}

Reply getProduct(Ctx& ctx) {
    // One id or several, comma-separated; the platform answers a list either way.
    std::vector<int64_t> ids;
    const std::string& raw = ctx.params.at(0);
    size_t start = 0;
    // The index runs one past the last character so that the end of the text closes the final id
    // just as a comma would. For "12,7" the cuts fall at 2 and 4 and give 12 and 7.
    for (size_t i = 0; i <= raw.size(); ++i) {
        if (i == raw.size() || raw[i] == ',') {
            const std::string part = raw.substr(start, i - start);
            // Fifteen digits at most always fit in an int64_t, so std::stoll cannot overflow, and
            // the digit test keeps it from throwing on text. An empty piece, as in "12,", is
            // answered as not found.
            if (part.empty() || part.size() > 15 || part.find_first_not_of("0123456789") != std::string::npos)
                throw notFound("Producto no encontrado.");
            ids.push_back(std::stoll(part));
            start = i + 1;
        }
    }
    json::array list = products(ctx.db, ids, ctx.queryInt("location_id"), ctx.origin);
    if (list.empty())
        throw notFound("Producto no encontrado.");
    return Reply::data(std::move(list));
}

// The validated body of a create or an update. An empty optional means the field was not sent;
// category, brand and tax add a second level, because a sent null clears the reference while a
// missing field leaves it alone.
struct ProductInput {
    std::optional<std::string> name, sku;
    std::optional<int64_t> unit;
    std::optional<std::optional<int64_t>> category, brand, tax; // present: value or null
    std::optional<double> dpp, dspIncTax, alert;
    std::optional<int> enableStock;
    std::optional<std::pair<std::string, std::string>> image; // content type, bytes
};

// Serves both createProduct and updateProduct. With create set, name and unit are required;
// existing holds the id being edited, so that the product does not clash with its own SKU. It
// throws before returning if a check failed, so callers may use the values without testing them
// again.
ProductInput readProduct(Ctx& ctx, bool create, std::optional<int64_t> existing) {
    const json::object& b = ctx.bodyObject();
    Validation errors;
    ProductInput in;
    if (auto* n = b.if_contains("name")) {
        in.name = textOf(n);
        if (!in.name || trim(*in.name).empty())
            errors.add("name", "El nombre del producto es obligatorio.");
        else if (in.name->size() > 255)
            errors.add("name", "El nombre es demasiado largo.");
    } else if (create) {
        errors.add("name", "El nombre del producto es obligatorio.");
    }
    // On an update a null unit is treated as if it had not been sent. On a create it enters this
    // branch and has to pass the same lookup as a number.
    if (auto* u = b.if_contains("unit_id"); u && !(u->is_null() && !create)) {
        in.unit = intOf(u);
        if (!in.unit || !ctx.db.scalar("SELECT 1 FROM units WHERE id = ?", *in.unit))
            errors.add("unit_id", "La unidad no existe.");
    } else if (create) {
        errors.add("unit_id", "La unidad es obligatoria.");
    }
    // Handles the three references alike: missing leaves out untouched, null stores an inner empty
    // value, and a number must exist in the table. SQL cannot bind a table name, so it is joined
    // into the text; the calls below pass literals.
    auto ref = [&](const char* field, const char* table, const char* message,
                   std::optional<std::optional<int64_t>>& out) {
        const json::value* v = b.if_contains(field);
        if (!v)
            return;
        if (v->is_null()) {
            // Assigns an empty inner optional, which leaves the outer one set. Writing
            // std::nullopt here would clear the outer one and make null look like a missing field.
            out = std::optional<int64_t>();
            return;
        }
        auto n = intOf(v);
        if (!n || !ctx.db.scalar(std::string("SELECT 1 FROM ") + table + " WHERE id = ?", *n))
            errors.add(field, message);
        else
            out = n;
    };
    ref("category_id", "categories", "La categoría no existe.", in.category);
    ref("brand_id", "brands", "La marca no existe.", in.brand);
    ref("tax", "taxes", "El impuesto no existe.", in.tax);
    if (auto* s = b.if_contains("sku"); s && !s->is_null()) {
        in.sku = textOf(s);
        if (!in.sku)
            errors.add("sku", "El SKU debe ser texto.");
        else if (!trim(*in.sku).empty()) {
            // Finding the SKU on the product being edited is no clash. A blank SKU skips this
            // lookup: createProduct then generates one and updateProduct keeps the old one.
            Stmt q = ctx.db.query("SELECT id FROM products WHERE sku = ?", trim(*in.sku));
            if (q.step() && (!existing || q.i64(0) != *existing))
                errors.add("sku", "El SKU ya está en uso por otro producto.");
        }
    }
    // Missing and null both leave the value empty, and zero is accepted. A negative number is
    // briefly kept in out, but the error recorded with it stops the request.
    auto amount = [&](const char* field, std::optional<double>& out) {
        const json::value* v = b.if_contains(field);
        if (!v || v->is_null())
            return;
        out = numberOf(v);
        if (!out || *out < 0)
            errors.add(field, std::string("El campo ") + field + " debe ser un número positivo.");
    };
    amount("single_dpp", in.dpp);
    amount("single_dsp_inc_tax", in.dspIncTax);
    amount("alert_quantity", in.alert);
    // Accepts true and false as well as 0 and 1, and stores them as the integer that the column
    // holds.
    if (auto* e = b.if_contains("enable_stock"); e && !e->is_null()) {
        if (e->is_bool())
            in.enableStock = e->as_bool() ? 1 : 0;
        else if (auto n = intOf(e); n && (*n == 0 || *n == 1))
            in.enableStock = int(*n);
        else
            errors.add("enable_stock", "El campo enable_stock debe ser 0 o 1.");
    }
    if (auto* img = b.if_contains("image"); img && !img->is_null()) {
        const auto text = textOf(img);
        const std::string prefix = "data:";
        // Splits a data: address at its first comma. For "data:image/png;base64,..." meta has 21
        // characters; dropping the 5 of "data:" and the 7 of ";base64" leaves the 9 of image/png.
        const size_t comma = text ? text->find(',') : std::string::npos;
        std::string meta = comma != std::string::npos ? text->substr(0, comma) : "";
        std::string bytes;
        const bool base64 = meta.size() > 7 && meta.substr(meta.size() - 7) == ";base64";
        const std::string mime = base64 ? meta.substr(prefix.size(), meta.size() - 7 - prefix.size()) : "";
        // The order of these tests matters: decoding is reached only after the base64 mark was
        // found, so comma is a real position there. At least 8 decoded bytes are required, which
        // keeps the signature checks below within range.
        if (!text || text->rfind(prefix, 0) != 0 || !base64 ||
            (mime != "image/jpeg" && mime != "image/png" && mime != "image/webp") ||
            !base64Decode(std::string_view(*text).substr(comma + 1), bytes) || bytes.size() < 8) {
            errors.add("image", "La imagen debe ser una dirección data: en base64 de tipo JPEG, PNG o WebP.");
        } else {
            // Compares the declared type with the first bytes of the content. The cast is needed
            // because char may be signed, and 0xFF would then compare as -1.
            const bool jpeg = uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xD8;
            const bool png = bytes.compare(0, 4, "\x89PNG") == 0;
            const bool webp = bytes.compare(0, 4, "RIFF") == 0;
            if ((mime == "image/jpeg" && !jpeg) || (mime == "image/png" && !png) ||
                (mime == "image/webp" && !webp))
                errors.add("image", "El contenido de la imagen no corresponde a su tipo.");
            else
                in.image = std::make_pair(mime, std::move(bytes));
        }
    }
    errors.throwIfAny();
    return in;
}

// Saves the bytes as a row in images and returns the generated name. The caller must write that
// name into products.image, or the picture stays unlinked.
std::string storeImage(Ctx& ctx, int64_t productId, const std::pair<std::string, std::string>& image) {
    // The .jpg branch needs no test of its own, since readProduct lets through just JPEG, PNG and
    // WebP.
    const std::string ext = image.first == "image/png"    ? ".png"
                            : image.first == "image/webp" ? ".webp"
                                                          : ".jpg";
    const std::string name = "upload_" + std::to_string(productId) + "_" + randomHex(6) + ext;
    Stmt s = ctx.db.prepare("INSERT INTO images (name, content_type, bytes) VALUES (?, ?, ?)");
    s.bind(name).bind(image.first).blob(image.second);
    s.run();
    return name;
}

// Turns the stored percentage into a fraction, so 12 becomes 0.12. No tax, or an id without a row,
// gives 0.
double taxRate(Db& db, std::optional<int64_t> tax) {
    if (!tax)
        return 0;
    Stmt s = db.query("SELECT amount FROM taxes WHERE id = ?", *tax);
    return s.step() ? s.dbl(0) / 100.0 : 0;
}

// Prices follow the platform's rule: the selling price includes tax, the purchase price does not.
void setPrices(Db& db, int64_t productId, std::optional<double> dpp, std::optional<double> incTax,
               double rate) {
    Stmt s =
        db.query("SELECT id, default_purchase_price, sell_price_inc_tax FROM variations WHERE product_id = ?",
                 productId);
    // The rows are copied out first so that the updates run after the SELECT has finished;
    // changing a table while stepping through it could make SQLite visit a row again or skip it.
    std::vector<std::tuple<int64_t, int64_t, int64_t>> rows;
    while (s.step())
        rows.emplace_back(s.i64(0), s.i64(1), s.i64(2));
    for (auto [id, oldDpp, oldInc] : rows) {
        // Prices are in cents, and a price not sent keeps its stored value. With a selling price
        // of 112.00, a cost of 80.00 and a rate of 0.12, inc is 11200, excl 10000 and dpp_inc_tax
        // 8960. A change of tax alone keeps inc and moves excl.
        const int64_t inc = incTax ? toCents(*incTax) : oldInc;
        const int64_t excl = int64_t(std::llround(double(inc) / (1.0 + rate)));
        const int64_t newDpp = dpp ? toCents(*dpp) : oldDpp;
        // Percentage over cost with two decimals: 10000 against 8000 gives 25. A cost of zero
        // would divide by zero, so it yields 0.
        const double profit =
            newDpp > 0 ? std::round((double(excl) / double(newDpp) - 1.0) * 10000) / 100 : 0;
        db.run("UPDATE variations SET default_purchase_price = ?, dpp_inc_tax = ?, default_sell_price = ?, "
               "sell_price_inc_tax = ?, profit_percent = ? WHERE id = ?",
               newDpp, int64_t(std::llround(double(newDpp) * (1.0 + rate))), excl, inc, profit, id);
    }
}

// Adds a zero row for each pairing of the product's variations with its locations. Existing pairs
// are ignored and keep their quantity, so it can be called again when tracking is switched on
// later.
void ensureStockRows(Db& db, int64_t productId) {
    db.run("INSERT OR IGNORE INTO stock (variation_id, location_id, product_id, qty) SELECT v.id, "
           "pl.location_id, "
           "v.product_id, 0 FROM variations v JOIN product_locations pl ON pl.product_id = v.product_id "
           "WHERE v.product_id = ?",
           productId);
}

// The inserts follow their dependencies: the product gives the id, locations and group come next,
// then the variation. Prices and stock rows are last because setPrices updates variations and
// ensureStockRows joins them with the product's locations.
Reply createProduct(Ctx& ctx) {
    ProductInput in = readProduct(ctx, true, std::nullopt);
    const std::string now = nowTimestamp();
    const int enable = in.enableStock.value_or(1);
    // A missing tax falls back to tax id 1, while an explicit null creates the product without
    // tax.
    const std::optional<int64_t> tax = in.tax ? *in.tax : std::optional<int64_t>(1);
    ctx.db.run("INSERT INTO products (name, type, unit_id, category_id, brand_id, tax_id, enable_stock, "
               "alert_quantity, "
               "created_by, created_at, updated_at) VALUES (?, 'single', ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               trim(*in.name), *in.unit, in.category ? *in.category : std::nullopt,
               in.brand ? *in.brand : std::nullopt, tax, enable, in.alert, ctx.user->id, now, now);
    // Kept in a variable because the inserts further down change what lastId returns.
    const int64_t id = ctx.db.lastId();
    std::string sku = in.sku ? trim(*in.sku) : "";
    // Without a SKU, one is made from the id, which is why the product is inserted first. Zeros go
    // in after the prefix until there are 7 characters: id 42 gives VD00042, and id 123456 stays
    // VD123456.
    if (sku.empty()) {
        sku = "VD" + std::to_string(id);
        while (sku.size() < 7)
            sku.insert(2, "0");
    }
    ctx.db.run("UPDATE products SET sku = ? WHERE id = ?", sku, id);
    ctx.db.run("INSERT INTO product_locations SELECT ?, id FROM locations WHERE is_active = 1", id);
    ctx.db.run("INSERT INTO variation_groups (product_id, name, is_dummy) VALUES (?, 'DUMMY', 1)", id);
    // lastId here is the group inserted by the statement just above, so nothing may be inserted
    // between the two.
    ctx.db.run("INSERT INTO variations (product_id, group_id, name, sub_sku) VALUES (?, ?, 'DUMMY', ?)", id,
               ctx.db.lastId(), sku);
    const double rate = taxRate(ctx.db, tax);
    std::optional<double> inc = in.dspIncTax;
    // With a purchase price alone, a selling price is derived from a 25 % margin plus tax: 10.00 *
    // 1.25 * 1.12 is 14.00. If neither price is sent, the product sells at 0.
    if (!inc && in.dpp)
        inc = std::round(*in.dpp * 1.25 * (1.0 + rate) * 100) / 100; // the business's default margin
    setPrices(ctx.db, id, in.dpp, inc.value_or(0), rate);
    if (enable)
        ensureStockRows(ctx.db, id);
    if (in.image)
        ctx.db.run("UPDATE products SET image = ? WHERE id = ?", storeImage(ctx, id, *in.image), id);
    return Reply::data(products(ctx.db, {id}, std::nullopt, ctx.origin).at(0));
}

// Writes one statement per field that was sent, so missing fields keep their values. readProduct
// throws before the first of these writes.
Reply updateProduct(Ctx& ctx) {
    const int64_t id = ctx.id();
    Stmt p = ctx.db.query("SELECT tax_id FROM products WHERE id = ?", id);
    if (!p.step())
        throw notFound("Producto no encontrado.");
    // The stored tax is needed even when the body has none, because new prices must be split with
    // the rate in force. A tax in the body replaces it before setPrices runs.
    std::optional<int64_t> tax = p.optI64(0);
    ProductInput in = readProduct(ctx, false, id);
    const std::string now = nowTimestamp();
    if (in.name)
        ctx.db.run("UPDATE products SET name = ? WHERE id = ?", trim(*in.name), id);
    if (in.unit)
        ctx.db.run("UPDATE products SET unit_id = ? WHERE id = ?", *in.unit, id);
    if (in.category)
        ctx.db.run("UPDATE products SET category_id = ? WHERE id = ?", *in.category, id);
    if (in.brand)
        ctx.db.run("UPDATE products SET brand_id = ? WHERE id = ?", *in.brand, id);
    if (in.tax) {
        tax = *in.tax;
        ctx.db.run("UPDATE products SET tax_id = ? WHERE id = ?", tax, id);
    }
    if (in.sku && !trim(*in.sku).empty())
        ctx.db.run("UPDATE products SET sku = ? WHERE id = ?", trim(*in.sku), id);
    if (in.alert)
        ctx.db.run("UPDATE products SET alert_quantity = ? WHERE id = ?", *in.alert, id);
    // Switching tracking on adds the missing stock rows. Switching it off leaves the rows in
    // place, and stockReport hides them through its enable_stock condition.
    if (in.enableStock) {
        ctx.db.run("UPDATE products SET enable_stock = ? WHERE id = ?", *in.enableStock, id);
        if (*in.enableStock)
            ensureStockRows(ctx.db, id);
    }
    // A tax change alone also needs a recalculation, since the price without tax depends on the
    // rate.
    if (in.dpp || in.dspIncTax || in.tax)
        setPrices(ctx.db, id, in.dpp, in.dspIncTax, taxRate(ctx.db, tax));
    if (in.image)
        ctx.db.run("UPDATE products SET image = ? WHERE id = ?", storeImage(ctx, id, *in.image), id);
    ctx.db.run("UPDATE products SET updated_at = ? WHERE id = ?", now, id);
    return Reply::data(products(ctx.db, {id}, std::nullopt, ctx.origin).at(0));
}

// Gives one row per variation and location in stock, for tracked products. Units and categories
// are joined with LEFT JOIN so that a product lacking one still appears, with null. The units sold
// come from finished sales at that same location.
Reply stockReport(Ctx& ctx) {
    const auto location = ctx.queryInt("location_id");
    const auto category = ctx.queryInt("category_id");
    const auto brand = ctx.queryInt("brand_id");
    const auto product = ctx.queryInt("product_id");
    std::string sql =
        "SELECT p.id, v.id, p.name, v.name, v.sub_sku, u.short_name, s.location_id, l.name, c.name, s.qty, "
        "p.alert_quantity, (SELECT COALESCE(SUM(sl.quantity), 0) FROM sell_lines sl JOIN transactions t ON "
        "t.id = sl.transaction_id WHERE sl.variation_id = s.variation_id AND t.location_id = s.location_id "
        "AND "
        "t.type = 'sell' AND t.status = 'final'), v.sell_price_inc_tax, p.image, p.type, "
        "v.default_purchase_price "
        "FROM stock s JOIN products p ON p.id = s.product_id JOIN variations v ON v.id = s.variation_id "
        "JOIN locations l ON l.id = s.location_id LEFT JOIN units u ON u.id = p.unit_id "
        "LEFT JOIN categories c ON c.id = p.category_id WHERE p.enable_stock = 1";
    if (location)
        sql += " AND s.location_id = ?1";
    if (category)
        sql += " AND (p.category_id = ?2 OR p.sub_category_id = ?2)";
    if (brand)
        sql += " AND p.brand_id = ?3";
    if (product)
        sql += " AND p.id = ?4";
    sql += " ORDER BY p.id, v.id, s.location_id";
    Stmt s = ctx.db.prepare(sql);
    s.bind(location).bind(category).bind(brand).bind(product);
    json::array rows;
    while (s.step()) {
        // A product of type "variable" shows its variation too, as in "Camisa - Azul"; for other
        // types the variation name would add nothing useful.
        const std::string productName = s.str(14) == "variable" ? s.str(2) + " - " + s.str(3) : s.str(2);
        json::value image = nullptr;
        if (!s.null(13))
            image = imageUrl(ctx.origin, s.str(13));
        // The numbers are positions in the SELECT list, so a column added in the middle shifts
        // those after it. stock_price values the quantity at purchase cost, not at the selling
        // price: 2.5 units at 333 cents come to 832.5 and round to 833.
        rows.emplace_back(
            json::object{{"product_id", s.i64(0)},
                         {"variation_id", s.i64(1)},
                         {"product", productName},
                         {"variation", s.str(3)},
                         {"sku", s.str(4)},
                         {"unit", s.null(5) ? json::value(nullptr) : json::value(s.str(5))},
                         {"location_id", s.i64(6)},
                         {"location_name", s.str(7)},
                         {"category_name", s.null(8) ? json::value(nullptr) : json::value(s.str(8))},
                         {"stock", qty4(s.dbl(9))},
                         {"alert_quantity", s.null(10) ? json::value(nullptr) : json::value(qty4(s.dbl(10)))},
                         {"total_sold", qty4(s.dbl(11))},
                         {"unit_price", money4(s.i64(12))},
                         {"stock_price", money4(int64_t(std::llround(s.dbl(9) * double(s.i64(15)))))},
                         {"product_image_url", image}});
    }
    return Reply::data(std::move(rows));
}

} // namespace

// The handlers above have internal linkage, so this table is how the rest of the program reaches
// them. Fields are filled by position, which is why the image routes spell out the fourth value
// before giving their body size.
void addCatalogRoutes(std::vector<Route>& routes) {
    routes.push_back({"GET", "connector/api/taxonomy", taxonomy});
    routes.push_back({"POST", "connector/api/taxonomy", createCategory});
    routes.push_back({"GET", "connector/api/brand", brands});
    routes.push_back({"POST", "connector/api/brand", createBrand});
    routes.push_back({"GET", "connector/api/unit", units});
    routes.push_back({"GET", "connector/api/tax", taxes});
    routes.push_back({"GET", "connector/api/product", listProducts});
    routes.push_back({"POST", "connector/api/product", createProduct, true, kImageBody});
    routes.push_back({"GET", "connector/api/product/{id}", getProduct});
    routes.push_back({"PUT", "connector/api/product/{id}", updateProduct, true, kImageBody});
    routes.push_back({"GET", "connector/api/product-stock-report", stockReport});
}

} // namespace sim
