/*
 * Lays out the run buttons, the profile chooser and a progress line with its bar, and turns a
 * choice or a press of the delete button into a signal carrying the chosen profile's name. Callers
 * fill the chooser through setProfiles(), switch the widgets with enableUI() and enableStart(),
 * and report a run through showProgress() and clearProgress(). The progress widgets start out
 * hidden.
 */
#include "views/Controls.h"

#include "core/Settings.h"

#include <QGridLayout>

Controls::Controls(QWidget *parent)
    : QGroupBox(parent), start_button(new GreenButton(QStringLiteral("Start"))),
      stop_button(new RedButton(QStringLiteral("Abort"))), save_button(new BlueButton(QStringLiteral("Save Settings"))),
      delete_button(new DeleteButton), profile_box(new QComboBox), progress_label(new QLabel),
      progress_bar(new QProgressBar)
{
    // Out of the keyboard's reach unless clicked: when Start is disabled, focus would otherwise land
    // here and one press of Space would end the run.
    stop_button->setFocusPolicy(Qt::ClickFocus);
    auto *layout = new QGridLayout(this);
    layout->addWidget(start_button, 0, 1);
    layout->addWidget(stop_button, 1, 1);
    layout->addWidget(save_button, 2, 1);
    layout->addWidget(delete_button, 3, 0, Qt::AlignRight);
    layout->addWidget(profile_box, 3, 1);
    layout->addWidget(new QLabel, 0, 2);
    layout->addWidget(progress_label, 4, 0, 1, 3);
    layout->addWidget(progress_bar, 5, 0, 1, 3);
    layout->setColumnStretch(1, 1);
    progress_label->setObjectName(QStringLiteral("progress_label"));
    progress_label->setTextFormat(Qt::PlainText);
    progress_bar->setObjectName(QStringLiteral("progress_bar"));
    progress_bar->setRange(0, 1000);
    progress_bar->setTextVisible(false);
    progress_bar->setMaximumHeight(8);
    // Two lines of text and the bar keep their room between runs, so the panels below stay put.
    progress_label->setMinimumHeight(2 * progress_label->fontMetrics().lineSpacing());
    for (QWidget *widget : {static_cast<QWidget *>(progress_label), static_cast<QWidget *>(progress_bar)}) {
        QSizePolicy policy = widget->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        widget->setSizePolicy(policy);
    }
    clearProgress();
    // activated fires only when the user picks an entry, so setProfiles() can rebuild the list and
    // select a name without emitting profile_signal.
    connect(profile_box, QOverload<int>::of(&QComboBox::activated), this, &Controls::profileChanged);
    connect(delete_button, &QPushButton::clicked, this, &Controls::deletePressed);
}

// This sets Start along with the rest, so a caller that wants Start alone disabled must call
// enableStart(false) after enableUI(true).
void Controls::enableUI(bool enabled)
{
    for (QWidget *widget : {static_cast<QWidget *>(start_button), static_cast<QWidget *>(save_button),
                            static_cast<QWidget *>(profile_box), static_cast<QWidget *>(delete_button)})
        widget->setEnabled(enabled);
}

void Controls::enableStart(bool enabled) { start_button->setEnabled(enabled); }

void Controls::setProfiles(const QStringList &profile_list, const QString &profile_name)
{
    const QString &lastUsed = Settings::kDefaultProfile;
    profile_box->clear();
    if (profile_list.contains(lastUsed))
        profile_box->addItem(lastUsed);
    profile_box->insertSeparator(1);
    for (const QString &name : profile_list) {
        if (name != lastUsed)
            profile_box->addItem(name);
    }
    // Separators count as entries: with the default profile, a separator and then "A", the name
    // "A" is found at index 2. An unlisted name gives -1 and falls back to the first entry.
    const int selected = profile_box->findText(profile_name);
    profile_box->setCurrentIndex(selected >= 0 ? selected : 0);
}

void Controls::showProgress(const QString &text, double fraction)
{
    // Must be worked out before the text is set and the label shown, as both change the answer.
    // isHidden() tests the label's own hidden flag, so a label merely out of sight on a covered
    // tab does not count as newly shown.
    const bool changed = text != progress_label->text() || progress_label->isHidden();
    progress_label->setText(text);
    // The bar runs to 1000, so a fraction of 0.256 sets it to 256; what is left after the
    // multiplication is cut off.
    progress_bar->setValue(static_cast<int>(fraction * progress_bar->maximum()));
    progress_label->show();
    progress_bar->show();
    if (changed)
        emit progressShown(text);
}

void Controls::clearProgress()
{
    progress_label->clear();
    progress_bar->reset();
    progress_label->hide();
    progress_bar->hide();
}

void Controls::profileChanged() { emit profile_signal(profile_box->currentText()); }

void Controls::deletePressed() { emit delete_signal(profile_box->currentText()); }
