// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The process's open streams, reached by 32-bit handles. A handle names a slot and the slot's
// generation, so a closed handle stays invalid after its slot is reused; 0 is never a handle.
//
// Thread safety: all member functions may be called from any thread. A found stream stays alive
// while its caller holds it, even when another thread removes it meanwhile.
#include <array>
#include <cstddef>
#include <memory>
#include <mutex>

#include "lame_enc/BeConfig.h"
#include "lame_enc/LameStream.h"

namespace lame_enc {

class StreamTable {
public:
    static constexpr std::size_t kCapacity = 16;

    static StreamTable& Instance();

    // BE_ERR_NO_MORE_HANDLES when every slot is taken.
    BE_ERR Insert(std::shared_ptr<LameStream> stream, HBE_STREAM& handle);
    std::shared_ptr<LameStream> Find(HBE_STREAM handle) const;
    // The removed stream, or none for an invalid handle.
    std::shared_ptr<LameStream> Remove(HBE_STREAM handle);

private:
    struct Slot {
        std::shared_ptr<LameStream> stream;
        std::uint32_t generation = 0;
    };

    // The slot's index, or kCapacity when handle names no open stream. Needs m_mutex held.
    std::size_t IndexOf(HBE_STREAM handle) const;

    mutable std::mutex m_mutex;
    std::array<Slot, kCapacity> m_slots;  // guarded by m_mutex: every caller thread
};

}
