#pragma once

// What a date field typed by a person is read as: dd/mm/yyyy (one or two digits for day and
// month) or ISO yyyy-mm-dd, blanks around it ignored. Anything else, or a day the calendar does
// not have (31/02/2026), is refused, never read as another date.

#include <QDate>
#include <QString>
#include <QStringView>
#include <optional>

namespace vdr {

std::optional<QDate> parseDateEntry(QStringView text);
// The hint shown beside a date field that parseDateEntry refuses.
QString dateFieldHint();
// A date as the fields show it: dd/mm/yyyy.
QString dateEntryText(const QDate& date);

} // namespace vdr
