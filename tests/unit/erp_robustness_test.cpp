// Randomly mutated server answers fed to the answer readers of the ERP domain: they must never
// crash, and never take a refused write for a recorded one.

#include "erp_wire_support.h"
#include "lib/erp/business.h"
#include "lib/erp/catalog.h"
#include "lib/erp/contacts.h"
#include "lib/erp/purchases.h"

#include <random>
#include <string_view>

using namespace vdr;
using namespace vdr::test;

namespace {

// Rounds per test. Each fifth round damages the text and the others change the value tree, which
// makes 600 and 2400 rounds.
constexpr int kRounds = 3000;

// Names taken from the answers, so that an inserted member has a good chance of landing on a field
// some reader looks up. Purely random names would mostly be ignored.
const char* const kKeys[] = {"id",
                             "data",
                             "error",
                             "message",
                             "found",
                             "sells",
                             "products",
                             "variation_id",
                             "location_id",
                             "quantity",
                             "enable_stock",
                             "variations",
                             "product_variations",
                             "variation_location_details",
                             "qty_available",
                             "group_prices",
                             "price_group_id",
                             "price_inc_tax",
                             "sell_price_inc_tax",
                             "default_sell_price",
                             "contact_id",
                             "tax_number",
                             "pay_term_number",
                             "pay_term_type",
                             "transaction_date",
                             "all_permissions",
                             "payment_methods",
                             "sub_categories",
                             "tax_name",
                             "email",
                             "first_name",
                             "last_name",
                             "surname",
                             "username",
                             "pos_settings",
                             "allow_overselling",
                             "expense_for",
                             "terminals",
                             "success",
                             "name",
                             "final_total",
                             "transaction"};

// Characters that keep a damaged text close to JSON, so the readers meet near-misses.
constexpr std::string_view kJsonBytes = "{}[]\",:0-9eE. \\";

// Damages an answer either as a value tree (mutate) or as text (mangleText). Both draw from one
// generator with a fixed seed, so a failing round comes back on the next run with the same
// standard library. Adding or removing a pick anywhere shifts all the rounds that follow.
class Mutator {
public:
    explicit Mutator(unsigned seed) : m_rng(seed) {}

    // Works on its own copy, which keeps the shared seeds intact.
    json::value mutate(json::value v) {
        // One to four changes, each choosing its target in the tree the previous one left.
        const int n = 1 + pick(4);
        for (int i = 0; i < n; ++i)
            mutateOnce(v);
        return v;
    }

    // Byte-level damage to the text, read back as the HTTP client would (raw text when not JSON).
    json::value mangleText(const json::value& v) {
        std::string text = toJsonText(v);
        const int n = 1 + pick(3);
        // Erasing may use up the whole text, and an empty text has no position left to damage, so
        // the loop also ends there.
        for (int i = 0; i < n && !text.empty(); ++i) {
            const size_t at = size_t(pick(int(text.size())));
            switch (pick(3)) {
            case 0:
                // Removes one to four characters; erase stops by itself at the end of the text.
                text.erase(at, 1 + size_t(pick(4)));
                break;
            case 1:
                text.insert(at, 1, kJsonBytes[size_t(pick(int(kJsonBytes.size())))]);
                break;
            default:
                // Any byte from 0 to 255, so the text may also stop being valid UTF-8.
                text[at] = char(pick(256));
                break;
            }
        }
        if (auto parsed = parseJson(text))
            return *parsed;
        return json::value(json::string_view(text));
    }

