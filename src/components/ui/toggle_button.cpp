#include "components/ui/toggle_button.h"

#include "components/ui/filter_picker.h"

#include <QAccessibleWidget>

namespace vdr::ui {

namespace {

// Qt's own button interface maps the only action of a checkable button to toggle(), which flips
// the state but emits no clicked(): a link pressed that way would light up and go nowhere.
class ClickableToggleAccessible : public QAccessibleWidget {
public:
    explicit ClickableToggleAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::CheckBox) {}

    QAccessible::Role role() const override {
        return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }

    QString text(QAccessible::Text t) const override {
        QString value = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && value.isEmpty())
            value = button()->text().remove(QLatin1Char('&'));
        return value;
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = button()->isCheckable();
        s.checked = button()->isChecked();
        s.pressed = button()->isDown();
        return s;
    }

    QStringList actionNames() const override {
        return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (name == pressAction() || name == toggleAction()) {
            if (button()->isEnabled())
                button()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    QStringList keyBindingsForAction(const QString& name) const override {
        return name == pressAction() || name == toggleAction()
                   ? QStringList()
                   : QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* buttonFactory(const QString& key, QObject* object) {
    // Asked first with the object's own class. The interface may be made while the button is
    // still being built (naming it raises an event), so the classes are named, not the state.
    const bool ours = key == QLatin1String(ToggleButton::staticMetaObject.className()) ||
                      key == QLatin1String(PickerRow::staticMetaObject.className());
    if (!object || !ours)
        return nullptr;
    auto* button = qobject_cast<QAbstractButton*>(object);
    return button ? new ClickableToggleAccessible(button) : nullptr;
}

} // namespace

void installButtonAccessibility() {
    static const bool installed = (QAccessible::installFactory(buttonFactory), true);
    (void)installed;
}

ToggleButton::ToggleButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    installButtonAccessibility();
    setCheckable(true);
}

} // namespace vdr::ui
