#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

class AbstractSettings;
class FirmwareFlasher;
class QCheckBox;
class QLabel;
class QPushButton;
class QTemporaryDir;

// The dialog that writes new firmware to dongles: opens a firmware archive (".gnf"),
// checks that it holds the four flash images, lets the operator tick the serial ports
// and runs the flashing tool once per ticked port. Its caller frees the dongles' ports
// before it shows the dialog and runs it modally; the dialog cannot be closed while a
// tool runs.
class VideDeveUpdaterWidget : public QDialog
{
    Q_OBJECT
public:
    // Shows the file dialog: (parent, caption, start folder, filter) -> chosen path.
    using FileChooser = std::function<QString(QWidget*, const QString&, const QString&,
                                              const QString&)>;

    // portVersions: serial port name -> firmware version of the dongle found on it.
    // settings: the dongle receiver's; without it there is no settings editor and no
    // remembered folder.
    VideDeveUpdaterWidget(QMap<QString, QString> portVersions, AbstractSettings* settings,
                          QWidget* parent = nullptr);
    ~VideDeveUpdaterWidget() override;

    // An empty chooser brings the toolkit's file dialog back.
    static void SetFileChooser(FileChooser chooser);

    // The button "Open firmware file": asks for an archive and opens it.
    void openFirmware();
    // Unpacks the archive and finds its images; false when it cannot be read.
    bool loadFirmware(const QString& path);
    // The button "Flash devices".
    void flashDevices();

    bool isFirmwareValid() const;
    bool isFlashing() const { return flasher != nullptr; }
    QMap<int, QString> images() const { return m_images; }
    QString extractionFolder() const;
    QString statusText() const;
    // The tool named by the settings, or the one shipped with the program.
    QString toolPath() const;

    void reject() override;

signals:
    void statusChanged(QString text);
    void flashFinished(bool allSucceeded);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void addPortRows(const QMap<QString, QString>& portVersions);
    void forgetFirmware();
    void showValidity();
    void setStatus(const QString& text, bool failed = false);
    void setControlsEnabled(bool on);
    void onFlashFinished(bool allSucceeded);

    QString firmwareFile;
    QMap<int, QString> m_images;
    QList<QCheckBox*> portBoxes;
    std::unique_ptr<QTemporaryDir> extraction;

    AbstractSettings* settings = nullptr;
    QPushButton* openButton = nullptr;
    QLabel* fileLabel = nullptr;
    QCheckBox* validBox = nullptr;
    QPushButton* flashButton = nullptr;
    QLabel* statusLabel = nullptr;
    FirmwareFlasher* flasher = nullptr;
};
