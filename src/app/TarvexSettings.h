#pragma once

#include "frame/gridstudio/AbstractGridStudioSettings.h"

#include <QString>

struct ServerLimits;

// The application's settings ("Settings.xml"): the grid-studio settings, the
// playback overlay of the tracking module, the update server and the request
// sizes the command server takes.
class TarvexSettings : public AbstractGridStudioSettings
{
    Q_OBJECT
public:
    // The overlay the tracking playback draws; the tracking module reads the
    // setting "OverlayOptions" by these values.
    enum OverlayOptions { NoOverlay = 0, Track = 1, Blob = 2, Shadow = 3 };
    Q_ENUM(OverlayOptions)

private:
    NT_SETTING(OverlayOptions, OverlayOptions, NoOverlay)
    NT_INFO(OverlayOptions, Category, "1.Main")
    NT_INFO(OverlayOptions, IconNoOverlay, ":/images/quendor/overlay-none.svg")
    NT_INFO(OverlayOptions, IconTrack, ":/images/quendor/overlay-path.svg")
    NT_INFO(OverlayOptions, IconShadow, ":/images/quendor/overlay-heatmap.svg")
    NT_INFO(OverlayOptions, IconBlob, ":/images/quendor/overlay-blob.svg")
    // Settings marked Protected govern the server, the network or what is run or
    // fetched: the user changes them, a server command never does.
    // Scheme and host of the update server; empty switches the update check off.
    NT_SETTING(QString, UpdateServer, "")
    NT_INFO(UpdateServer, Category, "1.Common")
    NT_INFO(UpdateServer, Protected, "true")
    NT_INFO(UpdateServer, Placeholder, "https://updates.example.org")
    NT_INFO(UpdateServer, Description, "UpdateServerDescription")
    // The largest HTTP request body and WebSocket message, and the longest request
    // target, the command server takes; larger ones are refused.
    NT_NUMBER(int, ServerMaxRequestMB, 64, 1, 4096, 1)
    NT_INFO(ServerMaxRequestMB, Category, "1.Common")
    NT_INFO(ServerMaxRequestMB, Protected, "true")
    NT_INFO(ServerMaxRequestMB, Suffix, " MB")
    NT_INFO(ServerMaxRequestMB, Description, "ServerMaxRequestMBDescription")
    NT_NUMBER(int, ServerMaxUrlKB, 1024, 1, 65536, 1)
    NT_INFO(ServerMaxUrlKB, Category, "1.Common")
    NT_INFO(ServerMaxUrlKB, Protected, "true")
    NT_INFO(ServerMaxUrlKB, Suffix, " KB")
    NT_INFO(ServerMaxUrlKB, Description, "ServerMaxUrlKBDescription")
    // The largest command sent as a WebSocket message; commands are small, so far
    // below the request size.
    NT_NUMBER(int, ServerMaxCommandKB, 1024, 1, 65536, 1)
    NT_INFO(ServerMaxCommandKB, Category, "1.Common")
    NT_INFO(ServerMaxCommandKB, Suffix, " KB")
    NT_INFO(ServerMaxCommandKB, Description, "ServerMaxCommandKBDescription")
    NT_INFO(ServerMaxCommandKB, Protected, "true")
    // Origins (as "http://host:port", comma-separated) of web pages besides the
    // server's own that may drive it; "*" lets every page do so.
    NT_SETTING(QString, ServerAllowedOrigins, "")
    NT_INFO(ServerAllowedOrigins, Category, "1.Common")
    NT_INFO(ServerAllowedOrigins, Placeholder, "http://lab-pc:8080")
    NT_INFO(ServerAllowedOrigins, Description, "ServerAllowedOriginsDescription")
    NT_INFO(ServerAllowedOrigins, Protected, "true")
    // The files other programs write into the exchange folder, together; a write past
    // it is refused.
    NT_NUMBER(int, ServerExchangeFolderMB, 1024, 1, 1048576, 1)
    NT_INFO(ServerExchangeFolderMB, Category, "1.Common")
    NT_INFO(ServerExchangeFolderMB, Protected, "true")
    NT_INFO(ServerExchangeFolderMB, Suffix, " MB")
    NT_INFO(ServerExchangeFolderMB, Description, "ServerExchangeFolderMBDescription")

public:
    // Does not read the file; the owner calls reload().
    explicit TarvexSettings(QString fileName = FileName, QObject* parent = nullptr);

    // `limits` with the request sizes, allowed origins and exchange folder quota of
    // these settings.
    void applyServerLimits(ServerLimits& limits) const;
};
