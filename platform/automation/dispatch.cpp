// Reference handling and member-name comparison shared by every server.
#include "dispatch.h"

namespace automation {

// Keeps an object's count in step with its handles: constructing from a pointer or a copy adds a
// reference, destruction gives it back, and the last release deletes the object. Null handles
// count nothing.
DispatchPtr::DispatchPtr(Dispatch *object) : m_object(object)
{
    if (m_object)
        m_object->addRef();
}

DispatchPtr::DispatchPtr(const DispatchPtr &other) : m_object(other.m_object)
{
    if (m_object)
        m_object->addRef();
}

DispatchPtr::~DispatchPtr()
{
    if (m_object)
        m_object->release();
}

bool sameMemberName(std::u16string_view a, std::u16string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        // Only A to Z fold: 'N' (78) becomes 'n' (110), while accented letters must match exactly.
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

} // namespace automation
