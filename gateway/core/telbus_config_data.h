#pragma once

#include <QDate>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class QDialog;
class QTableWidget;

namespace zgw {

// The gateway's settings: named string parameters read from one XML file, with typed copies of
// the few that start-up needs, a parameters dialog and a writer. GUI thread only.
class TelbusConfigData : public QObject
{
    Q_OBJECT

public:
    // The built-in default, used when the working directory holds no configuration file.
    static QString builtInPath();
    // What start-up reads: the working directory's "server_config.xml" when it exists, else the
    // built-in default.
    static QString startupConfigPath();

    explicit TelbusConfigData(const QString &path, QObject *parent = nullptr);
    ~TelbusConfigData() override;

    // Reads one file, adding to what is already held. Errors are reported as critical messages;
    // whatever was read before an error stays. Returns false on any error.
    bool loadFromFile(const QString &path);

    // Exact, case-sensitive lookup; empty when the name is unknown.
    QString getParam(const QString &name) const;
    void setParam(const QString &name, const QString &value, const QString &description);

    // Writes every parameter to path atomically: on any failure the file at path is left as it
    // was, a critical message names the path and false is returned.
    bool saveToFile(const QString &path) const;

    // Takes the edited values from the open dialog's table, emits paramChanged for each value that
    // changed and returns how many did.
    int readDialogTable();

    quint32 configVer = 0;
    QDate configDate;
    QMap<QString, QString> values;
    QMap<QString, QString> descriptions;

    // Typed copies, set only while reading a file.
    QString logFolder;
    QString udpHostName;
    quint16 tcpPort = 0;
    quint16 udpPort = 0;
    quint32 numLogThreads = 0;
    quint8 restrictFakeSatTelemetry = 0;

    QString filePath;

    // The current dialog and its table; both go away when the dialog is closed.
    QPointer<QDialog> dialog;
    QPointer<QTableWidget> table;

public slots:
    // Builds and shows the parameters dialog. The caller decides whether a window may open at all.
    void slotShowDialog();
    void slotOkButtonPressed();

signals:
    void paramChanged(const QString &name, const QString &value);

private:
    void clear();
    void setTypedCopy(const QString &name, const QString &value);
};

} // namespace zgw
