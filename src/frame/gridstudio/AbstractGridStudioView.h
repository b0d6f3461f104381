#pragma once

#include "frame/studio/AbstractStudioView.h"

#include <QString>

class QWidget;

// The global view of acquisition work: opens record files in the record
// viewer and ECG files in the ECG page, through the "Open file" dialog and by
// dropping files on the main window.
class AbstractGridStudioView : public AbstractStudioView
{
    Q_OBJECT
public:
    explicit AbstractGridStudioView(QObject* parent = nullptr);

    // The global view, or null when it is of another class.
    static AbstractGridStudioView* instance();

    // Opens an existing file of a supported suffix as a record viewer page;
    // true when the page is open.
    bool openRecordFile(QString path);
    // Opens an existing EDF or BDF file as an ECG page; true when it is open.
    bool openEcgFile(QString path);

    bool openFileDialog(QWidget* parent) override;
    // Only while a record viewer page kind is registered: nothing else opens files.
    bool canOpenFiles() override;
    void setupFinished(bool finished) override;

    // The open-file dialog's filter; made on first use and kept.
    QString fileDialogFilter();

private:
    bool openFilePage(const QString& kind, const QString& path);

    QString dialogFilter;
};
