/*
 * Reads the gateway's settings from an XML file into two maps keyed by parameter name: one holds
 * the values and the other the descriptions. As each Parameter element closes, a few known names
 * also get typed copies. The maps can be written back atomically as a new XML document, and they
 * can be edited in a modal table dialog. The dialog's Ok slot applies the edited values and emits
 * paramChanged for each change. It saves only when something changed: first to
 * configSaveTarget(filePath), then to the default file name if that fails. The dialog and its
 * table are held by QPointer, so both read as null once the dialog closes and deletes itself.
 */
#include "telbus_config_data.h"

#include "config_number.h"
#include "config_param_edits.h"
#include "outside_text.h"

#include <QDateTime>
#include <QDebug>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstdio>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initGatewayResources()
{
    // Registers the compiled "gateway" resource so that builtInPath() can be opened; the
    // constructor calls this before its first load.
    Q_INIT_RESOURCE(gateway);
}

namespace zgw {

namespace {

// Column indexes shared by the dialog builder and readDialogTable, so the two agree on where the
// name and the value sit.
enum Column
{
    NameColumn = 0,
    ValueColumn = 1,
    DescriptionColumn = 2
};

// Tries the stamp that saveToFile writes first ("yyyy-MM-dd_hh-mm-ss", keeping only its date),
// then "yyyy.MM.dd", then ISO; if none match, the result is an invalid QDate.
QDate parseConfigDate(const QString &text)
{
    const QString t = text.trimmed();
    const QDateTime written = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd_hh-mm-ss"));
    if (written.isValid())
        return written.date();
    QDate date = QDate::fromString(t, QStringLiteral("yyyy.MM.dd"));
    if (!date.isValid())
        date = QDate::fromString(t, Qt::ISODate);
    return date;
}

} // namespace

QString TelbusConfigData::builtInPath()
{
    return QStringLiteral(":/config_filename/server_config.xml");
}

QString TelbusConfigData::startupConfigPath()
{
    const QString local = defaultConfigFileName();
    // The relative name resolves against the working directory, so which file start-up reads
    // depends on where the process was started.
    return QFileInfo::exists(local) ? local : builtInPath();
}

TelbusConfigData::TelbusConfigData(const QString &path, QObject *parent) : QObject(parent)
{
    initGatewayResources();
    // Everything is reset before the first load, because loadFromFile only adds to what is held.
    clear();
    filePath = path;
    loadFromFile(path);
}

TelbusConfigData::~TelbusConfigData()
{
    delete dialog;
}

void TelbusConfigData::clear()
{
    configVer = 0;
    configDate = QDate();
    values.clear();
    descriptions.clear();
    logFolder.clear();
    udpHostName.clear();
    tcpPort = 0;
    udpPort = 0;
    numLogThreads = 0;
    restrictFakeSatTelemetry = 0;
}

bool TelbusConfigData::loadFromFile(const QString &path)
{
    // An empty path fails with a critical message before any file access.
    if (path.isEmpty()) {
        qCritical().noquote() << QStringLiteral("Usage: xmlstreamlint <path to XML file>\n");
        return false;
    }
    QFile file(path);
    if (!file.exists()) {
        qCritical().noquote() << QStringLiteral("File %1 does not exist.\n").arg(path);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << QStringLiteral("Failed to open file %1.\n").arg(path);
        return false;
    }

    // Each Parameter start element resets name, description and value, and its child elements fill
    // them in. At the Parameter end tag the three are stored; a later Parameter with the same name
    // replaces the earlier one.
    QXmlStreamReader reader(&file);
    bool rootSeen = false;
    QString name;
    QString description;
    QString value;

    // The text directly after a start element, gathered across the pieces the reader may split it
    // into (entity references, CDATA). Leaves the reader on the first token that is not text.
    auto readText = [&reader]() {
        QString text;
        reader.readNext();
        while (reader.isCharacters()) {
            text += reader.text();
            reader.readNext();
        }
        return text;
    };

    // readText stops on a token it has not handled, for example the child's end tag or a nested
    // start element. tokenPending makes the next pass handle that token instead of reading past
    // it.
    bool tokenPending = false;
    while (tokenPending || !reader.atEnd()) {
        if (!tokenPending)
            reader.readNext();
        tokenPending = false;
        if (reader.hasError())
            break;
        if (reader.isEndElement()) {
            if (reader.name() == QLatin1String("Parameter")) {
                values.insert(name, value);
                descriptions.insert(name, description);
                setTypedCopy(name, value);
            }
            continue;
        }
        if (!reader.isStartElement())
            continue;

        const QStringRef element = reader.name();
        if (element == QLatin1String("Config")) {
            rootSeen = true;
        } else if (element == QLatin1String("Parameter")) {
            // A Parameter that comes before any Config element stops the load and returns false.
            // Parameters already stored stay.
            if (!rootSeen) {
                std::fputs("Bad file format\n", stdout);
                std::fflush(stdout);
                return false;
            }
            name.clear();
            description.clear();
            value.clear();
        } else if (element == QLatin1String("ConfigVer")) {
            const ConfigNumber ver = parseConfigDecimal(readText());
            // A ConfigVer that does not parse, or that exceeds 32 bits, gives 0. For example,
            // "4294967296" is one above 0xFFFFFFFF and so gives 0.
            configVer = ver.ok() && ver.value <= 0xFFFFFFFFu ? quint32(ver.value) : 0;
            tokenPending = true;
        } else if (element == QLatin1String("ConfigDate")) {
            configDate = parseConfigDate(readText());
            tokenPending = true;
        } else if (element == QLatin1String("ParmName")) {
            // The text is appended, so two ParmName elements inside one Parameter are joined into
            // a single name; the same holds for ParmDesc and ParmValue.
            name += readText();
            tokenPending = true;
        } else if (element == QLatin1String("ParmDesc")) {
            description += readText();
            tokenPending = true;
        } else if (element == QLatin1String("ParmValue")) {
            value += readText();
            tokenPending = true;
        }
    }

    // The message carries the reader's line and column. Values stored before the error are kept.
    if (reader.hasError()) {
        qCritical().noquote() << QStringLiteral("Error: %1 in file %2 at line %3, column %4.\n")
                                     .arg(escapeOutsideText(reader.errorString()), path)
                                     .arg(reader.lineNumber())
                                     .arg(reader.columnNumber());
        return false;
    }
    return true;
}

// Only NumLogThreads is matched case-insensitively; the other names must match exactly. For
// example, TcpPort "70000" is above 0xFFFF, so tcpPort keeps its previous value.
void TelbusConfigData::setTypedCopy(const QString &name, const QString &value)
{
    // A number too large for its copy is refused with a message and leaves the copy as it was;
    // text that is no number gives 0.
    if (name == QLatin1String("TelbusLogFile")) {
        logFolder = value;
    } else if (name == QLatin1String("UdpHostName")) {
        udpHostName = value;
    } else if (name == QLatin1String("TcpPort")) {
        const ConfigNumber n = parseConfigNumberMax(name, value, ConfigNumberSyntax::CNumber, 0xFFFF);
        if (n.status != ConfigNumber::OutOfRange)
            tcpPort = quint16(n.value);
    } else if (name == QLatin1String("UdpPortName")) {
        const ConfigNumber n = parseConfigNumberMax(name, value, ConfigNumberSyntax::CNumber, 0xFFFF);
        if (n.status != ConfigNumber::OutOfRange)
            udpPort = quint16(n.value);
    } else if (name.compare(QLatin1String("NumLogThreads"), Qt::CaseInsensitive) == 0) {
        const ConfigNumber n = parseConfigNumberMax(name, value, ConfigNumberSyntax::CNumber, 0xFFFFFFFFu);
        if (n.status != ConfigNumber::OutOfRange)
            numLogThreads = quint32(n.value);
    } else if (name == QLatin1String("RestrictFakeSatTelemetry")) {
        const ConfigNumber n = parseConfigNumberMax(name, value, ConfigNumberSyntax::CNumber, 0xFF);
        if (n.status != ConfigNumber::OutOfRange)
            restrictFakeSatTelemetry = quint8(n.value);
    }
}

QString TelbusConfigData::getParam(const QString &name) const
{
    return values.value(name);
}

void TelbusConfigData::setParam(const QString &name, const QString &value, const QString &description)
{
    // Only the maps change here; the typed copies are untouched.
    values.insert(name, value);
    descriptions.insert(name, description);
}

bool TelbusConfigData::saveToFile(const QString &path) const
{
    // The whole document is built in memory first, so nothing reaches the disk until it is
    // complete.
    QByteArray document;
    QXmlStreamWriter writer(&document);
    writer.setCodec("UTF-8");
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("Config"));
    // The version is always written as 2, and the date is the current UTC time in the format that
    // parseConfigDate tries first.
    writer.writeTextElement(QStringLiteral("ConfigVer"), QStringLiteral("2"));
    writer.writeTextElement(QStringLiteral("ConfigDate"),
                            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss")));
    // QMap orders QString keys by UTF-16 code units, the order the file is written in.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        writer.writeStartElement(QStringLiteral("Parameter"));
        writer.writeTextElement(QStringLiteral("ParmName"), it.key());
        // A name with no description is written with an empty ParmDesc.
        writer.writeTextElement(QStringLiteral("ParmDesc"), descriptions.value(it.key()));
        writer.writeTextElement(QStringLiteral("ParmValue"), it.value());
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();

    // Unbuffered, so a short write (disk full) shows in write()'s result; a buffered QSaveFile
    // drops the rest at commit() and still reports success.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        qCritical().noquote() << QStringLiteral("Can't create file %1").arg(path);
        return false;
    }
    qint64 written = 0;
    // write() may take fewer bytes than asked for, so the loop repeats until everything is
    // written. A result of zero or less stops it, leaving written short of the size.
    while (written < document.size()) {
        const qint64 n = file.write(document.constData() + written, document.size() - written);
        if (n <= 0)
            break;
        written += n;
    }
    if (written != document.size() || !file.commit()) {
        qCritical().noquote() << QStringLiteral("Can't write file %1: %2").arg(path, file.errorString());
        // Discards the temporary file, so whatever was at path stays as it was.
        file.cancelWriting();
        return false;
    }
    return true;
}