    // Uniform over 0 to n - 1. The guard is there because the distribution needs an upper bound
    // not below the lower one; a 0 returned for an empty container is still no valid index, so
    // callers check for that first.
    int pick(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

private:
    // Values at the edges of what readers convert: blank text, numbers as text, a number with a
    // suffix, huge, negative and fractional numbers.
    json::value scalar() {
        switch (pick(16)) {
        case 0:
            return nullptr;
        case 1:
            return true;
        case 2:
            return false;
        case 3:
            return 0;
        case 4:
            return 1;
        case 5:
            return -1;
        case 6:
            return 1e308;
        case 7:
            return -0.5;
        case 8:
            return "1";
        case 9:
            return "";
        case 10:
            return "   ";
        case 11:
            return "12.50 Q";
        case 12:
            return "INVALID";
        case 13:
            // This is 2^53 + 1, which a double cannot hold, so a reader that goes through double
            // would change it.
            return std::int64_t(9007199254740993);
        case 14:
            return "2024-01-31 10:15:00";
        default:
            return json::value(json::string_view("Stock insuficiente"));
        }
    }

    json::value randomValue(int depth = 0) {
        // Beyond depth 2 only scalars are made, which ends the recursion: at most three containers
        // sit inside one another.
        switch (depth > 2 ? 0 : pick(4)) {
        case 0:
            return scalar();
        case 1:
            return json::object{};
        case 2: {
            json::array a;
            for (int i = pick(3); i > 0; --i)
                a.push_back(randomValue(depth + 1));
            return a;
        }
        default: {
            json::object o;
            // Up to two members; a key drawn twice overwrites its earlier value, so there may be
            // fewer.
            for (int i = pick(3); i > 0; --i)
                o[kKeys[pick(int(std::size(kKeys)))]] = randomValue(depth + 1);
            // One object in four gets a complete error record, since the key list alone would
            // rarely put message inside error. The message is any scalar, so blank and non-text
            // messages turn up as well as real refusals.
            if (pick(4) == 0)
                o["error"] = json::object{{"message", scalar()}};
            return o;
        }
        }
    }

    // Lists the node itself and everything below it, parents first. The pointers lead into the
    // live tree and can dangle after a change, which is why mutateOnce collects afresh each time
    // and changes just one target.
    void collect(json::value& v, std::vector<json::value*>& out) {
        out.push_back(&v);
        if (v.is_object())
            for (auto& kv : v.get_object())
                collect(kv.value(), out);
        else if (v.is_array())
            for (json::value& e : v.get_array())
                collect(e, out);
    }

    void mutateOnce(json::value& root) {
        std::vector<json::value*> nodes;
        collect(root, nodes);
        // The root is in the list, so it is never empty, and the whole answer can be the target
        // too.
        json::value& target = *nodes[size_t(pick(int(nodes.size())))];
        // Removing, adding and repeating elements do nothing when the target has the wrong type,
        // so a round may leave the answer unchanged.
        switch (pick(8)) {
        case 0:
            target = scalar();
            break;
        case 1:
            target = randomValue();
            break;
        case 2:
            if (target.is_object() && !target.get_object().empty()) {
                auto& o = target.get_object();
                o.erase(std::next(o.begin(), pick(int(o.size()))));
            } else if (target.is_array() && !target.get_array().empty()) {
                auto& a = target.get_array();
                a.erase(a.begin() + pick(int(a.size())));
            }
            break;
        case 3:
            if (target.is_object())
                target.get_object()[kKeys[pick(int(std::size(kKeys)))]] = randomValue();
            else if (target.is_array())
                target.get_array().push_back(randomValue());
            break;
        case 4:
            // The inner copy is complete before the assignment replaces the target it was taken
            // from.
            target = json::array{json::value(target)};
            break;
        case 5:
            // Puts a data wrapper at any level, which also yields doubled wrappers around one
            // record.
            target = json::object{{"data", json::value(target)}};
            break;
        case 6:
            // Repeats the first element at the end. It is copied before push_back, since growing
            // the array can move the original.
            if (target.is_array() && !target.get_array().empty())
                target.get_array().push_back(json::value(target.get_array().front()));
            break;
        default: {
            // Graft another part of the answer here (bounded, so the answer stays small).
            const json::value copy = *nodes[size_t(pick(int(nodes.size())))];
            // The source may contain the target or lie inside it, so a separate copy is assigned.
            // Without the limit, repeated grafts of a large part into itself would keep
            // multiplying the answer.
            if (toJsonText(copy).size() < 4000)
                target = copy;
            break;
        }
        }
    }

    std::mt19937 m_rng;
};

// The test's own idea of a refusal, kept apart from unwrapWrite so that the two can be compared. A
// null record, a missing error and an empty message all give no value.
std::optional<std::string> refusal(const json::value* record) {
    const json::value* error = record ? member(*record, "error") : nullptr;
    auto message = error ? stringMember(*error, "message") : std::nullopt;
    return message && !message->empty() ? message : std::nullopt;
}

// A value that is not an array counts as its own first record, and an empty array has none. The
// pointer leads into v, so v must outlive it.
const json::value* first(const json::value& v) {
    if (!v.is_array())
        return &v;
    return v.get_array().empty() ? nullptr : &v.get_array().front();
}

// Whether the answer refuses the write: its first record, or the record it wraps in `data`,
// carries an error message.
bool isRefusal(const json::value& answer) {
    const json::value* record = first(answer);
    if (!record)
        return false;
    // The content of data may be a list as well, so first is applied twice:
    // {"data":[{"error":...}]} and [{"data":{"error":...}}] are both refusals. Just one level of
    // data is followed.
    const json::value* data = member(*record, "data");
    return refusal(record) || (data && refusal(first(*data)));
}

// Built on first use and shared by the tests. The NIT lookup test takes element 3 by position, so
// new seeds belong at the end.
const std::vector<json::value>& seeds() {
    static const std::vector<json::value> all = {
        J(R"([{"error":{"message":"Stock insuficiente"}}])"),
        J(R"({"data":{"id":12,"ref_no":"ST-1","sell_lines":[{"product_id":5,"variation_id":10,"quantity":"2"}]}})"),
        J(R"({"data":[{"id":4,"name":"Norte","payment_methods":[{"name":"cash","label":"Efectivo","account_id":null}]}]})"),
        J(R"({"found":true,"tax_name":" PEREZ, ANA ","first_name":"ANA","email":" ","tax_code":"1234567-8"})"),
        J(R"({"data":[{"id":5,"name":"Agua","enable_stock":1,"product_variations":[{"variations":[{"id":10,
            "sell_price_inc_tax":"12.50","group_prices":[{"price_group_id":"2","price_inc_tax":"10"}],
            "variation_location_details":[{"location_id":"3","qty_available":"4.5"}]}]}]}]})"),
        J(R"({"data":[{"id":1,"name":"A","sub_categories":[{"id":2,"name":"B","sub_categories":[{"id":3}]}]}]})"),
        J(R"({"data":[{"id":2,"contact_id":"12345678","tax_number":"1234567-8","balance":"10.5"}]})"),
        J(R"({"data":{"all_permissions":["sell.view"],"pos_settings":{"allow_overselling":1}}})"),
        J(R"({"data":[{"id":8,"transaction_date":"2024-01-31 10:15:00","pay_term_number":"1","pay_term_type":"months",
            "contact":{"name":"ACME"},"expense_for":{"id":2,"first_name":"Ana"},"purchase_lines":[{"quantity":"3"}]}]})"),
        J(R"({"sells":[{"location_id":3,"products":[{"variation_id":10,"quantity":2}]}]})"),
        J(R"({"enabled":true,"terminals":[{"id":3,"terminal_id":"T-1"}],"success":false,"message":"x"})"),
    };
    return all;
}

