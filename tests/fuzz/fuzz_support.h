#pragma once

// Shared by the fuzz harnesses: one application object for the whole run (offscreen, so the
// widget readers work without a display) and Qt's messages kept quiet, since hostile input makes
// the readers report at every step. A fatal message still stops the run.

#include <QApplication>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fuzz {

inline void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        fprintf(stderr, "fatal: %s\n", qPrintable(message));
        abort();
    }
}

inline void startApplication(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "UTC");
    qInstallMessageHandler(quietMessages);
    static QApplication app(*argc, *argv);
    Q_UNUSED(app);
}

// What a harness keeps for the whole run (a working folder, a fixture). Made at its first use,
// after the application, so it is destroyed at exit before the application and its folder goes.
template <class T>
T &kept()
{
    static T object;
    return object;
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), int(qMin<size_t>(size, 64u << 20)));
}

} // namespace fuzz
