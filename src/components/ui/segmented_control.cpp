/*
 * Builds a row of toggle buttons in an exclusive group whose ids are their positions. A click and
 * a call from code both go through setCurrent(), which keeps the checked button and m_current in
 * step and emits only when the index changes.
 */
#include "components/ui/segmented_control.h"

#include "components/ui/toggle_button.h"

#include <QButtonGroup>
#include <QHBoxLayout>

namespace vdr::ui {

SegmentedControl::SegmentedControl(const QStringList& labels, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("segmentedControl"));
    setProperty("segmented", true);
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    for (int i = 0; i < labels.size(); ++i) {
        auto* segment = new ToggleButton(labels[i], this);
        segment->setProperty("segment", true);
        segment->setAccessibleName(labels[i]);
        segment->setCursor(Qt::PointingHandCursor);
        m_group->addButton(segment, i);
        row->addWidget(segment);
        m_segments.append(segment);
    }
    // Matches the initial m_current of 0, without a currentChanged.
    if (!m_segments.isEmpty())
        m_segments.front()->setChecked(true);
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedControl::setCurrent);
}

QString SegmentedControl::currentText() const {
    return m_segments.isEmpty() ? QString() : m_segments[m_current]->text();
}

void SegmentedControl::setCurrent(int index) {
    if (index < 0 || index >= m_segments.size())
        return;
    // Changes nothing after a click, which has already checked the button. setChecked() does not
    // raise idClicked, so this cannot loop.
    m_segments[index]->setChecked(true);
    if (index == m_current)
        return;
    m_current = index;
    Q_EMIT currentChanged(index);
}

} // namespace vdr::ui
