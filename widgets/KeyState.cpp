// Key state from the modifiers and buttons of the last input event Qt processed.
#include "KeyState.h"

#include <QGuiApplication>

#include "WinDefs.h"

short getKeyState(int virtualKey) {
    constexpr short kDown = static_cast<short>(0x8000);
    switch (virtualKey) {
        case VK_SHIFT:
            return (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) != 0 ? kDown : 0;
        case VK_CONTROL:
            return (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) != 0 ? kDown : 0;
        case VK_LBUTTON:
            return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0 ? kDown : 0;
        default:
            return 0;
    }
}
