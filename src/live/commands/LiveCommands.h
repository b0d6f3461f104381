#pragma once

#include "live/commands/DravimoBodyCommand.h"
#include "live/commands/DravimoCommand.h"

// The commands of the live page. Each adds nothing to its base but its own class
// name, which, lower-cased, is the command's name on the wire; the page connects
// their signals to its handlers.

class StartRecord : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
};

class StopRecord : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
};

class AddLogItem : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
};

class AddEDFAnnotation : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
};

class ControlOptions : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
};

class BCIs : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
};

class BCI : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
};

class LastSpectrum : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
};

class LastSpectrums : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
};

class GrabFilteredData : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
};

class GrabAllFilteredData : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
};

class CurrentDeviceInfo : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
};

class CurrentDevicesInfo : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
};

class ListDevices : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
};

class GetSettings : public DravimoCommand
{
    Q_OBJECT
public:
    using DravimoCommand::DravimoCommand;
};

class SetSettings : public DravimoBodyCommand
{
    Q_OBJECT
public:
    using DravimoBodyCommand::DravimoBodyCommand;
};

class ExistingFiles : public DravimoBodyCommand
{
    Q_OBJECT
public:
    using DravimoBodyCommand::DravimoBodyCommand;
};
