#pragma once

#include <QString>
#include <exception>
#include <utility>
#include <vector>

namespace vdr {

// How a screen words failures for the person in front of it. Every screen goes through
// `errorText`; a screen with wording of its own starts from `commonWording()` and changes only
// the lines its situation calls for.
struct ErrorWording {
    QString offline;                               // no answer from the server
    std::vector<std::pair<int, QString>> byStatus; // server answers worded on their own
    QString otherStatus; // any other server answer; "{status}" and "{message}" are filled in
    QString unexpected;  // anything else
};

// 401 session, 403 permission, 404 missing resource, other statuses with their message.
const ErrorWording& commonWording();

QString errorText(std::exception_ptr error, const ErrorWording& wording = commonWording());

// What a failed action (a save, a payment) shows: the server's own words when it refused, else
// the action's fixed line. A refusal without words still gets the fixed line.
QString actionErrorText(std::exception_ptr error, const QString& fallback);

// The failure's own technical text, for the event log (never for a person).
QString failureMessage(std::exception_ptr error);

} // namespace vdr
