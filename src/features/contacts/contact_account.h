#pragma once

// A contact's account, apart from its widgets: the transactions it reads (sales of a customer,
// purchases of a supplier), what each still owes and the figures of the account view.

#include "features/contacts/contacts_model.h"
#include "lib/erp/record.h"
#include "lib/query/query_client.h"

#include <QString>
#include <vector>

namespace vdr {

inline constexpr int kContactTxPerPage = 500;
inline constexpr int kContactTxDays = 730;
inline constexpr int kMostBoughtShown = 5;

// The contact's transactions, cached per kind and contact id: a contact that is both a customer
// and a supplier has two accounts that never share an entry.
QueryKey contactTxKey(ContactKind kind, qint64 contactId);
// Customers: their sales of the last 730 days, newest first; suppliers: their purchases. At most
// 500 either way, as a JSON list in server order.
QueryFn contactTxFetcher(ContactKind kind, qint64 contactId);

// What was paid on a sale or purchase: its payment lines that are not returns when it carries
// them, else all of it when it is marked paid, else nothing.
Money amountPaid(const Record& tx);
bool isPaid(const Record& tx);
// The total less what was paid, never below zero.
Money balanceOf(const Record& tx);
// A draft or a suspended sale is parked, not sold: it owes nothing yet and takes no payment.
bool isParkedSale(const Record& tx);

struct AccountRow {
    qint64 id = 0;
    QString label; // invoice_no, else ref_no, else "#id"
    QString date;  // YYYY-MM-DD
    Money total;
    Money balance;
    bool canPay = false; // "Abonar"
};

struct ProductBought {
    qint64 productId = 0;
    double quantity = 0;
};

struct ContactAccount {
    Money owed;
    Money history;
    int count = 0;
    std::vector<ProductBought> mostBought; // at most five, largest first
    std::vector<AccountRow> rows;          // in the order read
};

ContactAccount computeAccount(const std::vector<Record>& transactions);

// The permission that opens a contact's transactions and their payments here: a customer's sales
// and "Abonar" on them are what the sales module shows, so they take the same right (empty: none
// needed, as for the purchases of a supplier).
QString accountPermission(ContactKind kind);
// "No tienes permiso para ver las ventas."
QString accountForbiddenText();

// "#15 · 7 u"
QString productChipText(const ProductBought& product);
// "Te debe" / "Le debes"
QString owedCaption(ContactKind kind);
// "Compras" / "Pedidos"
QString countCaption(ContactKind kind);

} // namespace vdr
