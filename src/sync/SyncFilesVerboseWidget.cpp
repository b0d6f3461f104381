/*
 * Shows one computer as a line of icons, labels and a check box, with a foldable table and three
 * coloured text lines below it. Callers push everything in through the setters. setRow gathers
 * rows in a map, and renderTable turns them into HTML once the last row of a batch arrives. The
 * table, the problems and the notes all get their visibility from updateTableVisibility, which
 * weighs the model state against the fold button or the presence of text; the transfer line and
 * the connection icons follow their own setters alone.
 */
#include "sync/SyncFilesVerboseWidget.h"

#include "core/language/LanguageContext.h"
#include "widgets/buttons/NPushButton.h"
#include "widgets/factories/IconWidget.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QSize IconSize(24, 24);
const QChar HiddenMark = QLatin1Char('_');

// Formats with one digit after the decimal point, through LanguageContext rather than
// QString::number.
QString number(double megabytes)
{
    return LanguageContext::decimalText(megabytes, 'f', 1);
}

// A hidden line of text below the table, in its colour. Paths are shown as they are,
// whatever they hold.
void addTextLine(QVBoxLayout* layout, QLabel* label, const char* colour, bool selectable)
{
    // Left to itself, QLabel guesses the format and would render text that looks like HTML as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: %1").arg(QLatin1String(colour)));
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A hidden widget takes no room in the layout, so the line costs no space until it has
    // something to show.
    label->hide();
    layout->addWidget(label);
}

// The lines under their heading, or nothing when there are none.
QString listing(const QString& heading, const QStringList& lines)
{
    // The heading goes too when there are no lines, because updateTableVisibility takes an empty
    // label text to mean there is nothing to show.
    return lines.isEmpty() ? QString()
                           : heading + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}
}

