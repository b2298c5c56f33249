#include "gadget_script.h"

// The V4 memory manager's counters: Qt 5.15's QJSEngine offers no heap limit of its own. The
// private headers come from the package pinned to the installed Qt (scripts/install-deps.sh).
#include <private/qv4arraybuffer_p.h>
#include <private/qv4engine_p.h>
#include <private/qv4mm_p.h>
#include <private/qv4mmdefs_p.h>

#include <algorithm>
#include <cstdlib>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

std::atomic<quint64> GadgetScript::s_completedCalls{0};

GadgetScript::GadgetScript(int limitMs, qint64 memoryLimit)
    : m_watchdog(&m_engine, limitMs), m_memoryLimit(memoryLimit)
{
}

GadgetScript::~GadgetScript() = default;

QJSValue GadgetScript::evaluate(const QString &program, bool *interrupted)
{
    m_watchdog.arm();
    QJSValue result = m_engine.evaluate(program);
    *interrupted = m_watchdog.disarm();
    checkMemory();
    return result;
}

QJSValue GadgetScript::call(QJSValue &function, const QJSValueList &args, bool *interrupted)
{
    m_watchdog.arm();
    QJSValue result = function.call(args);
    *interrupted = m_watchdog.disarm();
    checkMemory();
    if (!*interrupted && !result.isError())
        s_completedCalls.fetch_add(1, std::memory_order_relaxed);
    return result;
}

namespace {

const QV4::MemoryManager *memoryManager(const QJSEngine &engine)
{
    return const_cast<QJSEngine &>(engine).handle()->memoryManager;
}

// The process's resident memory in bytes, read from /proc/self/statm; -1 when unknown. Read at
// most once a millisecond and at each walk over the heap (which costs far more), so opening the
// file each time costs little.
qint64 residentBytes()
{
#ifdef Q_OS_LINUX
    const int statm = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (statm < 0)
        return -1;
    char text[128];
    const ssize_t n = ::read(statm, text, sizeof text - 1);
    ::close(statm);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    const char *p = text;
    while (*p && *p != ' ') // the first field is the total size; the second, the resident pages
        ++p;
    char *end = nullptr;
    const long long pages = std::strtoll(p, &end, 10);
    return end == p ? -1 : qint64(pages) * ::sysconf(_SC_PAGESIZE);
#else
    return -1;
#endif
}

} // namespace

qint64 GadgetScript::engineBytes() const
{
    const QV4::MemoryManager *mm = memoryManager(m_engine);
    return qint64(mm->getAllocatedMem() + mm->unmanagedHeapSize);
}

// The process's resident memory less what the engine counts of its own (heap and strings); -1 when
// unknown.
qint64 GadgetScript::outsideEngineBytes() const
{
    const qint64 resident = residentBytes();
    m_residentKnown = resident >= 0;
    return resident < 0 ? -1 : resident - engineBytes();
}

qint64 GadgetScript::heapBytes() const
{
    return engineBytes() + arrayBufferBytes();
}

// A buffer is a small object, and handing one out always moves a free-list head or the bump
// pointer (or adds a chunk), while a collection rebuilds them all: an unchanged state means no
// buffer was made or freed.
GadgetScript::AllocatorMark GadgetScript::allocatorMark() const
{
    const QV4::BlockAllocator &blocks = memoryManager(m_engine)->blockAllocator;
    AllocatorMark mark;
    mark.push_back(quintptr(blocks.chunks.size()));
    mark.push_back(quintptr(blocks.nextFree));
    mark.push_back(quintptr(blocks.nFree));
    for (const QV4::HeapItem *head : blocks.freeBins)
        mark.push_back(quintptr(head));
    return mark;
}

