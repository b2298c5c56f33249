/*
 * Writes text at the caller's place and level; any level past warning, fatal included, is written
 * as critical.
 */
#include "code_place.h"

#include "line_limiter.h"

#include <QDebug>

#include <optional>

void CodePlace::write(QtMsgType type, const QString &text) const
{
    // Engaged only for a file fault, it lasts until return, so the limiter passes this line whole
    // and uncounted.
    std::optional<LineLimiter::Unlimited> whole;
    if (fileFault)
        whole.emplace();
    const QMessageLogger at = logger();
    switch (type) {
    case QtDebugMsg:
        at.debug().noquote() << text;
        break;
    case QtInfoMsg:
        at.info().noquote() << text;
        break;
    case QtWarningMsg:
        at.warning().noquote() << text;
        break;
    default:
        at.critical().noquote() << text;
        break;
    }
}
