#include "core/net/ListenAddress.h"

#include <QDebug>

QHostAddress listenAddress()
{
    const QString named = qEnvironmentVariable("TARVEX_LISTEN_ADDRESS").trimmed();
    if (named.isEmpty())
        return QHostAddress(QHostAddress::Any);
    const QHostAddress address(named);
    // Whoever names an address wants the listeners kept to one: a mistyped one keeps them
    // to this computer rather than opening them to the network.
    if (address.isNull()) {
        qWarning().noquote() << "TARVEX_LISTEN_ADDRESS is no address:" << named
                             << "- listening on the loopback address only";
        return QHostAddress(QHostAddress::LocalHost);
    }
    // "::" means every interface, as it does to other servers: IPv4 clients and datagrams
    // come in through the IPv6 socket, which Qt opens for both families only so.
    if (address == QHostAddress(QHostAddress::AnyIPv6))
        return QHostAddress(QHostAddress::Any);
    return address;
}
