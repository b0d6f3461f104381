#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class QTimer;

// Writes the four flash images of a firmware archive to the dongles on a list of serial
// ports, one port after another, by running the external flashing tool as a program
// with an argument list. A port whose dongle says it is an ESP32-S3 is flashed again
// with the settings of that chip. Each port's result is the tool's own: its exit code,
// a start failure, or a silence of DongleWaits::toolSilenceMs, after which the tool is
// stopped.
class FirmwareFlasher : public QObject
{
    Q_OBJECT
public:
    enum class Chip { Esp32, Esp32S3 };

    struct PortResult
    {
        QString port;
        bool ok = false;
        // Why the port failed, for the operator; empty when it succeeded.
        QString message;
    };

    // What the tool prints when it meets an ESP32-S3 while told of an ESP32.
    static constexpr const char* WrongChipText = "ESP32-S3 not ESP32";

    FirmwareFlasher(QString toolPath, QMap<int, QString> images, QObject* parent = nullptr);
    ~FirmwareFlasher() override;

    // The tool shipped in the folder "videdeve" of the application folder.
    static QString DefaultToolPath();
    // The tool's arguments for one port, in the order the tool expects them.
    static QStringList Arguments(const QString& port, const QMap<int, QString>& images,
                                 Chip chip);
    // "(45 %)" from a chunk of output that reports the progress of a write below 100 %,
    // else empty.
    static QString ProgressOf(const QString& output);

    // Flashes the ports in order; finished follows the last one. Ignored while running.
    void start(QStringList ports);
    bool isRunning() const { return running; }
    QList<PortResult> results() const { return m_results; }

signals:
    // number counts from 1 up to count.
    void portStarted(int number, int count, QString port);
    // A chunk of output of the tool; percent as ProgressOf gives it.
    void progress(int number, int count, QString percent);
    void finished(bool allSucceeded);

private:
    void nextPort();
    void runTool(Chip chip);
    void onOutput();
    void onToolFinished(int exitCode, QProcess::ExitStatus status);
    void onToolError(QProcess::ProcessError error);
    void onSilence();
    void endPort(bool ok, const QString& message);
    void dropProcess();

    QString toolPath;
    QMap<int, QString> images;
    QStringList ports;
    int current = -1;
    bool running = false;
    Chip chip = Chip::Esp32;
    QProcess* process = nullptr;
    QTimer* silence = nullptr;
    bool silent = false;
    QByteArray collected;
    QList<PortResult> m_results;
};
