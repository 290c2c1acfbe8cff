/*
 * Declares the products screen and the state its parts share. The public setters change the
 * filters just as the controls on screen do, and the accessors expose the model and widgets. The
 * private methods carry query results and filter changes into the card model.
 */
#pragma once

#include "features/pos/catalog_search.h"
#include "features/products/product_cards.h"
#include "features/products/products_model.h"

#include <QPointer>
#include <QWidget>
#include <vector>

class QPushButton;

namespace vdr {

class ProductFormModal;
class QueryObserver;

namespace ui {
class AsyncListView;
class Button;
class CsvExportButton;
class FilterPicker;
class Input;
class PageHeader;
} // namespace ui

// The business's catalog as cards with price and stock, narrowed by text, category, brand and
// branch, with the dialog that creates a product or edits the one pressed.
class ProductsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ProductsScreen(QWidget* parent = nullptr);
    ~ProductsScreen() override;

    void setSearch(const QString& text);
    void setCategory(std::optional<qint64> id);
    void setBrand(std::optional<qint64> id);
    // Adds the branch to the filter, or takes it out if it is already there.
    void toggleBranch(qint64 locationId);
    void clearBranches();
    const ProductFilters& filters() const { return m_filters; }

    ProductCardsModel& model() { return m_model; }
    ProductCardsView* cards() const { return m_cards; }
    ui::AsyncListView* list() const { return m_list; }
    ui::Button* newButton() const { return m_new; }
    ui::CsvExportButton* exportButton() const { return m_export; }
    ui::FilterPicker* categoryFilter() const { return m_categoryFilter; }
    ui::FilterPicker* brandFilter() const { return m_brandFilter; }
    QWidget* branchBar() const { return m_branchBar; }
    ProductFormModal* formModal() const { return m_form; }
    // The product of a card, as loaded.
    const Product* productAt(int row) const;

private:
    QWidget* buildFilters();
    QWidget* buildBranchBar();
    void bindQueries();
    void catalogLoaded(const json::value& data);
    void stockChanged();
    void taxonomyChanged();
    void refreshBranchBar();
    void applyFilters();
    void openProduct(int row);

    // The model's positions and the pointers from productAt refer to this vector, so replacing it
    // makes both outdated.
    std::vector<Product> m_products;
    CatalogSearch m_search;
    ProductFilters m_filters;
    // Holds the figures for the branches now in m_filters; a change there requires stockChanged.
    StockSums m_sums;
    ProductCardsModel m_model;
    QString m_symbol;

    ui::PageHeader* m_header;
    ui::Button* m_new;
    ui::CsvExportButton* m_export;
    ui::Input* m_searchField;
    ui::FilterPicker* m_categoryFilter;
    ui::FilterPicker* m_brandFilter;
    QWidget* m_branchBar;
    // One chip per branch that has an id; the branch bar owns them.
    std::vector<QPushButton*> m_branchChips;
    ui::Button* m_allBranches = nullptr;
    ui::AsyncListView* m_list;
    ProductCardsView* m_cards;
    // The four observers stay null until bindQueries, the constructor's last step.
    QueryObserver* m_productsQuery = nullptr;
    QueryObserver* m_stockQuery = nullptr;
    QueryObserver* m_categoriesQuery = nullptr;
    QueryObserver* m_brandsQuery = nullptr;
    ProductFormModal* m_form;
};

} // namespace vdr
