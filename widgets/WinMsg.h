// A queued input message as a pre-translation filter sees it: the message number (WM_KEYDOWN,
// WM_KEYUP), the virtual-key code in wParam and the modifier-free repeat flag in lParam.
#pragma once

struct WinMsg {
    unsigned message = 0;
    unsigned wParam = 0;
    long lParam = 0;
};
