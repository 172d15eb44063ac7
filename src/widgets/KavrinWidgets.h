#pragma once

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>

// The kit of small styled widgets the tabs are built from. Each class reports its own class name
// to the style system (Q_OBJECT, global namespace), so the application stylesheet finds it and,
// through the class tree, its ancestors' rules. User-interface thread only.

// A picture painted scaled to fit, keeping its aspect ratio, centred in the spare dimension. The
// picture is held here, not as the label's pixmap, so it never drives the label's size.
class ImageLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ImageLabel(const QString &alias, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
};

// A file-name field: refuses the characters no file name may hold when the user types or pastes
// them; text set by the program is taken as it is.
class SaveLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit SaveLineEdit(const QString &text = QString(), QWidget *parent = nullptr);
};

// A directory field with a folder icon at its trailing end; `open` is that icon's action.
class DirectoryLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit DirectoryLineEdit(const QString &text = QString(), QWidget *parent = nullptr);

    QAction *open;
};

// A read-only message box of time-stamped lines.
class MessageText : public QTextEdit
{
    Q_OBJECT
public:
    explicit MessageText(QWidget *parent = nullptr);

    // Appends "hh:mm: text"; colour "r", "g", "b" for red, green, blue, any other non-empty code
    // for black; an empty code leaves the box's own colour.
    void addText(const QString &text, const QString &colour = QString());
};

// The read-only results box, styled large and bold.
class ResultText : public QTextEdit
{
    Q_OBJECT
public:
    explicit ResultText(QWidget *parent = nullptr);
};

class SplashProgress : public QProgressBar
{
    Q_OBJECT
public:
    explicit SplashProgress(QWidget *parent = nullptr);
};

class RegularButton : public QPushButton
{
    Q_OBJECT
public:
    explicit RegularButton(const QString &label = QString(), QWidget *parent = nullptr);
};

class BlueButton : public RegularButton
{
    Q_OBJECT
public:
    explicit BlueButton(const QString &label = QString(), QWidget *parent = nullptr);
};

class GreenButton : public RegularButton
{
    Q_OBJECT
public:
    explicit GreenButton(const QString &label = QString(), QWidget *parent = nullptr);
};

class RedButton : public RegularButton
{
    Q_OBJECT
public:
    explicit RedButton(const QString &label = QString(), QWidget *parent = nullptr);
};

class RefreshButton : public BlueButton
{
    Q_OBJECT
public:
    explicit RefreshButton(QWidget *parent = nullptr);
};

class DeleteButton : public RedButton
{
    Q_OBJECT
public:
    explicit DeleteButton(QWidget *parent = nullptr);
};

// The current ranges: "Autorange", then 200 mA down to 20 uA (index = settings value).
class RangeComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit RangeComboBox(QWidget *parent = nullptr);
};

// Samples per reading, 128 to 32768; starts on 4096.
class OSRComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit OSRComboBox(QWidget *parent = nullptr);
};

// A count from 1 to 200.
class MinOneSpinBox : public QSpinBox
{
    Q_OBJECT
public:
    explicit MinOneSpinBox(int value = 1, QWidget *parent = nullptr);
};

// Volts from -10.5 to 10.5 in 0.01 steps, two decimals.
class VoltSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    explicit VoltSpinBox(double value = 0.0, QWidget *parent = nullptr);
};
