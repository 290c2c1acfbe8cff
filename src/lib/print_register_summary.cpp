#include "lib/print_register_summary.h"

#include "lib/print.h"

#include <QStringList>
#include <functional>

namespace vdr {

QString registerSummaryText(const RegisterSummaryData& d, int w) {
    const auto amount = [&d](Money m) {
        return money(m, d.currency);
    };
    const QString registerName =
        d.registerId ? QStringLiteral("Caja #%1").arg(*d.registerId) : QStringLiteral("Caja sin número");
    QStringList lines;
    lines << centre(d.businessName, w) << centre(d.locationName, w)
          << centre(QStringLiteral("CORTE DE CAJA"), w) << centre(registerName, w)
          << rule(QLatin1Char('='), w) << row(QStringLiteral("Apertura"), d.openedAt, w)
          << row(QStringLiteral("Impreso"), d.printedAt, w) << rule(QLatin1Char('-'), w)
          << row(QStringLiteral("Ventas"), QString::number(d.sales), w);
    for (const SummaryMethodLine& m : d.byMethod)
        lines << row(m.label, amount(m.amount), w);
    lines << rule(QLatin1Char('-'), w) << row(QStringLiteral("Fondo inicial"), amount(d.openingFloat), w)
          << row(QStringLiteral("Efectivo cobrado"), amount(d.cashTaken), w)
          << row(QStringLiteral("Efectivo esperado"), amount(d.expected), w)
          << row(QStringLiteral("Efectivo contado"), amount(d.counted), w)
          << row(QStringLiteral("Diferencia"), amount(d.counted - d.expected), w) << rule(QLatin1Char('-'), w)
          << row(QStringLiteral("Ventas sin enviar"),
                 d.stillQueued ? QString::number(*d.stillQueued) : QStringLiteral("?"), w)
          << rule(QLatin1Char('='), w) << QString() << centre(QStringLiteral("Firma: ________________"), w);
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<> printRegisterSummary(RegisterSummaryData data) {
    // Named, not a temporary inside the co_await (GCC 12 destroys those twice).
    std::function<QString(int)> layoutFor = [data = std::move(data)](int w) {
        return registerSummaryText(data, w);
    };
    QCoro::Task<> printing = printLaidOut(std::move(layoutFor));
    co_await printing;
}

} // namespace vdr
