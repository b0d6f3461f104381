#include "app/TarvexModel.h"

#include "app/TarvexSettings.h"
#include "core/files/FileUtilities.h"
#include "core/language/LanguageContext.h"
#include "core/update/VersionChecker.h"
#include "devices/ble/BluetoothReceiver.h"
#include "devices/dongle/Grid3x6Receiver.h"
#include "frame/studio/AbstractStudioServer.h"
#include "hrv/SorvikaCommon.h"
#include "live/page/AbstractGridPage.h"
#include "sync/NetworkSyncModel.h"
#include "sync/Sync.h"

#include <QMetaEnum>

namespace {

// A file that names no language the start-up reads (a first run, an unknown
// value) stores the language the program started in (from the system), not the
// built-in default, so the next start speaks the same language.
void keepRunningLanguage(TarvexSettings* settings)
{
    QString running = LanguageContext::currentLanguage();
    running.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QMetaEnum languages = QMetaEnum::fromType<AbstractStudioSettings::StudioLanguage>();
    bool known = false;
    const int value = languages.keyToValue(running.toLatin1().constData(), &known);
    if (known)
        settings->setLanguage(AbstractStudioSettings::StudioLanguage(value));
    // An unreadable value is replaced in the file even when the setting kept its value.
    if (settings->wasInFile(QStringLiteral("Language")))
        settings->save();
}

} // namespace

TarvexModel::TarvexModel(QObject* parent)
    : AbstractGridStudioModel(parent),
      syncModel(new NetworkSyncModel()),
      sorvikaRecordsPath(SorvikaCommon::RecordsFolder()),
      quendorPath(FileUtilities::FolderSlash(dataPath()) + QStringLiteral("Quendor/")),
      quendorRecordsPath(quendorPath + QStringLiteral("Records/"))
{
    // The module pages report a folder they cannot write to when they use it.
    FileUtilities::createIfNotExists(sorvikaRecordsPath);
    FileUtilities::createIfNotExists(quendorPath);
    FileUtilities::createIfNotExists(quendorRecordsPath);

    // The live pages find the hardware receivers through these sources.
    AbstractGridPage::SetReceiverSource(AbstractGridPage::BluetoothKind, [] {
        const QList<BluetoothReceiver*> adapters = BluetoothReceiver::Receivers();
        return QList<AbstractReceiver*>(adapters.cbegin(), adapters.cend());
    });
    AbstractGridPage::SetReceiverSource(AbstractGridPage::DongleKind, [] {
        const QList<Grid3x6Receiver*> dongles = Grid3x6Receiver::Receivers();
        return QList<AbstractReceiver*>(dongles.cbegin(), dongles.cend());
    });
}

TarvexModel::~TarvexModel()
{
    // The application keeps its model for the whole run; a test restarting it
    // in one process needs the ports and the settings file free again.
    delete serverObject;
    serverObject = nullptr;
    delete settingsObject;
    settingsObject = nullptr;
    delete syncModel;
}

TarvexModel* TarvexModel::instance()
{
    return qobject_cast<TarvexModel*>(AbstractStudioModel::instance());
}

TarvexSettings* TarvexModel::tarvexSettings() const
{
    return qobject_cast<TarvexSettings*>(settingsObject);
}

void TarvexModel::createSettings()
{
    auto* settings = new TarvexSettings(TarvexSettings::FileName, nullptr);
    settingsObject = settings;
    settings->reload();
    if (LanguageContext::storedLanguage(settings->getFilepath()).isEmpty())
        keepRunningLanguage(settings);

    VersionChecker::SetServerAddress(settings->getUpdateServer());
    connections << connect(settings, &TarvexSettings::changedUpdateServer, this,
                           [](const QString& address) {
                               VersionChecker::SetServerAddress(address);
                               if (!address.trimmed().isEmpty())
                                   VersionChecker::FindNewVersionAsync();
                           });

    SorvikaCommon::followBandSettings(settings, connections);
    connectSettings();
}

void TarvexModel::createServer()
{
    serverObject = new AbstractStudioServer(HTWSServer::DefaultPortWebSocket,
                                            HTWSServer::DefaultPortHTTP, httpPath(), nullptr);
    if (TarvexSettings* settings = tarvexSettings()) {
        const auto applyLimits = [this, settings]() {
            ServerLimits limits = serverObject->limits();
            settings->applyServerLimits(limits);
            serverObject->setLimits(limits);
        };
        applyLimits();
        connections << connect(settings, &TarvexSettings::changedServerMaxRequestMB, this,
                               applyLimits);
        connections << connect(settings, &TarvexSettings::changedServerMaxUrlKB, this,
                               applyLimits);
        connections << connect(settings, &TarvexSettings::changedServerMaxCommandKB, this,
                               applyLimits);
        connections << connect(settings, &TarvexSettings::changedServerAllowedOrigins, this,
                               applyLimits);
        connections << connect(settings, &TarvexSettings::changedServerExchangeFolderMB, this,
                               applyLimits);
    }
    // A server that cannot listen has logged why; the application runs on without it.
    serverObject->start();
    serverObject->commands.append(new Sync(syncModel, serverObject));
    serverObject->updateCommandReference();
}

void TarvexModel::shutdown()
{
    // The worker may be in the middle of a pull; it gives up its request at once.
    syncModel->shutdown();
    AbstractGridStudioModel::shutdown();
}
