#pragma once

#include "widgets/properties/BasePropertyView.h"

#include <functional>

class QLineEdit;
class QPushButton;

// A path edit with a browse button for "SpecialType" "PickFile[:filter]" and "PickFolder".
class SpecialPropertyView : public BasePropertyView
{
    Q_OBJECT
public:
    // What the browse button asks the user for.
    struct BrowseRequest
    {
        bool folder = false;
        QString caption;
        QString startFolder;
        QString filter; // files only
    };
    // Answers a browse request with a path, empty when cancelled. Tests install
    // one that answers without a dialog; an empty presenter restores the file dialogs.
    using BrowsePresenter = std::function<QString(const BrowseRequest&, QWidget* parent)>;
    static void setBrowsePresenter(BrowsePresenter presenter);

    SpecialPropertyView(AbstractMetaDescription* description, QWidget* parent = nullptr);

    QPushButton* getBrowseButton() const { return browseButton; }
    // The request a click on the browse button makes for the current value.
    BrowseRequest browseRequest() const;
    // The file-dialog filter for the text after "PickFile:".
    static QString fileFilter(const QString& argument);


public slots:
    void browse();

protected slots:
    void metaValueChanged(QVariant value) override;

private:
    QPushButton* browseButton = nullptr;
    QPointer<QLineEdit> pathEdit;
};
