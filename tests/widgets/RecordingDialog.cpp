// Recording handlers of the test dialog.
#include "RecordingDialog.h"

#include "KeyState.h"
#include "WinDefs.h"

// Handlers append what they receive to public lists, so a test can send input and then read what
// arrived, in order. Commands and key messages each fill a second list in step, holding state read
// at the moment of arrival. Of the recorded events, only OK and Cancel commands go on to the base
// class.
RecordingDialog::RecordingDialog(DialogTemplate dialogTemplate)
    : CDialog(std::move(dialogTemplate)) {}

bool RecordingDialog::OnCommand(int id, int notifyCode, QWidget* control) {
    commands.push_back(Command{id, notifyCode});
    checkAtCommand.push_back(isDlgButtonChecked(id));
    // Recorded before the base class acts on it; other commands are reported as handled.
    if (id == IDOK || id == IDCANCEL) return CDialog::OnCommand(id, notifyCode, control);
    return true;
}

void RecordingDialog::OnHScroll(int scrollCode, int position, CWnd* scrollBar) {
    scrolls.push_back(Scroll{scrollCode, position, scrollBar});
}

void RecordingDialog::OnSysCommand(int id, long) {
    sysCommands.push_back(id);
}

bool RecordingDialog::PreTranslateMessage(const WinMsg& message) {
    keys.push_back(message);
    // A negative result means the key is down, as the high bit is set.
    shiftDown.push_back(getKeyState(VK_SHIFT) < 0);
    // Even with consumeKeys set, only key-down messages are swallowed; the others pass.
    return consumeKeys && message.message == WM_KEYDOWN;
}

void RecordingDialog::OnMouseMove(unsigned flags, WinPoint point) {
    mouse.push_back(Mouse{'m', flags, point});
}

void RecordingDialog::OnLButtonDown(unsigned flags, WinPoint point) {
    mouse.push_back(Mouse{'d', flags, point});
}

void RecordingDialog::OnLButtonUp(unsigned flags, WinPoint point) {
    mouse.push_back(Mouse{'u', flags, point});
}

void RecordingDialog::OnContextMenu(CWnd*, WinPoint screenPoint) {
    // No flags come with this event, so 0 is stored.
    mouse.push_back(Mouse{'c', 0, screenPoint});
}

DialogItem RecordingDialog::item(ControlKind kind, int id, const std::string& text, int x, int y,
                                 int width, int height, unsigned style) {
    DialogItem result;
    result.kind = kind;
    result.id = id;
    result.text = text;
    result.x = x;
    result.y = y;
    result.width = width;
    result.height = height;
    result.style = style;
    return result;
}
