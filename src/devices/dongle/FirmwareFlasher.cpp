/*
 * Runs the flashing tool once per port, or twice when the chip turns out to be an ESP32-S3, and
 * collects one result for each port. start leads to nextPort and runTool; the process signals lead
 * to endPort, which queues nextPort again until the list is used up. The silence timer watches the
 * running tool and is restarted by its output. process is null between runs, which the handlers
 * use to ignore late calls.
 */
#include "devices/dongle/FirmwareFlasher.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QTimer>

#include "core/language/LanguageContext.h"
#include "devices/dongle/DongleWaits.h"
#include "devices/dongle/FirmwareArchive.h"

FirmwareFlasher::FirmwareFlasher(QString tool, QMap<int, QString> imagePaths, QObject* parent)
    : QObject(parent), toolPath(std::move(tool)), images(std::move(imagePaths))
{
    silence = new QTimer(this);
    silence->setSingleShot(true);
    connect(silence, &QTimer::timeout, this, &FirmwareFlasher::onSilence);
}

FirmwareFlasher::~FirmwareFlasher()
{
    // A tool still writing is stopped with its flasher; nothing of it is reported.
    if (process) {
        // Disconnecting comes first, so that the kill cannot call handlers of an object being
        // destroyed. The wait is limited to 3 seconds.
        process->disconnect(this);
        process->kill();
        process->waitForFinished(3000);
    }
}

QString FirmwareFlasher::DefaultToolPath()
{
#ifdef Q_OS_WIN
    const QString tool = QStringLiteral("/videdeve/esptool.exe");
#else
    const QString tool = QStringLiteral("/videdeve/esptool");
#endif
    return QDir::fromNativeSeparators(QCoreApplication::applicationDirPath()) + tool;
}

QStringList FirmwareFlasher::Arguments(const QString& port, const QMap<int, QString>& images,
                                       Chip chip)
{
    // The two chips differ in name, baud rate and bootloader offset (0x0 or 0x1000); the other
    // offsets are shared. Each offset is followed by its image path, so images must hold all four:
    // a missing one would leave an empty argument.
    const bool s3 = chip == Chip::Esp32S3;
    return {QStringLiteral("--chip"),
            s3 ? QStringLiteral("esp32s3") : QStringLiteral("esp32"),
            QStringLiteral("--port"),
            port,
            QStringLiteral("--baud"),
            s3 ? QStringLiteral("921600") : QStringLiteral("1500000"),
            QStringLiteral("--before"),
            QStringLiteral("default_reset"),
            QStringLiteral("--after"),
            QStringLiteral("hard_reset"),
            QStringLiteral("write_flash"),
            QStringLiteral("-z"),
            QStringLiteral("--flash_mode"),
            QStringLiteral("dio"),
            QStringLiteral("--flash_freq"),
            QStringLiteral("80m"),
            QStringLiteral("--flash_size"),
            QStringLiteral("4MB"),
            s3 ? QStringLiteral("0x0") : QStringLiteral("0x1000"),
            images.value(FirmwareArchive::Bootloader),
            QStringLiteral("0x8000"),
            images.value(FirmwareArchive::PartitionTable),
            QStringLiteral("0xe000"),
            images.value(FirmwareArchive::BootSelector),
            QStringLiteral("0x10000"),
            images.value(FirmwareArchive::Application)};
}

QString FirmwareFlasher::ProgressOf(const QString& output)
{
    if (!output.startsWith(QLatin1String("Writing ")) || !output.contains(QLatin1Char('('))
        || !output.contains(QLatin1String(" %)")) || output.contains(QLatin1String("100 %")))
        return QString();
    const qsizetype first = output.indexOf(QLatin1Char('('));
    const qsizetype second = output.indexOf(QLatin1Char('('), first + 1);
    // With one bracket, as in "Writing at 0x00010000... (45 %)", second is -1 and mid takes the
    // rest, "45 %)". The bracket is put back in front and trimming removes the line end.
    const QString piece = output.mid(first + 1, second < 0 ? -1 : second - first - 1);
    return (QLatin1Char('(') + piece).trimmed();
}

void FirmwareFlasher::start(QStringList list)
{
    if (running)
        return;
    ports = std::move(list);
    m_results.clear();
    current = -1;
    running = true;
    nextPort();
}

