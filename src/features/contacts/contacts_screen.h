/*
 * Declares the contacts page, which keeps the loaded contacts apart from the filtered ones the
 * list shows. The kind selects what is loaded and the search narrows it, so setKind leads to a new
 * query while setSearch only refilters. The getters hand out the page's own parts, which live no
 * longer than the page.
 */
#pragma once

#include "features/contacts/contact_list_model.h"
#include "features/contacts/contacts_model.h"

#include <QWidget>

namespace vdr {

class ContactDetailModal;
class NewContactModal;
class QueryObserver;

namespace ui {
class AsyncListView;
class Button;
class CsvExportButton;
class Input;
class PageHeader;
class SegmentedControl;
} // namespace ui

// The business's customers and suppliers on two tabs, filtered by a search, with quick creation
// and each contact's account view.
class ContactsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ContactsScreen(QWidget* parent = nullptr);
    ~ContactsScreen() override;

    ContactKind kind() const { return m_kind; }
    void setKind(ContactKind kind);
    void setSearch(const QString& text);

    ui::AsyncListView* list() const { return m_list; }
    ContactListModel& model() { return m_model; }
    ui::Button* newButton() const { return m_new; }
    ui::CsvExportButton* exportButton() const { return m_export; }
    NewContactModal* newContactModal() const { return m_newModal; }
    ContactDetailModal* detailModal() const { return m_detail; }
    QueryObserver* query() const { return m_query; }

private:
    void bindQuery();
    void showContacts();
    void openDetail(int row);
    void created(const Contact& contact);

    ContactKind m_kind = ContactKind::Customer;
    // The current kind's contacts as read, before the search; emptied whenever the query is bound
    // again.
    std::vector<Contact> m_loaded;
    // The part of m_loaded that matches the search, in the same order; row numbers from the list
    // refer to this model.
    ContactListModel m_model;
    ui::PageHeader* m_header;
    ui::Button* m_new;
    ui::CsvExportButton* m_export;
    ui::SegmentedControl* m_tabs;
    ui::Input* m_search;
    ui::AsyncListView* m_list;
    QueryObserver* m_query;
    NewContactModal* m_newModal;
    ContactDetailModal* m_detail;
};

} // namespace vdr
