/*
 * Converts the MB and KB settings into the server's byte limits. TarvexModel passes in the
 * server's current limits at creation and after each relevant change, then hands the result back,
 * so fields not assigned here keep their values.
 */
#include "app/TarvexSettings.h"

#include "core/server/ServerLimits.h"

#include <QMetaType>
#include <QtGlobal>

#include <algorithm>

namespace {

// Only marks the literals for lupdate to extract; nothing reads the array.
[[maybe_unused]] const char* const TranslatedTexts[] = {
    QT_TRANSLATE_NOOP("Generic", "OverlayOptions"),
    QT_TRANSLATE_NOOP("Generic", "1.Main"),
    QT_TRANSLATE_NOOP("Generic", "UpdateServer"),
    QT_TRANSLATE_NOOP("Generic", "UpdateServerDescription"),
    QT_TRANSLATE_NOOP("Generic", "ServerMaxRequestMB"),
    QT_TRANSLATE_NOOP("Generic", "ServerMaxRequestMBDescription"),
    QT_TRANSLATE_NOOP("Generic", "ServerMaxUrlKB"),
    QT_TRANSLATE_NOOP("Generic", "ServerMaxUrlKBDescription"),
    QT_TRANSLATE_NOOP("Generic", "ServerMaxCommandKB"),
    QT_TRANSLATE_NOOP("Generic", "ServerMaxCommandKBDescription"),
    QT_TRANSLATE_NOOP("Generic", "ServerAllowedOrigins"),
    QT_TRANSLATE_NOOP("Generic", "ServerAllowedOriginsDescription"),
    QT_TRANSLATE_NOOP("Generic", "ServerExchangeFolderMB"),
    QT_TRANSLATE_NOOP("Generic", "ServerExchangeFolderMBDescription"),
    QT_TRANSLATE_NOOP("OverlayOptions", "NoOverlay"),
    QT_TRANSLATE_NOOP("OverlayOptions", "Track"),
    QT_TRANSLATE_NOOP("OverlayOptions", "Blob"),
    QT_TRANSLATE_NOOP("OverlayOptions", "Shadow"),
};

} // namespace

TarvexSettings::TarvexSettings(QString fileName, QObject* parent)
    : AbstractGridStudioSettings(fileName, parent)
{
    qRegisterMetaType<OverlayOptions>();
}

void TarvexSettings::applyServerLimits(ServerLimits& limits) const
{
    // Set first, since both buffer limits derive from it: 64 MB gives at least 256 MB in total and
    // 128 MB per peer. Comparing with a fresh ServerLimits keeps the defaults as a floor, yet lets
    // a lowered setting take effect.
    limits.maxBodyBytes = getServerMaxRequestMB() * ServerLimits::MiB;
    limits.maxUrlBytes = getServerMaxUrlKB() * ServerLimits::KiB;
    limits.maxCommandBytes = getServerMaxCommandKB() * ServerLimits::KiB;
    limits.maxExchangeFolderBytes = qint64(getServerExchangeFolderMB()) * ServerLimits::MiB;
    // Room for a few requests of the largest size at once.
    limits.maxBufferedBytes = std::max(ServerLimits().maxBufferedBytes, 4 * limits.maxBodyBytes);
    // Another computer may send two of them, and leaves half to the others.
    limits.maxBufferedBytesPerPeer =
        std::max(ServerLimits().maxBufferedBytesPerPeer, limits.maxBufferedBytes / 2);
    // The incoming list holds the previous origins; without clearing, removed ones would stay
    // allowed.
    limits.allowedOrigins.clear();
    const QStringList origins = getServerAllowedOrigins().split(QLatin1Char(','));
    for (const QString& origin : origins) {
        // Splitting an empty setting yields one empty entry; skipping blanks leaves the list
        // empty.
        if (!origin.trimmed().isEmpty())
            limits.allowedOrigins.append(origin.trimmed());
    }
}