void FirmwareFlasher::nextPort()
{
    if (++current >= ports.size()) {
        // Cleared before finished is emitted, so a slot may start the next run at once. An empty
        // port list gets here straight from start and reports true.
        running = false;
        bool all = true;
        for (const PortResult& result : std::as_const(m_results))
            all = all && result.ok;
        emit finished(all);
        return;
    }
    emit portStarted(current + 1, int(ports.size()), ports.at(current));
    runTool(Chip::Esp32);
}

void FirmwareFlasher::runTool(Chip kind)
{
    chip = kind;
    // Output and the silence mark belong to one run of the tool, so the second run for an ESP32-S3
    // begins without the text that caused it.
    collected.clear();
    silent = false;
    const QStringList arguments = Arguments(ports.at(current), images, chip);
    qDebug() << "ARGS" << arguments;
    process = new QProcess(this);
    // Both output channels arrive as one stream, so WrongChipText is found whichever channel the
    // tool prints it on.
    process->setProcessChannelMode(QProcess::MergedChannels);
    connect(process, &QProcess::readyRead, this, &FirmwareFlasher::onOutput);
    connect(process, &QProcess::finished, this, &FirmwareFlasher::onToolFinished);
    connect(process, &QProcess::errorOccurred, this, &FirmwareFlasher::onToolError);
    process->setProgram(toolPath);
    process->setArguments(arguments);
    qDebug() << "ARGS2" << toolPath << process->arguments();
    // The timer starts before the process, so that onToolError can stop it even when the start
    // fails inside the call below.
    silence->start(DongleWaits::Current().toolSilenceMs);
    process->start(QIODevice::ReadOnly);
}

void FirmwareFlasher::onOutput()
{
    if (!process)
        return;
    const QByteArray output = process->readAll();
    if (output.isEmpty())
        return;
    silence->start(DongleWaits::Current().toolSilenceMs);
    qDebug() << "P" << output;
    // The chunks are joined because a read may end in the middle of WrongChipText.
    collected += output;
    emit progress(current + 1, int(ports.size()), ProgressOf(QString::fromLocal8Bit(output)));
}

void FirmwareFlasher::onToolFinished(int exitCode, QProcess::ExitStatus status)
{
    // The last output is read before the chip test needs it. The timer is stopped afterwards,
    // since onOutput starts it again.
    onOutput();
    silence->stop();
    dropProcess();
    const QString port = ports.at(current);
    // Tested first because a killed tool also ends as a crash, and the silence is the real reason.
    if (silent) {
        endPort(false, tr("%1: the flashing tool said nothing for %2 s and was stopped.")
                           .arg(port)
                           .arg(LanguageContext::decimalText(
                               DongleWaits::Current().toolSilenceMs / 1000.0)));
        return;
    }
    // Only a run for the ESP32 is repeated, so a port gets at most two runs. No result is recorded
    // for the first one.
    if (chip == Chip::Esp32 && collected.contains(WrongChipText)) {
        qDebug() << "Using ESP32-S3";
        runTool(Chip::Esp32S3);
        return;
    }
    if (status == QProcess::CrashExit)
        endPort(false, tr("%1: the flashing tool crashed.").arg(port));
    else if (exitCode != 0)
        endPort(false, tr("%1: the flashing tool ended with code %2.").arg(port).arg(exitCode));
    else
        endPort(true, QString());
}

void FirmwareFlasher::onToolError(QProcess::ProcessError error)
{
    // Every other error is followed by the tool's end.
    if (error != QProcess::FailedToStart || !process)
        return;
    silence->stop();
    const QString reason = process->errorString();
    dropProcess();
    endPort(false, tr("%1: the flashing tool %2 could not be started: %3")
                       .arg(ports.at(current), toolPath, reason));
}

void FirmwareFlasher::onSilence()
{
    if (!process)
        return;
    // The mark is set before the kill, and onToolFinished then reports the silence and ends the
    // port.
    silent = true;
    process->kill();
}

void FirmwareFlasher::endPort(bool ok, const QString& message)
{
    qDebug() << "END" << ports.at(current) << ok;
    m_results.append({ports.at(current), ok, message});
    // The next tool starts once the signal handlers of this one have returned.
    QMetaObject::invokeMethod(this, &FirmwareFlasher::nextPort, Qt::QueuedConnection);
}

void FirmwareFlasher::dropProcess()
{
    if (!process)
        return;
    // Called from the process's own signal handlers, so the object is deleted later; disconnecting
    // keeps its remaining signals from reaching the next run.
    process->disconnect(this);
    process->deleteLater();
    process = nullptr;
}
