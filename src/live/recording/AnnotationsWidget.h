#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class NScrollViewer;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// Quick annotations of a live page: one button per line of the text file
// "Annotations.txt" in the data folder; a click hands the line, as written, to the running
// record. "Edit" swaps the buttons for an editor of the file, "Save" writes it and
// rebuilds the buttons. A missing or empty file gets two default lines.
class AnnotationsWidget : public QWidget
{
    Q_OBJECT
public:
    static inline const QString FileName = QStringLiteral("Annotations.txt");

    explicit AnnotationsWidget(QWidget* parent = nullptr);
    ~AnnotationsWidget() override;

    // Reads the file (writing the defaults when it holds nothing) and rebuilds the editor
    // text and the buttons.
    void updateAnnotations();
    void setEditMode(bool on);
    bool isEditMode() const { return editMode; }
    // Only the list of annotation buttons; the editing controls keep their state.
    void setButtonsEnabled(bool on);
    // Shows under the buttons that the record did not take this mark, and why, until
    // clearRefusal.
    void showRefusal(const QString& text, const QString& reason);
    void clearRefusal();
    QLabel* refusalLabel() const { return refusal; }
    // Texts edited and not yet saved are saved, as when "Save" is clicked; the page calls
    // it as it closes, so closing the window loses no edit.
    void saveEdits();

    QList<QPushButton*> buttons() const { return annotationButtons; }
    QPlainTextEdit* textEditor() const { return editor; }
    NScrollViewer* buttonList() const { return scrollViewer; }
    QPushButton* editModeButton() const { return editButton; }
    QPushButton* saveModeButton() const { return saveButton; }

    // The two default lines in the current language, joined by CR LF.
    static QString DefaultContent();

signals:
    // madeUs: when the click was made (ArrivalClock::nowUs), -1 when no input made it.
    void callAnnotation(QString ann, qint64 madeUs);

private:
    void save();

    QList<QPushButton*> annotationButtons;
    QPlainTextEdit* editor = nullptr;
    NScrollViewer* scrollViewer = nullptr;
    QPushButton* editButton = nullptr;
    QPushButton* saveButton = nullptr;
    QLabel* refusal = nullptr;
    bool editMode = false;
};
