#pragma once

#include <QListWidget>
#include <QPointer>
#include <string>

namespace vortiq {

// Returned by list operations that fail or find nothing.
inline constexpr int LB_ERR = -1;

// A list box control bound to a dialog's list widget. It keeps each item's text as the
// 8-bit bytes it was given, an optional pointer per item, the sorted order when the
// control was created sorted, and a single selection. Changes made through it never raise
// the dialog's selection-change handler: only the user's own selections do.
class CListBox {
public:
    CListBox() = default;
    explicit CListBox(QListWidget* list) { Attach(list); }

    void Attach(QListWidget* list) { m_pList = list; }
    QListWidget* GetWidget() const { return m_pList; }
    bool IsAttached() const { return m_pList != nullptr; }

    int GetCount() const;
    // Adds at the sorted position (sorted lists) or at the end; the new item's index, or
    // LB_ERR when no list is attached.
    int AddString(const std::string& text);
    // Inserts before index (-1 appends), whatever the sort; the new index or LB_ERR.
    int InsertString(int index, const std::string& text);
    // The number of items left, or LB_ERR for an index out of range.
    int DeleteString(int index);
    void ResetContent();

    // The selected index or LB_ERR when nothing is selected.
    int GetCurSel() const;
    // Selects index (-1 clears the selection) and scrolls it into view; LB_ERR when the
    // index is out of range (the selection is cleared then, as for -1).
    int SetCurSel(int index);

    // The item's text, or an empty text for an index out of range.
    std::string GetText(int index) const;
    // False for an index out of range.
    bool GetText(int index, std::string& text) const;
    // LB_ERR for an index out of range.
    int SetItemDataPtr(int index, void* data);
    // nullptr for an index out of range or an item without data.
    void* GetItemDataPtr(int index) const;

private:
    QListWidgetItem* Item(int index) const;

    QPointer<QListWidget> m_pList;
};

} // namespace vortiq