// Every reader and local function over one answer, whatever its shape.
void readEverything(const json::value& answer) {
    const json::value* d = dataOf(answer);
    // Without data the whole answer is read. The same value then goes through all the record types
    // in turn, so readers also meet shapes made for another type.
    const json::value& list = d ? *d : answer;
    // Results are thrown away, as only a crash or an escaping exception matters. Group 2,
    // variation 10 and location 3 occur in the product seed, so lookups can get as far as a match.
    for (const Product& p : recordsOf<Product>(&list)) {
        (void)p.name(), (void)p.sku(), (void)p.unitName(), (void)p.categoryId();
        (void)productPrice(p), (void)productPriceForGroup(p, 2), (void)knownStock(p, 10, 3);
        if (auto v = firstVariation(p))
            for (const auto& g : v->groupPrices())
                (void)g.priceIncTax();
    }
    (void)flattenCategories(recordsOf<Category>(&list));
    const auto contacts = recordsOf<Contact>(&list);
    (void)matchContactByNit(contacts, "12345678");
    for (const Contact& c : contacts)
        (void)c.balance(), (void)c.contactId(), (void)c.sellingPriceGroupId();
    for (const Purchase& p : recordsOf<Purchase>(&list))
        (void)p.finalTotal(), (void)p.contact().name(), (void)p.purchaseLines(), (void)dueDate(p);
    for (const Expense& e : recordsOf<Expense>(&list))
        if (auto who = e.expenseFor())
            (void)userName(*who);
    for (const ErpUser& u : recordsOf<ErpUser>(&list))
        (void)userName(u), (void)u.isActive();
    if (auto loc = dataRecord<LocationDetail>(answer))
        for (const auto& m : loc->paymentMethods())
            (void)m.accountId(), (void)m.label();
    (void)readPermissions(answer);
    (void)BusinessDetails(list).allowOverselling();
    (void)TerminalList(answer).terminals(), (void)ChargeResult(answer).chargeId();
    (void)ReservedQuantities::fromJson(answer);
    // The damaged answer also serves as the payload of a queued sale, which the stock reservation
    // has to read.
    OutboxItem item;
    item.kind = kOutboxKindSell;
    item.payload = answer;
    (void)reservedStockOf({item}, 3);
}

