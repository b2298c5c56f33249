#pragma once

// Test helper: the line that names a peer which did not take all its output when the gateway closed
// its connection normally.

#include <QRegularExpression>
#include <QString>

// Matches the whole line for the peer `who` (plain text) and the bound; capture 1 is the bytes not
// sent, capture 2 those sent and not acknowledged.
inline QRegularExpression notTakenLine(const QString &who, int boundMs)
{
    return QRegularExpression(
        QStringLiteral("^%1 did not take all its output within %2 ms of the close: (\\d+) bytes not sent; "
                       "(\\d+) sent and not acknowledged, which the system still delivers if it reads$")
            .arg(QRegularExpression::escape(who))
            .arg(boundMs),
        QRegularExpression::MultilineOption);
}
