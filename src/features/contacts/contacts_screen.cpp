/*
 * Shows one kind of contact at a time: bindQuery reads the kind's list into m_loaded, and
 * showContacts filters that copy into m_model, which feeds both the list and the CSV export.
 * Typing in the search only filters again, without a new read, while changing tab rebinds the
 * query. A row opens the detail modal, and a contact reported by the new-contact modal invalidates
 * the cached lists so they are read again.
 */
#include "features/contacts/contacts_screen.h"

#include "components/ui/action_list.h"
#include "components/ui/async_list_view.h"
#include "components/ui/button.h"
#include "components/ui/csv_export_button.h"
#include "components/ui/input.h"
#include "components/ui/page_header.h"
#include "components/ui/segmented_control.h"
#include "features/contacts/contact_detail_modal.h"
#include "features/contacts/new_contact_modal.h"
#include "hooks/use_query.h"
#include "lib/csv_export.h"
#include "lib/query/query_client.h"

#include <QVBoxLayout>

namespace vdr {

namespace {

constexpr int kLoadingCards = 6;

QString newButtonText(ContactKind kind) {
    return QStringLiteral("Nuevo %1").arg(kindWord(kind));
}

} // namespace

ContactsScreen::ContactsScreen(QWidget* parent)
    : QWidget(parent),
      m_header(new ui::PageHeader(QStringLiteral("Contactos"),
                                  QStringLiteral("Clientes y proveedores de tu negocio."), this)),
      m_query(new QueryObserver(this)), m_newModal(new NewContactModal(this)),
      m_detail(new ContactDetailModal(this)) {
    setObjectName(QStringLiteral("contactsScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    // The model is read when the export runs, so the file holds the current tab's rows that passed
    // the search, not all of m_loaded.
    m_export = new ui::CsvExportButton(
        QStringLiteral("contactos"), [this] { return csvFromModel(m_model); }, this);
    m_header->addWidget(m_export);
    m_new = m_header->addAction(newButtonText(m_kind), QStringLiteral("accent"), QStringLiteral("plus"));
    // m_kind is read at the click, so the dialog follows the tab then selected.
    connect(m_new, &QPushButton::clicked, this, [this] { m_newModal->open(m_kind); });
    column->addWidget(m_header);

    m_tabs = new ui::SegmentedControl({QStringLiteral("Clientes"), QStringLiteral("Proveedores")}, this);
    connect(m_tabs, &ui::SegmentedControl::currentChanged, this,
            [this](int index) { setKind(index == 1 ? ContactKind::Supplier : ContactKind::Customer); });
    column->addWidget(m_tabs, 0, Qt::AlignLeft);

    m_search = new ui::Input(QStringLiteral("Buscar por nombre, teléfono…"), QStringLiteral("magnify"), this);
    m_search->setAccessibleName(m_search->placeholderText());
    connect(m_search, &QLineEdit::textChanged, this, [this] { showContacts(); });
    column->addWidget(m_search);

    m_list = new ui::AsyncListView(this);
    m_list->setObjectName(QStringLiteral("contactsList"));
    m_list->setSkeletonRows(kLoadingCards);
    m_list->setModel(&m_model);
    if (ui::ActionList* rows = m_list->list()) {
        rows->setRowsClickable(true);
        connect(rows, &ui::ActionList::rowActivated, this, &ContactsScreen::openDetail);
    }
    column->addWidget(m_list, 1);

    connect(m_newModal, &NewContactModal::created, this, &ContactsScreen::created);
    // Comes last because it uses the list and the query, and its data callback reads the search
    // box.
    bindQuery();
}

ContactsScreen::~ContactsScreen() = default;

void ContactsScreen::setKind(ContactKind kind) {
    // Also ends the loop between this method and the tabs: m_kind is set before setCurrent below,
    // so a currentChanged coming back from it finds the kind unchanged and returns.
    if (kind == m_kind)
        return;
    m_kind = kind;
    m_tabs->setCurrent(kind == ContactKind::Supplier ? 1 : 0);
    m_new->setLabel(newButtonText(kind));
    m_new->setAccessibleName(newButtonText(kind));
    bindQuery();
}

void ContactsScreen::setSearch(const QString& text) {
    m_search->setText(text);
}

// Clears the old rows first, so suppliers are not shown under "Clientes" while the new list loads.
// The search text is kept and applies to the new tab's contacts as soon as they arrive.
void ContactsScreen::bindQuery() {
    m_loaded.clear();
    m_model.setContacts({});
    m_list->setEmptyText(noContactsText(m_kind));
    QueryOptions options;
    options.retry = 0;
    m_query->setQuery(contactListKey(m_kind), contactListFetcher(m_kind, kContactsPerPage), options);
    m_list->bind(m_query, [this](const json::value& data) {
        m_loaded = contactsFromJson(&data);
        showContacts();
    });
}

// Always filters from m_loaded, never from the model's current rows, so shortening the search
// brings contacts back.
void ContactsScreen::showContacts() {
    m_model.setContacts(filterContacts(m_loaded, m_search->text()));
}

void ContactsScreen::openDetail(int row) {
    // contactAt throws on a row out of range, so a stale row number is dropped here. Rows index
    // the filtered model, not m_loaded.
    if (row >= 0 && row < m_model.rowCount())
        m_detail->open(m_model.contactAt(row), m_kind);
}

// Also runs when the person picks an existing duplicate in the dialog; that path has already
// closed it and only the chosen contact is reported.
void ContactsScreen::created(const Contact&) {
    m_newModal->close();
    // The tab's list and its duplicate check read again; the sale screen's customer searches
    // must find the new customer too.
    queryClient().invalidate(contactListKey(m_kind));
    for (const char* scope : {"customer", "customer-search"})
        queryClient().invalidate(QueryKey{scope});
}

} // namespace vdr
