#pragma once

// The ticket's customer button and its find-or-create dialog ("Cliente").

#include "lib/erp/contacts.h"

#include <QPushButton>
#include <optional>

namespace vdr {

class CustomerPickerDialog;
class CustomerPickerModel;
struct CustomerServices;

// A full-width button: person icon, the customer's name or "Sin cliente", a down chevron. Its
// accessible name holds the customer's name. A click (or openPicker, F4 on the sale screen) opens
// the dialog; a pick is handed over with customerChosen, and the customer lists elsewhere are
// marked stale so a customer created here shows there.
class CustomerBar : public QPushButton {
    Q_OBJECT
public:
    explicit CustomerBar(QWidget* parent = nullptr);
    // With the dialog's requests of the caller's own (tests).
    CustomerBar(CustomerServices services, QWidget* parent = nullptr);
    ~CustomerBar() override;

    void setCustomer(const std::optional<Contact>& customer);
    const std::optional<Contact>& customer() const { return m_customer; }
    // What the button shows: the customer's name or "Sin cliente".
    QString shownName() const;
    // The ticket's default final consumer, which a NIT such as "CF" selects.
    void setFinalConsumer(const std::optional<Contact>& contact);
    void openPicker();
    CustomerPickerDialog* dialog() const { return m_dialog; }
    CustomerPickerModel& pickerModel() const { return *m_model; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void customerChosen(const vdr::Contact& contact);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void chosen(const Contact& contact);

    std::optional<Contact> m_customer;
    CustomerPickerModel* m_model;
    CustomerPickerDialog* m_dialog;
};

// The live requests of the dialog; the name search goes through the shared query cache
// (`customer-search`, text), so typing back to an earlier text answers from it.
CustomerServices customerServicesLive();

} // namespace vdr
