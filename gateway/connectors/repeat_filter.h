#pragma once

#include <QString>

namespace zgw {

// Lets a diagnostic through only when it differs from the one before. Connectors are rebuilt every
// second while their link fails; with one filter per kind of link that outlives the connectors, a
// link that keeps failing the same way adds no line per retry.
class RepeatFilter
{
public:
    bool pass(const QString &text)
    {
        if (text == m_last)
            return false;
        m_last = text;
        return true;
    }
    void reset() { m_last.clear(); }

private:
    QString m_last;
};

} // namespace zgw
