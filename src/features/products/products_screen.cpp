/*
 * Shows the business's catalog as filtered cards and opens the product form to create or edit a
 * product. Cached queries feed it: the product list fills m_products, the search engine and the
 * card model, the stock report becomes one figure per product, and categories and brands fill two
 * pickers. Each choice changes m_filters and ends in applyFilters, which gives the model the
 * positions of the products to show. Those positions index m_products, so the vector, the search
 * and the model have to be replaced together, as catalogLoaded does.
 */
#include "features/products/products_screen.h"

#include "components/ui/action_list.h"
#include "components/ui/async_list_view.h"
#include "components/ui/button.h"
#include "components/ui/csv_export_button.h"
#include "components/ui/filter_picker.h"
#include "components/ui/input.h"
#include "components/ui/page_header.h"
#include "components/ui/theme.h"
#include "components/ui/toggle_button.h"
#include "features/products/product_form_modal.h"
#include "hooks/use_query.h"
#include "lib/auth.h"
#include "lib/csv_export.h"
#include "lib/runtime.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vdr {

namespace {

constexpr int kLoadingCards = 9;

// The level goes into the option along with the id and name; brands have no levels and pass 0. An
// empty result makes taxonomyChanged hide the picker.
std::vector<ui::PickerOption> categoryOptions(const QueryObserver* q) {
    std::vector<ui::PickerOption> out;
    for (const CategoryOption& c : flattenCategories(recordsOf<Category>(q->data())))
        out.push_back({c.id, c.name, c.level});
    return out;
}

std::vector<ui::PickerOption> brandOptions(const QueryObserver* q) {
    std::vector<ui::PickerOption> out;
    for (const Brand& b : recordsOf<Brand>(q->data()))
        out.push_back({b.id(), b.name(), 0});
    return out;
}

} // namespace

// The order matters: bindQueries comes last because it calls stockChanged and taxonomyChanged at
// once, and these use the pickers, the model and the list built before it.
ProductsScreen::ProductsScreen(QWidget* parent)
    : QWidget(parent), m_header(new ui::PageHeader(QStringLiteral("Productos"),
                                                   QStringLiteral("Catálogo e inventario actual."), this)),
      m_form(new ProductFormModal(this)) {
    setObjectName(QStringLiteral("productsScreen"));
    // Without a Runtime there is no business to ask, so the symbol stays empty and falls back to
    // "Q", as it does for a business that has none set.
    m_symbol = Runtime::exists() ? useBusiness().currencySymbol : QString();
    if (m_symbol.isEmpty())
        m_symbol = QStringLiteral("Q");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);

    // The rows are read from the model when the export asks for them, not here, where the model is
    // still empty.
    m_export = new ui::CsvExportButton(
        QStringLiteral("productos"), [this] { return csvFromModel(m_model); }, this);
    m_header->addWidget(m_export);
    m_new = m_header->addAction(QStringLiteral("Nuevo producto"), QStringLiteral("accent"),
                                QStringLiteral("plus"));
    // Opening the form without a product means a new one; openProduct passes the product to edit.
    connect(m_new, &QPushButton::clicked, this, [this] { m_form->open(); });
    column->addWidget(m_header);
    column->addWidget(buildFilters());
    column->addWidget(buildBranchBar());

    m_list = new ui::AsyncListView(this);
    m_list->setObjectName(QStringLiteral("productsList"));
    m_list->setSkeletonRows(kLoadingCards);
    m_list->setEmptyText(QStringLiteral("Sin productos que coincidan."));
    m_cards = new ProductCardsView(m_list);
    m_list->setView(m_cards);
    m_list->setModel(&m_model);
    connect(m_cards, &ui::ActionList::rowActivated, this, &ProductsScreen::openProduct);
    column->addWidget(m_list, 1);

    bindQueries();
}

ProductsScreen::~ProductsScreen() = default;

QWidget* ProductsScreen::buildFilters() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_searchField = new ui::Input(QStringLiteral("Buscar producto o SKU…"), QStringLiteral("magnify"), row);
    m_searchField->setAccessibleName(m_searchField->placeholderText());
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_filters.search = text.toLower();
        applyFilters();
    });
    layout->addWidget(m_searchField, 1);
    m_categoryFilter = new ui::FilterPicker(QStringLiteral("Categoría"), row);
    m_categoryFilter->setOnChange([this](std::optional<qint64> id) { setCategory(id); });
    // Both pickers start hidden and appear once taxonomyChanged has options for them.
    m_categoryFilter->hide();
    layout->addWidget(m_categoryFilter);
    m_brandFilter = new ui::FilterPicker(QStringLiteral("Marca"), row);
    m_brandFilter->setOnChange([this](std::optional<qint64> id) { setBrand(id); });
    m_brandFilter->hide();
    layout->addWidget(m_brandFilter);
    return row;
}

