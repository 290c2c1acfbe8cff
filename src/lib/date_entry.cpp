/*
 * Reads a typed date by trying the day-first pattern and then the ISO one, and writes dates back
 * day first.
 */
#include "lib/date_entry.h"

#include <QRegularExpression>

namespace vdr {

std::optional<QDate> parseDateEntry(QStringView text) {
    static const QRegularExpression local(QStringLiteral(R"(^([0-9]{1,2})/([0-9]{1,2})/([0-9]{4})$)"));
    static const QRegularExpression isoForm(QStringLiteral(R"(^([0-9]{4})-([0-9]{2})-([0-9]{2})$)"));
    const QString trimmed = text.trimmed().toString();
    QDate date;
    // The groups are day, month, year, so 5/12/2026 becomes QDate(2026, 12, 5).
    if (const auto m = local.match(trimmed); m.hasMatch())
        date = QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    else if (const auto m = isoForm.match(trimmed); m.hasMatch())
        date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Catches a text that matched neither pattern, which leaves the date null, and one that
    // matched with impossible numbers, such as month 13.
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString dateFieldHint() {
    return QStringLiteral("Escribe la fecha como dd/mm/aaaa, por ejemplo 05/12/2026.");
}

QString dateEntryText(const QDate& date) {
    return date.isValid() ? date.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

} // namespace vdr
