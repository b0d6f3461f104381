#pragma once

#include "frame/studio/AbstractPage.h"

#include <QList>
#include <QString>

#include <memory>

class PageQuendorSettings;
class QSplitter;
class QuendorModel;
class QuendorModelSettings;
class QuendorWidget;

// The tab page of live tracking: a toolbar to add cameras and to start or stop
// recording on all of them, and one camera panel per configured camera side by
// side. The camera list lives in "QuendorSettings.xml".
class PageQuendor : public AbstractPage
{
    Q_OBJECT
public:
    static constexpr const char* Name = "PageQuendor";
    static constexpr const char* Icon = ":/images/quendor.svg";

    explicit PageQuendor(QWidget* parent = nullptr);
    ~PageQuendor() override;

    QString name() const override;
    void init() override;
    // Ends every tracker's loop.
    void deinit() override;
    bool usesDevices() const override { return true; }
    bool usesCamera() const override { return true; }

    // Where the panels put their record folders.
    void setRecordsFolder(const QString& folder);
    QString recordsFolder() const { return recordsPath; }

    // Creates the tracker and the panel of one entry.
    QWidget* addCamera(QuendorModelSettings* entry);
    // Takes the entry out of the list and its panel off the page.
    void removeCamera(QuendorModelSettings* entry);
    // Puts the panels into the splitter with equal widths.
    void relayout();
    // What the add button does: a new entry, saved, with its panel.
    QuendorWidget* addNewCamera();

    const QList<QWidget*>& panelList() const { return panels; }
    QSplitter* panelSplitter() const { return splitter; }
    PageQuendorSettings* settings() const { return pageSettings.get(); }

private:
    QWidget* buildToolbar();
    void toggleAll(bool start);
    void release(QuendorWidget* panel);

    QList<QWidget*> panels;
    QSplitter* splitter = nullptr;
    std::unique_ptr<PageQuendorSettings> pageSettings;
    QString recordsPath;
    // Entries taken out of the list, kept until their trackers are gone.
    QList<QuendorModelSettings*> removedEntries;
};
