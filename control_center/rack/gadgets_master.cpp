#include "gadgets_master.h"

GadgetsMaster::GadgetsMaster(QObject *parent) : QObject(parent) {}

GadgetsMaster::~GadgetsMaster() = default;

QGraphicsScene *GadgetsMaster::attachGadget(const QString &, QWidget *)
{
    return nullptr;
}

void GadgetsMaster::slotNewData(QSharedPointer<TelbusTableRecord>) {}
