/*
 * Gives CListBox a list-box API over the QListWidget in m_pList, returning LB_ERR, null or empty
 * results when there is no list or the index is out of range. Each item keeps the caller's bytes
 * under one user role and an opaque pointer under the next, so GetText returns the exact string
 * even when it is not valid in the local encoding. Program changes run under QSignalBlocker, so
 * itemSelectionChanged reports the user's selections. Sorted insertion depends on the list's
 * vortiqSorted property.
 */
#include "ui/ListBox.h"

#include <QSignalBlocker>
#include <memory>

namespace vortiq {
namespace {

// The 8-bit text as given, so a text that is not valid UTF-8 reads back byte for byte.
constexpr int kBytesRole = Qt::UserRole;
// Holds the caller's pointer as an integer; the item does not own what it points to.
constexpr int kDataRole = Qt::UserRole + 1;

QListWidgetItem* MakeItem(const std::string& text) {
    // Copied with an explicit size so embedded zero bytes are kept.
    const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    auto item = std::make_unique<QListWidgetItem>(QString::fromLocal8Bit(bytes));
    item->setData(kBytesRole, bytes);
    return item.release(); // the list widget takes ownership on insertion
}

bool IsSorted(const QListWidget& list) {
    return list.property("vortiqSorted").toBool();
}

} // namespace

QListWidgetItem* CListBox::Item(int index) const {
    if (!m_pList || index < 0 || index >= m_pList->count()) {
        return nullptr;
    }
    return m_pList->item(index);
}

int CListBox::GetCount() const {
    return m_pList ? m_pList->count() : 0;
}

int CListBox::AddString(const std::string& text) {
    if (!m_pList) {
        return LB_ERR;
    }
    int index = m_pList->count();
    // Inserts before the first item that compares greater, so equal keys keep their adding order:
    // with apple, Bear, cat, adding bear goes to 2.
    if (IsSorted(*m_pList)) {
        // Case-insensitive order, new items after equal ones, as list boxes keep it.
        const QString key = QString::fromLocal8Bit(text.c_str());
        for (int i = 0; i < m_pList->count(); ++i) {
            if (QString::compare(m_pList->item(i)->text(), key, Qt::CaseInsensitive) > 0) {
                index = i;
                break;
            }
        }
    }
    const QSignalBlocker quiet(m_pList);
    m_pList->insertItem(index, MakeItem(text));
    return index;
}

int CListBox::InsertString(int index, const std::string& text) {
    // -1 appends and count is allowed as the end; InsertString ignores sorting.
    if (!m_pList || index < -1 || index > m_pList->count()) {
        return LB_ERR;
    }
    if (index == -1) {
        index = m_pList->count();
    }
    const QSignalBlocker quiet(m_pList);
    m_pList->insertItem(index, MakeItem(text));
    return index;
}

int CListBox::DeleteString(int index) {
    if (!Item(index)) {
        return LB_ERR;
    }
    // The view would select a neighbour of a deleted selected item; a list box leaves
    // nothing selected then, and keeps any other selection on its item.
    const int selected = GetCurSel();
    {
        const QSignalBlocker quiet(m_pList);
        // takeItem hands the item back to the caller, so it must be deleted here.
        delete m_pList->takeItem(index);
    }
    // With 5 selected, deleting 2 reselects 4; deleting 5 itself clears the selection. Returns the
    // remaining count.
    SetCurSel(selected == index ? -1 : (selected > index ? selected - 1 : selected));
    return m_pList->count();
}

void CListBox::ResetContent() {
    if (m_pList) {
        const QSignalBlocker quiet(m_pList);
        m_pList->clear();
    }
}

int CListBox::GetCurSel() const {
    if (!m_pList) {
        return LB_ERR;
    }
    const QList<QListWidgetItem*> selected = m_pList->selectedItems();
    // The row of the first selected item, or LB_ERR with nothing selected.
    return selected.isEmpty() ? LB_ERR : m_pList->row(selected.front());
}

int CListBox::SetCurSel(int index) {
    if (!m_pList) {
        return LB_ERR;
    }
    const QSignalBlocker quiet(m_pList);
    QListWidgetItem* item = Item(index);
    // Clearing first keeps a single selection; an invalid index, -1 included, leaves nothing
    // selected and returns LB_ERR.
    m_pList->clearSelection();
    if (!item) {
        m_pList->setCurrentItem(nullptr);
        return LB_ERR;
    }
    m_pList->setCurrentItem(item);
    item->setSelected(true);
    m_pList->scrollToItem(item);
    return index;
}

bool CListBox::GetText(int index, std::string& text) const {
    const QListWidgetItem* item = Item(index);
    if (!item) {
        return false;
    }
    const QVariant bytes = item->data(kBytesRole);
    // Items without stored bytes fall back to their displayed text in the local encoding.
    const QByteArray raw = bytes.isValid() ? bytes.toByteArray() : item->text().toLocal8Bit();
    text.assign(raw.constData(), static_cast<size_t>(raw.size()));
    return true;
}

std::string CListBox::GetText(int index) const {
    std::string text;
    GetText(index, text);
    return text;
}

int CListBox::SetItemDataPtr(int index, void* data) {
    QListWidgetItem* item = Item(index);
    if (!item) {
        return LB_ERR;
    }
    item->setData(kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(data)));
    return 0;
}

void* CListBox::GetItemDataPtr(int index) const {
    const QListWidgetItem* item = Item(index);
    if (!item) {
        return nullptr;
    }
    // Returns null for an item whose pointer was never set, as an empty QVariant reads as 0.
    return reinterpret_cast<void*>(item->data(kDataRole).value<quintptr>());
}

} // namespace vortiq
