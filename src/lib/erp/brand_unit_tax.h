/*
 * Gives typed access to the brand, unit and tax records of the ERP server, and declares the calls
 * that list them and the one that creates a brand. The accessors look their member up by its wire
 * name in the underlying Record.
 */
#pragma once

// The small reference lists of the catalog: brands, units and taxes.

#include "lib/erp/record.h"
#include "lib/erp/wire.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <vector>

namespace vdr {

class Brand : public Record {
public:
    using Record::id;
    using Record::Record;
    // Hides Record's id(name), which the using-declaration brings back. A result of 0 means the
    // record gave no id.
    qint64 id() const { return Record::id("id").value_or(0); }
    QString name() const { return textOr("name"); }
};

class Unit : public Record {
public:
    using Record::id;
    using Record::Record;
    qint64 id() const { return Record::id("id").value_or(0); }
    QString actualName() const { return textOr("actual_name"); }
    QString shortName() const { return textOr("short_name"); }
};

class Tax : public Record {
public:
    using Record::id;
    using Record::Record;
    qint64 id() const { return Record::id("id").value_or(0); }
    QString name() const { return textOr("name"); }
    double amount() const { return num("amount"); } // the rate
};

struct NewBrand {
    QString name;
    std::optional<QString> description;

    json::object toJson() const;
};

QCoro::Task<std::vector<Brand>> getBrands();
// Takes the brand by value, so the coroutine owns it while the request is out.
QCoro::Task<json::value> createBrand(NewBrand brand);
QCoro::Task<std::vector<Unit>> getUnits();
QCoro::Task<std::vector<Tax>> getTaxes();

} // namespace vdr
