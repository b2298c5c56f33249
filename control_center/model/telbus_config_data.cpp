/*
 * Holds the named text parameters of the parameters file as shared records keyed by lower-case
 * name. Each record sits both in a flat map and in the map of its group, and keeps the file's own
 * name and value apart from what lookups see. Reading builds the records, command-line pairs then
 * change or add to them, and saving writes back only the file-held names and values. The dialog
 * edits records in place while a saved copy of each edited record keeps lookups on the old value.
 * Accepting announces the real changes through parmChanged and saves; rejecting copies the saved
 * values back.
 */
#include "telbus_config_data.h"

#include "outside_text.h"
#include "resource_paths.h"
#include "standard_output.h"

#include <QDateTime>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <iterator>
#include <limits>

// Holds parameters outside any ConfigGroup and names that only the command line gives; saving
// writes its parameters without a ConfigGroup element around them.
const QString TelbusConfigData::otherGroup = QStringLiteral("Other");
const QString TelbusConfigData::mapFileKey = QStringLiteral("OrbitakMap");

namespace {
// First row of the groups table; choosing it shows every parameter rather than one group.
const QString allGroups = QStringLiteral("All");
} // namespace

QString TelbusConfigData::defaultPath()
{
    return ResourcePaths::configFile();
}

TelbusConfigData::TelbusConfigData(const QString &path, QObject *parent) : QObject(parent)
{
    loadConfig(path);
}

TelbusConfigData::TelbusConfigData(const QString &path, Reporting reporting, QObject *parent)
    : QObject(parent)
{
    loadConfig(path, reporting);
}

// The dialog has no parent, so it is deleted here; its tables are its children and go with it.
TelbusConfigData::~TelbusConfigData()
{
    delete m_dialog;
}

void TelbusConfigData::storeParam(const QString &group, const ParamPtr &param)
{
    // Lower-casing the key makes "Port" and "PORT" one parameter; the record itself keeps the
    // spelling it was given.
    const QString key = param->name.toLower();
    // A name given twice lives on in its later record, in the later group, so the dialog edits
    // the record that lookups use. The earlier ones are kept for saving (OrbitakMap and other
    // keys may repeat) and are written just before it, which keeps their order on reload.
    if (const ParamPtr old = m_params.value(key)) {
        m_shadowed[key].append(old);
        // Example: "Port" in group A, then "port" in group B. A loses its entry and is erased from
        // m_groups if that leaves it empty, so saving writes no empty ConfigGroup. B then holds
        // the new record, and m_shadowed["port"] holds the old one.
        for (auto it = m_groups.begin(); it != m_groups.end();) {
            if (it->value(key) == old)
                it->remove(key);
            // erase returns the next position, so the loop never steps on from an erased iterator.
            it = it->isEmpty() ? m_groups.erase(it) : std::next(it);
        }
    }
    m_groups[group].insert(key, param);
    m_params.insert(key, param);
}

// Adds to what is already held rather than replacing it, so a second file's names act like repeats
// of the first. Returns false on an empty path, a missing or unopenable file, a Parameter before
// the Config element, or an XML error; records stored before the failure stay.
bool TelbusConfigData::loadConfig(const QString &path, Reporting reporting)
{
    // Messages go to the standard output, quoted, one a line.
    const auto report = [reporting](const QString &text) {
        if (reporting == Reporting::StandardOutput)
            writeStandardOutput(QLatin1Char('"') + text + QStringLiteral("\"\n"));
    };
    if (path.isEmpty()) {
        report(QStringLiteral("Usage: xmlstreamlint <path to XML file>"));
        return false;
    }
    if (!QFile::exists(path)) {
        report(QStringLiteral("File %1 does not exist.").arg(OutsideText::escaped(path)));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        report(QStringLiteral("Failed to open file %1.").arg(OutsideText::escaped(path)));
        return false;
    }

    QXmlStreamReader xml(&file);
    // Parameters outside any ConfigGroup go to otherGroup; a ConfigGroupName switches the group
    // until that ConfigGroup ends.
    QString group = otherGroup;
    bool rootSeen = false;
    // Collected across the children of one Parameter and stored at its end element. A Parameter
    // start clears them, and a repeated child is appended, so two ParmValue elements "1" and "2"
    // give "12".
    QString name, desc, value;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringRef tag = xml.name();
            if (tag == QLatin1String("Config")) {
                rootSeen = true;
            } else if (tag == QLatin1String("ConfigGroupName")) {
                group = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            } else if (tag == QLatin1String("Parameter")) {
                if (!rootSeen) {
                    report(QStringLiteral("Bad file format"));
                    return false;
                }
                name.clear();
                desc.clear();
                value.clear();
            } else if (tag == QLatin1String("ParmName")) {
                name += xml.readElementText(QXmlStreamReader::IncludeChildElements);
            } else if (tag == QLatin1String("ParmDesc")) {
                desc += xml.readElementText(QXmlStreamReader::IncludeChildElements);
            } else if (tag == QLatin1String("ParmValue")) {
                value += xml.readElementText(QXmlStreamReader::IncludeChildElements);
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("Parameter")) {
                auto param = ParamPtr::create();
                param->name = name;
                param->value = value;
                param->desc = desc;
                // Read records start as file-held: fileName and fileValue copy what was read, so
                // saving writes them back unchanged unless the dialog accepts a new value.
                param->inFile = true;
                param->fileName = name;
                param->fileValue = value;
                storeParam(group, param);
                // Matched in exact letter case, unlike lookups; each occurrence, repeats included,
                // adds a map file in file order.
                if (name == mapFileKey)
                    m_mapFiles.append(value);
            } else if (xml.name() == QLatin1String("ConfigGroup")) {
                group = otherGroup;
            }
        }
    }
    if (xml.hasError()) {
        report(QStringLiteral("Error: %1 in file %2 at line %3, column %4.")
                   .arg(OutsideText::escaped(xml.errorString()), OutsideText::escaped(path))
                   .arg(xml.lineNumber())
                   .arg(xml.columnNumber()));
        return false;
    }
    return true;
}

