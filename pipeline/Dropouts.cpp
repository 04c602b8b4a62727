// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/Dropouts.h"

#include <algorithm>

// Keeps a take's losses as a bounded list plus running totals, all under one mutex; Reset leaves
// old records in place, as the zeroed count puts them out of reach.
void CDropouts::Reset(std::uint32_t nSampleRate)
{
    std::lock_guard lock(m_mutex);
    m_nSampleRate = nSampleRate;
    m_summary = Summary{};
}

void CDropouts::Report(std::uint64_t nAtFrame, std::uint64_t nFrames)
{
    if (nFrames == 0)
        return;
    std::lock_guard lock(m_mutex);
    // The count runs on past the array: the 257th loss reaches the totals but gets no record.
    if (m_summary.nCount < kMaxRecords)
        m_records[m_summary.nCount] = Dropout{nAtFrame, nFrames};
    ++m_summary.nCount;
    m_summary.nTotalFrames += nFrames;
    // Of equally long losses the first reported stays.
    if (nFrames > m_summary.longest.nFrames)
        m_summary.longest = Dropout{nAtFrame, nFrames};
}

CDropouts::Summary CDropouts::GetSummary() const
{
    std::lock_guard lock(m_mutex);
    return m_summary;
}

std::uint32_t CDropouts::SampleRate() const
{
    std::lock_guard lock(m_mutex);
    return m_nSampleRate;
}

std::size_t CDropouts::CopyRecords(std::size_t nFrom, Dropout* pOut, std::size_t nMax) const
{
    std::lock_guard lock(m_mutex);
    const std::size_t nKept = std::min<std::size_t>(m_summary.nCount, kMaxRecords);
    if (nFrom >= nKept)
        return 0;
    // The check above keeps this subtraction from wrapping; with 300 counted, nFrom 250 and nMax
    // 10 give 6.
    const std::size_t n = std::min(nMax, nKept - nFrom);
    std::copy_n(m_records + nFrom, n, pOut);
    return n;
}
