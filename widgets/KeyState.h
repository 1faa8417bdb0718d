// Key and mouse-button state at the time of the input being handled: negative (high bit set)
// while the key or button is down, as the classic key-state query answers.
#pragma once

// VK_SHIFT, VK_CONTROL and VK_LBUTTON are known; other keys answer 0.
short getKeyState(int virtualKey);