bool TelbusConfigData::saveConfig(const QString &path) const
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the previous file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCritical().noquote() << QStringLiteral("Can't create file %1").arg(OutsideText::escaped(path));
        return false;
    }
    QXmlStreamWriter xml(&file);
    xml.setCodec("UTF-8");
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Config"));
    xml.writeTextElement(QStringLiteral("ConfigVer"), QStringLiteral("2"));
    xml.writeTextElement(QStringLiteral("ConfigDate"),
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss")));

    auto writeParam = [&xml](const ConfigParam &p) {
        // Only what the file held or the operator accepted in the dialog; command-line
        // overrides live for this run only.
        if (!p.inFile)
            return;
        xml.writeStartElement(QStringLiteral("Parameter"));
        // fileName and fileValue, not name and value: a command-line pair that changed a name's
        // letter case or value does not reach the file.
        xml.writeTextElement(QStringLiteral("ParmName"), p.fileName);
        xml.writeTextElement(QStringLiteral("ParmDesc"), p.desc);
        xml.writeTextElement(QStringLiteral("ParmValue"), p.fileValue);
        xml.writeEndElement();
    };
    auto writeGroup = [&](const ParamMap &map) {
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // Earlier records of a repeated name go out first, so on reload the last one written
            // again wins the lookup.
            for (const ParamPtr &earlier : m_shadowed.value(it.key()))
                writeParam(*earlier);
            writeParam(**it);
        }
    };
    // A group whose records, earlier ones included, all came only from the command line would be
    // an empty ConfigGroup, so it is left out.
    auto groupHasFileParams = [this](const ParamMap &map) {
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it.value()->inFile)
                return true;
            for (const ParamPtr &earlier : m_shadowed.value(it.key()))
                if (earlier->inFile)
                    return true;
        }
        return false;
    };
    // Groups come out in name order, with otherGroup's parameters at its sorted place and outside
    // any ConfigGroup; within a group parameters follow lower-case name order.
    for (auto it = m_groups.cbegin(); it != m_groups.cend(); ++it) {
        if (it.key() == otherGroup) {
            writeGroup(it.value());
            continue;
        }
        if (!groupHasFileParams(it.value()))
            continue;
        xml.writeStartElement(QStringLiteral("ConfigGroup"));
        xml.writeTextElement(QStringLiteral("ConfigGroupName"), it.key());
        writeGroup(it.value());
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    // A writer error or a failed commit reports the same message as a failed open.
    if (xml.hasError() || !file.commit()) {
        qCritical().noquote() << QStringLiteral("Can't create file %1").arg(OutsideText::escaped(path));
        return false;
    }
    return true;
}

