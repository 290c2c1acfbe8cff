#pragma once

// "Corte de caja": the open register's summary on the receipt printer, laid out like a receipt
// and sent through the same dispatch (paper width, printer and character handling).

#include "lib/money.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <vector>

namespace vdr {

struct SummaryMethodLine {
    QString label;
    Money amount;
};

struct RegisterSummaryData {
    QString businessName;
    QString locationName;
    std::optional<qint64> registerId; // none when the server gave the register no id
    QString openedAt;                 // already formatted
    QString printedAt;
    QString currency;
    int sales = 0;
    std::vector<SummaryMethodLine> byMethod;
    Money openingFloat;
    Money cashTaken;
    Money expected;
    Money counted;
    std::optional<int> stillQueued; // none when the outbox could not be read
};

// The summary as kept with a register close that waits for the server, so that it can still be
// printed; amounts in cents. Reading gives none for anything that is not such a record.
boost::json::object toJson(const RegisterSummaryData& data);
std::optional<RegisterSummaryData> registerSummaryFromJson(const boost::json::value& stored);

// The text before transliteration, lines joined by '\n', none after the last.
QString registerSummaryText(const RegisterSummaryData& data, int w);

// Lays the summary out for the configured paper and prints it; failures as printReceipt's.
QCoro::Task<> printRegisterSummary(RegisterSummaryData data);

} // namespace vdr
