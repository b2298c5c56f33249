#pragma once

#include <QString>
#include <QStringList>

// The command lines the terminal types into the device's shell to start the remote side of a file
// transfer. Every file name is one single-quoted shell word, so blanks and metacharacters stay part
// of the name.
class RemoteCommandLines
{
public:
    struct Window
    {
        bool allowed = true;
        int size = 1024;
        int subpacket = 512;
        int ackEvery = 512;
    };

    // One shell word: the text in single quotes, each ' written as '\''.
    static QString quote(const QString &word);
    // A remote file name as one word; a name that begins with '-' gets "./" so that it is not an option.
    static QString quoteFileName(const QString &name);

    // Lines typed before a receive, in order: the remote sender for `remoteName`. Empty for an empty
    // name (the operator starts the remote sender by hand). ZMODEM types an empty line first.
    static QStringList receiveCommand(const QString &remoteName, bool ymodem, const Window &window);
    // The line typed before a send: the remote receiver.
    static QString sendCommand(bool ymodem, bool overwrite, bool resume);
};
