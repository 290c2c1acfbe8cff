#pragma once

// Product categories, as read, as created, and flattened for pickers.

#include "lib/erp/record.h"
#include "lib/erp/wire.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <vector>

namespace vdr {

class Category : public Record {
public:
    using Record::id;
    using Record::Record;
    qint64 id() const { return Record::id("id").value_or(0); }
    QString name() const { return textOr("name"); }
    std::optional<qint64> parentId() const { return Record::id("parent_id"); }
    std::optional<QString> shortCode() const { return text("short_code"); }
    std::vector<Category> subCategories() const { return list<Category>("sub_categories"); }
};

// A category flattened for pickers: level 0 for a top category, one more per level below.
struct CategoryOption {
    qint64 id = 0;
    QString name;
    int level = 0;
    bool operator==(const CategoryOption&) const = default;
};

struct NewCategory {
    QString name;
    std::optional<qint64> parent_id;
    std::optional<QString> short_code;

    json::object toJson() const; // always with category_type "product"
};

QCoro::Task<std::vector<Category>> getCategories();
QCoro::Task<json::value> createCategory(NewCategory category);
// Depth first, each category before its sub-categories.
std::vector<CategoryOption> flattenCategories(const std::vector<Category>& categories);

} // namespace vdr
