#pragma once

#include <QRadioButton>
#include <QWidget>

// Two exclusive radio buttons side by side, centred: the first means yes (1), the second no (0).
class ChoicePair : public QWidget
{
    Q_OBJECT
public:
    ChoicePair(const QString &first, const QString &second, bool firstChosen, int spacing, QWidget *parent = nullptr);

    QRadioButton *first;
    QRadioButton *second;

    int value() const { return first->isChecked() ? 1 : 0; }
    // Non-zero chooses the first button.
    void setValue(int value);
};
