// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/kernel/Object.h"

const CRuntimeClass CObject::classCObject = {"CObject", nullptr, 0xFFFF};

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBase) const
{
    // Starts at this class, so a class counts as derived from itself. Records are compared by
    // address, not by name; CObject's null base ends the walk.
    for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass)
        if (c == pBase)
            return true;
    return false;
}

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

bool CObject::IsKindOf(const CRuntimeClass* pClass) const
{
    return pClass != nullptr && GetRuntimeClass()->IsDerivedFrom(pClass);
}
