/*
 * Builds the product-picking column of the sale screen and keeps its tiles in step with the search
 * text and the two filters. A change of text or filter ends in refreshProducts, which queries the
 * sale's search and hands the result to the grid model. Which page of the stack is visible depends
 * on two flags alone, read by refreshPage. Enter, taps and requests for a new category or brand
 * leave as signals, so the owner decides what they do. Neither the constructor nor setCategories
 * and setBrands call refreshProducts; the owner does that once the catalog has changed.
 */
#include "features/pos/catalog_column.h"

#include "components/ui/button.h"
#include "components/ui/filter_picker.h"
#include "components/ui/input.h"
#include "components/ui/spinner.h"
#include "components/ui/theme.h"
#include "features/pos/product_grid.h"
#include "features/pos/sale_model.h"
#include "features/pos/ticket.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vdr {

namespace {

// Equal stretches above and below keep the spinner and its text in the vertical middle.
QWidget* loadingPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("catalogLoading"));
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    column->addWidget(new ui::Spinner(28, page), 0, Qt::AlignHCenter);
    auto* text = ui::textLabel(QStringLiteral("Cargando catálogo de la sucursal…"), "muted", page);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget* counterPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 8, 0, 0);
    auto* box = new QLabel(
        QStringLiteral("Modo mostrador: busca por nombre o código y presiona Enter para agregar."), page);
    box->setObjectName(QStringLiteral("counterHint"));
    box->setAlignment(Qt::AlignCenter);
    box->setWordWrap(true);
    box->setMinimumHeight(160);
    // The selector matches the object name set above, so the border stays on this label; renaming
    // one without the other loses the style.
    box->setStyleSheet(QStringLiteral("QLabel#counterHint { border: 2px dashed %1; border-radius: 16px; "
                                      "color: %2; font-size: 15px; padding: 24px; }")
                           .arg(ui::css(ui::palette::borderStrong), ui::css(ui::palette::muted)));
    column->addWidget(box);
    // A single stretch below the box keeps it at the top of the page instead of the middle.
    column->addStretch(1);
    return page;
}

} // namespace

// The sale is kept by reference and read on each refresh, so it has to outlive this widget.
CatalogColumn::CatalogColumn(const PosSaleModel& sale, QWidget* parent) : QWidget(parent), m_sale(sale) {
    setObjectName(QStringLiteral("catalogColumn"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    m_search =
        new ui::Input(QStringLiteral("Buscar producto o escanear código…"), QStringLiteral("magnify"), this);
    m_search->setObjectName(QStringLiteral("productSearch"));
    m_search->setToolTip(QStringLiteral("Buscar (F2)"));
    // Key presses pass through eventFilter first, which is how Escape gets to clear the field.
    m_search->installEventFilter(this);
    column->addWidget(m_search);
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("searchHint"));
    m_hint->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px;").arg(ui::css(ui::palette::warningText)));
    m_hint->hide();
    column->addWidget(m_hint);

    m_filterRow = new QWidget(this);
    auto* filters = new QHBoxLayout(m_filterRow);
    filters->setContentsMargins(0, 0, 0, 0);
    filters->setSpacing(8);
    m_categoryPicker = new ui::FilterPicker(QStringLiteral("Categoría"), m_filterRow);
    m_categoryPicker->setObjectName(QStringLiteral("categoryFilter"));
    m_brandPicker = new ui::FilterPicker(QStringLiteral("Marca"), m_filterRow);
    m_brandPicker->setObjectName(QStringLiteral("brandFilter"));
    m_clear =
        new ui::Button(QStringLiteral("Limpiar"), QStringLiteral("link"), QStringLiteral("sm"), m_filterRow);
    m_clear->setObjectName(QStringLiteral("clearFilters"));
    filters->addWidget(m_categoryPicker);
    filters->addWidget(m_brandPicker);
    filters->addWidget(m_clear);
    filters->addStretch(1);
    column->addWidget(m_filterRow);

    m_pages = new QStackedWidget(this);
    m_grid = new ProductGridView(m_pages);
    m_grid->setObjectName(QStringLiteral("productGrid"));
    m_gridModel = new ProductGridModel(sale, this);
    m_grid->setModel(m_gridModel);
    m_loading = loadingPage(m_pages);
    m_counter = counterPage(m_pages);
    m_pages->addWidget(m_grid);
    m_pages->addWidget(m_loading);
    m_pages->addWidget(m_counter);
    // Only the pages have a stretch factor, so they take the height that the search field, hint
    // and filter row leave over.
    column->addWidget(m_pages, 1);

    connect(m_search, &QLineEdit::textChanged, this, [this] {
        // The hint speaks about the last Enter, so it goes as soon as the text differs from what
        // was entered.
        setHint({});
        refreshProducts();
    });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { Q_EMIT enterPressed(m_search->text()); });
    connect(m_grid, &ProductGridView::productTapped, this, &CatalogColumn::productTapped);
    // The setter writes the value back into the picker that reported it; this would recurse if
    // setValue called the change handler.
    m_categoryPicker->setOnChange([this](std::optional<qint64> id) { setCategoryFilter(id); });
    m_brandPicker->setOnChange([this](std::optional<qint64> id) { setBrandFilter(id); });
    m_categoryPicker->setOnCreate([this](const QString& name) { Q_EMIT createCategory(name); });
    m_brandPicker->setOnCreate([this](const QString& name) { Q_EMIT createBrand(name); });
    // Both filters are emptied before one refresh; going through the two setters would query the
    // products twice. The search text stays.
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_category.reset();
        m_brand.reset();
        m_categoryPicker->setValue({});
        m_brandPicker->setValue({});
        refreshFilterRow();
        refreshProducts();
    });
    refreshFilterRow();
    refreshPage();
}

