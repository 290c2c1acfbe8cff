#pragma once

// A search field over the matching variations of the catalog, shown as tiles (name and sub_sku).
// Down or Up take the keyboard from the field into the tiles, Enter or a click picks one.

#include "features/stock/product_search_model.h"

#include <QWidget>
#include <memory>
#include <vector>

namespace vdr {

namespace ui {
class ActionList;
class Input;
} // namespace ui

class ProductSearchPanel : public QWidget {
    Q_OBJECT
public:
    ProductSearchPanel(QString placeholder, int limit, QWidget* parent = nullptr);

    void setCatalog(std::shared_ptr<const std::vector<Product>> catalog);

    ProductSearchModel& model() { return *m_model; }
    ui::Input* field() const { return m_field; }
    ui::ActionList* list() const { return m_list; }

Q_SIGNALS:
    void picked(const vdr::ProductChoice& choice);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pick(int row);
    bool fieldKey(int key);
    bool listKey(int key);

    ProductSearchModel* m_model;
    ui::Input* m_field;
    ui::ActionList* m_list;
};

} // namespace vdr
