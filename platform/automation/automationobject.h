// The program's handle to an automation value: empty until assigned, holding one
// reference of its own when it is an object, driven by late-bound calls that
// name each member by text. Results of calls come back in the same type.
#pragma once

#include "dispatch.h"

#include <QString>

#include <initializer_list>
#include <string_view>

namespace automation {

// One argument as the program passes it: a 32-bit integer or text.
class Argument {
public:
    Argument(std::int32_t value) : m_value(value) {}
    Argument(const QString &text) : m_value(text) {}
    Argument(const char *utf8) : Argument(QString::fromUtf8(utf8)) {}
    const Variant &value() const { return m_value; }

private:
    Variant m_value;
};

} // namespace automation

class AutomationObject {
public:
    AutomationObject() = default;
    AutomationObject(automation::Variant value) : m_value(std::move(value)) {}

    bool isEmpty() const { return std::holds_alternative<std::monostate>(m_value); }
    // Emptying releases the reference held.
    void clear() { m_value = std::monostate{}; }
    const automation::Variant &value() const { return m_value; }

    // Each call throws EVariantError when this holds no object, EOleError when the
    // member is unknown, EOleException or EOleSysError when the member fails.
    AutomationObject call(std::string_view member, std::initializer_list<automation::Argument> arguments = {}) const;
    AutomationObject get(std::string_view member, std::initializer_list<automation::Argument> arguments = {}) const;
    AutomationObject callOrGet(std::string_view member) const;

    // A whole number (a double with no fraction counts) or EVariantError.
    std::int32_t toInt() const;
    // Text as it came (shared with this value, not copied), numbers and booleans
    // converted; EVariantError for an object or an empty value.
    QString toText() const &;
    // The same from a result about to go: its text is handed on, not shared, so
    // that reading a column costs no reference counting on each cell's text.
    QString toText() &&;

private:
    AutomationObject invoke(std::string_view member, automation::CallKind kind,
                            std::initializer_list<automation::Argument> arguments) const;

    automation::Variant m_value;
};

// Creates an object from its programmatic identifier; EOleSysError when nothing
// is registered under it ("Invalid class string") or automation is not started.
AutomationObject CreateOleObject(const QString &programId);

namespace automation {

using ClassFactory = DispatchPtr (*)();

// The registry of programmatic identifiers (matched without regard to case).
void registerClass(std::u16string_view programId, ClassFactory factory);
void unregisterClass(std::u16string_view programId);

// Starts and ends automation on the GUI thread; creating an object outside that
// span fails with the system text for "not initialised". Calls nest.
void initialize();
void uninitialize();
bool isInitialized();

} // namespace automation
