#pragma once

#include "db.h"
#include "util.h"

#include <map>
#include <optional>
#include <vector>

namespace sim {

// "1,2,3" for an IN (…) clause; the ids are integers read from our own tables.
std::string inList(const std::vector<int64_t>& ids);

// Laravel-style page of a list: `data`, `links`, `meta`. `perPage` −1 means all.
struct Page {
    int64_t page = 1, perPage = 10, offset = 0;
};
Page pageOf(std::optional<int64_t> page, std::optional<int64_t> perPage, int64_t defaultPerPage = 10);
json::object paged(json::array data, const Page& p, int64_t total, const std::string& url);

json::object contactById(Db& db, int64_t id); // empty when absent
std::map<int64_t, json::object> contactsById(Db& db, const std::vector<int64_t>& ids);
extern const char* const kContactColumns;
json::object contactFrom(Stmt& s);

// Transactions of every kind, in the order of `ids`.
json::array sells(Db& db, const std::vector<int64_t>& ids);
json::array purchases(Db& db, const std::vector<int64_t>& ids);
json::array expenses(Db& db, const std::vector<int64_t>& ids);
json::array adjustments(Db& db, const std::vector<int64_t>& ids);
json::array transfers(Db& db, const std::vector<int64_t>& ids);

// The payment state of a sale or purchase; total_paid counts returned change against the paid.
json::object paymentInfo(Db& db, int64_t transactionId);
// Recomputes payment_status from the payments; returns it.
std::string refreshPaymentStatus(Db& db, int64_t transactionId);

json::object userById(Db& db, int64_t id);
json::array products(Db& db, const std::vector<int64_t>& ids, std::optional<int64_t> locationId,
                     const std::string& origin);
std::string imageUrl(const std::string& origin, const std::optional<std::string>& image);

} // namespace sim
