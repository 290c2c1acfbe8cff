#pragma once

// The ticket's customer button and its find-or-create dialog ("Cliente").

#include "lib/erp/contacts.h"

#include <QPushButton>
#include <optional>

namespace vdr {

class CustomerPickerDialog;

// A full-width button: person icon, the customer's name or "Sin cliente", a down chevron. Its
// accessible name holds the customer's name. A click (or openPicker, F4 on the sale screen) opens
// the dialog; a pick is handed over with customerChosen, and the customer lists elsewhere are
// marked stale so a customer created here shows there.
class CustomerBar : public QPushButton {
    Q_OBJECT
public:
    explicit CustomerBar(QWidget* parent = nullptr);

    void setCustomer(const std::optional<Contact>& customer);
    // The ticket's default final consumer, which a NIT such as "CF" selects.
    void setFinalConsumer(const std::optional<Contact>& contact);
    void openPicker();
    CustomerPickerDialog* dialog() const { return m_dialog; }

Q_SIGNALS:
    void customerChosen(const vdr::Contact& contact);

private:
    CustomerPickerDialog* m_dialog;
};

} // namespace vdr
