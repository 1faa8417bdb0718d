// Combo box selection and item texts through QComboBox.
#include "CComboBox.h"

#include <QComboBox>

#include "WinDefs.h"

// Fills a QComboBox and selects and reads its items by zero-based index. Every call after creation
// reaches the widget through combo, which gives null when no widget or one of another class is
// attached; the calls then answer CB_ERR, zero or an empty string.
CComboBox::CComboBox() = default;

CComboBox::~CComboBox() = default;

bool CComboBox::create(unsigned style, const WinRect& rect, QWidget* parent, int id) {
    QComboBox* widget = createComboWidget(parent);
    attachNewControl(widget, style, rect, id);
    // A drop-down keeps its own height; the template's height is that of the open list.
    widget->resize(rect.width(), widget->sizeHint().height());
    return true;
}

QComboBox* CComboBox::createComboWidget(QWidget* parent) {
    auto* widget = new QComboBox(parent);
    widget->setEditable(false);
    widget->setInsertPolicy(QComboBox::NoInsert);
    return widget;
}

QComboBox* CComboBox::combo() const {
    return qobject_cast<QComboBox*>(getSafeHwnd());
}

int CComboBox::addString(const std::string& text) {
    QComboBox* c = combo();
    if (c == nullptr) return CB_ERR;
    c->addItem(QString::fromStdString(text));
    return c->count() - 1;
}

int CComboBox::getCount() const {
    QComboBox* c = combo();
    return c == nullptr ? 0 : c->count();
}

int CComboBox::setCurSel(int index) {
    QComboBox* c = combo();
    if (c == nullptr) return CB_ERR;
    // With three items the valid indexes are 0 to 2. Both -1 and 3 clear the selection and return
    // CB_ERR, so after a wanted clear that value is no sign of failure.
    if (index < 0 || index >= c->count()) {
        c->setCurrentIndex(-1);
        return CB_ERR;
    }
    c->setCurrentIndex(index);
    return index;
}

int CComboBox::getCurSel() const {
    QComboBox* c = combo();
    if (c == nullptr) return CB_ERR;
    return c->currentIndex() < 0 ? CB_ERR : c->currentIndex();
}

std::string CComboBox::getLBText(int index) const {
    QComboBox* c = combo();
    if (c == nullptr || index < 0 || index >= c->count()) return {};
    return c->itemText(index).toStdString();
}
