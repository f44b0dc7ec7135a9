// The server side of late-bound automation: an object that resolves member names
// to ids and invokes members by id, kept alive by an intrusive reference count.
// Servers derive from Dispatch; programs hold them through AutomationObject.
// Header only: every late-bound call goes through these few lines.
#pragma once

#include <QString>

#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace automation {

class Dispatch;

// Intrusive strong reference to a Dispatch: copying adds a reference, destroying
// or reassigning releases it.
class DispatchPtr {
public:
    DispatchPtr() = default;
    inline DispatchPtr(Dispatch *object); // takes a new reference
    inline DispatchPtr(const DispatchPtr &other);
    DispatchPtr(DispatchPtr &&other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    DispatchPtr &operator=(DispatchPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    inline ~DispatchPtr();

    Dispatch *get() const { return m_object; }
    Dispatch *operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    void reset() { DispatchPtr().swap(*this); }
    void swap(DispatchPtr &other) noexcept { std::swap(m_object, other.m_object); }

private:
    Dispatch *m_object = nullptr;
};

// What crosses a call: nothing, a 32-bit integer, a double, a boolean, text or an
// object. Text is UTF-16 taken unit for unit (U+0000 and lone surrogates
// included) and shared, not copied, on its way to the program.
using Variant = std::variant<std::monostate, std::int32_t, double, bool, QString, DispatchPtr>;

enum class CallKind { Method, PropertyGet, MethodOrGet };

// Raised by a server member that fails with an exception of its own: the
// description is what the user reads (after trimming).
struct DispatchException : std::runtime_error {
    explicit DispatchException(std::u16string text)
        : std::runtime_error("automation exception"), description(std::move(text))
    {
    }
    std::u16string description;
};

// Raised by a server member that fails with a status code only.
struct DispatchFailure : std::runtime_error {
    explicit DispatchFailure(std::uint32_t code) : std::runtime_error("automation failure"), status(code) {}
    std::uint32_t status;
};

// Status codes a server may report; their texts are in automationerror.cpp.
namespace status {
inline constexpr std::uint32_t Fail = 0x80004005;
inline constexpr std::uint32_t OutOfMemory = 0x8007000E;
inline constexpr std::uint32_t InvalidArgument = 0x80070057;
inline constexpr std::uint32_t UnknownName = 0x80020006;
inline constexpr std::uint32_t MemberNotFound = 0x80020003;
inline constexpr std::uint32_t TypeMismatch = 0x80020005;
inline constexpr std::uint32_t BadParamCount = 0x8002000E;
inline constexpr std::uint32_t BadIndex = 0x8002000B;
inline constexpr std::uint32_t Exception = 0x80020009;
inline constexpr std::uint32_t ClassString = 0x800401F3;
inline constexpr std::uint32_t NotInitialized = 0x800401F0;
} // namespace status

class Dispatch {
public:
    static constexpr int UnknownMember = -1;

    Dispatch() = default;
    Dispatch(const Dispatch &) = delete;
    Dispatch &operator=(const Dispatch &) = delete;
    virtual ~Dispatch() = default;

    void addRef() noexcept { ++m_references; }
    void release() noexcept
    {
        if (--m_references == 0)
            delete this;
    }
    int references() const noexcept { return m_references; }

    // The id of a member, or UnknownMember. Names are matched without regard to
    // letter case.
    virtual int memberId(std::u16string_view name) const = 0;
    // Invokes a member. Failures throw DispatchException or DispatchFailure;
    // arguments of the wrong count or type are DispatchFailure with BadParamCount
    // or TypeMismatch.
    virtual Variant invoke(int member, CallKind kind, std::span<const Variant> arguments) = 0;

    // The id last found for a member name, remembered as the caller spelled it
    // (UTF-8, letter case and all): a program reading a column calls the same
    // member of the same object again and again. A member's id never changes
    // while its object lives. UnknownMember when the name is not the one
    // remembered; unknown names are never remembered.
    int rememberedMemberId(std::string_view name) const noexcept
    {
        const std::size_t size = name.size();
        if (size != m_rememberedSize)
            return UnknownMember;
        // At most fifteen bytes: two overlapping words cover them.
        const char *const a = name.data();
        const char *const b = m_rememberedName;
        bool same;
        if (size >= 8)
            same = word<std::uint64_t>(a) == word<std::uint64_t>(b)
                && word<std::uint64_t>(a + size - 8) == word<std::uint64_t>(b + size - 8);
        else if (size >= 4)
            same = word<std::uint32_t>(a) == word<std::uint32_t>(b)
                && word<std::uint32_t>(a + size - 4) == word<std::uint32_t>(b + size - 4);
        else
            same = std::memcmp(a, b, size) == 0;
        return same ? m_rememberedId : UnknownMember;
    }
    void rememberMemberId(std::string_view name, int id) noexcept
    {
        if (id == UnknownMember || name.size() > sizeof m_rememberedName)
            return;
        std::memcpy(m_rememberedName, name.data(), name.size());
        m_rememberedSize = std::uint8_t(name.size());
        m_rememberedId = id;
    }

private:
    template <class Word> static Word word(const char *bytes) noexcept
    {
        Word value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }

    int m_references = 0;
    int m_rememberedId = UnknownMember;
    std::uint8_t m_rememberedSize = 0; // with UnknownMember: none remembered
    char m_rememberedName[15];
};

// Every late-bound call copies and drops a reference or two: kept inline.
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

// Case-insensitive comparison of ASCII member names, the way name lookup is done.
// Inline, as every call resolves its member by name: names nearly always come
// spelled as the server spells them, so a unit is folded only where two differ.
inline bool sameMemberName(std::u16string_view a, std::u16string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x == y)
            continue;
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
