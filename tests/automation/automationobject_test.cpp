// Late-bound calls through AutomationObject against a small in-test server.
#include "automationerror.h"
#include "automationobject.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using automation::CallKind;
using automation::Dispatch;
using automation::DispatchPtr;
using automation::Variant;
using testing::StrEq;
using testing::ThrowsMessage;

namespace {

// A server with a few members that record how they were called.
class Probe : public Dispatch {
public:
    // Live instances, raised by the constructor and lowered by the destructor, so a test can see
    // when a reference is really let go.
    static inline int s_alive = 0;
    Probe() { ++s_alive; }
    ~Probe() override { --s_alive; }

    // The order must match the names array in memberId(), whose index is used as the member
    // number. A name added at a different place in one of them would reach the wrong case in
    // invoke().
    enum Member { Echo, Child, Fail, Raise, RaiseBlank, Count, RaiseDots, RaiseQuoting };
    int memberId(std::u16string_view name) const override
    {
        static const std::u16string_view names[] = {u"Echo", u"Child", u"Fail", u"Raise", u"RaiseBlank", u"Count", u"RaiseDots",
                                                     u"RaiseQuoting"};
        for (int i = 0; i < int(std::size(names)); ++i)
            if (automation::sameMemberName(names[i], name))
                return i;
        return UnknownMember;
    }
    // Records the kind and member before the switch, so both are known even when the member then
    // throws.
    Variant invoke(int member, CallKind kind, std::span<const Variant> arguments) override
    {
        lastKind = kind;
        lastMember = member;
        switch (member) {
        // Writes each argument's value followed by a letter for its type, so {7, "x"} gives
        // "7i,xt,". Arguments of other types add nothing.
        case Echo: {
            QString out;
            for (const auto &a : arguments) {
                if (const auto *i = std::get_if<std::int32_t>(&a))
                    out += QString::number(*i) + QStringLiteral("i,");
                else if (const auto *t = std::get_if<QString>(&a))
                    out += *t + QStringLiteral("t,");
            }
            return out;
        }
        case Child:
            return DispatchPtr(new Probe);
        case Fail:
            // The caller chooses the status code through the first argument, which must be present
            // and a 32-bit integer.
            throw automation::DispatchFailure(std::get<std::int32_t>(arguments[0]));
        case Raise:
            throw automation::DispatchException(u"The file is broken. \r\n..");
        case RaiseBlank:
            throw automation::DispatchException(u"");
        case Count:
            return std::int32_t(42);
        case RaiseDots:
            throw automation::DispatchException(u" ... ");
        case RaiseQuoting:
            // The length is passed because the text holds U+0000, where a constructor taking just
            // the pointer would stop. The 23 units include that character and the final full stop.
            throw automation::DispatchException(std::u16string(u"The text 'a\0b\u00e9' is bad.", 23));
        }
        return {};
    }
    CallKind lastKind = CallKind::Method;
    // Stays -1 until a member is invoked, so a test can tell a refused name from one that reached
    // the server.
    int lastMember = -1;
};

// The returned object owns the Probe. The pointer handed out through raw is borrowed and is valid
// only while some reference still holds the Probe.
AutomationObject probe(Probe **raw = nullptr)
{
    auto *p = new Probe;
    if (raw)
        *raw = p;
    return AutomationObject(Variant(DispatchPtr(p)));
}

} // namespace

TEST(AutomationObject, ResolvesMemberNamesWithoutRegardToCase)
{
    const AutomationObject object = probe();
    for (const char *name : {"Echo", "ECHO", "echo", "eChO"})
        EXPECT_EQ(object.call(name, {7, "x"}).toText(), QStringLiteral("7i,xt,")) << name;
}

