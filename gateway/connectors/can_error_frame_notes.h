#pragma once

#include <QString>
#include <QtGlobal>

#include <map>
#include <memory>

class RepeatedDiagnostic;

namespace zgw {

// The lines of CAN error frames: one note per error class (the lowest class bit a frame has),
// made when the class is first seen. A link that fails is rebuilt every second, so the notes are
// held by what outlives its connectors (the connector factory) and shared by each one it builds:
// notes of a connector's own would give every rebuild its free lines again. GUI thread only.
class CanErrorFrameNotes
{
public:
    CanErrorFrameNotes();
    ~CanErrorFrameNotes();
    CanErrorFrameNotes(const CanErrorFrameNotes &) = delete;
    CanErrorFrameNotes &operator=(const CanErrorFrameNotes &) = delete;

    // One error frame with these error classes (its QCanBusFrame::FrameErrors) and its text.
    void report(quint32 errorClasses, const QString &text);

private:
    std::map<quint32, std::unique_ptr<RepeatedDiagnostic>> m_notes;
};

} // namespace zgw
