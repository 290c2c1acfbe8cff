#pragma once

// "Abrir caja": pick a branch and an opening float, open a register on the ERP server, warm the
// branch's catalog and store the register, which brings up the sale screen.

#include "lib/money.h"
#include "lib/print_register_summary.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringView>
#include <QWidget>
#include <boost/json/value.hpp>
#include <exception>
#include <optional>

class QLabel;

namespace vdr {

namespace ui {
class Button;
class Input;
class Select;
} // namespace ui

// The opening float as typed: blank is 0; a text the amount parser refuses is none, never read as
// another number.
std::optional<Money> openingFloat(QStringView text);
// The register session of an opening answer: `data.id`, else the top-level `id`, else none.
std::optional<qint64> registerIdOf(const boost::json::value& answer);
// The gate's line for a failed opening: the server's own message when it answered, otherwise
// "No se pudo abrir la caja.".
QString openingErrorText(std::exception_ptr error);

// What "Abrir caja y vender" does once the form is read: sends a close of the previous register
// that still waits in the outbox (the server would otherwise close that register without its
// counted cash when this one opens; a close that cannot be sent stops the opening), opens the
// register on the server, warms
// the branch's catalog (a failure there is not one of the opening), then stores the register,
// which switches the point of sale to the sale screen. It touches no widget, so it completes even
// when the gate is gone: the server has the register open by then, and so must the device.
QCoro::Task<> openRegisterAt(qint64 locationId, QString locationName, Money initialAmount);

class CashRegisterGate : public QWidget {
    Q_OBJECT
public:
    explicit CashRegisterGate(QWidget* parent = nullptr);

    // The register stored on the device belongs to another business or server: say so. Opening a
    // register here replaces that record.
    void setForeign(bool foreign);

    ui::Select* locationField() const { return m_location; }
    ui::Input* floatField() const { return m_float; }
    ui::Button* openButton() const { return m_open; }
    std::optional<QString> errorText() const { return m_error; }
    bool showsFloatHint() const;
    bool showsForeignLine() const;
    bool isOpening() const { return m_busy; }
    // A register closed here while the server was away: its close waits to be sent.
    bool showsCloseWaiting() const;
    ui::Button* printCloseButton() const { return m_printClose; }

private:
    QWidget* buildCard();
    void fillLocations();
    void refresh();
    void submit();
    void setError(std::optional<QString> error);
    void readWaitingClose();
    void printWaitingClose();

    std::optional<QString> m_error;
    bool m_busy = false;
    bool m_foreign = false;
    bool m_locationTouched = false; // the cashier chose; a session refresh keeps the choice
    bool m_closeWaiting = false;
    std::optional<RegisterSummaryData> m_waitingSummary; // printable while its close waits
    bool m_printing = false;

    ui::Select* m_location = nullptr;
    ui::Input* m_float = nullptr;
    QLabel* m_floatHint = nullptr;
    QLabel* m_foreignLine = nullptr;
    QLabel* m_errorLine = nullptr;
    QLabel* m_closeLine = nullptr;
    ui::Button* m_printClose = nullptr;
    ui::Button* m_open = nullptr;
};

} // namespace vdr
