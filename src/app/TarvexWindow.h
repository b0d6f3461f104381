#pragma once

#include "frame/studio/AbstractMainWindow.h"

// The application's main window.
class TarvexWindow : public AbstractMainWindow
{
    Q_OBJECT
public:
    explicit TarvexWindow(QWidget* parent = nullptr);
};
