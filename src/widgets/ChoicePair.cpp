/*
 * Lays out two radio buttons between equal stretches and turns the checked one into a value of 1
 * or 0.
 */
#include "widgets/ChoicePair.h"

#include <QButtonGroup>
#include <QHBoxLayout>

ChoicePair::ChoicePair(const QString &firstText, const QString &secondText, bool firstChosen, int spacing,
                       QWidget *parent)
    : QWidget(parent), first(new QRadioButton(firstText)), second(new QRadioButton(secondText))
{
    auto *group = new QButtonGroup(this);
    group->addButton(first);
    group->addButton(second);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addStretch();
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addStretch();
    setValue(firstChosen ? 1 : 0);
}

// Checking one button is enough, as the group unchecks the other. Any non-zero value reads back as
// 1: setValue(5) makes value() return 1.
void ChoicePair::setValue(int value) { (value != 0 ? first : second)->setChecked(true); }
