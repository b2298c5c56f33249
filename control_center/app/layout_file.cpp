/*
 * Saves and restores a main window's layout as one file: a one-byte length, the geometry record,
 * then the state record. Writing goes through QSaveFile, so the file on disk is replaced only when
 * commit() succeeds. Reading applies the geometry first and the state second, and tells the caller
 * whether the file could not be opened or its records were refused.
 */
#include "layout_file.h"

#include "operator_dialogs.h"
#include "outside_text.h"

#include <QCoreApplication>
#include <QFile>
#include <QMainWindow>
#include <QSaveFile>
#include <QtDebug>

bool LayoutFile::write(QMainWindow *window, const QString &path, OperatorDialogs *dialogs)
{
    if (path.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (dialogs)
            dialogs->warning(tr("Error"),
                             tr("Failed to open %1\n%2").arg(OutsideText::escaped(path), file.errorString()));
        return false;
    }
    const QByteArray geometry = window->saveGeometry();
    const QByteArray state = window->saveState(0);
    // The length is kept in a single byte, the low 8 bits of the size; a 66-byte geometry, for
    // example, is stored as 0x42, and readRecords reads that count back as unsigned.
    const char size = char(uchar(geometry.size() & 0xFF));
    // The && chain stops at the first failed step, so commit() runs only when every part was
    // written; without commit() QSaveFile drops its temporary file.
    const bool written = file.putChar(size) && file.write(geometry) == geometry.size() &&
                         file.write(state) == state.size() && file.commit();
    if (!written && dialogs)
        dialogs->warning(tr("Error"),
                         tr("Error writing to %1\n%2").arg(OutsideText::escaped(path), file.errorString()));
    return written;
}

LayoutFile::Result LayoutFile::readRecords(QMainWindow *window, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote()
            << tr("Can't find default layout file %1\n(%2)\nIf this is the first time you start "
                  "application,\nplease create a new default layout file with \n\"File - Save layout\" menu.")
                   .arg(OutsideText::escaped(path), file.errorString());
        return Result::CannotOpen;
    }
    char size = 0;
    bool ok = file.getChar(&size);
    QByteArray geometry;
    if (ok) {
        // uchar keeps a stored length above 127 from turning negative; a short read, as from a
        // cut-off file, makes ok false.
        geometry = file.read(uchar(size));
        ok = geometry.size() == uchar(size);
        // Qt refuses a geometry saved on a screen of another width (by more than a quarter); the
        // window then keeps its own place and size, and the docks still take the saved state. A
        // shipped layout would otherwise fail, and hide the docks, on most operators' screens.
        if (ok && !window->restoreGeometry(geometry))
            qInfo().noquote()
                << tr("Layout file %1: window size and place not restored").arg(OutsideText::escaped(path));
    }
    if (ok) {
        const QByteArray state = file.readAll();
        // An empty remainder is treated like a state that Qt will not take, whereas a refused
        // geometry alone only logs a note.
        ok = !state.isEmpty() && window->restoreState(state, 0);
    }
    if (!ok) {
        qWarning().noquote()
            << tr("Default layout file \"%1\" not found. Please save new layout or set another file in "
                  "config.")
                   .arg(OutsideText::escaped(path));
        return Result::Refused;
    }
    return Result::Ok;
}
