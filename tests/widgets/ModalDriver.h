// Drives a modal dialog from inside its own loop: the action runs as soon as a modal widget (or
// a popup menu) is active, so tests can choose and confirm as a user would.
#pragma once

#include <QWidget>
#include <functional>

// Runs action once with the active modal widget, or with the active popup when popup is set.
void whenModal(std::function<void(QWidget*)> action, bool popup = false);
