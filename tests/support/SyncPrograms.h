#pragma once

// Header-only: only tests that start the built program and link the sync library
// include it.

#include "support/ChildProgram.h"
#include "support/SyncFixture.h"

#include <QDateTime>
#include <QDirIterator>
#include <QtTest/QTest>

// Where the program keeps the records of the "Sorvika" project, inside its home, and a
// record folder there.
inline const QString Records = QStringLiteral("Documents/Kolventa/Sorvika/Records/");
inline const QString Record = QStringLiteral("2024.05.06-10.11.12/");

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The sync settings a program starts with; `pulls`: whether it pulls from its peer, which
// it serves either way; `installationId` empty: the program makes its own.
inline void writeSyncSettings(const ChildProgram& program, const QString& name,
                              const QString& peer, int udpPort, int peerHttpPort,
                              bool pulls = true, const QString& installationId = QString())
{
    QString text = QString("<?xml version=\"1.0\"?>\n<NetworkSyncSettings>\n"
                           "<Enabled>true</Enabled>\n<ServerMode>%5</ServerMode>\n"
                           "<EnabledClientsStr>%1</EnabledClientsStr>\n"
                           "<BroadcastAddress>127.255.255.255</BroadcastAddress>\n"
                           "<DiscoveryPort>%2</DiscoveryPort>\n"
                           "<PeerHttpPort>%3</PeerHttpPort>\n"
                           "<ComputerName>%4</ComputerName>\n")
                       .arg(peer)
                       .arg(udpPort)
                       .arg(peerHttpPort)
                       .arg(name, pulls ? QStringLiteral("true") : QStringLiteral("false"));
    if (!installationId.isEmpty())
        text += QString("<InstallationId>%1</InstallationId>\n").arg(installationId);
    text += QStringLiteral("</NetworkSyncSettings>\n");
    writeFile(program.dataFolder() + "NetworkSync.xml", text.toUtf8());
}

// A file written a while ago: one changed a moment ago may still be being written.
inline void writeOld(const QString& path, const QByteArray& bytes)
{
    writeFile(path, bytes);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                             QFileDevice::FileModificationTime));
}

// Two copies of the program that serve each other, each with its own home and ports kept
// over restarts; both pull unless said otherwise.
struct ProgramPair
{
    explicit ProgramPair(bool alphaPulls = true, bool betaPulls = true,
                         const QString& alphaId = QString(), const QString& betaId = QString())
    {
        alpha.usePorts(ChildProgram::freePort(), ChildProgram::freePort());
        beta.usePorts(ChildProgram::freePort(), ChildProgram::freePort());
        const int udp = SyncSide::FreeUdpPort();
        writeSyncSettings(alpha, "alpha", "beta", udp, beta.httpPort, alphaPulls, alphaId);
        writeSyncSettings(beta, "beta", "alpha", udp, alpha.httpPort, betaPulls, betaId);
    }

    ChildProgram alpha;
    ChildProgram beta;
};

inline QStringList filesNamedLike(const QString& folder, const QString& part)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(part))
            found << path;
    }
    return found;
}

// A setting of a program as its settings file holds it.
inline QString syncSetting(const ChildProgram& program, const QString& name)
{
    const QByteArray text = fileContent(program.dataFolder() + "NetworkSync.xml");
    const QByteArray open = "<" + name.toUtf8() + ">";
    const qsizetype from = text.indexOf(open);
    const qsizetype to = text.indexOf("</" + name.toUtf8() + ">");
    return from < 0 || to < from ? QString()
                                 : QString::fromUtf8(text.mid(from + open.size(),
                                                              to - from - open.size()));
}