QWidget* ProductsScreen::buildBranchBar() {
    m_branchBar = new QWidget(this);
    m_branchBar->setObjectName(QStringLiteral("productsBranches"));
    auto* row = new QHBoxLayout(m_branchBar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const std::vector<AuthLocation> locations =
        Runtime::exists() ? useBusiness().locations : std::vector<AuthLocation>{};
    // With one branch there is nothing to choose between, so the bar shows from two branches on.
    // The chips are built either way.
    m_branchBar->setVisible(locations.size() > 1);
    m_branchBar->setStyleSheet(
        QStringLiteral("QPushButton#branchChip { background: %1; color: %2; border: 1px solid %3; "
                       "border-radius: 15px; padding: 0 14px; min-height: 30px; font-weight: 600; }"
                       "QPushButton#branchChip:hover { border-color: %4; }"
                       "QPushButton#branchChip:checked { background: %5; color: %6; border-color: %4; }")
            .arg(ui::css(ui::palette::surface), ui::css(ui::palette::inkSoft), ui::css(ui::palette::border),
                 ui::css(ui::palette::accentBorder), ui::css(ui::palette::accentSoft),
                 ui::css(ui::palette::accent)));
    row->addWidget(ui::textLabel(QStringLiteral("Sucursales:"), "muted", m_branchBar));
    for (const AuthLocation& location : locations) {
        // Stock rows are matched by branch id, so a location without one cannot filter anything
        // and gets no chip.
        const std::optional<qint64> id = location.locationId();
        if (!id)
            continue;
        auto* chip = new ui::ToggleButton(location.name(), m_branchBar);
        chip->setObjectName(QStringLiteral("branchChip"));
        chip->setAccessibleName(location.name());
        // refreshBranchBar reads this property back to find out which branch the chip stands for.
        chip->setProperty("locationId", *id);
        chip->setCursor(Qt::PointingHandCursor);
        // Uses clicked, which setChecked does not emit, so refreshBranchBar can set the chips
        // without toggling a branch again.
        connect(chip, &QPushButton::clicked, this, [this, id = *id] { toggleBranch(id); });
        row->addWidget(chip);
        m_branchChips.push_back(chip);
    }
    m_allBranches =
        new ui::Button(QStringLiteral("Todas"), QStringLiteral("ghost"), QStringLiteral("sm"), m_branchBar);
    connect(m_allBranches, &QPushButton::clicked, this, &ProductsScreen::clearBranches);
    row->addWidget(m_allBranches);
    row->addStretch(1);
    // Needs m_allBranches to exist already, since it shows or hides that button.
    refreshBranchBar();
    return m_branchBar;
}

// Draws the chips from m_filters.branches, which holds the choice. A chip's own checked state is
// only a picture of it, so this must follow each change of the set.
void ProductsScreen::refreshBranchBar() {
    for (QPushButton* chip : m_branchChips)
        chip->setChecked(m_filters.branches.count(chip->property("locationId").toLongLong()) != 0);
    m_allBranches->setVisible(!m_filters.branches.empty());
}

void ProductsScreen::bindQueries() {
    // The catalog and the stock report are asked for once, with no retries on failure; the
    // taxonomy queries below keep the default retry setting.
    QueryOptions noRetry;
    noRetry.retry = 0;
    m_productsQuery = useQuery(this, productsKey(), fetchProductList, noRetry);
    m_list->bind(m_productsQuery, [this](const json::value& data) { catalogLoaded(data); });

    m_stockQuery = useQuery(this, stockAllKey(), fetchStockAll, noRetry);
    connect(m_stockQuery, &QueryObserver::changed, this, &ProductsScreen::stockChanged);

    QueryOptions taxonomy;
    taxonomy.staleTime = kProductTaxonomyStaleMs;
    m_categoriesQuery = useQuery(this, categoriesKey(), fetchCategories, taxonomy);
    m_brandsQuery = useQuery(this, brandsKey(), fetchBrands, taxonomy);
    connect(m_categoriesQuery, &QueryObserver::changed, this, &ProductsScreen::taxonomyChanged);
    connect(m_brandsQuery, &QueryObserver::changed, this, &ProductsScreen::taxonomyChanged);
    // Run once by hand to take up whatever the two kinds of query already hold, without waiting
    // for a signal, and to set the first visibility of the pickers.
    stockChanged();
    taxonomyChanged();
}

// Replaces the catalog in its three holders before filtering, because the positions of the old
// filter result mean nothing in the new vector.
void ProductsScreen::catalogLoaded(const json::value& data) {
    m_products = recordsOf<Product>(&data);
    m_search.setCatalog(m_products);
    m_model.setCatalog(m_products, m_symbol);
    // The stock report may have arrived before the catalog, so the sums already held are handed to
    // the model again.
    m_model.setStock(m_sums);
    applyFilters();
}

// Also called when the chosen branches change, because the sums depend on them as much as on the
// report.
void ProductsScreen::stockChanged() {
    // A failed or pending report leaves the cards without pills (and, with branches chosen, no
    // product passes), never stale figures.
    const std::vector<ProductStockRow> rows = m_stockQuery->isSuccess() || m_stockQuery->data()
                                                  ? recordsOf<ProductStockRow>(m_stockQuery->data())
                                                  : std::vector<ProductStockRow>{};
    // With 3 units of a product in branch 1 and 4 in branch 2, no chosen branch gives 7 and
    // choosing only branch 1 gives 3.
    m_sums = stockSums(rows, m_filters.branches);
    m_model.setStock(m_sums);
    applyFilters();
}

// Serves both queries: a change in either one rebuilds both pickers.
void ProductsScreen::taxonomyChanged() {
    const std::vector<ui::PickerOption> categories = categoryOptions(m_categoriesQuery);
    m_categoryFilter->setOptions(categories);
    m_categoryFilter->setVisible(!categories.empty());
    const std::vector<ui::PickerOption> brands = brandOptions(m_brandsQuery);
    m_brandFilter->setOptions(brands);
    m_brandFilter->setVisible(!brands.empty());
}

// Only writes the field; its textChanged handler lower-cases the text and applies the filter, the
// same path as typing.
void ProductsScreen::setSearch(const QString& text) {
    m_searchField->setText(text);
}

void ProductsScreen::setCategory(std::optional<qint64> id) {
    m_filters.categoryId = id;
    // Keeps a choice that came from the picker from being written back to it, while a call from
    // code still updates what the picker shows.
    if (m_categoryFilter->value() != id)
        m_categoryFilter->setValue(id);
    applyFilters();
}

void ProductsScreen::setBrand(std::optional<qint64> id) {
    m_filters.brandId = id;
    if (m_brandFilter->value() != id)
        m_brandFilter->setValue(id);
    applyFilters();
}

// erase returns 0 when the branch was not chosen, and only then is it inserted: toggling 2 turns
// {1, 2} into {1}, and toggling it again restores {1, 2}. Removing the last branch leaves the set
// empty, which means all branches.
void ProductsScreen::toggleBranch(qint64 locationId) {
    if (!m_filters.branches.erase(locationId))
        m_filters.branches.insert(locationId);
    refreshBranchBar();
    stockChanged();
}

void ProductsScreen::clearBranches() {
    m_filters.branches.clear();
    refreshBranchBar();
    // Goes through stockChanged rather than straight to applyFilters, since the sums must first be
    // taken again over every branch.
    stockChanged();
}

void ProductsScreen::applyFilters() {
    m_model.setShown(filterCatalog(m_search, m_products, m_filters, m_sums));
}

// The row counts shown cards, not catalog entries: if the filters keep positions 4 and 9, row 1 is
// m_products[9]. A row out of range gives null. The pointer leads into m_products and must not be
// kept past the next catalogLoaded.
const Product* ProductsScreen::productAt(int row) const {
    if (row < 0 || row >= m_model.rowCount())
        return nullptr;
    return &m_products.at(m_model.catalogIndexAt(row));
}

void ProductsScreen::openProduct(int row) {
    // A row that no longer exists opens nothing; passing no product would start a new one.
    if (const Product* product = productAt(row))
        m_form->open(product);
}

} // namespace vdr
