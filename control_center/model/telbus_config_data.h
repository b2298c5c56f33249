#pragma once

#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class QDialog;
class QTableWidget;
class QTableWidgetItem;

// One named parameter. `name` and `value` are what lookups see (a command-line pair may change
// both); `fileName` and `fileValue` are what the parameters file holds and what saving writes, so a
// one-off command-line override never ends up in the file.
struct ConfigParam
{
    QString name;
    QString value;
    QString desc;
    bool inFile = true; // false for a parameter that only the command line gave
    QString fileName;
    QString fileValue;
};

// The control center's settings: named text parameters read from "resources/telbus_config.xml",
// overridden by name/value pairs of the command line, edited in the parameters dialog.
// Names are looked up without regard to letter case. GUI thread only.
class TelbusConfigData : public QObject
{
    Q_OBJECT
public:
    using ParamPtr = QSharedPointer<ConfigParam>;
    using ParamMap = QMap<QString, ParamPtr>; // lower-case name -> record

    enum NumberSyntax
    {
        Decimal,   // optional sign, decimal digits
        CPrefixed, // "0x" hexadecimal, a leading "0" octal, else decimal
        Hexadecimal
    };

    static QString defaultPath(); // "resources/telbus_config.xml"
    static const QString otherGroup;
    static const QString mapFileKey; // "OrbitakMap", matched in exact letter case

    // Whether reading writes its messages (a missing file, an XML error) to the standard output.
    enum class Reporting
    {
        StandardOutput,
        Silent // for a second reading of the same file, whose messages were or will be given once
    };

    explicit TelbusConfigData(const QString &path, QObject *parent = nullptr);
    TelbusConfigData(const QString &path, Reporting reporting, QObject *parent = nullptr);
    ~TelbusConfigData() override;

    bool loadConfig(const QString &path, Reporting reporting = Reporting::StandardOutput);
    bool saveConfig(const QString &path) const;

    void applyCommandLine(int argc, char **argv);
    // The arguments as QCoreApplication::arguments() gives them; the first is the program.
    void applyCommandLine(const QStringList &arguments);

    bool hasParm(const QString &name) const;
    QString getParmValue(const QString &name) const;

    // A parameter read as a number: `fallback` when it is absent or empty; `fallback` and a warning
    // naming the key when its text is no number in that syntax or lies outside [min, max].
    qint64 numberParm(const QString &name, NumberSyntax syntax, qint64 min, qint64 max,
                      qint64 fallback) const;
    // The same rule for a value that parmChanged announced.
    static qint64 numberValue(const QString &name, const QString &text, NumberSyntax syntax, qint64 min,
                              qint64 max, qint64 fallback);
    static bool parseNumber(const QString &text, NumberSyntax syntax, qint64 min, qint64 max, qint64 *value);

    QStringList mapFiles() const { return m_mapFiles; }
    const ParamMap &params() const { return m_params; }
    const QMap<QString, ParamMap> &groups() const { return m_groups; }

    // Edit bookkeeping of the dialog, kept out of the widgets so it can be driven directly.
    // A pending edit changes the record at once; lookups keep the value from before the edit.
    bool editValue(const QString &name, const QString &value);
    int applyEdits(); // emits parmChanged for every real change, in lower-case name order
    void restoreEdits();
    bool hasPendingEdits() const { return !m_editOriginals.isEmpty(); }

    // The parameters dialog; built on first use (start-up builds it after the command line).
    QDialog *parametersDialog();
    void buildDialog();
    QTableWidget *groupsTable() const { return m_groupsTable; }
    QTableWidget *paramsTable() const { return m_paramsTable; }

signals:
    void parmChanged(QString name, QString value);

public slots:
    void dlgCloseAccept();
    void dlgCloseReject();
    void groupConfigSelectorChanged();
    void paramValueChanged(QTableWidgetItem *item);

private:
    void storeParam(const QString &group, const ParamPtr &param);
    void fillParamsTable(const ParamMap &map);
    void fillGroupsTable();
    void clearEdits();

    QStringList m_mapFiles;
    ParamMap m_params;
    QMap<QString, ParamMap> m_groups;
    QMap<QString, QList<ParamPtr>> m_shadowed; // earlier records of a repeated name, in file order
    QMap<QString, ConfigParam> m_editOriginals;

    QDialog *m_dialog = nullptr; // no parent; deleted with this object
    QTableWidget *m_groupsTable = nullptr;
    QTableWidget *m_paramsTable = nullptr;
};
