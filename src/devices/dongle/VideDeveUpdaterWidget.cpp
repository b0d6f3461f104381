/*
 * Unpacks a chosen firmware archive into a temporary folder and hands the images found there, with
 * the ticked serial ports, to a FirmwareFlasher. The folder, the image map and the file name are
 * replaced together, and the validity box and the flash button follow from the image map. A
 * non-null flasher marks a run in progress: until its finished signal clears it, opening, loading,
 * flashing and closing return early.
 */
#include "devices/dongle/VideDeveUpdaterWidget.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "core/files/FileUtilities.h"
#include "core/settings/AbstractSettings.h"
#include "devices/dongle/DonglePorts.h"
#include "devices/dongle/FirmwareArchive.h"
#include "devices/dongle/FirmwareFlasher.h"
#include "widgets/media/MediaHelper.h"
#include "widgets/properties/PropertyListControl.h"

namespace {

// Key under which each check box keeps its port name: addPortRows writes it and flashDevices reads
// it back, so both must use the same one.
const char* const PortProperty = "port";
const QString StatusStyle = QStringLiteral("color: #CC0");
const QString FailureStyle = QStringLiteral("color: #C30");

// One chooser shared by all dialogs of the process. It is returned by reference so that
// SetFileChooser can assign to it, and being local to the function it exists from the first call
// on.
VideDeveUpdaterWidget::FileChooser& installedChooser()
{
    static VideDeveUpdaterWidget::FileChooser chooser;
    return chooser;
}

QString chooseFile(QWidget* parent, const QString& caption, const QString& folder,
                   const QString& filter)
{
    // An empty std::function converts to false; calling it would throw, hence the test before the
    // call.
    if (installedChooser())
        return installedChooser()(parent, caption, folder, filter);
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

} // namespace

VideDeveUpdaterWidget::VideDeveUpdaterWidget(QMap<QString, QString> portVersions,
                                             AbstractSettings* settingsObject, QWidget* parent)
    : QDialog(parent), settings(settingsObject)
{
    // Passing the dialog makes this its main layout, which addPortRows later fetches through
    // layout(); it must therefore exist before the rows are added.
    auto* layout = new QVBoxLayout(this);
    if (settings)
        layout->addWidget(
            new PropertyListControl(settings, QString(), PropertyListControl::ViewAll));

    auto* fileGroup = new QVBoxLayout();
    openButton =
        new QPushButton(MediaHelper::icon(QStringLiteral(":/resources/icons/folder_search.svg")),
                        tr("Open firmware file"));
    openButton->setObjectName(QStringLiteral("openButton"));
    // Without settings there is nowhere to remember the folder: opening is not offered.
    openButton->setEnabled(settings != nullptr);
    fileLabel = new QLabel();
    fileLabel->setObjectName(QStringLiteral("firmwareFile"));
    fileGroup->addWidget(openButton);
    fileGroup->addWidget(fileLabel, 100);
    layout->addLayout(fileGroup);

    validBox = new QCheckBox(tr("Firmware valid"));
    validBox->setObjectName(QStringLiteral("firmwareValid"));
    // An indicator only: the operator cannot tick it, showValidity sets it.
    validBox->setEnabled(false);
    validBox->setStyleSheet(QStringLiteral("QCheckBox:checked { color: #3C0; }"));
    layout->addWidget(validBox);

    addPortRows(portVersions);

    flashButton = new QPushButton(tr("Flash devices"));
    flashButton->setObjectName(QStringLiteral("flashButton"));
    flashButton->setEnabled(false);
    layout->addWidget(flashButton);

    statusLabel = new QLabel();
    statusLabel->setObjectName(QStringLiteral("status"));
    statusLabel->setStyleSheet(StatusStyle);
    layout->addWidget(statusLabel);

    connect(openButton, &QPushButton::clicked, this, &VideDeveUpdaterWidget::openFirmware);
    connect(flashButton, &QPushButton::clicked, this, &VideDeveUpdaterWidget::flashDevices);
}

// Defined here because the header only forward-declares QTemporaryDir, and destroying the
// unique_ptr needs the complete type.
VideDeveUpdaterWidget::~VideDeveUpdaterWidget() = default;

void VideDeveUpdaterWidget::SetFileChooser(FileChooser chooser)
{
    installedChooser() = std::move(chooser);
}

void VideDeveUpdaterWidget::addPortRows(const QMap<QString, QString>& portVersions)
{
    auto* layout = qobject_cast<QVBoxLayout*>(this->layout());
    // The ports are listed once, while the dialog is built; one plugged in later gets no row.
    for (const SerialPortEntry& port : DonglePorts::Available()) {
        if (port.description.contains(QLatin1String("Bluetooth")))
            continue;
        auto* row = new QHBoxLayout();
        row->setContentsMargins(0, 0, 0, 0);
        auto* box = new QCheckBox(port.portName);
        box->setProperty(PortProperty, port.portName);
        box->setToolTip(port.manufacturer);
        // Ports with a known dongle version start ticked; the others are offered but must be
        // ticked by hand.
        box->setChecked(portVersions.contains(port.portName));
        // The description and the version come from the device: shown, never interpreted.
        QString text = QStringLiteral("<span style=\"color: #999\">")
            + port.description.toHtmlEscaped() + QStringLiteral("</span>");
        if (portVersions.contains(port.portName)) {
            text.prepend(QStringLiteral("<span style=\"color: #3C0\">v")
                         + portVersions.value(port.portName).toHtmlEscaped()
                         + QStringLiteral("<span>  "));
        }
        auto* label = new QLabel(text);
        label->setTextFormat(Qt::RichText);
        row->addWidget(box, 0, Qt::AlignLeft);
        row->addWidget(label, 100, Qt::AlignRight);
        layout->addLayout(row);
        portBoxes.append(box);
    }
}

void VideDeveUpdaterWidget::openFirmware()
{
    if (!settings || flasher)
        return;
    // The images of the previous archive go with its folder, before anything is asked.
    forgetFirmware();
    QString folder = settings->getValue(QStringLiteral("LastFirmwareFolder")).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString path = chooseFile(this, tr("Open firmware file"), folder,
                                    tr("VideDeve firmware (*.gnf)"));
    // Cancelling gives an empty path. The earlier firmware is already gone by then, so the dialog
    // is left without images and with flashing disabled.
    if (path.isEmpty())
        return;
    // Stored before loading, so the folder is remembered even when the archive turns out to be
    // unreadable.
    settings->setValue(QStringLiteral("LastFirmwareFolder"), QFileInfo(path).absolutePath());
    loadFirmware(path);
}

// Returns true once the archive is unpacked, even if some images are missing; callers that want to
// flash must also ask isFirmwareValid. On failure no images remain, neither old nor new ones.
bool VideDeveUpdaterWidget::loadFirmware(const QString& path)
{
    if (flasher)
        return false;
    forgetFirmware();
    QFile file(path);
    // Turns large files away before anything is read. A missing file has size 0, passes this test
    // and is reported by the failing open below.
    if (file.size() > FirmwareArchive::MaxArchiveBytes) {
        setStatus(tr("%1 is too large for a firmware archive.").arg(path), true);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        setStatus(tr("%1 cannot be opened: %2").arg(path, file.errorString()), true);
        return false;
    }
    // Reading one byte more than the limit is enough to tell that the file is longer than its size
    // suggested, without loading all of it.
    const QByteArray archive = file.read(FirmwareArchive::MaxArchiveBytes + 1);
    file.close();
    if (archive.size() > FirmwareArchive::MaxArchiveBytes) {
        setStatus(tr("%1 is too large for a firmware archive.").arg(path), true);
        return false;
    }
    // Set before unpacking, so the label keeps naming the file even if it cannot be unpacked.
    firmwareFile = path;
    fileLabel->setText(firmwareFile);
    // QTemporaryDir replaces the X's with a unique suffix and deletes the folder when it is
    // destroyed. The object must therefore live as long as the images are needed.
    extraction = std::make_unique<QTemporaryDir>(QDir::tempPath()
                                                 + QStringLiteral("/tarvex-gnf-XXXXXX"));
    QString error;
    if (!extraction->isValid()) {
        error = extraction->errorString();
        extraction.reset();
    } else if (FirmwareArchive::Extract(archive, extraction->path(), nullptr, &error)) {
        m_images = FirmwareArchive::MatchImages(
            FileUtilities::getFilesOfType(extraction->path(), QStringLiteral("bin"), false, true));
    }
    if (!error.isEmpty()) {
        // What a failed unpacking left is of no use and can be large.
        extraction.reset();
        m_images.clear();
    }
    // Needed after success and failure alike, since the image map may have changed in both cases.
    showValidity();
    if (!error.isEmpty()) {
        setStatus(tr("%1 cannot be unpacked: %2").arg(path, error), true);
        return false;
    }
    setStatus(QString());
    return true;
}

// Deletes the unpacked folder from disk, so it must not run while a tool reads the images; the
// callers check flasher first. The map is cleared before showValidity, which derives the controls
// from it.
void VideDeveUpdaterWidget::forgetFirmware()
{
    extraction.reset();
    m_images.clear();
    firmwareFile.clear();
    fileLabel->clear();
    showValidity();
}

// Call this after every change of m_images, or the box, the tooltip with the image paths and the
// flash button go stale.
void VideDeveUpdaterWidget::showValidity()
{
    const bool valid = isFirmwareValid();
    validBox->setChecked(valid);
    QStringList paths;
    for (const QString& image : std::as_const(m_images))
        paths.append(image);
    flashButton->setToolTip(paths.join(QLatin1Char('\n')));
    flashButton->setEnabled(valid && !flasher);
}

bool VideDeveUpdaterWidget::isFirmwareValid() const
{
    // Compares counts only. A QMap holds each key once, so two files for the same key cannot make
    // up for a missing part.
    return m_images.size() == FirmwareArchive::ImageParts().size();
}

QString VideDeveUpdaterWidget::extractionFolder() const
{
    return extraction ? extraction->path() : QString();
}

QString VideDeveUpdaterWidget::statusText() const
{
    return statusLabel->text();
}

QString VideDeveUpdaterWidget::toolPath() const
{
    // Read anew for each run, so a changed setting applies to the next flashing without reopening
    // the dialog.
    const QString path =
        settings ? settings->getValue(QStringLiteral("FlashToolPath")).toString() : QString();
    return path.isEmpty() ? FirmwareFlasher::DefaultToolPath() : path;
}

void VideDeveUpdaterWidget::setStatus(const QString& text, bool failed)
{
    statusLabel->setStyleSheet(failed ? FailureStyle : StatusStyle);
    statusLabel->setText(text);
    emit statusChanged(text);
}

// Switching on is conditional: the open button still needs settings, and the flash button still
// needs a full set of images.
void VideDeveUpdaterWidget::setControlsEnabled(bool on)
{
    openButton->setEnabled(on && settings);
    for (QCheckBox* box : std::as_const(portBoxes))
        box->setEnabled(on);
    flashButton->setEnabled(on && isFirmwareValid());
}

void VideDeveUpdaterWidget::flashDevices()
{
    if (flasher || !isFirmwareValid())
        return;
    QStringList ports;
    for (QCheckBox* box : std::as_const(portBoxes)) {
        if (box->isChecked())
            ports.append(box->property(PortProperty).toString());
    }
    if (ports.isEmpty()) {
        setStatus(tr("No port is ticked."), true);
        return;
    }
    // From here on isFlashing() is true and the guards in the other methods take effect.
    flasher = new FirmwareFlasher(toolPath(), m_images, this);
    connect(flasher, &FirmwareFlasher::portStarted, this, [this](int number, int count) {
        setStatus(QStringLiteral("%1/%2").arg(number).arg(count));
    });
    connect(flasher, &FirmwareFlasher::progress, this,
            [this](int number, int count, const QString& percent) {
                // Port 2 of 3 shows as "2/3" followed by the percent text, which is appended as it
                // arrives.
                setStatus(QStringLiteral("%1/%2").arg(number).arg(count) + percent);
            });
    connect(flasher, &FirmwareFlasher::finished, this, &VideDeveUpdaterWidget::onFlashFinished);
    // Must come before start(): onFlashFinished enables the controls again, and if the run ended
    // within start(), disabling them afterwards would leave them locked.
    setControlsEnabled(false);
    flasher->start(ports);
}

void VideDeveUpdaterWidget::onFlashFinished(bool allSucceeded)
{
    QStringList failures;
    // The results belong to the flasher, so the messages are collected before it is released.
    for (const FirmwareFlasher::PortResult& result : flasher->results()) {
        if (!result.ok)
            failures.append(result.message);
    }
    // This slot runs inside a signal of the flasher, so deleting it at once would destroy the
    // sender during its own emit.
    flasher->deleteLater();
    flasher = nullptr;
    setControlsEnabled(true);
    if (allSucceeded)
        setStatus(tr("Done!"));
    else
        setStatus(failures.join(QLatin1Char('\n')), true);
    // Sent last, when flasher is null and the controls are back, so a listener may start another
    // run straight away.
    emit flashFinished(allSucceeded);
}

// Escape arrives here directly, while the window's close button goes through closeEvent first;
// that is why both test flasher.
void VideDeveUpdaterWidget::reject()
{
    // The caller takes the ports back when the dialog returns: not while a tool uses one.
    if (flasher)
        return;
    QDialog::reject();
}

void VideDeveUpdaterWidget::closeEvent(QCloseEvent* event)
{
    if (flasher) {
        event->ignore();
        return;
    }
    // Removes the unpacked images from disk now instead of when the dialog object is destroyed.
    forgetFirmware();
    QDialog::closeEvent(event);
}
