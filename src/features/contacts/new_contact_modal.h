#pragma once

#include "features/contacts/contacts_model.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QCheckBox;
class QLabel;
class QWidget;

namespace vdr {

class QueryObserver;

namespace ui {
class Button;
class Input;
class SegmentedControl;
class WriteDialog;
} // namespace ui

// Quick creation of a customer or supplier: a NIT that the tax register can fill the name from,
// a duplicate warning for a NIT already among the loaded contacts, and a made-up phone when the
// person has none (the server requires one). What is typed survives closing until a save works.
class NewContactModal : public QObject {
    Q_OBJECT
public:
    explicit NewContactModal(QWidget* owner);
    ~NewContactModal() override;

    void open(ContactKind kind);
    void close();
    bool isOpen() const;
    ContactKind kind() const { return m_kind; }
    const NewContactForm& form() const { return m_form; }
    ui::WriteDialog& dialog() const { return *m_dialog; }
    QString lookupMessage() const { return m_lookup ? m_lookup->text : QString(); }
    std::optional<Contact> duplicate() const { return m_duplicate; }
    bool lookingUp() const { return m_lookingUp; }

Q_SIGNALS:
    // A new contact, or an existing one the person chose instead of a duplicate.
    void created(const vdr::Contact& contact);

private:
    QWidget* buildForm();
    void lookUp();
    void lookedUp(const NitResult& result);
    void lookupFailed();
    void showLookupState();
    void endOpening();
    void showEntity();
    void syncFields();
    void updateCanSave();
    void saved();
    std::vector<Contact> loadedForDuplicates() const;

    QPointer<QWidget> m_owner;
    std::unique_ptr<ui::WriteDialog> m_dialog;
    ContactKind m_kind = ContactKind::Customer;
    NewContactForm m_form;
    std::optional<LookupMessage> m_lookup;
    std::optional<Contact> m_duplicate;
    bool m_lookingUp = false;
    quint64 m_opening = 0; // bumped by every opening and closing
    QPointer<QueryObserver> m_dupCheck;

    QPointer<QWidget> m_formWidget;
    QPointer<ui::Input> m_nit;
    QPointer<ui::Button> m_consult;
    QPointer<QWidget> m_duplicateBox;
    QPointer<QLabel> m_duplicateName;
    QPointer<ui::Button> m_useDuplicate;
    QPointer<QLabel> m_lookupLabel;
    QPointer<ui::SegmentedControl> m_entity;
    QPointer<ui::Input> m_business;
    QPointer<ui::Input> m_firstName;
    QPointer<ui::Input> m_lastName;
    QPointer<ui::Input> m_prefix;
    QPointer<ui::Input> m_phone;
    QPointer<QCheckBox> m_noPhone;
    QPointer<ui::Input> m_email;
};

} // namespace vdr
