#include "core/net/ListenAddress.h"

#include <QDebug>

QHostAddress listenAddress()
{
    const QString named = qEnvironmentVariable("TARVEX_LISTEN_ADDRESS").trimmed();
    if (named.isEmpty())
        return QHostAddress(QHostAddress::Any);
    const QHostAddress address(named);
    if (address.isNull()) {
        qWarning().noquote() << "TARVEX_LISTEN_ADDRESS is no address:" << named
                             << "- listening on every interface";
        return QHostAddress(QHostAddress::Any);
    }
    return address;
}