// Escape is taken only while there is text to clear. With an empty field it goes on as usual, so
// the surrounding window can still react to it.
bool CatalogColumn::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_search && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !m_search->text().isEmpty()) {
        // clear() fires textChanged, and that handler hides the hint and refreshes the tiles.
        m_search->clear();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CatalogColumn::setCategories(const std::vector<Category>& categories) {
    std::vector<ui::PickerOption> options;
    // The category tree becomes a flat list in which each option carries its depth; brands have no
    // tree and use 0.
    for (const CategoryOption& c : flattenCategories(categories))
        options.push_back({c.id, c.name, c.level});
    m_categoryPicker->setOptions(std::move(options));
    // The options decide whether the picker and the whole row are visible, so a new list needs
    // this call.
    refreshFilterRow();
}

void CatalogColumn::setBrands(const std::vector<Brand>& brands) {
    std::vector<ui::PickerOption> options;
    for (const Brand& b : brands)
        options.push_back({b.id(), b.name(), 0});
    m_brandPicker->setOptions(std::move(options));
    refreshFilterRow();
}

// Serves both the picker's own change and a caller that sets the filter from outside. m_category
// is stored first because both refreshes read it.
void CatalogColumn::setCategoryFilter(std::optional<qint64> id) {
    m_category = id;
    m_categoryPicker->setValue(id);
    refreshFilterRow();
    refreshProducts();
}

void CatalogColumn::setBrandFilter(std::optional<qint64> id) {
    m_brand = id;
    m_brandPicker->setValue(id);
    refreshFilterRow();
    refreshProducts();
}

void CatalogColumn::setCreatingCategory(bool creating) {
    m_categoryPicker->setCreating(creating);
}

void CatalogColumn::setCreatingBrand(bool creating) {
    m_brandPicker->setCreating(creating);
}

// Visibility is worked out from the option lists, not from isVisible(), which is false for a child
// as long as its window is not shown.
void CatalogColumn::refreshFilterRow() {
    const bool categories = !m_categoryPicker->options().empty();
    const bool brands = !m_brandPicker->options().empty();
    m_categoryPicker->setVisible(categories);
    m_brandPicker->setVisible(brands);
    m_filterRow->setVisible(categories || brands);
    // One active filter is enough to offer the button.
    m_clear->setVisible(m_category.has_value() || m_brand.has_value());
}

void CatalogColumn::setCurrencySymbol(const QString& symbol) {
    m_gridModel->setCurrencySymbol(symbol);
}

void CatalogColumn::setLoading(bool loading) {
    m_isLoading = loading;
    refreshPage();
}

void CatalogColumn::setGridShown(bool shown) {
    m_gridShown = shown;
    refreshPage();
}

// Counter mode wins over loading. With loading on and the grid off the counter hint is shown;
// turning the grid on then shows the spinner until setLoading(false).
void CatalogColumn::refreshPage() {
    if (!m_gridShown)
        m_pages->setCurrentWidget(m_counter);
    else
        m_pages->setCurrentWidget(m_isLoading ? m_loading : static_cast<QWidget*>(m_grid));
}

void CatalogColumn::refreshProducts() {
    m_gridModel->setProducts(m_sale.search().filter(m_search->text(), m_category, m_brand));
}

void CatalogColumn::setHint(const QString& text) {
    m_hint->setText(text);
    // The accessible name follows the text, so a screen reader gets the same message.
    m_hint->setAccessibleName(text);
    m_hint->setVisible(!text.isEmpty());
}

} // namespace vdr
