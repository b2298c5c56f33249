/*
 * Keeps one repeated-diagnostic note per CAN error class, each created in the map the first time
 * its class is reported, and passes every frame's text to that note.
 */
#include "can_error_frame_notes.h"

#include "repeated_diagnostic.h"

namespace zgw {

CanErrorFrameNotes::CanErrorFrameNotes() = default;
CanErrorFrameNotes::~CanErrorFrameNotes() = default;

void CanErrorFrameNotes::report(quint32 errorClasses, const QString &text)
{
    // x & (~x + 1) keeps the lowest set bit: 0b0110 gives 0b0010, and 0 gives 0, so frames with no
    // class share one note.
    const quint32 errorClass = errorClasses & (~errorClasses + 1); // its lowest bit, 0 for none
    std::unique_ptr<RepeatedDiagnostic> &note = m_notes[errorClass];
    if (!note)
        note = std::make_unique<RepeatedDiagnostic>(QtCriticalMsg);
    note->report(text);
}

} // namespace zgw
