#include "app_texts.h"

#include <QCoreApplication>

namespace {
QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

QString keyLine(const QString &key, const char *description)
{
    return QStringLiteral("       \"%1\" - %2\n").arg(key, tr(description));
}
} // namespace

QString AppTexts::windowTitle(const QString &address, quint16 port)
{
    return tr("Zelmont Application v.%1  [%2 : %3]").arg(versionText(), address).arg(port);
}

QString AppTexts::titleWithCallsign(const QString &baseTitle, const QString &callsign)
{
    return baseTitle + QStringLiteral(" - [") + callsign + QLatin1Char(']');
}

QString AppTexts::hotKeysText()
{
    QString text = tr("Application hot keys:") + QLatin1Char('\n') + QLatin1Char('\n');
    text += tr("   Tree tool:") + QLatin1Char('\n');
    text += keyLine(tr("Right arrow"), "place command to queue");
    text += keyLine(tr("Enter"), "place command to queue");
    text += keyLine(QStringLiteral("Ctrl+G"), "send command directly to server");
    text += keyLine(tr("Shift+Right arrow"), "place command to schedule");
    text += QLatin1Char('\n') + tr("   Field editor tool:") + QLatin1Char('\n');
    text += keyLine(tr("Enter"), "place command to queue");
    text += keyLine(QStringLiteral("Ctrl+W"), "update command in queue or schedule");
    text += keyLine(QStringLiteral("Ctrl+G"), "send command directly to server");
    text += QLatin1Char('\n') + tr("   Queue tool:") + QLatin1Char('\n');
    text += keyLine(tr("Del"), "delete selected commands");
    text += keyLine(tr("Enter"), "send the first command from selection");
    text += keyLine(QStringLiteral("Ctrl+C"), "copy line to clipboard");
    text += keyLine(QStringLiteral("Ctrl+T"), "send command with no drop from table view");
    text += keyLine(QStringLiteral("Ctrl+Up"), "move row upper");
    text += keyLine(QStringLiteral("Ctrl+Down"), "move row lower");
    text += QLatin1Char('\n') + tr("   Schedule tool:") + QLatin1Char('\n');
    text += keyLine(tr("Del"), "delete selected commands");
    text += keyLine(QStringLiteral("Ctrl+C"), "copy line to clipboard");
    text += keyLine(QStringLiteral("Ctrl+Up"), "move row upper");
    text += keyLine(QStringLiteral("Ctrl+Down"), "move row lower");
    text += QLatin1Char('\n') + tr("   History tool:") + QLatin1Char('\n');
    text += keyLine(tr("Space"), "Enable/Disable history filling\"");
    text += keyLine(QStringLiteral("Ctrl+C"), "copy line to clipboard");
    text += QLatin1Char('\n') + tr("   Repeat command tool:") + QLatin1Char('\n');
    text += keyLine(QStringLiteral("`"), "send the last command");
    return text;
}

QString AppTexts::aboutText()
{
    return tr("Zelmont Control Center 2.0\n\n") + tr("Zelmont Application\nVersion: %1").arg(versionText());
}