void TelbusConfigData::applyCommandLine(int argc, char **argv)
{
    QStringList args;
    // A null argv gives no arguments; each argument is decoded with the local 8-bit encoding.
    for (int i = 0; i < argc && argv; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    applyCommandLine(args);
}

void TelbusConfigData::applyCommandLine(const QStringList &arguments)
{
    // Pairs start after the program name. An odd last argument has no value and is ignored, so
    // ["prog", "Port", "5", "x"] only sets Port to 5.
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        const QString &name = arguments.at(i);
        const QString &value = arguments.at(i + 1);
        const QString key = name.toLower();
        if (ParamPtr p = m_params.value(key)) {
            // Only name and value change. fileName and fileValue keep the file's text, so the
            // override is not saved, and the record stays in its group.
            p->name = name;
            p->value = value;
        } else {
            auto param = ParamPtr::create();
            param->name = name;
            param->value = value;
            // An unknown name becomes a command-line-only record in otherGroup, which saving
            // passes over.
            param->inFile = false;
            storeParam(otherGroup, param);
        }
        if (name == mapFileKey)
            m_mapFiles.append(value);
    }
    // An open dialog is rebuilt to show the new values, with the "All" row selected.
    if (m_dialog) {
        fillParamsTable(m_params);
        fillGroupsTable();
    }
}

bool TelbusConfigData::hasParm(const QString &name) const
{
    return m_params.contains(name.toLower());
}

QString TelbusConfigData::getParmValue(const QString &name) const
{
    // While a dialog edit of this name is pending, lookups answer with the value from before the
    // edit; an unknown name gives a null string.
    const QString key = name.toLower();
    auto orig = m_editOriginals.constFind(key);
    if (orig != m_editOriginals.cend())
        return orig->value;
    const ParamPtr p = m_params.value(key);
    return p ? p->value : QString();
}

