/*
 * Builds the widgets of the log control tool bar and switches the start/stop button's icon between
 * recording and stopped. Each widget is created with the tool bar as its parent, and the tool bar
 * itself is created here with no parent given.
 */
#include "log_tool_bar.h"

#include "tool_bar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

LogToolBar::LogToolBar(bool structured)
{
    QStyle *style = QApplication::style();
    toolBar = new ToolBar(QStringLiteral("Log control tool bar"), QObject::tr("Log control tool bar"));
    toolBar->setIconSize(QSize(24, 24));

    label = new QLabel(QObject::tr("Log "), toolBar);
    toolBar->addWidget(label);

    startStopButton = new QToolButton(toolBar);
    startStopButton->setToolTip(QObject::tr("Start/stop log registration."));
    toolBar->addWidget(startStopButton);
    // Runs only after startStopButton exists, since showRecording dereferences it. The button
    // starts with the stop icon, as though recording were on.
    showRecording(true);

    structuredCheckBox = new QCheckBox(toolBar);
    structuredCheckBox->setTristate(false);
    // The check box starts from the caller's structured setting. It is two-state only.
    structuredCheckBox->setChecked(structured);
    structuredCheckBox->setToolTip(QObject::tr("Enable/Disable structured log writting."));
    toolBar->addWidget(structuredCheckBox);

    convertButton = new QToolButton(toolBar);
    convertButton->setIcon(style->standardIcon(QStyle::SP_ArrowRight));
    convertButton->setToolTip(QObject::tr("Convert regular logs to structured."));
    toolBar->addWidget(convertButton);

    fileAction = toolBar->addAction(style->standardIcon(QStyle::SP_FileDialogStart),
                                    QObject::tr("SetFilenameRegularLog"));
    fileAction->setToolTip(QObject::tr("Select new file for regular logs."));
    saveAsAction =
        toolBar->addAction(style->standardIcon(QStyle::SP_DialogSaveButton), QObject::tr("SaveAsRegularLog"));
    saveAsAction->setToolTip(QObject::tr("Save current log copy as..."));
    copyLinkAction =
        toolBar->addAction(style->standardIcon(QStyle::SP_FileLinkIcon), QObject::tr("RegulerLogCopyLink"));
    copyLinkAction->setToolTip(QObject::tr("Copy link to clipboard"));
}

void LogToolBar::showRecording(bool recording)
{
    // Asks the application for its style on each call rather than keeping the one the constructor
    // used.
    startStopButton->setIcon(
        QApplication::style()->standardIcon(recording ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
}
