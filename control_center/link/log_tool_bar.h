#pragma once

#include <QObject>

class QAction;
class QCheckBox;
class QLabel;
class QToolButton;
class ToolBar;

// The widgets of the "Log control tool bar": label, start/stop button, structured-log check box,
// convert button and the file, save-as and copy-link actions. Only widgets: TelbusLog connects
// them and holds the state. The tool bar itself has no parent until the main window takes it.
class LogToolBar
{
public:
    explicit LogToolBar(bool structured);

    ToolBar *toolBar = nullptr;
    QLabel *label = nullptr;
    QToolButton *startStopButton = nullptr;
    QCheckBox *structuredCheckBox = nullptr;
    QToolButton *convertButton = nullptr;
    QAction *fileAction = nullptr;
    QAction *saveAsAction = nullptr;
    QAction *copyLinkAction = nullptr;

    // The media-stop icon while recording, media-play while not.
    void showRecording(bool recording);
};
