#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

namespace zgw {

// The gateway's record of one connected client: a control center on the client port, or a
// terminal on a telnet bridge.
struct tgd_client_info_t
{
    quint32 id = 0;
    QString type_text;
    QString name;
    QPointer<QTcpSocket> socket;
    bool manager = false;
    bool sat_sim = false;
    QDateTime connected_at; // UTC
    quint32 extra = 0;
};

} // namespace zgw

Q_DECLARE_METATYPE(zgw::tgd_client_info_t)
