/*
 * Builds the control center's user-facing strings: the window title with the version and the
 * server endpoint, a title with a callsign added, the hot-key help grouped by tool, and the About
 * text. Translatable pieces go through tr() in the MainWindow context declared in the header.
 */
#include "app_texts.h"

#include <QCoreApplication>

namespace {
// `description` is marked with QT_TRANSLATE_NOOP where it is written.
QString keyLine(const QString &key, const char *description)
{
    // The two-string arg() fills %1 and %2 in one pass, so a key or description that holds "%2" is
    // not substituted again. translate() looks the description up in the same context its
    // QT_TRANSLATE_NOOP marker gave it.
    return QStringLiteral("       \"%1\" - %2\n")
        .arg(key, QCoreApplication::translate("MainWindow", description));
}
} // namespace

QString AppTexts::windowTitle(const QString &address, quint16 port)
{
    // The first arg() fills %1 and %2 together and the second fills %3, giving for example
    // "Zelmont Application v.220  [host : 7000]" for port 7000.
    return tr("Zelmont Application v.%1  [%2 : %3]").arg(versionText(), address).arg(port);
}

QString AppTexts::titleWithCallsign(const QString &baseTitle, const QString &callsign)
{
    // Plain concatenation with no translation: "Main" and "ABC1" give "Main - [ABC1]".
    return baseTitle + QStringLiteral(" - [") + callsign + QLatin1Char(']');
}

QString AppTexts::hotKeysText()
{
    // Each section is a translated heading followed by one keyLine per key. Key names that read
    // the same in every language, such as Ctrl+G, are left untranslated.
    QString text = tr("Application hot keys:") + QLatin1Char('\n') + QLatin1Char('\n');
    text += tr("   Tree tool:") + QLatin1Char('\n');
    text += keyLine(tr("Right arrow"), QT_TRANSLATE_NOOP("MainWindow", "place command to queue"));
    text += keyLine(tr("Enter"), QT_TRANSLATE_NOOP("MainWindow", "place command to queue"));
    text +=
        keyLine(QStringLiteral("Ctrl+G"), QT_TRANSLATE_NOOP("MainWindow", "send command directly to server"));
    text += keyLine(tr("Shift+Right arrow"), QT_TRANSLATE_NOOP("MainWindow", "place command to schedule"));
    text += QLatin1Char('\n') + tr("   Field editor tool:") + QLatin1Char('\n');
    text += keyLine(tr("Enter"), QT_TRANSLATE_NOOP("MainWindow", "place command to queue"));
    text += keyLine(QStringLiteral("Ctrl+W"),
                    QT_TRANSLATE_NOOP("MainWindow", "update command in queue or schedule"));
    text +=
        keyLine(QStringLiteral("Ctrl+G"), QT_TRANSLATE_NOOP("MainWindow", "send command directly to server"));
    text += QLatin1Char('\n') + tr("   Queue tool:") + QLatin1Char('\n');
    text += keyLine(tr("Del"), QT_TRANSLATE_NOOP("MainWindow", "delete selected commands"));
    text += keyLine(tr("Enter"), QT_TRANSLATE_NOOP("MainWindow", "send the first command from selection"));
    text += keyLine(QStringLiteral("Ctrl+C"), QT_TRANSLATE_NOOP("MainWindow", "copy line to clipboard"));
    text += keyLine(QStringLiteral("Ctrl+T"),
                    QT_TRANSLATE_NOOP("MainWindow", "send command with no drop from table view"));
    text += keyLine(QStringLiteral("Ctrl+Up"), QT_TRANSLATE_NOOP("MainWindow", "move row upper"));
    text += keyLine(QStringLiteral("Ctrl+Down"), QT_TRANSLATE_NOOP("MainWindow", "move row lower"));
    text += QLatin1Char('\n') + tr("   Schedule tool:") + QLatin1Char('\n');
    text += keyLine(tr("Del"), QT_TRANSLATE_NOOP("MainWindow", "delete selected commands"));
    text += keyLine(QStringLiteral("Ctrl+C"), QT_TRANSLATE_NOOP("MainWindow", "copy line to clipboard"));
    text += keyLine(QStringLiteral("Ctrl+Up"), QT_TRANSLATE_NOOP("MainWindow", "move row upper"));
    text += keyLine(QStringLiteral("Ctrl+Down"), QT_TRANSLATE_NOOP("MainWindow", "move row lower"));
    text += QLatin1Char('\n') + tr("   History tool:") + QLatin1Char('\n');
    text += keyLine(tr("Space"), QT_TRANSLATE_NOOP("MainWindow", "Enable/Disable history filling\""));
    text += keyLine(QStringLiteral("Ctrl+C"), QT_TRANSLATE_NOOP("MainWindow", "copy line to clipboard"));
    text += QLatin1Char('\n') + tr("   Repeat command tool:") + QLatin1Char('\n');
    text += keyLine(QStringLiteral("`"), QT_TRANSLATE_NOOP("MainWindow", "send the last command"));
    return text;
}

QString AppTexts::aboutText()
{
    return tr("Zelmont Control Center 2.0\n\n") + tr("Zelmont Application\nVersion: %1").arg(versionText());
}
