/*
 * Sets up small Qt widgets that differ from their base classes mostly in what their constructors
 * fix: icons, tooltips, limits, item lists and read-only state. Only two do work later: the
 * picture label scales its pixmap whenever it is painted, and the message box stamps and colours a
 * line as it is added. The button classes pass their label up a chain of constructors, so the hand
 * cursor set at its root reaches all of them.
 */
#include "widgets/KavrinWidgets.h"

#include "core/FilePathCheck.h"
#include "core/Settings.h"
#include "core/SettingsTable.h"

#include <QPainter>
#include <QRegExpValidator>
#include <QTime>

namespace {

QString refusedCharacterList()
{
    QStringList listed;
    for (const QChar c : FilePathCheck::forbiddenCharacters())
        listed << c;
    return listed.join(QLatin1Char(' '));
}

} // namespace

ImageLabel::ImageLabel(const QString &alias, QWidget *parent) : QLabel(parent), m_picture(alias) {}

void ImageLabel::paintEvent(QPaintEvent *)
{
    // A picture that failed to load is a null pixmap; the label then stays blank.
    if (m_picture.isNull())
        return;
    // Scaled from the held original at each paint, so repeated resizing loses no quality. A square
    // picture in a 200 by 100 label becomes 100 by 100 and is drawn at x = 50, y = 0.
    const QPixmap scaled = m_picture.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(this);
    painter.drawPixmap((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled);
}

SaveLineEdit::SaveLineEdit(const QString &text, QWidget *parent) : QLineEdit(text, parent)
{
    setToolTip(QStringLiteral("Cannot contain any of the following:\n") + refusedCharacterList());
    // The star lets the field be empty. The pattern spells out its nine refused characters, while
    // the tooltip takes its list from FilePathCheck, so a change to one has to be made in the
    // other.
    setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[^\\\\/:*?\"<>|]*")), this));
}

DirectoryLineEdit::DirectoryLineEdit(const QString &text, QWidget *parent)
    : QLineEdit(text, parent), open(addAction(QIcon(QStringLiteral(":/directory-icon")), QLineEdit::TrailingPosition))
{}

MessageText::MessageText(QWidget *parent) : QTextEdit(parent) { setReadOnly(true); }

void MessageText::addText(const QString &text, const QString &colour)
{
    QString line = text;
    if (!colour.isEmpty()) {
        const QString hex = colour == QLatin1String("r")   ? QStringLiteral("AC1B2C")
                            : colour == QLatin1String("g") ? QStringLiteral("009639")
                            : colour == QLatin1String("b") ? QStringLiteral("39499C")
                                                           : QStringLiteral("000000");
        // The two-argument arg() fills both places in one pass, so a "%1" inside the text is left
        // alone. The text enters the span unescaped, and its own markup is rendered.
        line = QStringLiteral("<span style=\"color:#%1\">%2</span>").arg(hex, text);
    }
    append(QTime::currentTime().toString(QStringLiteral("HH:mm")) + QStringLiteral(": ") + line);
}

ResultText::ResultText(QWidget *parent) : QTextEdit(parent) { setReadOnly(true); }

SplashProgress::SplashProgress(QWidget *parent) : QProgressBar(parent) {}

RegularButton::RegularButton(const QString &label, QWidget *parent) : QPushButton(label, parent)
{
    setCursor(Qt::PointingHandCursor);
}

BlueButton::BlueButton(const QString &label, QWidget *parent) : RegularButton(label, parent) {}
GreenButton::GreenButton(const QString &label, QWidget *parent) : RegularButton(label, parent) {}
RedButton::RedButton(const QString &label, QWidget *parent) : RegularButton(label, parent) {}

RefreshButton::RefreshButton(QWidget *parent) : BlueButton(QString(), parent)
{
    setIcon(QIcon(QStringLiteral(":/refresh-icon")));
    setIconSize(QSize(15, 15));
}

DeleteButton::DeleteButton(QWidget *parent) : RedButton(QString(), parent)
{
    setIcon(QIcon(QStringLiteral(":/delete-icon")));
    setIconSize(QSize(15, 15));
    setToolTip(QStringLiteral("Delete the currently selected option"));
}

RangeComboBox::RangeComboBox(QWidget *parent) : QComboBox(parent)
{
    // The position is what settings store, so a new range put anywhere but at the end would change
    // the meaning of saved values.
    addItems({QStringLiteral("Autorange"), QStringLiteral("200 mA"), QStringLiteral("20 mA"),
              QStringLiteral("2000 \u03bcA"), QStringLiteral("200 \u03bcA"), QStringLiteral("20 \u03bcA")});
    setCurrentIndex(0);
}

OSRComboBox::OSRComboBox(QWidget *parent) : QComboBox(parent)
{
    for (int index = 0; index < Settings::kSamplingRates; ++index)
        addItem(QString::number(Settings::samplingRate(index)));
    // Chosen by position, so the default moves if the order of Settings::samplingRate changes.
    setCurrentIndex(5);
}

MinOneSpinBox::MinOneSpinBox(int value, QWidget *parent) : QSpinBox(parent)
{
    // Limits come before the value: under Qt's default maximum of 99, a value of 150 would be cut
    // to 99.
    setMinimum(1);
    setMaximum(200);
    setValue(value);
}

VoltSpinBox::VoltSpinBox(double value, QWidget *parent) : QDoubleSpinBox(parent)
{
    // The range comes first here too, since Qt's default minimum of 0 would turn a negative
    // voltage into 0.
    setRange(-SettingsTable::kVoltageLimit, SettingsTable::kVoltageLimit);
    setDecimals(2);
    setSingleStep(0.01);
    setValue(value);
}
