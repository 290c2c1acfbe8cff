/*
 * Builds the debt-by-age screen and redraws it from one query. A tab change goes through setTab to
 * bindQuery, which points the observer at that tab's key and fetcher; the observer's changed
 * signal then runs render. render decodes the JSON, computes the ages afresh and hands one result
 * to the cards, the total and the table model. The CSV button exports that same table model, and a
 * chosen row opens the contact's detail. The cards, labels and table must exist before the first
 * bindQuery, because it renders at once.
 */
#include "features/ageing/ageing_screen.h"

#include "components/ui/action_list.h"
#include "components/ui/async_list_view.h"
#include "components/ui/card.h"
#include "components/ui/card_grid.h"
#include "components/ui/csv_export_button.h"
#include "components/ui/error_state.h"
#include "components/ui/figure_card.h"
#include "components/ui/page_header.h"
#include "components/ui/segmented_control.h"
#include "components/ui/theme.h"
#include "features/contacts/contact_detail_modal.h"
#include "hooks/use_query.h"
#include "lib/auth.h"
#include "lib/clock.h"
#include "lib/csv_export.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

namespace vdr {

namespace {

constexpr int kLoadingRows = 5;
// A bucket card never narrower than this; four that do not fit in a row wrap to two rows of two.
constexpr int kCardMinWidth = 190;

} // namespace

AgeingScreen::AgeingScreen(QWidget* parent)
    : QWidget(parent), m_header(new ui::PageHeader(QStringLiteral("Saldo de antigüedad"),
                                                   ageingSubtitle(AgeingTab::Receivables), this)),
      m_query(new QueryObserver(this)), m_detail(new ContactDetailModal(this)) {
    setObjectName(QStringLiteral("ageingScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    m_export = new ui::CsvExportButton(
        QStringLiteral("saldo-antiguedad"), [this] { return csvFromModel(m_model); }, this);
    m_header->addWidget(m_export);
    column->addWidget(m_header);

    m_tabs = new ui::SegmentedControl({QStringLiteral("Por cobrar"), QStringLiteral("Por pagar")}, this);
    // Index 1 is payables. setTab writes the same mapping back to the control, so the order of the
    // two labels has to agree in both places.
    connect(m_tabs, &ui::SegmentedControl::currentChanged, this,
            [this](int index) { setTab(index == 1 ? AgeingTab::Payables : AgeingTab::Receivables); });
    column->addWidget(m_tabs, 0, Qt::AlignLeft);

    // Built without an exception; render later hides the card or gives it the observer's error.
    // Its action refetches through m_query, so it acts on whichever tab is bound at that moment.
    m_error = new ui::ErrorState(
        std::exception_ptr(), [this] { m_query->refetch(); }, this);
    m_error->setObjectName(QStringLiteral("ageingError"));
    column->addWidget(m_error);

    m_capped = ui::textLabel(ageingCappedText(), "muted", this);
    m_capped->setObjectName(QStringLiteral("ageingCapped"));
    m_capped->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::palette::warningText)));
    column->addWidget(m_capped);

    column->addWidget(buildCards());
    column->addWidget(buildTableCard(), 1);
    bindQuery();
}

AgeingScreen::~AgeingScreen() = default;

// Fills m_cards, which render indexes by bucket number. Four cards of 190 px with three gaps of 12
// need 796 px to stand in one row.
QWidget* AgeingScreen::buildCards() {
    auto* row = new QWidget(this);
    // Rows wrap rather than squeeze, so at the window's minimum size no figure is cut.
    auto* cards = new ui::CardGrid(kCardMinWidth, row);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(12);
    for (int b = 0; b < kAgeingBuckets; ++b) {
        auto* card = new ui::FigureCard(bucketLabel(b), row);
        card->setObjectName(QStringLiteral("ageingBucket%1").arg(b));
        // Buckets 2 and 3 are the debts of 61–90 days and of 91 or more. The table colours its
        // matching columns with the same warning and danger split.
        if (b == 2)
            card->setTone(ui::FigureCard::Tone::Warning);
        if (b == 3)
            card->setTone(ui::FigureCard::Tone::Danger);
        m_cards[size_t(b)] = card;
        cards->addWidget(card, 1);
    }
    return row;
}

