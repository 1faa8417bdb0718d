// Polls the event loop of a modal dialog or popup until it is up, then runs the action.
#include "ModalDriver.h"

#include <QApplication>
#include <QTimer>

void whenModal(std::function<void(QWidget*)> action, bool popup) {
    QTimer::singleShot(0, qApp, [action, popup] {
        QWidget* target =
            popup ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
        if (target == nullptr) {
            whenModal(action, popup);
            return;
        }
        action(target);
    });
}