bool TelbusConfigData::parseNumber(const QString &text, NumberSyntax syntax, qint64 min, qint64 max,
                                   qint64 *value)
{
    // Trims, takes at most one sign ("--5" and "+-5" fail), reads the digits as unsigned in the
    // chosen base, then applies the sign and checks qint64 and [min, max]. value may be null to
    // check text only; it is written only on success.
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    if (t.isEmpty() || t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+')))
        return false;
    int base = 10;
    switch (syntax) {
    case Decimal:
        break;
    case CPrefixed:
        // Base 0 lets toULongLong pick the base: "0x1f" is 31, "017" is 15, "17" is 17.
        base = 0;
        break;
    case Hexadecimal:
        base = 16;
        // The prefix is optional here: "ff" and "0xFF" both give 255. "0x" alone leaves nothing
        // and fails.
        if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            t.remove(0, 2);
        if (t.isEmpty())
            return false;
        break;
    }
    bool ok = false;
    const quint64 magnitude = t.toULongLong(&ok, base);
    if (!ok)
        return false;
    qint64 v = 0;
    if (negative) {
        // The negative range reaches one further than the positive. "-9223372036854775808" has
        // magnitude 2^63, which cannot be negated as a qint64, so it maps straight to the minimum;
        // "9223372036854775808" fails.
        if (magnitude > quint64(std::numeric_limits<qint64>::max()) + 1)
            return false;
        v = magnitude == quint64(std::numeric_limits<qint64>::max()) + 1 ? std::numeric_limits<qint64>::min()
                                                                         : -qint64(magnitude);
    } else {
        if (magnitude > quint64(std::numeric_limits<qint64>::max()))
            return false;
        v = qint64(magnitude);
    }
    if (v < min || v > max)
        return false;
    if (value)
        *value = v;
    return true;
}

qint64 TelbusConfigData::numberValue(const QString &name, const QString &text, NumberSyntax syntax,
                                     qint64 min, qint64 max, qint64 fallback)
{
    // Empty or whitespace-only text counts as absent and gives fallback without a warning.
    if (text.trimmed().isEmpty())
        return fallback;
    qint64 v = 0;
    if (parseNumber(text, syntax, min, max, &v))
        return v;
    // Example: name "Port", text "abc", range 1 to 65535 and fallback 5000 give one warning and
    // 5000.
    qWarning().noquote() << QStringLiteral("Parameter %1: \"%2\" is not a number from %3 to %4, using %5")
                                .arg(name, OutsideText::escaped(text))
                                .arg(min)
                                .arg(max)
                                .arg(fallback);
    return fallback;
}

qint64 TelbusConfigData::numberParm(const QString &name, NumberSyntax syntax, qint64 min, qint64 max,
                                    qint64 fallback) const
{
    const ParamPtr p = m_params.value(name.toLower());
    if (!p)
        return fallback;
    // p->name gives the spelling last set for the warning, and getParmValue keeps a pending dialog
    // edit out of the number.
    return numberValue(p->name, getParmValue(name), syntax, min, max, fallback);
}

bool TelbusConfigData::editValue(const QString &name, const QString &value)
{
    const QString key = name.toLower();
    ParamPtr p = m_params.value(key);
    if (!p)
        return false;
    // Only the first edit of a key saves the record. Repeated edits are therefore compared with,
    // and restored to, the value from before the visit.
    if (!m_editOriginals.contains(key))
        m_editOriginals.insert(key, *p);
    // The record changes at once so a refilled table shows the edit, while getParmValue still
    // answers from the saved copy.
    p->value = value;
    return true;
}

int TelbusConfigData::applyEdits()
{
    // The originals stay in place while the signals go out, so a receiver that looks up another
    // parameter of the same visit still sees its value from before the visit.
    int changes = 0;
    QList<ParamPtr> changed;
    for (auto it = m_editOriginals.cbegin(); it != m_editOriginals.cend(); ++it) {
        const ParamPtr p = m_params.value(it.key());
        // A value edited back to what it was counts as no change and emits nothing.
        if (!p || p->value == it->value)
            continue;
        changed << p;
        ++changes;
        emit parmChanged(p->name, p->value);
    }
    // An accepted change is the operator's choice and belongs in the file.
    for (const ParamPtr &p : changed) {
        // A command-line-only name becomes file-held under the spelling it has now.
        if (!p->inFile) {
            p->inFile = true;
            p->fileName = p->name;
        }
        p->fileValue = p->value;
    }
    return changes;
}

void TelbusConfigData::restoreEdits()
{
    // Copies name, value and description back but leaves the saved copies for clearEdits to drop.
    // editValue never touches the file fields, so they need no restoring.
    for (auto it = m_editOriginals.cbegin(); it != m_editOriginals.cend(); ++it) {
        if (ParamPtr p = m_params.value(it.key())) {
            p->name = it->name;
            p->value = it->value;
            p->desc = it->desc;
        }
    }
}

void TelbusConfigData::clearEdits()
{
    // Forgotten first: hiding must never find edits left to restore.
    m_editOriginals.clear();
    if (m_dialog) {
        m_dialog->hide();
        // Reselecting the current group row runs groupConfigSelectorChanged twice, once on
        // clearing and once on selecting, so the parameters table is rebuilt from the records.
        // After a reject this replaces the edited cell texts with the restored values.
        const QList<QTableWidgetItem *> sel = m_groupsTable->selectedItems();
        if (!sel.isEmpty()) {
            const int row = sel.first()->row();
            m_groupsTable->clearSelection();
            m_groupsTable->selectRow(row);
        }
    }
}

void TelbusConfigData::dlgCloseAccept()
{
    // Saved to the default path, whatever file was read, and only when something changed.
    if (applyEdits() > 0)
        saveConfig(defaultPath());
    clearEdits();
}

void TelbusConfigData::dlgCloseReject()
{
    // Restoring comes before clearEdits, which drops the saved copies it reads.
    restoreEdits();
    clearEdits();
}

// ---- the dialog ----

QDialog *TelbusConfigData::parametersDialog()
{
    if (!m_dialog)
        buildDialog();
    return m_dialog;
}

void TelbusConfigData::buildDialog()
{
    // A second call keeps the dialog built by the first.
    if (m_dialog)
        return;
    m_dialog = new QDialog(nullptr);
    m_dialog->setModal(true);
    m_dialog->setWindowTitle(tr("Parameters"));
    m_dialog->setWindowFlags(m_dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(m_dialog, &QDialog::accepted, this, &TelbusConfigData::dlgCloseAccept);
    connect(m_dialog, &QDialog::rejected, this, &TelbusConfigData::dlgCloseReject);

    auto *layout = new QVBoxLayout(m_dialog);
    auto *label = new QLabel(tr("Application parameters:"), m_dialog);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label, 0, Qt::AlignLeft);

    auto *tables = new QHBoxLayout;
    tables->setSpacing(0);
    m_groupsTable = new QTableWidget(0, 1, m_dialog);
    m_groupsTable->setObjectName(QStringLiteral("groupsTable"));
    m_groupsTable->setHorizontalHeaderLabels({tr("Groups")});
    m_groupsTable->verticalHeader()->hide();
    m_groupsTable->verticalHeader()->setDefaultSectionSize(20);
    m_groupsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_groupsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Filled before the selection signal is connected, and with signals blocked, so building does
    // not refill the parameters table. That table starts with every parameter, to match the
    // selected "All" row.
    fillGroupsTable();
    m_groupsTable->resizeColumnsToContents();
    m_groupsTable->setColumnWidth(0, 150);
    m_groupsTable->setMaximumWidth(150);
    connect(m_groupsTable, &QTableWidget::itemSelectionChanged, this,
            &TelbusConfigData::groupConfigSelectorChanged);

    m_paramsTable = new QTableWidget(0, 3, m_dialog);
    m_paramsTable->setObjectName(QStringLiteral("paramsTable"));
    m_paramsTable->setHorizontalHeaderLabels({tr("Name"), tr("Value"), tr("Description")});
    m_paramsTable->verticalHeader()->setDefaultSectionSize(20);
    fillParamsTable(m_params);
    m_paramsTable->resizeColumnsToContents();
    m_paramsTable->setColumnWidth(0, 120);
    m_paramsTable->setColumnWidth(1, 280);
    m_paramsTable->setColumnWidth(2, 400);
    // Edits of value cells reach editValue through paramValueChanged; fillParamsTable blocks this
    // signal while it sets cells.
    connect(m_paramsTable, &QTableWidget::itemChanged, this, &TelbusConfigData::paramValueChanged);

    tables->addWidget(m_groupsTable, 0);
    tables->addWidget(m_paramsTable, 1000);
    layout->addLayout(tables);

    auto *buttons = new QHBoxLayout;
    buttons->setSizeConstraint(QLayout::SetFixedSize);
    auto *cancel = new QPushButton(tr("Cancel"), m_dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setFixedWidth(60);
    auto *ok = new QPushButton(tr("Ok"), m_dialog);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setFixedWidth(60);
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(cancel, 0, Qt::AlignRight);
    buttons->addWidget(ok, 0, Qt::AlignRight);
    layout->addLayout(buttons);
    // Both buttons act on pressed; accept and reject then lead to dlgCloseAccept and
    // dlgCloseReject through the connections above.
    connect(ok, &QPushButton::pressed, m_dialog, &QDialog::accept);
    connect(cancel, &QPushButton::pressed, m_dialog, &QDialog::reject);

    m_dialog->resize(900, 600);
}

void TelbusConfigData::fillParamsTable(const ParamMap &map)
{
    if (!m_paramsTable)
        return;
    // Signals are blocked while cells are set, so filling is not taken for edits; the earlier
    // blocked state is put back rather than assumed.
    const bool blocked = m_paramsTable->blockSignals(true);
    m_paramsTable->setRowCount(0);
    // Rows follow the map's lower-case key order; only the value column is editable.
    for (const ParamPtr &p : map) {
        const int row = m_paramsTable->rowCount();
        m_paramsTable->insertRow(row);
        auto *name = new QTableWidgetItem(p->name);
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        auto *value = new QTableWidgetItem(p->value);
        value->setFlags(value->flags() | Qt::ItemIsEditable);
        auto *desc = new QTableWidgetItem(p->desc);
        desc->setFlags(desc->flags() & ~Qt::ItemIsEditable);
        m_paramsTable->setItem(row, 0, name);
        m_paramsTable->setItem(row, 1, value);
        m_paramsTable->setItem(row, 2, desc);
    }
    m_paramsTable->blockSignals(blocked);
}

void TelbusConfigData::fillGroupsTable()
{
    if (!m_groupsTable)
        return;
    // Rebuilding the rows must not refill the parameter table on the way.
    const bool blocked = m_groupsTable->blockSignals(true);
    m_groupsTable->setRowCount(0);
    // The "All" row comes first, then the group names in map order.
    QStringList names{allGroups};
    names << m_groups.keys();
    for (const QString &g : names) {
        const int row = m_groupsTable->rowCount();
        m_groupsTable->insertRow(row);
        auto *item = new QTableWidgetItem(g);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        m_groupsTable->setItem(row, 0, item);
    }
    m_groupsTable->selectRow(0);
    m_groupsTable->blockSignals(blocked);
}

void TelbusConfigData::groupConfigSelectorChanged()
{
    if (!m_groupsTable)
        return;
    const QList<QTableWidgetItem *> sel = m_groupsTable->selectedItems();
    // No selection shows everything, as "All" does.
    if (sel.isEmpty() || sel.first()->text() == allGroups)
        fillParamsTable(m_params);
    else
        fillParamsTable(m_groups.value(sel.first()->text()));
}

void TelbusConfigData::paramValueChanged(QTableWidgetItem *item)
{
    // Only value cells count. The name in column 0 of the same row finds the record, whatever its
    // letter case.
    if (!item || !m_paramsTable || item->column() != 1)
        return;
    const QTableWidgetItem *nameItem = m_paramsTable->item(item->row(), 0);
    if (!nameItem)
        return;
    editValue(nameItem->text(), item->text());
}
