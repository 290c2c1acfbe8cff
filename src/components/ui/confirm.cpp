/*
 * Asks a yes/no question in a modal box, or hands it to a stored answer function when one is set.
 * confirmLeave() builds on confirm() and asks just when the leave guards report stakes.
 */
#include "components/ui/confirm.h"

#include "lib/leave_guard.h"

#include <QMessageBox>
#include <QPushButton>

namespace vdr::ui {

namespace {
std::function<bool(const Question&)>& testingAnswer() {
    // One function shared by the whole program; returning it by reference lets the setter replace
    // it.
    static std::function<bool(const Question&)> answer;
    return answer;
}
} // namespace

bool confirm(QWidget* parent, const Question& question) {
    if (testingAnswer())
        return testingAnswer()(question);
    QMessageBox box(QMessageBox::Warning, question.title, question.text, QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(question.yes, QMessageBox::DestructiveRole);
    QPushButton* no = box.addButton(question.no, QMessageBox::RejectRole);
    yes->setAccessibleName(question.yes);
    no->setAccessibleName(question.no);
    box.setDefaultButton(no); // Enter keeps what is at stake
    box.exec();
    // Closing the box or pressing Escape counts as a no, since the result is true for the yes
    // button alone.
    return box.clickedButton() == yes;
}

bool confirmLeave(QWidget* parent, const QString& title) {
    const std::optional<QString> stakes = leaveGuards().stakes();
    if (!stakes)
        return true;
    return confirm(parent, {title, *stakes + QStringLiteral("\n\n¿Salir de todos modos?"),
                            QStringLiteral("Salir de todos modos"), QStringLiteral("Volver")});
}

void setConfirmAnswerForTesting(std::function<bool(const Question&)> answer) {
    testingAnswer() = std::move(answer);
}

} // namespace vdr::ui
