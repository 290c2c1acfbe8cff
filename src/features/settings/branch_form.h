#pragma once

// A branch's editable data apart from the dialog: what the form shows once the branch's detail
// has arrived, and what saving sends, so that nothing the person did not change is lost.

#include "lib/erp/business.h"

#include <QString>
#include <vector>

namespace vdr {

struct BranchForm {
    QString name;
    QString mobile;
    QString email;
    QString city;
    QString website;
    QString scheme; // the chosen id as text, empty for none
    QString layout;
    bool operator==(const BranchForm&) const = default;
};

// The detail's values (absent, null or 0 ids read as none).
BranchForm branchFormFrom(const LocationDetail& detail);

// What saving sends: the name trimmed; each text trimmed, left out only when it was empty before
// and still is (a field the person emptied goes as emptied, so the server does not keep the old
// value behind a "guardado"); each format id as a number, or null for none.
LocationEdit branchSaveBody(const BranchForm& before, const BranchForm& shown);

// "Guardar" needs the detail and a name that is not only spaces.
bool canSaveBranch(bool detailLoaded, const BranchForm& shown);

struct FormatChoice {
    QString value; // the id as text
    QString label;
};
// The entries of a format drop-down: the server's list, plus the branch's own choice when the list
// does not have it (or has not arrived), so the drop-down never shows "none" for a set format.
std::vector<FormatChoice> formatChoices(const std::vector<FormatChoice>& listed, const QString& current);

} // namespace vdr
