/*
 * Records what a plot asks of its host instead of acting on it: unbound graphs pile up in call
 * order, only the newest status text is kept, and dialogs come from the quiet member.
 */
#pragma once

#include "plot_host.h"
#include "quiet_operator_dialogs.h"

#include <QList>

class QCPGraph;

// Stands in for the rack around a lone plot.
class FakePlotHost : public PlotHost
{
public:
    void unbindGraph(QCPGraph *graph) override { unbound.append(graph); }
    void showStatus(const QString &text) override { status = text; }
    QString rackName() const override { return QStringLiteral("Power"); }
    OperatorDialogs *dialogs() const override { return const_cast<QuietOperatorDialogs *>(&prompts); }

    QList<QCPGraph *> unbound;
    QString status;
    QuietOperatorDialogs prompts;
};
