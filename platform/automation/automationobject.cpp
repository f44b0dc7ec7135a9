// Late-bound calls: the member name is resolved on every call (each object
// remembers the name it resolved last), then invoked; whatever the server throws
// is turned into the program's automation errors.
#include "automationobject.h"

#include "automationerror.h"

#include <QString>

#include <cmath>
#include <memory>
#include <new>
#include <utility>
#include <vector>

using automation::CallKind;
using automation::DispatchPtr;
using automation::Variant;

namespace {

// Finds a class factory by programmatic identifier, wraps the object it makes in a handle, and
// carries the handle's calls to that object by member id. The public call methods differ only in
// the CallKind they pass to invoke, which resolves the name, copies the arguments into a stack
// block and translates the server's exceptions. Results come back as handles, which toInt and
// toText convert. The registry and the start count are plain statics without locking, so they
// belong to one thread, and initialize must run before CreateOleObject.
struct Registration {
    std::u16string programId;
    automation::ClassFactory factory;
};

// Built on first use, so a class can be registered from another file's static initialiser whatever
// the initialisation order.
std::vector<Registration> &registry()
{
    static std::vector<Registration> s_registry;
    return s_registry;
}

int s_initializeCount = 0;

std::string toUtf8(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size())).toStdString();
}

// Returns the error instead of throwing it, so each caller writes the throw itself; the raw code
// stays readable in status beside the text.
EOleSysError failure(std::uint32_t status)
{
    return EOleSysError(automation::statusText(status), status);
}

// Up to eight arguments in place, constructed only as far as used.
class ArgumentBlock {
public:
    static constexpr std::size_t Capacity = 8;
    ArgumentBlock() = default;
    ArgumentBlock(const ArgumentBlock &) = delete;
    ArgumentBlock &operator=(const ArgumentBlock &) = delete;
    ~ArgumentBlock()
    {
        for (std::size_t i = 0; i < m_count; ++i)
            std::destroy_at(slot(i));
    }
    // Does not check the capacity: the caller must refuse more than Capacity arguments first. The
    // count grows only after the copy succeeded, so the destructor never destroys a slot whose
    // construction threw.
    void push(const Variant &value)
    {
        std::construct_at(slot(m_count), value);
        ++m_count;
    }
    // With no arguments slot(0) holds no living object to launder, hence the null pointer.
    std::span<const Variant> span() const { return {m_count ? slot(0) : nullptr, m_count}; }

private:
    Variant *slot(std::size_t i) const
    {
        return std::launder(reinterpret_cast<Variant *>(const_cast<unsigned char *>(m_storage) + i * sizeof(Variant)));
    }
    alignas(Variant) unsigned char m_storage[Capacity * sizeof(Variant)];
    std::size_t m_count = 0;
};

// Resolves a member name given as UTF-8. Names are nearly always short ASCII
// texts, converted on the stack: every item read at start-up makes two calls.
int memberIdOf(const automation::Dispatch &server, std::string_view member)
{
    char16_t wide[64];
    if (member.size() <= std::size(wide)) {
        // The OR of all bytes stays below 0x80 only if each byte is ASCII. A single byte such as
        // 0xC3 sets the top bit, and the widened copy is then dropped for a real UTF-8 conversion,
        // as it is for names over 64 bytes.
        unsigned char all = 0;
        for (std::size_t i = 0; i < member.size(); ++i) {
            const auto ch = static_cast<unsigned char>(member[i]);
            all |= ch;
            wide[i] = ch;
        }
        if (all < 0x80)
            return server.memberId(std::u16string_view(wide, member.size()));
    }
    const QString name = QString::fromUtf8(member.data(), qsizetype(member.size()));
    return server.memberId(
        std::u16string_view(reinterpret_cast<const char16_t *>(name.utf16()), std::size_t(name.size())));
}

} // namespace

AutomationObject AutomationObject::call(std::string_view member,
                                        std::initializer_list<automation::Argument> arguments) const
{
    return invoke(member, CallKind::Method, arguments);
}

AutomationObject AutomationObject::get(std::string_view member,
                                       std::initializer_list<automation::Argument> arguments) const
{
    return invoke(member, CallKind::PropertyGet, arguments);
}

AutomationObject AutomationObject::callOrGet(std::string_view member) const
{
    return invoke(member, CallKind::MethodOrGet, {});
}

