#pragma once

// Header-only: tests that include it link the core library.

#include "core/server/HTWSServer.h"
#include "core/server/ServerLimits.h"

#include <QString>

#include <memory>

// A command server on free ports over `folder`, with the given limits and one command
// of the test's made and offered; null when it cannot listen. `command` is the server's.
template <typename Command>
std::unique_ptr<HTWSServer> startedServerWith(const QString& folder, const QString& name,
                                              const ServerLimits& limits, Command*& command)
{
    auto server = std::make_unique<HTWSServer>(0, 0, folder, name);
    server->setLimits(limits);
    if (!server->start())
        return nullptr;
    command = new Command(server.get());
    server->commands << command;
    server->updateCommandReference();
    return server;
}
