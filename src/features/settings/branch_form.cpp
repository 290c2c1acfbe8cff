/*
 * Converts between a branch's detail, the text the form shows and the edit that is sent, without
 * touching widgets or the network. Ids travel as text in the form, with an empty string for none,
 * and become numbers again on saving.
 */
#include "features/settings/branch_form.h"

namespace vdr {

namespace {

QString idText(std::optional<qint64> id) {
    return id && *id != 0 ? QString::number(*id) : QString();
}

// Despite the name, unchanged text is sent too: "555" before and after gives "555". "555" then ""
// gives an empty string, and "" then "  " gives nothing.
std::optional<QString> changedText(const QString& before, const QString& shown) {
    const QString now = shown.trimmed();
    if (now.isEmpty() && before.trimmed().isEmpty())
        return std::nullopt;
    return now;
}

// "7" gives 7; an empty text, "abc", "0" and "-3" all give null.
Nullable<qint64> formatId(const QString& shown) {
    bool ok = false;
    const qint64 id = shown.toLongLong(&ok);
    if (!ok || id <= 0)
        return nullptr;
    return id;
}

} // namespace

BranchForm branchFormFrom(const LocationDetail& d) {
    // The values are matched by position, so they must follow the member order of BranchForm: a
    // swapped email and city would still compile.
    return {d.name(),
            d.mobile().value_or(QString()),
            d.email().value_or(QString()),
            d.city().value_or(QString()),
            d.website().value_or(QString()),
            idText(d.invoiceSchemeId()),
            idText(d.invoiceLayoutId())};
}

LocationEdit branchSaveBody(const BranchForm& before, const BranchForm& shown) {
    LocationEdit edit;
    edit.name = shown.name.trimmed();
    edit.mobile = changedText(before.mobile, shown.mobile);
    edit.email = changedText(before.email, shown.email);
    edit.city = changedText(before.city, shown.city);
    edit.website = changedText(before.website, shown.website);
    edit.invoice_scheme_id = formatId(shown.scheme);
    edit.invoice_layout_id = formatId(shown.layout);
    return edit;
}

bool canSaveBranch(bool detailLoaded, const BranchForm& shown) {
    return detailLoaded && !shown.name.trimmed().isEmpty();
}

std::vector<FormatChoice> formatChoices(const std::vector<FormatChoice>& listed, const QString& current) {
    std::vector<FormatChoice> choices = listed;
    if (current.isEmpty())
        return choices;
    for (const FormatChoice& c : listed)
        if (c.value == current)
            return choices;
    choices.push_back({current, QStringLiteral("Actual (#%1)").arg(current)});
    return choices;
}

} // namespace vdr
