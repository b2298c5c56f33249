#pragma once

#include <QString>
#include <QStringList>

// The camera commands typed into the device's shell. A photo is "<photo folder>/<name>.<ext>", its
// thumbnail "<thumb folder>/<name>.<ext>". Names come from the operator's list and are refused unless
// they are plain file names (letters, digits, '-', '_', '.'; no "..") so that no list can reach other
// files; every path is still passed as one single-quoted shell word.
class PhotoCommands
{
public:
    struct Settings
    {
        QString photoDir = QStringLiteral("/home/user1/photos");
        QString thumbDir = QStringLiteral("/home/user1/thumbs");
        QString ext = QStringLiteral("jpg");
        QString quality = QStringLiteral("50");
        QString resolution = QStringLiteral("1024x768");
    };

    // The list split at blanks, empty parts dropped.
    static QStringList names(const QString &listText);
    static bool nameAllowed(const QString &name);
    // Empty when every name is allowed, else the text shown to the operator.
    static QString refusal(const QStringList &names);

    static QString photoPath(const Settings &s, const QString &name);
    static QString thumbPath(const Settings &s, const QString &name);

    // "ls -l <photo folder>", or with a pattern holding '*' or '?' "ls -l <photo folder>/<pattern>".
    // Empty (and *error set) when the pattern is not a single plain name with wildcards.
    static QString listLine(const Settings &s, const QString &listText, QString *error = nullptr);
    // The conversion of the first name's photo into its thumbnail; empty for an empty list.
    static QString encodeLine(const Settings &s, const QStringList &names);
    // The names joined with '-' and ".tar.gz"; a name too long for a file system is shortened to
    // "<first>-<last>-<count>.tar.gz". Empty for an empty list.
    static QString archiveName(const QStringList &names);
    // "tar -zcvf <archive> <thumb> <thumb> " (each thumbnail followed by a blank); empty for no names.
    static QString tarLine(const Settings &s, const QStringList &names);
    // For each name, the removal of its photo and then of its thumbnail.
    static QStringList removeLines(const Settings &s, const QStringList &names);
    // The confirmation question with the exact files that would be removed.
    static QString removeQuestion(const Settings &s, const QStringList &names);
};
