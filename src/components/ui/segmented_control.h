#pragma once

// Tabs as a row of segments (Clientes | Proveedores): each segment is a checkable button named by
// its text, exactly one is chosen. Use: `auto* tabs = new SegmentedControl({"Clientes", "Proveedores"});
// connect(tabs, &SegmentedControl::currentChanged, this, [](int i) { ... });`

#include <QStringList>
#include <QVector>
#include <QWidget>

class QButtonGroup;

namespace vdr::ui {

class ToggleButton;

class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList& labels, QWidget* parent = nullptr);

    int current() const { return m_current; }
    QString currentText() const;
    // Chooses a segment without a press; emits currentChanged when it changes.
    void setCurrent(int index);
    int count() const { return int(m_segments.size()); }
    ToggleButton* segment(int index) const { return m_segments.value(index); }

Q_SIGNALS:
    void currentChanged(int index);

private:
    QVector<ToggleButton*> m_segments;
    QButtonGroup* m_group;
    int m_current = 0;
};

} // namespace vdr::ui
