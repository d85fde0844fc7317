/*
 * Tests CListBox, a wrapper attached to a dialog's list widget. It covers sorted and unsorted
 * insertion and the index each call returns, per-item data pointers, deletion, the selection and
 * when its handler runs, byte-exact texts, and a wrapper with no widget. Each test builds a
 * one-list dialog from ListTemplate with the styles under test.
 */
#include "ui/ListBox.h"

#include "tests/support/QtApp.h"
#include "ui/Dialog.h"

#include <QListWidget>
#include <gtest/gtest.h>
#include <vector>

namespace vortiq {
namespace {

constexpr int kList = 5;

DialogTemplate ListTemplate(uint32_t styles) {
    return {903,
            "List",
            120,
            80,
            "MS Shell Dlg",
            8,
            DialogStyle::kCaption,
            {{kList, ControlKind::ListBox, "", 4, 4, 100, 60, styles}}};
}

class ListBoxTest : public testing::Test {
protected:
    void SetUp() override { test::EnsureApplication(); }

    // Collects every item's text in index order, so whole lists can be compared.
    std::vector<std::string> Texts(const CListBox& list) {
        std::vector<std::string> texts;
        for (int i = 0; i < list.GetCount(); ++i) {
            texts.push_back(list.GetText(i));
        }
        return texts;
    }
};

TEST_F(ListBoxTest, ASortedListPutsItemsInCaseInsensitiveOrderAndSaysWhere) {
    CDialog dialog(ListTemplate(ControlStyle::kSorted));
    CListBox list(dialog.GetListBox(kList));
    // Order ignores case, so garage sorts before Pool despite its lower-case letter, and each
    // AddString returns where the item landed; Local Machine, for example, goes in at 1 between
    // garage and Pool.
    EXPECT_EQ(list.AddString("Pool (192.168.1.20:80)"), 0);
    EXPECT_EQ(list.AddString("garage (192.168.1.30:80)"), 0);
    EXPECT_EQ(list.AddString("Spa (192.168.1.21:80)"), 2);
    EXPECT_EQ(list.AddString("Local Machine (127.0.0.1:80)"), 1);
    EXPECT_EQ(Texts(list),
              (std::vector<std::string>{"garage (192.168.1.30:80)", "Local Machine (127.0.0.1:80)",
                                        "Pool (192.168.1.20:80)", "Spa (192.168.1.21:80)"}));
}

TEST_F(ListBoxTest, AnUnsortedListAppends) {
    CDialog dialog(ListTemplate(ControlStyle::kNone));
    CListBox list(dialog.GetListBox(kList));
    EXPECT_EQ(list.AddString("Connecting"), 0);
    EXPECT_EQ(list.AddString("Another"), 1);
    EXPECT_EQ(list.InsertString(0, "First"), 0);
    // -1 appends; an index past the count (9 with three items) fails with LB_ERR and adds nothing.
    EXPECT_EQ(list.InsertString(-1, "Last"), 3);
    EXPECT_EQ(list.InsertString(9, "Nowhere"), LB_ERR);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"First", "Connecting", "Another", "Last"}));
}

TEST_F(ListBoxTest, ItemsCarryTheirDataAndDeletingReportsWhatIsLeft) {
    CDialog dialog(ListTemplate(ControlStyle::kSorted));
    CListBox list(dialog.GetListBox(kList));
    int pool = 1;
    int spa = 2;
    list.SetItemDataPtr(list.AddString("Pool"), &pool);
    list.SetItemDataPtr(list.AddString("Spa"), &spa);
    EXPECT_EQ(list.GetItemDataPtr(0), &pool);
    EXPECT_EQ(list.GetItemDataPtr(1), &spa);
    // Index 2 is past both items, so getting gives null and setting fails.
    EXPECT_EQ(list.GetItemDataPtr(2), nullptr);
    EXPECT_EQ(list.SetItemDataPtr(2, &pool), LB_ERR);

    // DeleteString returns the number of items left, and Spa moves to index 0 with its pointer.
    EXPECT_EQ(list.DeleteString(0), 1);
    EXPECT_EQ(list.GetItemDataPtr(0), &spa);
    EXPECT_EQ(list.DeleteString(1), LB_ERR);
    EXPECT_EQ(list.DeleteString(-1), LB_ERR);
    std::string text = "kept";
    // A failed GetText leaves the output string as it was.
    EXPECT_FALSE(list.GetText(3, text));
    EXPECT_EQ(text, "kept");
}

TEST_F(ListBoxTest, SelectionByTheProgramIsQuietAndByTheUserRaisesTheHandler) {
    CDialog dialog(ListTemplate(ControlStyle::kNone));
    int changes = 0;
    dialog.MapSelChange(kList, [&changes] { ++changes; });
    CListBox list(dialog.GetListBox(kList));
    list.AddString("Pool");
    list.AddString("Spa");
    // A new list has no selection.
    EXPECT_EQ(list.GetCurSel(), LB_ERR);

    EXPECT_EQ(list.SetCurSel(1), 1);
    EXPECT_EQ(list.GetCurSel(), 1);
    // Deleting the selected item clears the selection, and none of the program's own calls raised
    // the handler.
    list.DeleteString(1);
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
    EXPECT_EQ(changes, 0);

    // What a click does to the widget.
    dialog.GetListBox(kList)->setCurrentRow(0);
    // Changing the widget's current row directly raises the mapped handler exactly once.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(list.GetCurSel(), 0);

    list.AddString("Spa");
    list.AddString("Sauna");
    // Items are Pool, Spa, Sauna with Sauna selected; deleting Pool shifts the selection from 2 to
    // 1, still on Sauna.
    list.SetCurSel(2);
    list.DeleteString(0);
    EXPECT_EQ(list.GetCurSel(), 1);
    EXPECT_EQ(list.GetText(1), "Sauna");

    // An out-of-range index fails and also clears the selection, still without raising the
    // handler.
    EXPECT_EQ(list.SetCurSel(7), LB_ERR);
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
    EXPECT_EQ(changes, 1);
}

TEST_F(ListBoxTest, TextsComeBackByteForByte) {
    CDialog dialog(ListTemplate(ControlStyle::kNone));
    CListBox list(dialog.GetListBox(kList));
    // Bytes 0xFF and 0xFE are not valid UTF-8, yet GetText returns exactly the bytes that were
    // added.
    const std::string odd = "Response From \xFF\xFE bad bytes";
    list.AddString(odd);
    EXPECT_EQ(list.GetText(0), odd);
}

TEST_F(ListBoxTest, AnUnattachedListDoesNothing) {
    // Default-constructed with no widget, every call returns its failure or empty value.
    CListBox list;
    EXPECT_EQ(list.AddString("x"), LB_ERR);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
    EXPECT_EQ(list.GetText(0), "");
}

} // namespace
} // namespace vortiq