QWidget* AgeingScreen::buildTableCard() {
    auto* card = new ui::Card(this);
    QVBoxLayout* column = card->column();
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);
    auto* head = new QHBoxLayout();
    m_tableTitle = ui::textLabel(ageingCardTitle(m_tab), "heading", card);
    m_total = ui::textLabel(QString(), "heading", card);
    m_total->setObjectName(QStringLiteral("ageingTotal"));
    head->addWidget(m_tableTitle);
    head->addStretch(1);
    head->addWidget(m_total);
    column->addLayout(head);

    m_list = new ui::AsyncListView(card);
    m_list->setObjectName(QStringLiteral("ageingTable"));
    m_list->setSkeletonRows(kLoadingRows);
    m_view = new QTableView(m_list);
    m_view->setObjectName(QStringLiteral("ageingTableView"));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setShowGrid(false);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_view->setCursor(Qt::PointingHandCursor);
    m_list->setView(m_view);
    // The model is a member of the screen and the list receives its address once. Later answers
    // change its rows through setRows instead of installing another model.
    m_list->setModel(&m_model);
    connect(m_view, &QAbstractItemView::clicked, this, &AgeingScreen::openRow);
    connect(m_view, &QAbstractItemView::activated, this, &AgeingScreen::openRow);
    column->addWidget(m_list, 1);
    return card;
}

void AgeingScreen::setTab(AgeingTab tab) {
    if (tab == m_tab)
        return;
    // Stored before the control is updated: if setCurrent signals the change back, the nested
    // setTab finds the same tab and returns. bindQuery goes last because it reads m_tab and
    // renders immediately.
    m_tab = tab;
    m_tabs->setCurrent(tab == AgeingTab::Payables ? 1 : 0);
    m_header->setSubtitle(ageingSubtitle(tab));
    m_tableTitle->setText(ageingCardTitle(tab));
    bindQuery();
}

void AgeingScreen::bindQuery() {
    QueryOptions options;
    // Without automatic retries a failed read reaches the error card directly, where the user can
    // ask for another.
    options.retry = 0;
    // Only the tab on show is read; the other keeps its answer in the cache for when it returns.
    m_query->setQuery(ageingKey(m_tab), ageingFetcher(m_tab), options);
    // bindQuery runs again on each real change of tab, so the connection is unique; otherwise
    // render would run once more per signal after each switch. The direct call draws what the
    // observer already holds, such as a cached answer, without waiting for a signal.
    connect(m_query, &QueryObserver::changed, this, &AgeingScreen::render, Qt::UniqueConnection);
    render();
}

void AgeingScreen::render() {
    const json::value* data = m_query->data();
    const bool failed = m_query->isError();
    // Loading means neither data nor an error. When the observer holds both, the error card is
    // visible and the rows are still computed from the data at hand.
    const bool loading = !data && !failed;
    const AgeingDocs docs = data ? AgeingDocs::fromJson(*data) : AgeingDocs{};
    // Ages are measured from this moment, on every answer and every switch of tab.
    m_result = computeAgeing(docs.docs, clock::now());
    const QString symbol = useBusiness().currencySymbol;

    m_error->setVisible(failed);
    if (failed)
        m_error->setError(m_query->error());
    m_capped->setVisible(docs.capped);
    const auto incomplete = incompleteBuckets(docs, clock::now());
    for (int b = 0; b < kAgeingBuckets; ++b) {
        m_cards[size_t(b)]->setLoading(loading);
        m_cards[size_t(b)]->setValue(fmtMoney(m_result.bucketTotals[size_t(b)], symbol));
        // An empty note clears one left by an earlier answer or tab. For a read cut at a date 70
        // days back, buckets 2 and 3 are marked and the two younger ones are not.
        m_cards[size_t(b)]->setNote(incomplete[size_t(b)] ? incompleteBucketText() : QString());
    }
    m_total->setText(QStringLiteral("Total: %1").arg(fmtMoney(m_result.grandTotal, symbol)));
    m_model.setRows(m_result.rows, m_tab, symbol);
    // A failed load never passes for "nothing owed": no empty text while the error card shows.
    m_list->setEmptyText(failed ? QString() : ageingEmptyText(m_tab));
    // Without data the model has just received zero rows, so the skeleton must cover it or the
    // wait would look like an empty answer.
    if (loading)
        m_list->showLoading();
    else
        m_list->showRows();
}

void AgeingScreen::openRow(const QModelIndex& index) {
    if (!index.isValid() || index.row() >= m_model.rowCount())
        return;
    const CustomerAgeing& row = m_model.rowAt(index.row());
    // Documents without a contact have no account to open.
    if (row.contactId <= 0)
        return;
    // The modal gets a contact holding just the id and name that the ageing row carries. The tab
    // decides whether it opens as a customer or a supplier.
    const Contact contact(json::object{{"id", row.contactId}, {"name", row.name.toStdString()}});
    m_detail->open(contact, m_tab == AgeingTab::Receivables ? ContactKind::Customer : ContactKind::Supplier);
}

} // namespace vdr
