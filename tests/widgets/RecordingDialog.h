// A dialog for the tests that records what reaches its handlers: commands, trackbar scrolls,
// mouse input, context menus, system commands and the key messages of its key filter.
#pragma once

#include <string>
#include <vector>

#include "CDialog.h"

class RecordingDialog : public CDialog {
public:
    explicit RecordingDialog(DialogTemplate dialogTemplate);

    struct Command {
        int id;
        int code;
    };
    struct Scroll {
        int code;
        int position;
        CWnd* bar;
    };
    struct Mouse {
        char kind;  // 'm' move, 'd' left down, 'u' left up, 'c' context menu
        unsigned flags;
        WinPoint point;
    };

    std::vector<Command> commands;
    // The control's check state (BM_GETCHECK) when its command arrived.
    std::vector<int> checkAtCommand;
    std::vector<Scroll> scrolls;
    std::vector<Mouse> mouse;
    std::vector<WinMsg> keys;
    // Shift state (getKeyState) seen while each key message was filtered.
    std::vector<bool> shiftDown;
    std::vector<int> sysCommands;
    bool consumeKeys = false;

    bool OnCommand(int id, int notifyCode, QWidget* control) override;
    void OnHScroll(int scrollCode, int position, CWnd* scrollBar) override;
    void OnSysCommand(int id, long param) override;
    bool PreTranslateMessage(const WinMsg& message) override;
    void OnMouseMove(unsigned flags, WinPoint point) override;
    void OnLButtonDown(unsigned flags, WinPoint point) override;
    void OnLButtonUp(unsigned flags, WinPoint point) override;
    void OnContextMenu(CWnd* window, WinPoint screenPoint) override;

    // A template item in one line.
    static DialogItem item(ControlKind kind, int id, const std::string& text, int x, int y,
                           int width, int height, unsigned style = 0);
};
