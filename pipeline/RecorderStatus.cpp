// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/RecorderStatus.h"

#include <chrono>

// Carries levels and block counts from the capture side to the window without a lock.
// PublishLevels stores the latest pair, queues it for the meter and wakes the refresh thread, at
// most about once a second while the window paces itself. The block count and its byte total are
// guarded by a sequence number that is odd during a write, so ReadBlocks repeats its reads until
// they belong together.
CRecorderStatus* g_pRecorderDlg = nullptr;

void CRecorderStatus::PublishLevels(std::int32_t nLeft, std::int32_t nRight)
{
    m_nLevelLeft.store(nLeft, std::memory_order_relaxed);
    m_nLevelRight.store(nRight, std::memory_order_relaxed);
    m_levels.Push(nLeft, nRight);
    const std::int64_t nNow = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
    // Sequentially consistent with the push: a UI thread that stops its pace and then finds the
    // queue empty has its flag seen here, so the next showing is queued.
    if (m_bShowingPaced.load() && nNow - m_nUpdateSetAt < 1'000'000'000)
        return;
    m_nUpdateSetAt = nNow;
    m_evUpdate.SetEvent();
}

void CLevelQueue::Push(std::int32_t nLeft, std::int32_t nRight)
{
    const std::uint32_t nPushed = m_nPushed.load(std::memory_order_relaxed);
    // Both counters run on and wrap; their unsigned difference is still the fill, and since 256
    // divides 2^32 the slots stay in sequence across the wrap.
    if (nPushed - m_nPopped.load(std::memory_order_acquire) >= kCapacity)
        return;
    m_pairs[nPushed % kCapacity] = {nLeft, nRight};
    // Raised only after the slot is filled, so a popper that sees the new count also sees the
    // pair.
    m_nPushed.store(nPushed + 1);
}

bool CLevelQueue::Pop(std::int32_t* pLeft, std::int32_t* pRight)
{
    const std::uint32_t nPopped = m_nPopped.load(std::memory_order_relaxed);
    if (m_nPushed.load(std::memory_order_acquire) == nPopped)
        return false;
    // Copied before m_nPopped moves on, because the pusher may reuse the slot from then on.
    const Pair pair = m_pairs[nPopped % kCapacity];
    m_nPopped.store(nPopped + 1, std::memory_order_release);
    *pLeft = pair.nLeft;
    *pRight = pair.nRight;
    return true;
}

std::uint32_t CLevelQueue::Size() const
{
    return m_nPushed.load() - m_nPopped.load();
}

void CRecorderStatus::CountBlock(std::uint32_t nBytes)
{
    const std::uint32_t nSeq = m_nBlockSeq.load(std::memory_order_relaxed);
    m_nBlockSeq.store(nSeq + 1, std::memory_order_relaxed);
    // Keeps the odd number ahead of the new values: a reader that picks up one of them also finds
    // the number changed.
    std::atomic_thread_fence(std::memory_order_release);
    m_nCountedBlocks.store(m_nCountedBlocks.load(std::memory_order_relaxed) + 1,
                           std::memory_order_relaxed);
    m_nBlockBytes.store(m_nBlockBytes.load(std::memory_order_relaxed) + nBytes,
                        std::memory_order_relaxed);
    m_nBlockSeq.store(nSeq + 2, std::memory_order_release);
    m_nBlocks.fetch_add(1, std::memory_order_relaxed);
}

void CRecorderStatus::ResetBlockCount(std::uint32_t nBlocks, std::uint64_t nBytes)
{
    const std::uint32_t nSeq = m_nBlockSeq.load(std::memory_order_relaxed);
    m_nBlockSeq.store(nSeq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    m_nCountedBlocks.store(nBlocks, std::memory_order_relaxed);
    m_nBlockBytes.store(nBytes, std::memory_order_relaxed);
    m_nBlockSeq.store(nSeq + 2, std::memory_order_release);
}

CRecorderStatus::BlockCount CRecorderStatus::ReadBlocks() const
{
    for (;;) {
        const std::uint32_t nSeq = m_nBlockSeq.load(std::memory_order_acquire);
        BlockCount count;
        count.nBlocks = m_nCountedBlocks.load(std::memory_order_relaxed);
        count.nBytes = m_nBlockBytes.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // Odd means a write was under way, changed means one came in between; either way the pair
        // may be mixed.
        if ((nSeq & 1) == 0 && m_nBlockSeq.load(std::memory_order_relaxed) == nSeq)
            return count;
    }
}