// The data of an array buffer (behind every typed array) is allocated outside the engine's heap,
// and Qt 5.15 counts it nowhere: typed arrays kept across records would grow without bound. So
// the buffers are found on the heap itself: small objects, every one in a chunk of the block
// allocator, each live one marked in its chunk's object bitmap. Buffers that are garbage but not
// yet swept still hold their data, and are counted until a collection frees them.
qint64 GadgetScript::arrayBufferBytes() const
{
    const AllocatorMark mark = allocatorMark();
    return mark == m_walkedMark ? m_arrayBufferBytes : walkArrayBuffers(mark);
}

qint64 GadgetScript::walkArrayBuffers(const AllocatorMark &mark) const
{
    const QV4::BlockAllocator &blocks = memoryManager(m_engine)->blockAllocator;
    const QV4::VTable *arrayBuffer = QV4::ArrayBuffer::staticVTable();
    const QV4::VTable *sharedArrayBuffer = QV4::SharedArrayBuffer::staticVTable();
    qint64 total = 0;
    for (QV4::Chunk *chunk : blocks.chunks) {
        for (uint word = 0; word < QV4::Chunk::EntriesInBitmap; ++word) {
            quintptr bits = chunk->objectBitmap[word];
            while (bits) {
                const uint bit = qCountTrailingZeroBits(bits);
                bits &= bits - 1;
                auto *item = (chunk->realBase() + word * QV4::Chunk::Bits + bit)->as<QV4::Heap::Base>();
                const QV4::VTable *vtable = item->internalClass->vtable;
                if (vtable == arrayBuffer || vtable == sharedArrayBuffer)
                    total += static_cast<QV4::Heap::SharedArrayBuffer *>(item)->byteLength();
            }
        }
    }
    m_walkedMark = mark;
    m_checkedMark = mark;
    m_arrayBufferBytes = total;
    m_movedChecks = 0;
    m_outsideLow = outsideEngineBytes();
    return total;
}

// A walk costs about two microseconds for every chunk of the heap (a millisecond at 30 MiB), far
// more than a call that allocates a little: so the count of the last walk stands until the
// process's resident memory, less the engine's own count, grew by a sixteenth of the limit (the
// data of a new buffer is zeroed when made, so it is resident at once), or enough allocating
// calls passed to pay for a walk. Resident memory is read at most once a millisecond: what a
// script can zero in that time is small against the limit. The allocator's malloc statistics
// would see more, but reading them walks its free lists, which costs milliseconds in a
// fragmented process. Buffers made in memory that the process had already freed do not show in
// resident memory, but neither do they grow the process; the periodic walk finds them.
qint64 GadgetScript::arrayBufferEstimate()
{
    const AllocatorMark mark = allocatorMark();
    if (m_walkedMark.isEmpty())
        return walkArrayBuffers(mark);
    if (mark == m_checkedMark)
        return m_arrayBufferBytes; // nothing allocated or collected since the last check
    if (!m_residentKnown)
        return walkArrayBuffers(mark); // without the process's count, every move needs a walk
    m_checkedMark = mark;
    const int chunks = int(memoryManager(m_engine)->blockAllocator.chunks.size());
    if (++m_movedChecks >= std::max(1024, 64 * chunks))
        return walkArrayBuffers(mark);
    const Clock::time_point now = Clock::now();
    if (now - m_outsideReadAt < std::chrono::milliseconds(1))
        return m_arrayBufferBytes;
    m_outsideReadAt = now;
    const qint64 outside = outsideEngineBytes();
    if (outside < 0)
        return walkArrayBuffers(mark);
    m_outsideLow = std::min(m_outsideLow, outside);
    if (outside - m_outsideLow >= std::max<qint64>(m_memoryLimit / 16, 1024 * 1024))
        return walkArrayBuffers(mark);
    return m_arrayBufferBytes;
}

void GadgetScript::checkMemory()
{
    if (m_exhausted || m_memoryLimit <= 0 || engineBytes() + arrayBufferEstimate() <= m_memoryLimit)
        return;
    // Garbage counts until the next collection: only what a collection leaves is held.
    m_engine.collectGarbage();
    m_exhausted = heapBytes() > m_memoryLimit;
}
