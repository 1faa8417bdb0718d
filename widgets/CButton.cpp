// Button widgets for the button styles and BM_GETCHECK / BM_SETCHECK semantics over Qt buttons.
#include "CButton.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "WinDefs.h"

namespace {

// A check box or radio button whose whole window takes the click, as the platform's button
// windows do: Qt's own take it only on the mark and the text, and hand a click on the blank
// rest to the parent (here the dialog, whose mouse handlers would act on it).
template <class Base>
class WholeRectButton : public Base {
public:
    WholeRectButton(const QString& text, QWidget* parent) : Base(text, parent) {}

protected:
    bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }
};

}  // namespace

CButton::CButton() = default;

CButton::~CButton() = default;

bool CButton::create(const std::string& text, unsigned style, const WinRect& rect, QWidget* parent,
                     int id) {
    QWidget* widget = createButtonWidget(text, style, parent);
    attachNewControl(widget, style, rect, id);
    if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
        // A radio button alone among its siblings would uncheck itself on a click; in an
        // exclusive group of its own it stays checked, as an auto radio button does.
        auto* group = new QButtonGroup(widget);
        group->setExclusive(true);
        group->addButton(radio);
    }
    return true;
}

QWidget* CButton::createButtonWidget(const std::string& text, unsigned style, QWidget* parent) {
    const QString qtext = QString::fromStdString(text);
    switch (style & BS_TYPEMASK) {
        case BS_GROUPBOX:
            return new QGroupBox(qtext, parent);
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE: {
            auto* box = new WholeRectButton<QCheckBox>(qtext, parent);
            const unsigned kind = style & BS_TYPEMASK;
            box->setTristate(kind == BS_3STATE || kind == BS_AUTO3STATE);
            connectClicked(box);
            return box;
        }
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: {
            auto* radio = new WholeRectButton<QRadioButton>(qtext, parent);
            connectClicked(radio);
            return radio;
        }
        default: {
            auto* push = new QPushButton(qtext, parent);
            push->setDefault((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
            connectClicked(push);
            return push;
        }
    }
}

void CButton::connectClicked(QAbstractButton* button) {
    // QAbstractButton emits clicked() after an auto button has taken its new state.
    QObject::connect(button, &QAbstractButton::clicked, button, [button] {
        sendCommand(button->parentWidget(), getDlgCtrlID(button), BN_CLICKED, button);
    });
}

void CButton::setButtonCheck(QWidget* widget, int state) {
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        if (state == BST_INDETERMINATE) {
            box->setCheckState(Qt::PartiallyChecked);
        } else {
            box->setCheckState(state == BST_CHECKED ? Qt::Checked : Qt::Unchecked);
        }
        return;
    }
    auto* radio = qobject_cast<QRadioButton*>(widget);
    if (radio == nullptr) return;
    // Exclusive groups refuse to uncheck their checked button and uncheck the others on a
    // check; a state message changes this one button only.
    QButtonGroup* group = radio->group();
    const bool groupExclusive = group != nullptr && group->exclusive();
    const bool autoExclusive = radio->autoExclusive();
    if (groupExclusive) group->setExclusive(false);
    radio->setAutoExclusive(false);
    radio->setChecked(state != BST_UNCHECKED);
    radio->setAutoExclusive(autoExclusive);
    if (groupExclusive) group->setExclusive(true);
}

int CButton::getButtonCheck(const QWidget* widget) {
    if (auto* box = qobject_cast<const QCheckBox*>(widget)) {
        switch (box->checkState()) {
            case Qt::Checked:
                return BST_CHECKED;
            case Qt::PartiallyChecked:
                return BST_INDETERMINATE;
            default:
                return BST_UNCHECKED;
        }
    }
    if (auto* radio = qobject_cast<const QRadioButton*>(widget)) {
        return radio->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    }
    return BST_UNCHECKED;
}

int CButton::getCheck() const {
    return getButtonCheck(getSafeHwnd());
}

void CButton::setCheck(int state) {
    setButtonCheck(getSafeHwnd(), state);
}
