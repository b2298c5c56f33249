#pragma once

#include "abstract_connector.h"

namespace zgw {

// A connector for tests and benchmarks, chosen by the Interface value "TEST": no hardware, ready
// as soon as it is opened, and it accepts every message while ready (sendMessage returns dlen).
// It counts what it accepts. With loopback on, each accepted message comes back a moment later
// as a message received from the hardware.
class TestConnector : public AbstractConnector
{
    Q_OBJECT
public:
    explicit TestConnector(bool loopback = false, QObject *parent = nullptr);

    quint64 acceptedMessages() const { return accepted; }

public slots:
    void HW_init() override;
    void HW_close() override;
    qint64 sendMessage(const telbus_message &msg) override;

private:
    bool loopback = false;
    quint64 accepted = 0;
};

} // namespace zgw
