/*
 * Lays out an income statement at receipt width and prints it by giving printLaidOut a function
 * that owns the data and builds the text once the line width is known.
 */
#include "lib/print_profit_loss.h"

#include "lib/print.h"

#include <QStringList>
#include <functional>

namespace vdr {

QString profitLossText(const ProfitLossPrintData& d, int w) {
    QStringList lines;
    lines << centre(d.businessName, w) << centre(QStringLiteral("ESTADO DE RESULTADOS"), w)
          << centre(d.periodLabel, w) << centre(QStringLiteral("%1 al %2").arg(d.start, d.end), w)
          << rule(QLatin1Char('='), w);
    for (const ProfitLossPrintLine& line : d.lines) {
        if (line.strong)
            lines << rule(QLatin1Char('-'), w);
        // The screen's minus sign is not on every printer's character table.
        QString label = line.label;
        // With either code page U+2212 would be printed as "?". The replacement is made on a copy
        // of the label and is also one character, so the width row measures is unaffected.
        label.replace(QChar(0x2212), QLatin1Char('-'));
        lines << row(label, money(line.amount, d.currency), w);
    }
    lines << rule(QLatin1Char('='), w) << row(QStringLiteral("Impreso"), d.printedAt, w);
    if (d.fromCache)
        lines << centre(QStringLiteral("Datos guardados (sin conexión)"), w);
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<> printProfitLoss(ProfitLossPrintData data) {
    // Named, not a temporary inside the co_await (GCC 12 destroys those twice).
    std::function<QString(int)> layoutFor = [data = std::move(data)](int w) {
        return profitLossText(data, w);
    };
    QCoro::Task<> printing = printLaidOut(std::move(layoutFor));
    co_await printing;
}

} // namespace vdr
