#pragma once

#include "frame/studio/AbstractPage.h"

#include <QString>

class MultiECGViewer;
class QLabel;
class NoticeBar;
class QPushButton;

// The tab page of one ECG record file: an "Open file" button, the file's name and the record's
// experiment in the multi ECG viewer. The page's argument is the open file's path, so its id
// reopens the same file. Edits are saved to the record's experiment file as they are made.
class PageECG : public AbstractPage
{
    Q_OBJECT
public:
    static inline const QString PageName = QStringLiteral("PageECG");
    static inline const QString PageIcon = QStringLiteral(":/resources/icons/file-ecg.svg");

    explicit PageECG(QString path = QString(), QWidget* parent = nullptr);

    QString name() const override { return PageName; }
    // The file's name without its suffix, or the page kind's title without a file.
    QString title() const override;
    void init() override;

    // Shows the record at the path; nothing for an empty path or a missing file.
    void setFile(QString path);
    // Where the open-file dialog starts (made when missing).
    static QString OpenFolder();

    MultiECGViewer* viewer() const { return multi; }
    QLabel* fileLabel() const { return label; }
    QPushButton* openButton() const { return open; }
    // The reader's notice about the open record file (cut short, never closed); hidden when
    // there is none.
    NoticeBar* noticeBar() const { return notice; }

private:
    void chooseFile();

    MultiECGViewer* multi = nullptr;
    QLabel* label = nullptr;
    QPushButton* open = nullptr;
    NoticeBar* notice = nullptr;
};
