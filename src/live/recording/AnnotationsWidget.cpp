/*
 * Turns a text file into a column of buttons, one per line, and lets the user edit that text in
 * place. updateAnnotations reads the file, fills the editor and rebuilds the buttons; a click on
 * one emits callAnnotation with its text and the moment of the click. The editor and the button
 * list share one grid cell, and setEditMode decides which shows. Saving leaves edit mode, writes
 * the file and rebuilds from it, so the buttons show what is stored, not what was typed.
 */
#include "live/recording/AnnotationsWidget.h"

#include "core/text/TextHelper.h"
#include "widgets/input/ClickMoment.h"
#include "widgets/layout/NScrollViewer.h"
#include "widgets/theme/StyleHelper.h"

#include <QDebug>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QTextDocument>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

const QString LabelIcon = QStringLiteral(":/resources/icons/label.svg");

// Missing, unopenable and blank files all give an empty string, which updateAnnotations takes as
// the sign to use the default texts.
QString readContent()
{
    QFile file(AnnotationsWidget::FileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

bool writeContent(const QString& text)
{
    QFile file(AnnotationsWidget::FileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        qDebug() << "Cannot write" << AnnotationsWidget::FileName << file.errorString();
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    // write returns the number of bytes taken, or -1 on an error. The comparison needs the UTF-8
    // size, not text.size(): "Начало" is 6 characters but 12 bytes.
    const bool written = file.write(bytes) == bytes.size();
    if (!written)
        qDebug() << "Not fully written:" << AnnotationsWidget::FileName << file.errorString();
    return written;
}

} // namespace

AnnotationsWidget::AnnotationsWidget(QWidget* parent) : QWidget(parent)
{
    editor = new QPlainTextEdit(this);
    editor->setAccessibleName(tr("Annotation texts, one per line"));
    scrollViewer = new NScrollViewer(Qt::Vertical, this);
    editButton = new QPushButton(tr("Edit"), this);
    saveButton = new QPushButton(tr("Save"), this);
    refusal = new QLabel(this);
    refusal->setWordWrap(true);
    refusal->setTextFormat(Qt::PlainText);
    refusal->hide();

    auto* grid = new QGridLayout(this);
    grid->addWidget(editor, 0, 0);
    grid->addWidget(scrollViewer, 0, 0);
    grid->addWidget(saveButton, 1, 0, Qt::AlignRight);
    grid->addWidget(editButton, 1, 0, Qt::AlignRight);
    grid->addWidget(refusal, 2, 0);
    grid->setRowStretch(0, 100);

    connect(editButton, &QPushButton::clicked, this, [this] { setEditMode(true); },
            Qt::DirectConnection);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); }, Qt::DirectConnection);

    setEditMode(false);
    updateAnnotations();
}

QString AnnotationsWidget::DefaultContent()
{
    return tr("Начало") + QStringLiteral("\r\n") + tr("Конец");
}

AnnotationsWidget::~AnnotationsWidget()
{
    // A page deleted without closing (the program ending) keeps the texts being edited too.
    if (editMode && editor->document()->isModified())
        writeContent(editor->toPlainText());
}

void AnnotationsWidget::setEditMode(bool on)
{
    editMode = on;
    editor->setVisible(on);
    scrollViewer->setVisible(!on);
    editButton->setVisible(!on);
    saveButton->setVisible(on);
    // "Edit" hands the keyboard to the texts, as the button it replaced had it.
    if (on)
        editor->setFocus(Qt::OtherFocusReason);
}

void AnnotationsWidget::saveEdits()
{
    // The modified flag is cleared by each rebuild, so it tells of edits made since then; without
    // any, the widget stays in edit mode and the file is left alone.
    if (editMode && editor->document()->isModified())
        save();
}

void AnnotationsWidget::setButtonsEnabled(bool on)
{
    // Disabling the viewer disables the buttons inside it, including those a later rebuild adds;
    // Edit and Save stay usable.
    scrollViewer->setEnabled(on);
}

void AnnotationsWidget::showRefusal(const QString& text, const QString& reason)
{
    // Both values go in with one arg call, so a "%2" typed in the text is not taken for the place
    // of the reason.
    refusal->setText(tr("Not recorded: \"%1\". %2").arg(text.left(80), reason));
    refusal->show();
}

void AnnotationsWidget::clearRefusal()
{
    refusal->clear();
    refusal->hide();
}

void AnnotationsWidget::save()
{
    setEditMode(false);
    // A file that cannot be written keeps its old content, which the rebuild shows.
    writeContent(editor->toPlainText());
    updateAnnotations();
}

void AnnotationsWidget::updateAnnotations()
{
    for (QPushButton* button : std::as_const(annotationButtons)) {
        button->hide();
        // Detached at once but deleted from the event loop, so a button whose click is still being
        // handled outlives its handler.
        button->setParent(nullptr);
        button->deleteLater();
    }
    annotationButtons.clear();
    scrollViewer->clear();

    QString content = readContent();
    if (content.isEmpty()) {
        content = DefaultContent();
        writeContent(content);
    }
    editor->setPlainText(content);
    editor->document()->setModified(false);

    const QList<QString> lines = TextHelper::splitAndTrim(content, QStringLiteral("\n"));
    for (const QString& line : lines) {
        auto* button = new QPushButton(line);
        StyleHelper::SetButtonIcon(button, LabelIcon, QStringLiteral("#FFF"));
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left }"));
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(tr("Add annotation") + QStringLiteral(" '") + line
                           + QStringLiteral("'"));
        // As written: the record's files take it in Latin letters, its event log as it is.
        const ClickMoment* clickMoment = new ClickMoment(button);
        // The text is captured by value and clickMoment is tied to the button, so both are there
        // for as long as a click can come.
        connect(button, &QPushButton::clicked, this,
                [this, line, clickMoment] { emit callAnnotation(line, clickMoment->madeUs()); },
                Qt::DirectConnection);
        annotationButtons.append(button);
        scrollViewer->add(button);
    }
}
