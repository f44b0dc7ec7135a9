// Qt keys to virtual key codes.
#include "types.h"

// Letters and digits need no table because Qt's values for these keys already are their upper-case
// character codes.
quint16 virtualKeyOf(int qtKey)
{
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return quint16(qtKey);
    switch (qtKey) {
    case Qt::Key_Backspace: return vk::Back;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own; both become Tab, and only the modifiers tell them
    // apart.
    case Qt::Key_Backtab: return vk::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vk::Return;
    case Qt::Key_Escape: return vk::Escape;
    case Qt::Key_PageUp: return vk::Prior;
    case Qt::Key_PageDown: return vk::Next;
    case Qt::Key_End: return vk::End;
    case Qt::Key_Home: return vk::Home;
    case Qt::Key_Left: return vk::Left;
    case Qt::Key_Up: return vk::Up;
    case Qt::Key_Right: return vk::Right;
    case Qt::Key_Down: return vk::Down;
    case Qt::Key_Insert: return vk::Insert;
    case Qt::Key_Delete: return vk::Delete;
    case Qt::Key_F2: return vk::F2;
    // Setting bit 8 lifts the low byte to 0x100..0x1FF: Space, 0x20 in Qt, becomes 0x120.
    default: return quint16(0x100 | (qtKey & 0xFF));
    }
}
