#pragma once

#include <QVariant>

#include <deque>

// One value of a gadget input or output and its time (ms since the epoch, UTC).
struct GadgetSample
{
    QVariant value;
    qint64 time = 0;
};

// The recent samples of one input or output, oldest first. Appending at one end and trimming at
// the other are constant time: every record does both.
class GadgetHistory
{
public:
    bool isEmpty() const { return m_samples.empty(); }
    int size() const { return int(m_samples.size()); }
    const GadgetSample &first() const { return m_samples.front(); }
    const GadgetSample &last() const { return m_samples.back(); }
    void append(GadgetSample sample) { m_samples.push_back(std::move(sample)); }
    void removeFirst() { m_samples.pop_front(); }
    GadgetHistory &operator<<(GadgetSample sample)
    {
        append(std::move(sample));
        return *this;
    }
    std::deque<GadgetSample>::const_iterator begin() const { return m_samples.begin(); }
    std::deque<GadgetSample>::const_iterator end() const { return m_samples.end(); }

private:
    std::deque<GadgetSample> m_samples;
};
