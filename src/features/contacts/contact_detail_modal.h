#pragma once

#include "features/contacts/contact_account.h"
#include "lib/erp/contacts.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <functional>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace vdr {

class QueryObserver;

namespace ui {
class ActionList;
class FigureCard;
class Modal;
} // namespace ui

// The account view's transactions: label, date, total, and "Abonar" on those with a balance
// when payments can be taken here.
class AccountRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(std::vector<AccountRow> rows, const QString& symbol, bool payable);
    const AccountRow& rowAt(int row) const { return m_rows.at(size_t(row)); }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<AccountRow> m_rows;
    QString m_symbol;
    bool m_payable = false;
};

// A contact's account: what the contact owes or is owed, the history, the most bought products
// and the transactions. The contacts screen and the ageing screen open it; only the contact's id
// and name are required.
class ContactDetailModal : public QObject {
    Q_OBJECT
public:
    // Opens the payment dialog over `owner` for a transaction; `paid` is called once a payment
    // was reported, so the account reads its transactions again.
    using PaymentOpener =
        std::function<void(QWidget* owner, qint64 transactionId, std::function<void()> paid)>;

    explicit ContactDetailModal(QWidget* owner);
    ~ContactDetailModal() override;

    // "Abonar" shows only once the program has a payment dialog to open.
    static void setPaymentOpener(PaymentOpener opener);

    void open(const Contact& contact, ContactKind kind);
    void close();
    bool isOpen() const;

    // While open, for tests and the tour.
    const ContactAccount& account() const { return m_account; }
    bool isLoading() const;
    ui::ActionList* movements() const { return m_list; }
    ui::Modal* modal() const { return m_modal; }
    QString owedText() const;
    // Whether the signed-in user may see this contact's transactions (and pay them) here.
    bool allowed() const { return m_allowed; }

Q_SIGNALS:
    void closed();

private:
    QWidget* buildBody();
    void refresh();
    void bindAccount();
    void pay(int row);

    QPointer<QWidget> m_owner;
    ui::Modal* m_modal;
    Contact m_contact;
    ContactKind m_kind = ContactKind::Customer;
    bool m_allowed = true;
    QPointer<QueryObserver> m_query;
    ContactAccount m_account;
    AccountRowsModel m_rows;
    QPointer<QWidget> m_loading;
    QPointer<QLabel> m_empty;
    QPointer<QLabel> m_forbidden;
    QPointer<QWidget> m_accountPart;
    QPointer<QLabel> m_movementsTitle;
    QPointer<QLabel> m_owed;
    QPointer<ui::FigureCard> m_history;
    QPointer<ui::FigureCard> m_count;
    QPointer<QWidget> m_bought;
    QPointer<ui::ActionList> m_list;
};

} // namespace vdr
