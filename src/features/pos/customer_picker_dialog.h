#pragma once

// "Cliente": find the ticket's customer by NIT (or name), or create it. Every decision is the
// CustomerPickerModel's; this only shows it and feeds it what the cashier types.

#include "components/ui/action_list.h"
#include "components/ui/button.h"
#include "components/ui/input.h"
#include "lib/erp/contacts.h"

#include <QAbstractListModel>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <vector>

namespace vdr {

class CustomerPickerModel;

namespace ui {
class Modal;
} // namespace ui

// Customers as rows of a list: the name, and below it the code (partial NIT matches) or the phone
// (name search), as ui::ActionList reads them.
class ContactRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Detail { Code, Mobile };

    explicit ContactRowsModel(Detail detail, QObject* parent = nullptr);

    void setContacts(std::vector<Contact> contacts);
    const Contact& contact(int row) const { return m_contacts.at(std::size_t(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    Detail m_detail;
    std::vector<Contact> m_contacts;
};

class CustomerPickerDialog : public QObject {
    Q_OBJECT
public:
    // `owner` is the widget whose window the dialog covers; the model outlives the dialog.
    CustomerPickerDialog(CustomerPickerModel& model, QWidget* owner);
    ~CustomerPickerDialog() override;

    void open();
    bool isOpen() const;
    // The close cross or a click outside: nothing is picked and the dialog resets.
    void dismiss();

    CustomerPickerModel& model() const { return m_model; }
    ui::Modal* modal() const { return m_modal; }

    // While open (nullptr otherwise): the parts a person sees, for tests and the screenshot tour.
    QWidget* panel() const;
    ui::Input* nitField() const { return m_nit; }
    ui::Button* searchButton() const { return m_search; }
    QFrame* existingBox() const { return m_existing; }
    ui::Button* useButton() const { return m_use; }
    QFrame* partialsBox() const { return m_partials; }
    ui::ActionList* partialsList() const { return m_partialsList; }
    QWidget* creationSection() const { return m_creation; }
    QLabel* creationHeading() const { return m_heading; }
    ui::Input* firstNameField() const { return m_firstName; }
    ui::Input* lastNameField() const { return m_lastName; }
    ui::Input* prefixField() const { return m_prefix; }
    ui::Input* phoneField() const { return m_phone; }
    QCheckBox* noPhoneBox() const { return m_noPhone; }
    ui::Input* emailField() const { return m_email; }
    ui::Button* createButton() const { return m_create; }
    QLabel* errorLine() const { return m_error; }
    ui::Input* nameSearchField() const { return m_nameSearch; }
    ui::ActionList* resultsList() const { return m_results; }
    QLabel* noMatchesLine() const { return m_noMatches; }

private:
    QWidget* buildBody();
    QWidget* buildNitRow(QWidget* body);
    QFrame* buildExistingBox(QWidget* body);
    QFrame* buildPartialsBox(QWidget* body);
    QWidget* buildCreation(QWidget* body);
    QWidget* buildNameSearch(QWidget* body);
    void refresh();
    void refreshLookup();
    void refreshCreation();
    void refreshNameSearch();
    void search(bool clearError);
    void create();

    CustomerPickerModel& m_model;
    ui::Modal* m_modal;
    ContactRowsModel m_partialRows;
    ContactRowsModel m_resultRows;

    QPointer<ui::Input> m_nit;
    QPointer<ui::Button> m_search;
    QPointer<QFrame> m_existing;
    QPointer<QLabel> m_existingName;
    QPointer<QLabel> m_existingCaption;
    QPointer<ui::Button> m_use;
    QPointer<QFrame> m_partials;
    QPointer<ui::ActionList> m_partialsList;
    QPointer<QWidget> m_creation;
    QPointer<QLabel> m_heading;
    QPointer<ui::Input> m_firstName;
    QPointer<ui::Input> m_lastName;
    QPointer<ui::Input> m_prefix;
    QPointer<ui::Input> m_phone;
    QPointer<QCheckBox> m_noPhone;
    QPointer<ui::Input> m_email;
    QPointer<ui::Button> m_create;
    QPointer<QLabel> m_error;
    QPointer<ui::Input> m_nameSearch;
    QPointer<ui::ActionList> m_results;
    QPointer<QLabel> m_noMatches;
};

} // namespace vdr