int TelbusConfigData::readDialogTable()
{
    // No table means the dialog is closed, and then nothing changes.
    if (!table)
        return 0;
    // From the last row to the first, which is ascending name order.
    QVector<ConfigParamEdit> rows;
    // slotShowDialog puts each name at row 0, so the table runs in descending order; reading
    // upward restores the ascending order. Rows without a name item are skipped, and a missing
    // value item counts as empty text.
    for (int row = table->rowCount() - 1; row >= 0; --row) {
        const QTableWidgetItem *nameItem = table->item(row, NameColumn);
        const QTableWidgetItem *valueItem = table->item(row, ValueColumn);
        if (!nameItem)
            continue;
        rows.append({nameItem->text(), valueItem ? valueItem->text() : QString()});
    }
    const QVector<ConfigParamEdit> changed = changedConfigParams(values, rows);
    for (const ConfigParamEdit &edit : changed) {
        // The value is stored before the signal fires, so a receiver that calls getParam sees the
        // new value. Descriptions and typed copies are not touched.
        values.insert(edit.name, edit.value);
        emit paramChanged(edit.name, edit.value);
    }
    return changed.size();
}

void TelbusConfigData::slotShowDialog()
{
    // Closing deletes the old dialog (WA_DeleteOnClose), so at most one dialog exists at a time.
    if (dialog)
        dialog->close();

    auto *dlg = new QDialog;
    // Deletion on close is what clears the dialog and table pointers. The destructor deletes a
    // dialog that is still open.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setModal(true);
    dlg->setWindowTitle(tr("Parameters"));
    dlg->resize(800, 500);

    auto *layout = new QVBoxLayout(dlg);
    auto *title = new QLabel(tr("Control center application default parameters:\n"), dlg);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title, 0, Qt::AlignLeft);
    auto *arch = new QLabel(QStringLiteral("Current architecture is - ") + QStringLiteral(", ") +
                                tr("system uses Little-Endian data."),
                            dlg);
    arch->setAlignment(Qt::AlignLeft);
    layout->addWidget(arch);

    auto *tbl = new QTableWidget(0, 3, dlg);
    tbl->setHorizontalHeaderLabels({tr("Name"), tr("Value"), tr("Description")});
    tbl->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tbl->verticalHeader()->setDefaultSectionSize(20);
    tbl->setColumnWidth(NameColumn, 160);
    tbl->setColumnWidth(ValueColumn, 240);
    tbl->setColumnWidth(DescriptionColumn, 400);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        // Entries arrive in ascending key order and each one is inserted at the top, so the table
        // shows them in descending order. readDialogTable depends on this.
        tbl->insertRow(0);
        auto *nameItem = new QTableWidgetItem(it.key());
        // The name cannot be edited because it is the key that readDialogTable matches edits
        // against.
        nameItem->setFlags(nameItem->flags() & ~Qt::ItemIsEditable);
        tbl->setItem(0, NameColumn, nameItem);
        tbl->setItem(0, ValueColumn, new QTableWidgetItem(it.value()));
        tbl->setItem(0, DescriptionColumn, new QTableWidgetItem(descriptions.value(it.key())));
    }
    layout->addWidget(tbl);

    auto *buttons = new QHBoxLayout;
    buttons->setSizeConstraint(QLayout::SetFixedSize);
    buttons->addStretch();
    auto *cancel = new QPushButton(tr("Cancel"), dlg);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setFixedWidth(60);
    cancel->setEnabled(false);
    connect(cancel, &QPushButton::clicked, dlg, &QDialog::close);
    auto *ok = new QPushButton(tr("Ok"), dlg);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setFixedWidth(60);
    connect(ok, &QPushButton::clicked, this, &TelbusConfigData::slotOkButtonPressed);
    buttons->addWidget(cancel, 0, Qt::AlignRight);
    buttons->addWidget(ok, 0, Qt::AlignRight);
    layout->addLayout(buttons);

    dialog = dlg;
    table = tbl;
    dlg->show();
}

void TelbusConfigData::slotOkButtonPressed()
{
    // The file is written only when at least one value changed. If the target cannot be written,
    // the default file name in the working directory is tried instead.
    if (readDialogTable() > 0) {
        const QString target = configSaveTarget(filePath);
        if (!saveToFile(target))
            saveToFile(defaultConfigFileName());
    }
    // The dialog closes whether or not the save succeeded.
    if (dialog)
        dialog->close();
}

} // namespace zgw
