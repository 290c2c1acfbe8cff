#pragma once

// A yes/no question before an action that puts something at stake (leaving with a card charge
// kept, charging a card again). The buttons carry the action's own words, so the accessible tree
// shows what each does. Tests answer it through setConfirmAnswerForTesting instead of a nested
// event loop.

#include <QString>
#include <functional>

class QWidget;

namespace vdr::ui {

struct Question {
    QString title;
    QString text;
    QString yes; // the action, e.g. "Salir de todos modos"
    QString no;  // staying, e.g. "Volver"
};

// Answers whether the person chose `yes`.
bool confirm(QWidget* parent, const Question& question);

// Before leaving (the point of sale, the session, the program): when something is at stake
// (leaveGuards), asks with `title` and says what; answers whether to go on.
bool confirmLeave(QWidget* parent, const QString& title);

// While set, confirm() asks this instead of showing the box; none restores the box.
void setConfirmAnswerForTesting(std::function<bool(const Question&)> answer);

} // namespace vdr::ui
