#pragma once

#include "abstract_connector.h"

namespace zgw {

// The connector without hardware: the factory returns it while the configured hardware is
// missing. It never opens, never sends (sendMessage is always -1) and stays HW_NOTINIT.
class NullReader : public AbstractConnector
{
    Q_OBJECT
public:
    explicit NullReader(QObject *parent = nullptr);

public slots:
    void HW_init() override {}
    void HW_close() override {}
    quint32 rxCurrentBytesCount() override { return 0; }
    qint64 sendMessage(const telbus_message &msg) override;
    void setPortName(const QString &) override {}
    int sendFrame(const can_message &) override { return FrameNotSent; }
};

} // namespace zgw
