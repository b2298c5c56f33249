#pragma once

#include <QObject>
#include <QSharedPointer>

class QGraphicsScene;
class QWidget;
class TelbusTableRecord;

// The gadget registry as far as the rack needs it: a gadget's scene looked up by its class
// name. The registry of scripted gadgets extends this class; until it does, no gadget is known
// and a rack shows an empty view for each gadget its file names.
class GadgetsMaster : public QObject
{
    Q_OBJECT
public:
    explicit GadgetsMaster(QObject *parent = nullptr);
    ~GadgetsMaster() override;

    // The scene of the gadget of that class name, the host widget recorded with the gadget; null
    // when no such gadget is loaded.
    virtual QGraphicsScene *attachGadget(const QString &className, QWidget *host);

signals:
    void signalNewRecordReady(QSharedPointer<TelbusTableRecord> rec);

public slots:
    virtual void slotNewData(QSharedPointer<TelbusTableRecord> rec);
};