TEST(AutomationObject, ResolvesEachNameOfACallSequenceAnew)
{
    // An object remembers the name it resolved last: a name close to it must
    // still reach its own member, or fail as unknown.
    struct Call {
        const char *name;
        int member; // -1: refused as unknown
    };
    // The order matters, since each name is tried against the one resolved before it. "Chile"
    // directly after "Child", for example, would reach the wrong member if the comparison stopped
    // before the last letter.
    const Call calls[] = {
        {"Count", Probe::Count},
        {"Count", Probe::Count},               // as remembered
        {"Child", Probe::Child},               // same length, other letters
        {"Chile", -1},                         // differs in the last letter only
        {"Chil", -1},                          // a prefix
        {"Childs", -1},                        // one letter more
        {"CHILD", Probe::Child},               // other letter case
        {"RaiseQuoting", Probe::RaiseQuoting}, // longer than a word
        {"RaiseQuXting", -1},                  // differs inside
        {"RaiseQuotinG", Probe::RaiseQuoting},
        {"RaiseQuotingTwice", -1},             // too long to be remembered
        {"Echo", Probe::Echo},
        {"", -1},
        {"Echo", Probe::Echo},
    };
    Probe *raw = nullptr;
    const AutomationObject object = probe(&raw);
    for (const Call &call : calls) {
        // Wipes the previous call's record. A refused name must leave -1 in place, which equals
        // the expected member and proves that invoke() was not reached.
        raw->lastMember = -1;
        if (call.member < 0) {
            EXPECT_THAT([&] { object.callOrGet(call.name); },
                        ThrowsMessage<EOleError>(
                            StrEq("Method '" + std::string(call.name) + "' not supported by automation object")))
                << call.name;
        } else {
            try {
                object.callOrGet(call.name);
            } catch (const EOleException &) {
                // RaiseQuoting fails once it is reached.
            }
        }
        EXPECT_EQ(raw->lastMember, call.member) << call.name;
    }
}

TEST(AutomationObject, PassesTheCallKindThrough)
{
    Probe *raw = nullptr;
    const AutomationObject object = probe(&raw);
    object.call("Count");
    EXPECT_EQ(raw->lastKind, CallKind::Method);
    object.get("Count");
    EXPECT_EQ(raw->lastKind, CallKind::PropertyGet);
    // The third form passes a combined kind and leaves it to the server whether the name is a
    // method or a property.
    EXPECT_EQ(object.callOrGet("Count").toInt(), 42);
    EXPECT_EQ(raw->lastKind, CallKind::MethodOrGet);
}

TEST(AutomationObject, CarriesNonAsciiTextBothWays)
{
    const AutomationObject object = probe();
    EXPECT_EQ(object.call("Echo", {"Müller – 東京"}).toText(), QString::fromUtf8("Müller – 東京t,"));
    // A leading byte-order mark is a character of the text like any other.
    EXPECT_EQ(object.call("Echo", {QString(QChar(0xFEFF)) + "x"}).toText(), QString(QChar(0xFEFF)) + "xt,");
    // So are U+0000 and a lone surrogate, both ways.
    const char16_t units[] = {u'a', 0, 0xD800, u'b'};
    // The length is explicit because the array has no terminator and contains U+0000 as its second
    // unit.
    const QString odd(reinterpret_cast<const QChar *>(units), 4);
    EXPECT_EQ(object.call("Echo", {odd}).toText(), odd + "t,");
}

TEST(AutomationObject, HandsOutTextWithoutCopyingIt)
{
    // The program reads a million names this way: each is the server's text itself.
    const AutomationObject result = probe().call("Echo", {"name"});
    // QString shares its buffer between copies, so equal constData() pointers mean that no text
    // was copied. The Probe is already gone here, so the result alone keeps the text alive.
    const QString first = result.toText();
    EXPECT_EQ(first, QStringLiteral("namet,"));
    EXPECT_EQ(result.toText().constData(), first.constData());
}

TEST(AutomationObject, EmptyObjectFailsEveryCall)
{
    const AutomationObject empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_THAT([&] { empty.call("Echo"); }, ThrowsMessage<EVariantError>(StrEq("Invalid variant operation")));
    EXPECT_THAT([&] { empty.get("Echo", {1}); }, ThrowsMessage<EVariantError>(StrEq("Invalid variant operation")));
    EXPECT_THAT([&] { empty.callOrGet("Echo"); }, ThrowsMessage<EVariantError>(StrEq("Invalid variant operation")));
    // A number is no object either.
    const AutomationObject number = probe().call("Count");
    // The object holds the integer 42, so it is not empty, yet it has no members to call and fails
    // in the same way.
    EXPECT_THAT([&] { number.call("Echo"); }, ThrowsMessage<EVariantError>(StrEq("Invalid variant operation")));
    EXPECT_THAT([&] { empty.toText(); }, ThrowsMessage<EVariantError>(StrEq("Invalid variant operation")));
}

