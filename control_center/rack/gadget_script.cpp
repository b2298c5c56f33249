#include "gadget_script.h"

// The V4 memory manager's counters: Qt 5.15's QJSEngine offers no heap limit of its own. The
// private headers come from the package pinned to the installed Qt (scripts/install-deps.sh).
#include <private/qv4arraybuffer_p.h>
#include <private/qv4engine_p.h>
#include <private/qv4mm_p.h>
#include <private/qv4mmdefs_p.h>

std::atomic<quint64> GadgetScript::s_completedCalls{0};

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

qint64 GadgetScript::heapBytes() const
{
    const QV4::MemoryManager *mm = const_cast<QJSEngine &>(m_engine).handle()->memoryManager;
    return qint64(mm->getAllocatedMem() + mm->unmanagedHeapSize) + arrayBufferBytes();
}

// The data of an array buffer (behind every typed array) is allocated outside the engine's heap,
// and Qt 5.15 counts it nowhere: typed arrays kept across records would grow without bound. So
// the buffers are found on the heap itself: small objects, every one in a chunk of the block
// allocator, each live one marked in its chunk's object bitmap. Buffers that are garbage but not
// yet swept still hold their data, and are counted until a collection frees them.
// The walk is redone only when the allocator's state moved: a buffer is a small object, and
// handing one out always moves a free-list head or the bump pointer (or adds a chunk), while a
// collection rebuilds them all. Most calls allocate nothing and cost no walk.
qint64 GadgetScript::arrayBufferBytes() const
{
    const QV4::MemoryManager *mm = const_cast<QJSEngine &>(m_engine).handle()->memoryManager;
    const QV4::BlockAllocator &blocks = mm->blockAllocator;
    AllocatorMark mark;
    mark.push_back(quintptr(blocks.chunks.size()));
    mark.push_back(quintptr(blocks.nextFree));
    mark.push_back(quintptr(blocks.nFree));
    for (const QV4::HeapItem *head : blocks.freeBins)
        mark.push_back(quintptr(head));
    if (mark == m_walkedMark)
        return m_arrayBufferBytes;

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
    m_arrayBufferBytes = total;
    return total;
}

void GadgetScript::checkMemory()
{
    if (m_exhausted || heapBytes() <= m_memoryLimit)
        return;
    // Garbage counts until the next collection: only what a collection leaves is held.
    m_engine.collectGarbage();
    m_exhausted = heapBytes() > m_memoryLimit;
}
