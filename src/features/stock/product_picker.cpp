/*
 * Sets the catalog search beside the chosen lines and turns each pick or line action into a
 * complete new list. That list is only emitted: the lines on screen stay as they are until the
 * owner answers with setLines. The catalog arrives through a query observer, and showCatalog
 * translates its state into the loading text, the error or fresh tiles.
 */
#include "features/stock/product_picker.h"

#include "components/ui/action_list.h"
#include "components/ui/card.h"
#include "components/ui/error_state.h"
#include "components/ui/theme.h"
#include "features/stock/product_search_panel.h"
#include "hooks/use_query.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vdr {

ProductPicker::ProductPicker(stock::Kind kind, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_lines(this),
      m_search(new ProductSearchPanel(QStringLiteral("Buscar producto…"), kTiles, this)) {
    setObjectName(QStringLiteral("productPicker"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    // The search, and under it what keeps a slow or failed catalog from passing for an empty one.
    auto* left = new QVBoxLayout();
    left->setSpacing(8);
    left->addWidget(m_search, 1);
    m_loading = ui::textLabel(QStringLiteral("Cargando productos…"), "muted", this);
    m_loading->setAccessibleName(m_loading->text());
    left->addWidget(m_loading);
    // The callback looks up m_catalog when it runs, not now; the observer is created only at the
    // end of the constructor.
    m_catalogError = new ui::ErrorState(
        QString(), [this] { m_catalog->refetch(); }, this);
    left->addWidget(m_catalogError);
    row->addLayout(left, 1);

    auto* chosen = new ui::Card(this);
    chosen->setObjectName(QStringLiteral("pickerLines"));
    m_empty = ui::textLabel(QStringLiteral("Agrega productos."), "muted", chosen);
    m_empty->setAccessibleName(m_empty->text());
    m_empty->setAlignment(Qt::AlignCenter);
    chosen->column()->addWidget(m_empty, 1);
    m_linesList = new ui::ActionList(chosen);
    m_linesList->setAccessibleName(QStringLiteral("Productos elegidos"));
    m_linesList->setModel(&m_lines);
    m_linesList->setFrameShape(QFrame::NoFrame);
    chosen->column()->addWidget(m_linesList, 1);
    m_linesList->hide();
    row->addWidget(chosen, 1);

    connect(m_search, &ProductSearchPanel::picked, this, [this](const ProductChoice& choice) {
        Q_EMIT linesChanged(stock::withPicked(m_lines.lines(), choice, m_kind));
    });
    connect(m_linesList, &ui::ActionList::actionTriggered, this,
            [this](int row, const QString& action) { Q_EMIT linesChanged(m_lines.pressed(row, action)); });

    m_catalog = useQuery(this, productCatalogKey(), productCatalogFetcher());
    connect(m_catalog, &QueryObserver::changed, this, &ProductPicker::showCatalog);
    // Shows what the observer already holds, since changed reports only what happens later.
    showCatalog();
}

void ProductPicker::setLines(stock::StockLines lines) {
    m_lines.setLines(std::move(lines));
    const bool none = m_lines.rowCount() == 0;
    m_empty->setVisible(none);
    m_linesList->setVisible(!none);
}

// Once there is data, both messages stay hidden, even if a later fetch fails: the products already
// read remain on offer. Without data, exactly one of the two shows, depending on isError.
void ProductPicker::showCatalog() {
    const json::value* data = m_catalog->data();
    m_loading->setVisible(!data && !m_catalog->isError());
    m_catalogError->setVisible(!data && m_catalog->isError());
    if (!data && m_catalog->isError())
        m_catalogError->setError(m_catalog->error());
    // Fetch states change often; the tiles are rebuilt only for new data.
    if (data == m_shown && m_catalog->dataUpdatedAt() == m_shownAt)
        return;
    // Pointer and time are kept together because an address alone does not prove the data is the
    // same: a newer answer could sit where the old one was.
    m_shown = data;
    m_shownAt = m_catalog->dataUpdatedAt();
    m_search->setCatalog(productsFromCache(data));
}

} // namespace vdr
