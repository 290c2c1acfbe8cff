#pragma once

// "Imprimir reporte": the income statement of a period on the receipt printer, laid out like a
// receipt and sent through the same dispatch (paper width, printer and character handling).

#include "lib/money.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <vector>

namespace vdr {

struct ProfitLossPrintLine {
    QString label;
    Money amount;
    bool strong = false; // a subtotal: set apart by a rule above it
};

struct ProfitLossPrintData {
    QString businessName;
    QString periodLabel; // "Mes"
    QString start;       // YYYY-MM-DD
    QString end;
    QString printedAt; // already formatted
    QString currency;
    bool fromCache = false; // the figures are the period's saved copy, not a fresh answer
    std::vector<ProfitLossPrintLine> lines;
};

// The text before transliteration, lines joined by '\n', none after the last.
QString profitLossText(const ProfitLossPrintData& data, int w);

// Lays the statement out for the configured paper and prints it; failures as printReceipt's.
QCoro::Task<> printProfitLoss(ProfitLossPrintData data);

} // namespace vdr
