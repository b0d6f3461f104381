/*
 * Lets the user set a path property by typing it or by picking it in a dialog. Typed text reaches
 * the description through a deferred write, while browse() hands a picked path to it directly.
 * Values come back through metaValueChanged, which refreshes the edit unless typed text still
 * waits to be written. Working out what to ask for is kept apart from asking, so one installed
 * presenter can answer in place of the file dialogs.
 */
#include "widgets/properties/SpecialPropertyView.h"

#include "core/app/AppHelper.h"
#include "core/settings/AbstractMetaDescription.h"
#include "widgets/properties/PropertyValueText.h"
#include "widgets/theme/StyleHelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Built on first use and shared by all views of this class. It starts empty, which makes browse()
// fall back to fileDialog().
SpecialPropertyView::BrowsePresenter& presenter()
{
    static SpecialPropertyView::BrowsePresenter value;
    return value;
}

QString fileDialog(const SpecialPropertyView::BrowseRequest& request, QWidget* parent)
{
    if (request.folder)
        return QFileDialog::getExistingDirectory(parent, request.caption, request.startFolder,
                                                 QFileDialog::ShowDirsOnly);
    return QFileDialog::getOpenFileName(nullptr, request.caption, request.startFolder,
                                        request.filter);
}

} // namespace

void SpecialPropertyView::setBrowsePresenter(BrowsePresenter value)
{
    presenter() = std::move(value);
}

SpecialPropertyView::SpecialPropertyView(AbstractMetaDescription* description, QWidget* parent)
    : BasePropertyView(description, parent)
{
    // Without a description neither the button nor the edit is built; both pointers stay null and
    // browse() returns at once.
    if (!description)
        return;
    // Looked up once per process, by the first view built with a description; later views reuse
    // the result, even an empty one.
    static const QString folderIcon = AppHelper::findInResources(QStringLiteral("folder.svg"));
    browseButton = new QPushButton();
    browseButton->setCursor(Qt::PointingHandCursor);
    if (!folderIcon.isEmpty())
        StyleHelper::SetButtonIcon(browseButton, folderIcon, QStringLiteral("#FFF"));
    browseButton->setMaximumSize(30, 30);
    // The button shows only a folder; its tip and a screen reader say what it does.
    browseButton->setToolTip(description->pickOption == QLatin1String("PickFolder")
                                 ? QCoreApplication::translate("SpecialPropertyView",
                                                               "Choose a folder")
                                 : QCoreApplication::translate("SpecialPropertyView",
                                                               "Choose a file"));
    browseButton->setAccessibleName(browseButton->toolTip());
    browseButton->setAccessibleDescription(PropertyValueText::shownName(description));
    connect(browseButton, &QPushButton::clicked, this, &SpecialPropertyView::browse);

    pathEdit = new QLineEdit();
    adoptEditor(pathEdit);
    // Writes the edit's text when the write runs; showing a value blocks the edit's
    // signals, so the two directions cannot echo each other.
    connect(pathEdit, &QLineEdit::textChanged, this, [this] {
        // The edit may be gone by the time the write runs; pathEdit is a QPointer and then reads
        // as null.
        postTextWrite([this] {
            if (pathEdit)
                this->description->setTextValue(pathEdit->text());
        });
    });

    auto* row = new QHBoxLayout();
    row->addWidget(browseButton, 0);
    row->addWidget(pathEdit, 0);
    editingLayout->insertLayout(0, row, 0);

    const QString text = PropertyValueText::current(description);
    {
        const QSignalBlocker blocker(pathEdit);
        pathEdit->setText(text);
    }
    setDefaultButtonChecked(text == description->defaultText);
}

// "Image" and "Video" select fixed extension lists. Other text is only put in parentheses, so
// "*.txt" becomes "(*.txt)", while an empty argument and "*.*" both accept any file.
QString SpecialPropertyView::fileFilter(const QString& argument)
{
    if (argument == QLatin1String("Image"))
        return AppHelper::getFileFilterString(QCoreApplication::translate("Generic", "Image"),
                                              {"jpg", "png", "jpeg", "bmp"});
    if (argument == QLatin1String("Video"))
        return AppHelper::getFileFilterString(QCoreApplication::translate("Generic", "Video"),
                                              {"avi", "mpg", "mpeg", "mp4", "mov", "mkv", "webm"});
    if (argument.isEmpty() || argument == QLatin1String("*.*"))
        return QCoreApplication::translate("SpecialPropertyView", "Любой файл")
            + QStringLiteral("(*.*)");
    return QStringLiteral("(") + argument + QStringLiteral(")");
}

// Needs a description, which browse() checks before calling. The start folder stays empty when the
// value names nothing that exists, so a stale path is not passed on to the dialog.
SpecialPropertyView::BrowseRequest SpecialPropertyView::browseRequest() const
{
    BrowseRequest request;
    request.caption = QCoreApplication::translate("SpecialPropertyView", "Open");
    const QString value = PropertyValueText::current(description);
    request.folder = description->pickOption == QLatin1String("PickFolder");
    if (request.folder) {
        const QFileInfo info(value);
        if (!value.isEmpty() && info.isDir())
            request.startFolder = info.absoluteFilePath();
    } else {
        request.filter = fileFilter(description->pickExtensions);
        // An existing file /data/a.png gives the start folder /data; in folder mode an existing
        // /data/pics is used itself.
        const QFileInfo info(value);
        if (!value.isEmpty() && info.exists())
            request.startFolder = info.absolutePath();
    }
    return request;
}

void SpecialPropertyView::browse()
{
    if (!description)
        return;
    const BrowseRequest request = browseRequest();
    const QString path = presenter() ? presenter()(request, this) : fileDialog(request, this);
    // Cancelling keeps the stored value instead of clearing it.
    if (!path.isEmpty())
        description->setValue(QVariant(path));
}

void SpecialPropertyView::metaValueChanged(QVariant value)
{
    const QString text = PropertyValueText::fromVariant(value);
    // Typed text that still waits to be written is newer than the incoming value, so the edit
    // keeps it. Equal text is not set again, because setText would move the cursor to the end.
    if (pathEdit && !textWritePending() && pathEdit->text() != text) {
        const QSignalBlocker blocker(pathEdit);
        pathEdit->setText(text);
    }
    // Judged by the incoming value and not by the edit, whose text may be ahead of it.
    setDefaultButtonChecked(text == description->defaultText);
}
