#pragma once

// The sale screen's catalog column: the search field, the category and brand filters, and the
// product tiles (or, while the catalog loads, a spinner; in counter mode, the counter hint).

#include "lib/erp/catalog.h"

#include <QWidget>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace vdr {

class PosSaleModel;
class ProductGridModel;
class ProductGridView;
namespace ui {
class FilterPicker;
class Input;
} // namespace ui

class CatalogColumn : public QWidget {
    Q_OBJECT
public:
    explicit CatalogColumn(const PosSaleModel& sale, QWidget* parent = nullptr);

    void setCategories(const std::vector<Category>& categories);
    void setBrands(const std::vector<Brand>& brands);
    void setCategoryFilter(std::optional<qint64> id);
    void setBrandFilter(std::optional<qint64> id);
    std::optional<qint64> categoryFilter() const { return m_category; }
    std::optional<qint64> brandFilter() const { return m_brand; }
    void setCreatingCategory(bool creating);
    void setCreatingBrand(bool creating);

    void setCurrencySymbol(const QString& symbol);
    void setLoading(bool loading);
    void setGridShown(bool shown);
    // The tiles again, after the catalog, the search or a filter changed.
    void refreshProducts();

    // The line under the search field for an Enter that found nothing to add; empty hides it.
    void setHint(const QString& text);

    ui::Input* search() const { return m_search; }
    QLabel* hint() const { return m_hint; }
    ui::FilterPicker* categoryPicker() const { return m_categoryPicker; }
    ui::FilterPicker* brandPicker() const { return m_brandPicker; }
    QPushButton* clearFilters() const { return m_clear; }
    QWidget* filterRow() const { return m_filterRow; }
    ProductGridView* grid() const { return m_grid; }
    ProductGridModel* gridModel() const { return m_gridModel; }
    QWidget* loadingState() const { return m_loading; }
    QWidget* counterBox() const { return m_counter; }

Q_SIGNALS:
    void enterPressed(const QString& text);
    void productTapped(qint64 productId);
    void createCategory(const QString& name);
    void createBrand(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshFilterRow();
    void refreshPage();

    const PosSaleModel& m_sale;
    ui::Input* m_search;
    QLabel* m_hint;
    QWidget* m_filterRow;
    ui::FilterPicker* m_categoryPicker;
    ui::FilterPicker* m_brandPicker;
    QPushButton* m_clear;
    QStackedWidget* m_pages;
    ProductGridView* m_grid;
    ProductGridModel* m_gridModel;
    QWidget* m_loading;
    QWidget* m_counter;
    std::optional<qint64> m_category;
    std::optional<qint64> m_brand;
    bool m_isLoading = false;
    bool m_gridShown = true;
};

} // namespace vdr
