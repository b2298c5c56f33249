#pragma once

// Test helper: an integer option of a connected socket, as the system has it.

#include <QAbstractSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

// -1 when the option cannot be read.
inline int socketOption(const QAbstractSocket *s, int level, int name)
{
    int value = -1;
    socklen_t size = sizeof(value);
    if (!s || ::getsockopt(int(s->socketDescriptor()), level, name, &value, &size) != 0)
        return -1;
    return value;
}
