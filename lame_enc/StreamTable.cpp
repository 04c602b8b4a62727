// SPDX-License-Identifier: GPL-3.0-or-later
#include "lame_enc/StreamTable.h"

namespace lame_enc {

namespace {

// Hands out 32-bit handles for open streams and turns them back into shared pointers. Insert packs
// the slot's number, counted from 1, into the low 8 bits and its generation into the upper 24;
// Find and Remove decode both through IndexOf under the same lock.
constexpr unsigned kIndexBits = 8;
constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr std::uint32_t kGenerationMask = 0xFFFFFFu;
static_assert(StreamTable::kCapacity < kIndexMask);

}

StreamTable& StreamTable::Instance()
{
    static StreamTable table;
    return table;
}

BE_ERR StreamTable::Insert(std::shared_ptr<LameStream> stream, HBE_STREAM& handle)
{
    std::lock_guard lock(m_mutex);
    for (std::size_t index = 0; index < m_slots.size(); ++index) {
        Slot& slot = m_slots[index];
        if (slot.stream)
            continue;
        // Steps through 1 to 0xFFFFFF and back to 1, skipping 0. The first stream in slot 0 gets
        // (1 << 8) | 1 = 0x101, the next one there 0x201.
        slot.generation = slot.generation % kGenerationMask + 1;
        slot.stream = std::move(stream);
        handle = (slot.generation << kIndexBits) | static_cast<std::uint32_t>(index + 1);
        return BE_ERR_SUCCESSFUL;
    }
    return BE_ERR_NO_MORE_HANDLES;
}

std::size_t StreamTable::IndexOf(HBE_STREAM handle) const
{
    const std::uint32_t index = handle & kIndexMask;
    if (index == 0 || index > m_slots.size())
        return kCapacity;
    const Slot& slot = m_slots[index - 1];
    if (!slot.stream || slot.generation != handle >> kIndexBits)
        return kCapacity;
    return index - 1;
}

std::shared_ptr<LameStream> StreamTable::Find(HBE_STREAM handle) const
{
    std::lock_guard lock(m_mutex);
    const std::size_t index = IndexOf(handle);
    return index < kCapacity ? m_slots[index].stream : nullptr;
}

std::shared_ptr<LameStream> StreamTable::Remove(HBE_STREAM handle)
{
    std::lock_guard lock(m_mutex);
    const std::size_t index = IndexOf(handle);
    // Moving out empties the slot for Insert but keeps its generation. The caller receives the
    // table's reference, so a stream is not destroyed under the lock here.
    return index < kCapacity ? std::move(m_slots[index].stream) : nullptr;
}

}
