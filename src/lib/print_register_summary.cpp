/*
 * Lays out the slip of a register's cash count, prints it, and converts its data to and from JSON
 * so that the slip can be rebuilt from a stored record. Printing hands printLaidOut a function
 * that builds the text for the line width it receives. The two JSON functions form a pair: they
 * share the same keys, hold amounts as whole cents and leave out optional numbers that are absent.
 * A key renamed in one has to be renamed in the other, and records already stored would still
 * carry the old name.
 */
#include "lib/print_register_summary.h"

#include "lib/json_util.h"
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
    // The difference is counted minus expected, so missing cash is negative: 480.00 counted
    // against 500.00 expected gives -20.00. An unknown number of unsent sales prints as "?", which
    // keeps it distinct from a known 0.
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

namespace {

// Whole cents avoid fractions in the stored record: 12.50 is written as 1250.
json::value cents(Money m) {
    return json::value(m.cents());
}

std::optional<Money> centsOf(const json::object& o, std::string_view key) {
    const json::value* v = o.if_contains(key);
    // Only a signed integer is accepted; a fractional number or text counts as absent rather than
    // being converted.
    if (!v || !v->is_int64())
        return std::nullopt;
    return Money::fromCents(v->get_int64());
}

QString textOf(const json::object& o, std::string_view key) {
    const json::value* v = o.if_contains(key);
    return v && v->is_string() ? toQString(v->get_string()) : QString();
}

// Accepts both integer kinds of Boost.JSON, since a value built from an unsigned type is held as
// uint64 even when it is small.
std::optional<qint64> integerOf(const json::object& o, std::string_view key) {
    const json::value* v = o.if_contains(key);
    if (v && v->is_int64())
        return v->get_int64();
    if (v && v->is_uint64())
        return qint64(v->get_uint64());
    return std::nullopt;
}

} // namespace

json::object toJson(const RegisterSummaryData& d) {
    json::object o;
    o["businessName"] = toJson(d.businessName);
    o["locationName"] = toJson(d.locationName);
    if (d.registerId)
        o["registerId"] = *d.registerId;
    o["openedAt"] = toJson(d.openedAt);
    o["printedAt"] = toJson(d.printedAt);
    o["currency"] = toJson(d.currency);
    o["sales"] = d.sales;
    json::array methods;
    for (const SummaryMethodLine& m : d.byMethod)
        methods.push_back(json::object{{"label", toJson(m.label)}, {"amount", cents(m.amount)}});
    o["byMethod"] = std::move(methods);
    o["openingFloat"] = cents(d.openingFloat);
    o["cashTaken"] = cents(d.cashTaken);
    o["expected"] = cents(d.expected);
    o["counted"] = cents(d.counted);
    // The key is written only when the number is known, so that reading the record back does not
    // turn unknown into 0.
    if (d.stillQueued)
        o["stillQueued"] = *d.stillQueued;
    return o;
}

std::optional<RegisterSummaryData> registerSummaryFromJson(const json::value& stored) {
    if (!stored.is_object())
        return std::nullopt;
    const json::object& o = stored.get_object();
    const auto counted = centsOf(o, "counted");
    const auto expected = centsOf(o, "expected");
    // Without both figures the record is refused, because a default of zero would print a
    // difference that was never counted. The other fields fall back to empty text, zero or none.
    if (!counted || !expected)
        return std::nullopt;
    RegisterSummaryData d;
    d.businessName = textOf(o, "businessName");
    d.locationName = textOf(o, "locationName");
    d.registerId = integerOf(o, "registerId");
    d.openedAt = textOf(o, "openedAt");
    d.printedAt = textOf(o, "printedAt");
    d.currency = textOf(o, "currency");
    d.sales = int(integerOf(o, "sales").value_or(0));
    // Entries that are not objects are skipped, while an object lacking a usable amount stays in
    // the list with zero. The order of the payment methods is kept.
    if (const json::value* methods = o.if_contains("byMethod"); methods && methods->is_array())
        for (const json::value& m : methods->get_array())
            if (m.is_object())
                d.byMethod.push_back(SummaryMethodLine{textOf(m.get_object(), "label"),
                                                       centsOf(m.get_object(), "amount").value_or(Money())});
    d.openingFloat = centsOf(o, "openingFloat").value_or(Money());
    d.cashTaken = centsOf(o, "cashTaken").value_or(Money());
    d.expected = *expected;
    d.counted = *counted;
    if (const auto queued = integerOf(o, "stillQueued"))
        d.stillQueued = int(*queued);
    return d;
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
