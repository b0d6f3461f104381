#pragma once

#include <QHostAddress>

// The address the application's listeners (the command server, the discovery of network
// sync) bind: every interface, or the one the environment variable TARVEX_LISTEN_ADDRESS
// names, so that a benchmark or a second instance can keep them to the loopback address.
QHostAddress listenAddress();
