// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/RecorderStatus.h"

CRecorderStatus* g_pRecorderDlg = nullptr;

void CLevelQueue::Push(std::int32_t nLeft, std::int32_t nRight)
{
    const std::uint32_t nPushed = m_nPushed.load(std::memory_order_relaxed);
    if (nPushed - m_nPopped.load(std::memory_order_acquire) >= kCapacity)
        return;
    m_pairs[nPushed % kCapacity] = {nLeft, nRight};
    m_nPushed.store(nPushed + 1, std::memory_order_release);
}

bool CLevelQueue::Pop(std::int32_t* pLeft, std::int32_t* pRight)
{
    const std::uint32_t nPopped = m_nPopped.load(std::memory_order_relaxed);
    if (m_nPushed.load(std::memory_order_acquire) == nPopped)
        return false;
    const Pair pair = m_pairs[nPopped % kCapacity];
    m_nPopped.store(nPopped + 1, std::memory_order_release);
    *pLeft = pair.nLeft;
    *pRight = pair.nRight;
    return true;
}

std::uint32_t CLevelQueue::Size() const
{
    return m_nPushed.load(std::memory_order_acquire) - m_nPopped.load(std::memory_order_acquire);
}
