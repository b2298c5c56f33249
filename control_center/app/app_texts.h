#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// Texts of the control center's window: title, hot-key help, About box.
class AppTexts
{
    Q_DECLARE_TR_FUNCTIONS(MainWindow) // texts of the main window

public:
    static QString versionText() { return QStringLiteral("220"); }
    // "Zelmont Application v.220  [address : port]".
    static QString windowTitle(const QString &address, quint16 port);
    static QString titleWithCallsign(const QString &baseTitle, const QString &callsign);
    static QString hotKeysText();
    static QString aboutText();
};
