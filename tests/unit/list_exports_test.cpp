// The CSV files of the purchases, stock adjustments, transfers and users lists: what each list
// shows, in its order, through the shared writer (BOM, "." decimals, formula guard).

#include "erp_wire_support.h"
#include "features/purchases/purchase_rows.h"
#include "features/stock/stock_list_models.h"
#include "features/users/user_cards.h"
#include "features/users/users_model.h"

#include <functional>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

// Goes through the rows model and not straight from the JSON, so the file reflects what that model
// holds. The "Q" given to the model does not show up in the file, where amounts are bare numbers
// such as 1234.50.
QByteArray purchasesFile(const json::value& list) {
    PurchaseRowsModel rows;
    rows.setPurchases(purchasesIn(&list), QStringLiteral("Q"));
    return purchasesCsv(rows.purchases());
}

// Binds one kind so that adjustments and transfers fit the same case table. The kind is captured
// by value because the returned function outlives this call.
std::function<QByteArray(const json::value&)> stockFile(stock::Kind kind) {
    return [kind](const json::value& list) {
        stock::RecordsModel rows(kind);
        rows.setRecords(list, QStringLiteral("Q"));
        return rows.csv();
    };
}

// The cards a search for "gmail" leaves, as the screen shows them after that search.
QByteArray usersFileAfterSearch(const json::value& list) {
    std::vector<ErpUser> users;
    for (const json::value& v : list.as_array())
        users.emplace_back(v);
    UserCardsModel cards;
    cards.setUsers(users, QStringLiteral("gmail"));
    return usersCsv(cards.users());
}

} // namespace

// The formula guard looks at texts, not amounts: the reference "-TR9" gets a leading apostrophe so
// that a spreadsheet does not evaluate it, while the adjustment of -12.3 stays a plain -12.30.
TEST(ListExports, EachListWritesWhatItShows) {
    struct Case {
        const char* list;
        // A std::function, since the column holds plain functions as well as lambdas that capture
        // a kind.
        std::function<QByteArray(const json::value&)> file;
        const char* records;
        QString expected; // after the byte-order mark
    };
    // The records also reach the fallbacks: no reference gives "Compra #5", an empty contact gives
    // "Proveedor", a missing adjustment type gives "Normal", and a draft leaves its status cell
    // empty. A supplier's business name wins over the contact's name, and cells containing a comma
    // or a quote are quoted, with inner quotes doubled.
    const std::vector<Case> cases{
        {"purchases", purchasesFile,
         R"json([{"id":4,"ref_no":"OC-4","transaction_date":"2026-12-01 09:30:00","status":"received",
              "payment_status":"paid","final_total":"1234.5",
              "contact":{"name":"Ana","supplier_business_name":"Distribuidora Pérez, S.A."}},
             {"id":5,"transaction_date":"2026-12-02","status":"draft","payment_status":"due",
              "final_total":"0.05","contact":{"name":"=HYPERLINK(\"x\")"}},
             {"id":6,"ref_no":"OC-6","transaction_date":"2026-12-03","status":"ordered",
              "payment_status":"partial","final_total":"5e20","contact":{}}])json",
         QStringLiteral("Compra,Proveedor,Fecha,Estado,Pago,Total\r\n"
                        "OC-4,\"Distribuidora Pérez, S.A.\",2026-12-01,Recibida,Pagada,1234.50\r\n"
                        "Compra #5,\"'=HYPERLINK(\"\"x\"\")\",2026-12-02,,Por pagar,0.05\r\n"
                        // a total beyond real money is left empty, as the list shows "—"
                        "OC-6,Proveedor,2026-12-03,Solicitada,Por pagar,\r\n")},
        {"adjustments", stockFile(stock::Kind::Adjustment),
         R"([{"id":7,"ref_no":"AJ-7","transaction_date":"2026-12-01 10:00:00","final_total":"-12.3",
              "adjustment_type":"abnormal"},
             {"id":8,"transaction_date":"2026-12-02 08:00:00","final_total":10}])",
         QStringLiteral("Ajuste,Tipo,Fecha,Valor ajustado\r\n"
                        "AJ-7,Abnormal,2026-12-01,-12.30\r\n"
                        "Ajuste #8,Normal,2026-12-02,10.00\r\n")},
        {"transfers", stockFile(stock::Kind::Transfer),
         R"([{"id":9,"ref_no":"-TR9","transaction_date":"2026-12-03 08:00:00","final_total":"1500"},
             {"id":10,"ref_no":"","transaction_date":"2026-12-04","final_total":"0.1"}])",
         QStringLiteral("Transferencia,Fecha,Total\r\n"
                        "'-TR9,2026-12-03,1500.00\r\n"
                        "Transferencia #10,2026-12-04,0.10\r\n")},
        {"users", usersFileAfterSearch,
         R"([{"id":1,"username":"admin","first_name":"Ana","last_name":"Morales","email":"ana@laceiba.gt",
              "is_active":1,"role_name":"Admin#1"},
             {"id":2,"username":"luis","first_name":"Luis","email":"Luis.Perez@GMail.com","is_active":0},
             {"id":3,"username":"gmailero","first_name":"Pedro","is_active":true,"role_name":"Cajero, turno 1"}])",
         QStringLiteral("Nombre,Usuario,Correo,Rol,Estado\r\n"
                        "Luis,luis,Luis.Perez@GMail.com,,Inactivo\r\n"
                        "Pedro,gmailero,,\"Cajero, turno 1\",Activo\r\n")},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = c.file(J(c.records));
        // Compared as raw bytes, so the byte-order mark, the CRLF line ends and the UTF-8 encoding
        // of "é" are all part of the check.
        EXPECT_EQ(bytes, QByteArray("\xEF\xBB\xBF") + c.expected.toUtf8()) << c.list;
    }
}