SyncFilesVerboseWidget::SyncFilesVerboseWidget(QWidget* parent)
    : QWidget(parent),
      expandButton(NPushButton::ToggleButton(QStringLiteral(":/icons/chevron-down.svg"),
                                             QStringLiteral(":/icons/chevron-up.svg"), false)),
      titleLabel(new QLabel()),
      buildingIcon(new IconWidget(QStringLiteral(":/resources/icons/refresh_animated.svg"),
                                  QStringLiteral("#0CF"), IconSize)),
      connectedIcon(IconWidget::PlainIconWidget(QStringLiteral(":/images/node_connected.svg"),
                                                IconSize, QStringLiteral("none"))),
      disconnectedIcon(IconWidget::PlainIconWidget(
          QStringLiteral(":/images/node_disconnected.svg"), IconSize, QStringLiteral("none"))),
      enableCheck(new QCheckBox()),
      tableLabel(new QLabel()),
      statusLabel(new QLabel()),
      problemsLabel(new QLabel()),
      notesLabel(new QLabel()),
      transferLabel(new QLabel())
{
    buildingIcon->setToolTip(tr("Building file structure"));
    buildingIcon->hide();

    expandButton->setStyleSheet(QStringLiteral(
        "QPushButton { padding: 0; background: none; border: 0; text-align: left }"));
    expandButton->setIconSize(IconSize);
    expandButton->setFixedSize(IconSize);
    expandButton->setToolTip(tr("Show or hide the file list"));
    // The button keeps its own checked state, so folding needs no field here;
    // updateTableVisibility reads it back.
    connect(expandButton, &QPushButton::toggled, this,
            &SyncFilesVerboseWidget::updateTableVisibility);

    enableCheck->hide();
    enableCheck->setCursor(Qt::PointingHandCursor);
    updateCheckTip();
    // Runs for a click and also when setEnabledChecked changes the box. The tip is set after the
    // signal, from the state the box has by then, so it still fits if a listener flips the box
    // back.
    connect(enableCheck, &QCheckBox::toggled, this, [this](bool on) {
        emit toggled(on);
        updateCheckTip();
    });

    statusLabel->setStyleSheet(QStringLiteral("color: #C09"));
    // Adds selection to the flags the label already has instead of replacing them.
    titleLabel->setTextInteractionFlags(titleLabel->textInteractionFlags()
                                        | Qt::TextSelectableByMouse);
    connectedIcon->hide();
    disconnectedIcon->hide();
    expandButton->hide();

    // The widgets were made without a parent. Putting them in a layout installed on this widget
    // makes them its children, which it then deletes.
    auto* line = new QHBoxLayout();
    line->setSpacing(2);
    line->addWidget(enableCheck);
    line->addWidget(connectedIcon);
    line->addWidget(disconnectedIcon);
    line->addWidget(expandButton);
    line->addWidget(buildingIcon);
    line->addWidget(titleLabel);
    // The stretch gives the spare width to the status text, which keeps the icons and the title
    // together at the left.
    line->addWidget(statusLabel, 100);

    tableLabel->hide();
    // The table's rows are dark in both themes, so its text is light in both.
    tableLabel->setStyleSheet(QStringLiteral("color: #EEE"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(line);
    layout->addWidget(tableLabel, 100);
    addTextLine(layout, problemsLabel, "#C30", true);
    addTextLine(layout, notesLabel, "#C90", true);
    addTextLine(layout, transferLabel, "#0CF", false);
    setContentsMargins(0, 0, 0, 0);
}

void SyncFilesVerboseWidget::setTitle(const QString& name, const QString& address)
{
    // Kept apart from the label, whose text carries markup, so that name() and address() return
    // the plain values.
    computerName = name;
    computerAddress = address;
    titleLabel->setText(name + QStringLiteral(" <span style=\"color: #F90\">") + address
                        + QStringLiteral("</span>"));
}

void SyncFilesVerboseWidget::setState(FileModelState state)
{
    // Must be stored before updateTableVisibility runs, as that reads it. A table that was
    // unfolded is hidden while the lists are built and unfolds again by itself on FileModel_Ready,
    // since the button stays checked.
    modelState = state;
    buildingIcon->setVisible(state == FileModel_Building);
    expandButton->setVisible(state == FileModel_Ready);
    updateTableVisibility();
}

void SyncFilesVerboseWidget::setProblems(const QStringList& lines)
{
    // Setting the text does not show it at once in every case: in the state FileModel_Unknown the
    // line stays hidden until setState moves on.
    problemsLabel->setText(listing(tr("Files not brought up to date:"), lines));
    updateTableVisibility();
}

QString SyncFilesVerboseWidget::problemsText() const
{
    return problemsLabel->text();
}

void SyncFilesVerboseWidget::setNotes(const QStringList& lines)
{
    notesLabel->setText(listing(tr("Kept on this computer:"), lines));
    updateTableVisibility();
}

QString SyncFilesVerboseWidget::notesText() const
{
    return notesLabel->text();
}

void SyncFilesVerboseWidget::setTransfer(const QString& text)
{
    // Does not depend on the model state, so a transfer shows while the lists are still being
    // built.
    transferLabel->setText(text);
    transferLabel->setVisible(!text.isEmpty());
}

QString SyncFilesVerboseWidget::transferText() const
{
    return transferLabel->text();
}

bool SyncFilesVerboseWidget::problemsShown() const
{
    // Asks isHidden because isVisible would also be false whenever a parent is not on screen,
    // whatever this line's own setting is.
    return !problemsLabel->isHidden();
}

void SyncFilesVerboseWidget::setConnected(bool connected)
{
    connectedIcon->setVisible(connected);
    disconnectedIcon->setVisible(!connected);
}

void SyncFilesVerboseWidget::setLastSeen(int ageMs)
{
    // An age below 1 counts as not heard of: disconnected, with no age shown. An age of 4999 shows
    // as connected; 5000 shows as disconnected but still prints " [5000 ms]".
    setConnected(ageMs >= 1 && ageMs < ConnectedAgeMs);
    if (ageMs < 1)
        statusLabel->clear();
    else
        statusLabel->setText(QStringLiteral(" [") + QString::number(ageMs) + QLatin1Char(' ')
                             + QCoreApplication::translate("Generic", "ms") + QLatin1Char(']'));
}

void SyncFilesVerboseWidget::setEnableVisible(bool visible)
{
    enableCheck->setVisible(visible);
}

void SyncFilesVerboseWidget::setEnabledChecked(bool checked)
{
    // A change of state here emits toggled just as a click does, so a listener cannot tell the two
    // apart; setting the state the box already has emits nothing.
    enableCheck->setChecked(checked);
}

void SyncFilesVerboseWidget::setRow(const QString& rowName, int files, double sizeMb,
                                    int unsyncedFiles, double unsyncedMb, bool last)
{
    // A row of the same name is replaced. The table on screen stays as it was until a call with
    // last set, so a batch of three rows renders once, not three times.
    rows.insert(rowName, FileRow{files, unsyncedFiles, sizeMb, unsyncedMb});
    if (last)
        renderTable();
}

QString SyncFilesVerboseWidget::tableHtml() const
{
    return tableLabel->text();
}

void SyncFilesVerboseWidget::renderTable()
{
    QString html = QStringLiteral("<table border=\"0\" cellspacing=\"0\" cellpadding=\"5\">");
    int index = 0;
    // QMap iterates in key order, so rows appear sorted by name and not in the order they were
    // set. The index counts marked rows as well, so the shade of a plain row depends on its place
    // among all rows.
    for (auto it = rows.cbegin(); it != rows.cend(); ++it, ++index) {
        const FileRow& row = it.value();
        // The leading mark wins over the alternating shades. Without it, rows 0 and 2 get the
        // lighter #383838 and row 1 the darker #282828.
        const QString style = it.key().startsWith(HiddenMark)
                                  ? QStringLiteral(" background: #494949; font-weight: bold")
                              : index % 2 == 1 ? QStringLiteral("background: #282828")
                                               : QStringLiteral("background: #383838");
        html += QStringLiteral("<tr style=\"") + style + QStringLiteral("\"><td width=\"100%\">")
                + QString(it.key()).remove(HiddenMark) + QStringLiteral("</td>");
        html += QStringLiteral("<td style=\"text-align: right\">") + QString::number(row.files)
                + QStringLiteral("</td><td style=\"text-align: right; color: #999; "
                                 "padding-left: 20px\">")
                + number(row.sizeMb)
                + QStringLiteral("</td><td style=\"color: #999; padding-left: 0\"> Mb</td>");
        // Three empty cells stand in for the count, size and unit, so that every row has seven
        // cells and the columns line up.
        if (row.unsyncedFiles < 1) {
            html += QStringLiteral("<td></td><td></td><td></td>");
        } else {
            html += QStringLiteral("<td style=\"text-align: right; color: #C30\">")
                    + QString::number(row.unsyncedFiles)
                    + QStringLiteral("</td><td style=\"text-align: right; color: #C90; "
                                     "padding-left: 20px\">")
                    + number(row.unsyncedMb)
                    + QStringLiteral("</td><td style=\"color: #C90; padding-left: 0\"> Mb</td>");
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    tableLabel->setText(html);
}

void SyncFilesVerboseWidget::updateTableVisibility()
{
    // Even an unfolded table is hidden unless the lists are ready, as its rows may be out of date
    // while they are built.
    tableLabel->setVisible(expandButton->isChecked() && modelState == FileModel_Ready);
    // What the last pass left stays while the next one asks for the lists.
    problemsLabel->setVisible(!problemsLabel->text().isEmpty() && modelState != FileModel_Unknown);
    notesLabel->setVisible(!notesLabel->text().isEmpty() && modelState != FileModel_Unknown);
}

void SyncFilesVerboseWidget::updateCheckTip()
{
    enableCheck->setToolTip(enableCheck->isChecked() ? tr("Disable client") : tr("Enable client"));
}