TEST(AutomationObject, ReleasesOnReassignmentAndEmptying)
{
    // The test compares with the count at its start, so Probes alive elsewhere would not disturb
    // it.
    const int before = Probe::s_alive;
    AutomationObject object = probe();
    AutomationObject child = object.call("Child");
    EXPECT_EQ(Probe::s_alive, before + 2);
    AutomationObject copy = child;
    child.clear();
    EXPECT_EQ(Probe::s_alive, before + 2); // the copy still holds one
    copy = object;                         // reassignment releases the child
    // The copy was the last holder of the child, so one Probe remains, now held by both object and
    // copy.
    EXPECT_EQ(Probe::s_alive, before + 1);
    object.clear();
    copy.clear();
    EXPECT_EQ(Probe::s_alive, before);
}

TEST(AutomationObject, ReportsFailuresWithTheirTexts)
{
    const AutomationObject object = probe();
    EXPECT_THAT([&] { object.call("Frobnicate"); },
                ThrowsMessage<EOleError>(StrEq("Method 'Frobnicate' not supported by automation object")));
    // The server's text ends in a full stop, spaces, a line break and more full stops, all of
    // which are trimmed.
    EXPECT_THAT([&] { object.call("Raise"); }, ThrowsMessage<EOleException>(StrEq("The file is broken")));
    // Nothing is left of a blank text or one made up of spaces and full stops. The general status
    // text takes its place, and the exception type changes from EOleException to EOleSysError.
    EXPECT_THAT([&] { object.call("RaiseBlank"); }, ThrowsMessage<EOleSysError>(StrEq("Exception occurred")));
    EXPECT_THAT([&] { object.call("RaiseDots"); }, ThrowsMessage<EOleSysError>(StrEq("Exception occurred")));
    // The code does not fit a signed 32-bit integer as a positive number, so the cast makes it
    // negative with the same bits. The error text below must still show such a code as eight
    // unsigned hex digits.
    EXPECT_THAT([&] { object.call("Fail", {std::int32_t(0x8002000B)}); },
                ThrowsMessage<EOleSysError>(StrEq("Invalid index")));
    EXPECT_THAT([&] { object.call("Fail", {std::int32_t(0x80041234)}); },
                ThrowsMessage<EOleSysError>(StrEq("OLE error 80041234")));
}

TEST(AutomationObject, KeepsEveryCharacterOfAServersText)
{
    const AutomationObject object = probe();
    // Caught by hand because ThrowsMessage compares what(), which ends at the U+0000 and would
    // hide the rest.
    try {
        object.call("RaiseQuoting");
        FAIL() << "no exception";
    } catch (const EOleException &e) {
        // U+0000 too: what() ends there, message() goes on.
        EXPECT_EQ(e.message(), std::string("The text 'a\0b\xC3\xA9' is bad", 23));
        EXPECT_STREQ(e.what(), "The text 'a");
    }
}

TEST(StatusText, TrimsTrailingSpacesControlsAndFullStops)
{
    // Trimming works from the end and stops at the first other character, so the full stop inside
    // "v1.0 ok" stays.
    EXPECT_EQ(automation::trimDescription("Bad thing. \t\r\n. "), "Bad thing");
    EXPECT_EQ(automation::trimDescription("...."), "");
    EXPECT_EQ(automation::trimDescription("v1.0 ok"), "v1.0 ok");
    EXPECT_EQ(automation::statusText(0x800401F3), "Invalid class string");
    // Codes without a known text are padded with zeros to eight digits.
    EXPECT_EQ(automation::statusText(0x0000ABCD), "OLE error 0000ABCD");
}

TEST(Registry, CreatesRegisteredClassesAndRefusesUnknownOnes)
{
    automation::initialize();
    automation::registerClass(u"Probe.Application", [] { return DispatchPtr(new Probe); });
    // The class was registered with capitals, so this also shows that class names are found
    // without regard to case.
    EXPECT_EQ(CreateOleObject(QStringLiteral("probe.application")).call("Count").toInt(), 42);
    automation::unregisterClass(u"Probe.Application");
    EXPECT_THAT([] { CreateOleObject(QStringLiteral("Probe.Application")); },
                ThrowsMessage<EOleSysError>(StrEq("Invalid class string")));
    automation::uninitialize();
    // Registered again so that the missing initialization is the sole reason left for the failure;
    // otherwise an unknown class could explain it too.
    automation::registerClass(u"Probe.Application", [] { return DispatchPtr(new Probe); });
    EXPECT_THAT([] { CreateOleObject(QStringLiteral("Probe.Application")); },
                ThrowsMessage<EOleSysError>(StrEq("CoInitialize has not been called")));
    // The registration does not end with uninitialize(), so it is removed here to keep it from
    // later tests.
    automation::unregisterClass(u"Probe.Application");
}