TEST(ErpRobustness, RefusedWritesAreNeverTakenAsRecorded) {
    // Refusals in each known form, a recorded write, and the other answers.
    std::vector<json::value> writes = {
        J(R"({"error":{"message":"Stock insuficiente"}})"),
        J(R"({"data":[{"error":{"message":"Stock insuficiente"}}]})"),
        J(R"([{"data":{"error":{"message":"Stock insuficiente"},"id":3}}])"),
    };
    // Gives fourteen starting answers, four of them refusals.
    writes.insert(writes.end(), seeds().begin(), seeds().end());
    Mutator mutator(20240131);
    int refusals = 0;
    for (int i = 0; i < kRounds; ++i) {
        const json::value& seed = writes[size_t(mutator.pick(int(writes.size())))];
        const json::value answer = i % 5 == 0 ? mutator.mangleText(seed) : mutator.mutate(seed);
        // Decided before unwrapWrite runs, so that both outcomes below can be held against it: a
        // returned record must mean no refusal, and an ApiError must mean one.
        const bool refused = isRefusal(answer);
        try {
            const json::object record = unwrapWrite(answer);
            ASSERT_FALSE(refused) << "taken as recorded: " << toJsonText(answer);
            const json::value asValue(record);
            // The record handed back must not carry an error message itself, whichever level it
            // was taken from.
            ASSERT_FALSE(refusal(&asValue)) << toJsonText(answer);
        } catch (const ApiError& e) {
            ++refusals;
            ASSERT_TRUE(refused) << "refused without an error: " << toJsonText(answer);
            ASSERT_EQ(e.status(), 400);
            ASSERT_FALSE(e.message().empty());
        }
    }
    // The floor is 150 of 3000 rounds. If the mutations destroyed nearly all refusals, the checks
    // in the catch block would prove little.
    EXPECT_GT(refusals, kRounds / 20); // the mutations really do produce refusals
}

TEST(ErpRobustness, NitLookupReaderKeepsItsPromises) {
    Mutator mutator(5021);
    int found = 0;
    for (int i = 0; i < kRounds; ++i) {
        // This seed has padding around tax_name and a blank email, so the trimming rules are at
        // work even where the damage misses those fields.
        const json::value answer = i % 5 == 0 ? mutator.mangleText(seeds()[3]) : mutator.mutate(seeds()[3]);
        const NitResult r = readNitLookup(answer);
        if (!answer.is_object()) {
            ASSERT_FALSE(r.found) << toJsonText(answer);
        }
        if (!r.found) {
            // Comparing with a default result catches fields left filled in although nothing was
            // found.
            ASSERT_EQ(r, NitResult{});
            continue;
        }
        ++found;
        for (const auto& field : {r.taxName, r.firstName, r.middleName, r.lastName, r.businessName, r.email,
                                  r.address, r.taxCode}) {
            // A field is either absent or holds trimmed, non-empty text, so the blank email has to
            // come back as no value.
            if (field) {
                ASSERT_TRUE(!field->isEmpty() && field->trimmed() == *field) << toJsonText(answer);
            }
        }
    }
    // Makes sure that the field checks above ran at least once.
    EXPECT_GT(found, 0);
}

// Has no assertions: it passes when all rounds finish without a crash or an exception leaving
// readEverything.
TEST(ErpRobustness, RecordReadersTolerateAnyShape) {
    Mutator mutator(77);
    for (int i = 0; i < kRounds; ++i) {
        const json::value& seed = seeds()[size_t(mutator.pick(int(seeds().size())))];
        readEverything(i % 5 == 0 ? mutator.mangleText(seed) : mutator.mutate(seed));
    }
}

} // namespace
