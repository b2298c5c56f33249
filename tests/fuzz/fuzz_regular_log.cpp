// A regular message log as "Open log..." and the callsign import read it: the header check, then
// every line, and every line through the pairing of hand-out and outcome lines, which must give
// each line back once, in order, or fold it into the hand-out line it belongs to.

#include "fuzz_support.h"
#include "outcome_pairing.h"
#include "regular_log_reader.h"

#include <QBuffer>
#include <QtGlobal>

#include <vector>

namespace {

bool sameCommand(const LogImportMessage &a, const LogImportMessage &b)
{
    return a.msg.src == b.msg.src && a.msg.dst == b.msg.dst && a.msg.msg_id == b.msg.msg_id &&
           a.msg.data == b.msg.data;
}

bool sameLine(const LogImportMessage &a, const LogImportMessage &b)
{
    return sameCommand(a, b) && a.header.dir == b.header.dir && a.header.status == b.header.status &&
           a.header.time_ms == b.header.time_ms && a.header.stamp_id == b.header.stamp_id &&
           a.msg.dlen == b.msg.dlen && a.callsign == b.callsign && a.savedStatus == b.savedStatus;
}

qint64 timeOf(const LogImportMessage &m)
{
    return qint64(m.header.time_ms);
}

// Every line read through OutcomePairing, each numbered in its stamp id.
void checkPairing(QIODevice &device)
{
    struct Line
    {
        LogImportMessage m;
        bool handOut = false;
        bool outcome = false; // may be folded into a hand-out line
    };
    std::vector<Line> in;
    std::vector<LogImportMessage> out;
    OutcomePairing pairing([&out](const LogImportMessage &m) { out.push_back(m); });
    while (!device.atEnd()) {
        LogImportMessage m;
        QString status;
        if (!RegularLogReader::parseLine(RegularLogReader::readLine(device), &m, &status))
            continue;
        m.header.stamp_id = in.size();
        const bool outgoing = m.header.dir == 1 && m.savedStatus < 0;
        in.push_back({m, outgoing && status.isEmpty(), outgoing && !status.isEmpty()});
        pairing.add(m, status);
    }
    pairing.finish();

    // In order, none twice; a hand-out line keeps all but its status and time, and a line of
    // any other kind all of it.
    std::vector<const LogImportMessage *> given(in.size(), nullptr);
    std::vector<size_t> paired; // hand-out lines that took an outcome, in order
    qint64 last = -1;
    for (const LogImportMessage &m : out) {
        const qint64 n = qint64(m.header.stamp_id);
        if (n <= last || n >= qint64(in.size()))
            abort();
        last = n;
        given[size_t(n)] = &m;
        const Line &line = in[size_t(n)];
        LogImportMessage expected = line.m;
        if (line.handOut && m.outcomeKnown) {
            expected.header.status = m.header.status;
            expected.header.time_ms = m.header.time_ms;
            paired.push_back(size_t(n));
        }
        if (!sameLine(m, expected) || (!line.handOut && !m.outcomeKnown))
            abort();
    }
    // A line not given back is an outcome folded into an earlier hand-out line of its command
    // within the reply bound, whose message carries its status and time; each such hand-out
    // line took exactly one.
    std::vector<bool> taken(in.size(), false);
    size_t folded = 0;
    for (size_t j = 0; j < in.size(); ++j) {
        if (given[j])
            continue;
        const LogImportMessage &o = in[j].m;
        if (!in[j].outcome)
            abort();
        ++folded;
        bool found = false;
        for (const size_t i : paired) {
            const LogImportMessage &h = in[i].m;
            if (i < j && !taken[i] && sameCommand(h, o) &&
                qAbs(timeOf(o) - timeOf(h)) <= OutcomePairing::ReplyBoundMs &&
                given[i]->header.status == o.header.status && given[i]->header.time_ms == o.header.time_ms) {
                taken[i] = found = true;
                break;
            }
        }
        if (!found)
            abort();
    }
    if (folded != paired.size())
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray input = fuzz::bytes(data, size);
    // A message's length follows the data read, whatever the line claimed.
    const LogImportSink sink = [](const LogImportMessage &m) {
        if (m.msg.dlen != m.msg.data.size())
            abort();
        RegularLogReader::isStampNumber(m.callsign);
    };
    QBuffer withHeader(&input);
    withHeader.open(QIODevice::ReadOnly);
    RegularLogReader::read(withHeader, sink);
    QBuffer lines(&input);
    lines.open(QIODevice::ReadOnly);
    RegularLogReader::readLines(lines, sink);
    QBuffer paired(&input);
    paired.open(QIODevice::ReadOnly);
    checkPairing(paired);
    return 0;
}