AutomationObject AutomationObject::invoke(std::string_view member, CallKind kind,
                                          std::initializer_list<automation::Argument> arguments) const
{
    const auto *object = std::get_if<DispatchPtr>(&m_value);
    if (!object || !*object)
        throw EVariantError();
    // Keep the server alive for the whole call even if the call empties this handle.
    const DispatchPtr server = *object;

    int id = server->rememberedMemberId(member);
    if (id == automation::Dispatch::UnknownMember) {
        id = memberIdOf(*server.get(), member);
        // Failed lookups and names over fifteen bytes are not stored, so those go through memberId
        // on each call.
        server->rememberMemberId(member, id);
    }
    if (id == automation::Dispatch::UnknownMember)
        throw EOleError("Method '" + std::string(member) + "' not supported by automation object");

    // The arguments are copied into place only as far as there are any.
    ArgumentBlock values;
    // Checked before the first push, which relies on it. Nine arguments fail here without reaching
    // the server, but an unknown member is reported first.
    if (arguments.size() > ArgumentBlock::Capacity)
        throw failure(automation::status::BadParamCount);
    for (const auto &argument : arguments)
        values.push(argument.value());

    try {
        return AutomationObject(server->invoke(id, kind, values.span()));
    } catch (const automation::DispatchException &e) {
        // A description "Not found.\r\n" reaches the user as "Not found"; one made only of spaces
        // and full stops becomes empty.
        std::string text = automation::trimDescription(toUtf8(e.description));
        if (text.empty()) // nothing left to say: the status text says it
            throw failure(automation::status::Exception);
        throw EOleException(text);
    } catch (const automation::DispatchFailure &e) {
        throw failure(e.status);
    } catch (const std::bad_alloc &) {
        throw failure(automation::status::OutOfMemory);
    }
}

std::int32_t AutomationObject::toInt() const
{
    if (const auto *i = std::get_if<std::int32_t>(&m_value))
        return *i;
    if (const auto *d = std::get_if<double>(&m_value)) {
        // The range test comes before the cast, which is undefined for a double outside int32. 3.0
        // gives 3, while 3.5, 2147483648.0, NaN and the infinities fall through to the throw.
        if (std::nearbyint(*d) == *d && *d >= -2147483648.0 && *d <= 2147483647.0)
            return static_cast<std::int32_t>(*d);
    }
    // True is -1, the automation convention, not C++'s 1. Text is not parsed: "12" throws.
    if (const auto *b = std::get_if<bool>(&m_value))
        return *b ? -1 : 0;
    throw EVariantError();
}

QString AutomationObject::toText() &&
{
    if (auto *text = std::get_if<QString>(&m_value))
        return std::move(*text);
    // The const view selects the copying overload, which handles the remaining types and the
    // throw.
    return std::as_const(*this).toText();
}

QString AutomationObject::toText() const &
{
    // Taken unit for unit: no byte-order mark is interpreted or dropped.
    if (const auto *text = std::get_if<QString>(&m_value))
        return *text;
    if (const auto *i = std::get_if<std::int32_t>(&m_value))
        return QString::number(*i);
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 reads "0.3". From 1e15 upwards
    // the text turns to exponent form, "1e+15".
    if (const auto *d = std::get_if<double>(&m_value))
        return QString::number(*d, 'g', 15);
    if (const auto *b = std::get_if<bool>(&m_value))
        return *b ? QStringLiteral("True") : QStringLiteral("False");
    throw EVariantError();
}

AutomationObject CreateOleObject(const QString &programId)
{
    if (!automation::isInitialized())
        throw failure(automation::status::NotInitialized);
    const std::u16string id = programId.toStdU16String();
    for (const auto &registration : registry()) {
        if (automation::sameMemberName(registration.programId, id)) {
            DispatchPtr object;
            try {
                object = registration.factory();
            } catch (const std::bad_alloc &) {
                throw failure(automation::status::OutOfMemory);
            }
            // A factory may also report failure by returning null; without this test the caller
            // would get a handle that fails only at its first call.
            if (!object)
                throw failure(automation::status::Fail);
            return AutomationObject(Variant(std::move(object)));
        }
    }
    throw failure(automation::status::ClassString);
}

namespace automation {

void registerClass(std::u16string_view programId, ClassFactory factory)
{
    // Removing the old entry first keeps one factory per identifier, so the latest registration
    // wins.
    unregisterClass(programId);
    registry().push_back({std::u16string(programId), factory});
}

void unregisterClass(std::u16string_view programId)
{
    std::erase_if(registry(), [&](const Registration &r) { return sameMemberName(r.programId, programId); });
}

void initialize() { ++s_initializeCount; }

void uninitialize()
{
    // An unmatched call is ignored, so the count cannot go negative and swallow a later
    // initialize. After two starts and one end automation is still on.
    if (s_initializeCount > 0)
        --s_initializeCount;
}

bool isInitialized() { return s_initializeCount > 0; }

} // namespace automation
