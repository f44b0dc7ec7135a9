// Small shared types of the components: the sender of an event, modifier state and
// the virtual key codes the program's key handlers compare against.
#pragma once

#include <QObject>
#include <QtGlobal>

using TObject = QObject;
using TShiftState = Qt::KeyboardModifiers;

// Virtual key codes as key handlers see them.
namespace vk {
inline constexpr quint16 Back = 0x08;
inline constexpr quint16 Tab = 0x09;
inline constexpr quint16 Return = 0x0D;
inline constexpr quint16 Escape = 0x1B;
inline constexpr quint16 Prior = 0x21;
inline constexpr quint16 Next = 0x22;
inline constexpr quint16 End = 0x23;
inline constexpr quint16 Home = 0x24;
inline constexpr quint16 Left = 0x25;
inline constexpr quint16 Up = 0x26;
inline constexpr quint16 Right = 0x27;
inline constexpr quint16 Down = 0x28;
inline constexpr quint16 Insert = 0x2D;
inline constexpr quint16 Delete = 0x2E;
inline constexpr quint16 F2 = 0x71;
} // namespace vk

// The virtual key code of a Qt key: letters and digits map to their upper-case
// character codes, the keys above to their codes, anything else to a code of its
// own above 0xFF so that it is never mistaken for one of them.
quint16 virtualKeyOf(int qtKey);
