/*
 * Tests for the local-systems list, driven through a fixture. SendAnswerFrom queues a discovery
 * answer from a loopback address, List().Tick() takes in answers and ages entries, and Items()
 * reads back each row as "name (a.b.c.d:port)". A stepping test clock, moved with Advance and
 * SteppingClock::step, makes lastSeen values and expiry times exact. The window tests check how
 * the list, the System Name and password fields and the buttons follow one another. The LAN suite
 * repeats the cycle against a real-time simulator.
 */
#include "platform/Mutex.h"
#include "tests/app/LocalSystemsListFixture.h"
#include "tests/support/TestClock.h"

#include <QLineEdit>
#include <QListWidget>

namespace vortiq {
namespace {

using test::ListFixture;
using test::SendAnswerFrom;

// An empty subclass that only gives these tests their suite name.
class LocalSystemsList : public ListFixture {};

TEST_F(LocalSystemsList, AnswerAddsItemWithNameAddressAndPort) {
    ASSERT_TRUE(SendAnswerFrom("127.0.0.2", "Pool", 80, 2));
    List().Tick();
    ASSERT_EQ(Items(), std::vector<std::string>{"Pool (127.0.0.2:80)"});
    const SystemEntry* entry = List().GetEntry(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->address, 0x0200007Fu);
    EXPECT_EQ(entry->port, 80);
    EXPECT_EQ(entry->type, 2);
    // The clock does not move while step is 0, so lastSeen must equal the reading taken during the
    // Tick.
    EXPECT_EQ(entry->lastSeen, test::SteppingClock::now);
}

// Comparing the entry pointer before and after shows that a second answer updates the entry in
// place rather than adding or rebuilding one.
TEST_F(LocalSystemsList, RepeatedAnswerOnlyRefreshesLastSeen) {
    ASSERT_TRUE(SendAnswerFrom("127.0.0.2", "Pool", 80, 2));
    List().Tick();
    const SystemEntry* first = List().GetEntry(0);
    // Moving the clock 300 ms makes a refreshed lastSeen differ from the first one.
    Advance(300);
    ASSERT_TRUE(SendAnswerFrom("127.0.0.2", "Pool", 80, 2));
    List().Tick();
    ASSERT_EQ(Items().size(), 1u);
    EXPECT_EQ(List().GetEntry(0), first);
    EXPECT_EQ(first->lastSeen, test::SteppingClock::now);
}

// The new name replaces the old item on the next Tick. It is not added beside it and left to age
// out.
TEST_F(LocalSystemsList, RenameAtSameAddressReplacesItemInOneTick) {
    ASSERT_TRUE(SendAnswerFrom("127.0.0.2", "Pool", 80, 2));
    List().Tick();
    ASSERT_TRUE(SendAnswerFrom("127.0.0.2", "Spa", 80, 2));
    List().Tick();
    EXPECT_EQ(Items(), std::vector<std::string>{"Spa (127.0.0.2:80)"});
}

TEST_F(LocalSystemsList, SameNameAtTwoAddressesGivesTwoItems) {
    ASSERT_TRUE(SendAnswerFrom("127.0.0.3", "Pool", 80, 2));
    ASSERT_TRUE(SendAnswerFrom("127.0.0.2", "Pool", 80, 2));
    List().Tick();
    // .3 answered first, yet .2 is listed first, so rows do not follow the order of arrival.
    EXPECT_EQ(Items(), (std::vector<std::string>{"Pool (127.0.0.2:80)", "Pool (127.0.0.3:80)"}));
}

// Three ticks show that neither answer turns up later: a type-5 System is hidden, and the local
// machine is listed only by way of the gateway mutex.
TEST_F(LocalSystemsList, TypeFiveAndLoopbackSenderAreNeverListed) {
    ASSERT_TRUE(SendAnswerFrom("127.0.0.2", "Hidden", 80, 5));
    ASSERT_TRUE(SendAnswerFrom("127.0.0.1", "Self", 80, 1));
    for (int tick = 0; tick < 3; ++tick) {
        List().Tick();
    }
    EXPECT_TRUE(Items().empty());
}

TEST_F(LocalSystemsList, IgnoredAnswerLeavesTheRestForTheNextTick) {
    ASSERT_TRUE(SendAnswerFrom("127.0.0.2", "Hidden", 80, 5));
    ASSERT_TRUE(SendAnswerFrom("127.0.0.2", "Pool", 80, 2));
    List().Tick();
    // The ignored type-5 answer uses up this tick, and the Pool answer behind it stays queued.
    EXPECT_TRUE(Items().empty());
    List().Tick();
    EXPECT_EQ(Items(), std::vector<std::string>{"Pool (127.0.0.2:80)"});
}

// Expiry is checked at a 300 ms step: an entry last seen 2000 ms ago is kept, and one last seen
// 2300 ms ago is dropped.
TEST_F(LocalSystemsList, SilentSystemLeavesAfterTwoSecondsNotBefore) {
    ASSERT_TRUE(SendAnswerFrom("127.0.0.2", "Pool", 80, 2));
    List().Tick();
    Advance(2000);
    List().Tick();
    EXPECT_EQ(Items().size(), 1u) << "still there 2.0 s after the last answer";
    Advance(300);
    List().Tick();
    EXPECT_TRUE(Items().empty()) << "gone by 2.3 s";
}

TEST_F(LocalSystemsList, AgeingRemovesOneItemPerTick) {
    ASSERT_TRUE(SendAnswerFrom("127.0.0.2", "A", 80, 2));
    ASSERT_TRUE(SendAnswerFrom("127.0.0.3", "B", 80, 2));
    List().Tick();
    Advance(2500);
    // Both entries went silent at the same moment, but this Tick removes only A; B goes on the
    // next one.
    List().Tick();
    EXPECT_EQ(Items(), std::vector<std::string>{"B (127.0.0.3:80)"});
    List().Tick();
    EXPECT_TRUE(Items().empty());
}

TEST_F(LocalSystemsList, LocalMachineListedOnlyWhileGatewayMutexIsHeld) {
    List().Tick();
    EXPECT_TRUE(Items().empty());
    {
        // A lock on its own open file stands for another program's: the test fails on a
        // first try just the same.
        CNamedMutex gateway(kGatewayMutexName);
        ASSERT_TRUE(gateway.Acquire());
        // The test keeps trying for 100 ms by the clock: let each reading move it on.
        test::SteppingClock::step = 20;
        List().Tick();
        EXPECT_EQ(Items(), std::vector<std::string>{"Local Machine (127.0.0.1:80)"});
        // A second Tick while the mutex is still held must not add a duplicate row.
        List().Tick();
        EXPECT_EQ(Items().size(), 1u);
        // Step goes back to 0 so that each later Advance moves the clock by exactly its argument.
        test::SteppingClock::step = 0;
    }
    // The mutex is released when gateway leaves the block, and this reading marks that moment.
    const uint32_t released = test::SteppingClock::now;
    // The loop advances only while the elapsed time after the step stays within 2000 ms. It ticks
    // at 300, 600, ... 1800 ms, and the row must remain every time.
    while (test::SteppingClock::now - released + 300 <= 2000) {
        Advance(300);
        List().Tick();
        ASSERT_EQ(Items().size(), 1u) << test::SteppingClock::now - released << " ms after";
    }
    // This makes 2100 ms since release, past the 2000 ms limit, so the row must be gone.
    Advance(300);
    List().Tick();
    EXPECT_TRUE(Items().empty());
}

// One row of the table: label names the test instance, type is sent in the answer, and selected
// says whether the item should be picked automatically.
struct AutoSelectCase {
    const char* label;
    uint8_t type;
    bool selected;
};

class LocalSystemsAutoSelect : public ListFixture,
                               public testing::WithParamInterface<AutoSelectCase> {};

// With an empty System Name, an answer of type 1, 6, 7 or 100 is selected, which fills the name
// and enables Configure IP. Types 0, 2 and 99 leave everything empty.
TEST_P(LocalSystemsAutoSelect, EmptySystemNameSelectsOnlyGatewayTypes) {
    ASSERT_TRUE(SendAnswerFrom("127.0.0.2", "Pool", 80, GetParam().type));
    List().Tick();
    ASSERT_EQ(Items().size(), 1u);
    EXPECT_EQ(SelectedText(), GetParam().selected ? "Pool (127.0.0.2:80)" : "");
    EXPECT_EQ(m_window.GetDlgItemText(IDC_SYSTEM_NAME), GetParam().selected ? "Pool" : "");
    EXPECT_EQ(m_window.GetDlgItem(IDC_CONFIGURE_IP)->isEnabled(), GetParam().selected);
}

// Each label becomes the suffix of its test name, for example
// Types/LocalSystemsAutoSelect.EmptySystemNameSelectsOnlyGatewayTypes/Type7.
INSTANTIATE_TEST_SUITE_P(
    Types, LocalSystemsAutoSelect,
    testing::Values(AutoSelectCase{"Type1", 1, true}, AutoSelectCase{"Type6", 6, true},
                    AutoSelectCase{"Type7", 7, true}, AutoSelectCase{"Type100", 100, true},
                    AutoSelectCase{"Type0", 0, false}, AutoSelectCase{"Type2", 2, false},
                    AutoSelectCase{"Type99", 99, false}),
    [](const testing::TestParamInfo<AutoSelectCase>& info) { return info.param.label; });

TEST_F(LocalSystemsList, AfterAutoSelectionOnlyMatchingNamesAreSelected) {
    ASSERT_TRUE(SendAnswerFrom("127.0.0.2", "Pool", 80, 1));
    List().Tick();
    ASSERT_TRUE(SendAnswerFrom("127.0.0.3", "Spa", 80, 1));
    // Spa is type 1, but the name field now holds "Pool", so Spa is not auto-selected.
    List().Tick();
    EXPECT_EQ(SelectedText(), "Pool (127.0.0.2:80)");
    // "POOL" is type 2 and so would never be auto-selected. It is selected here only because it
    // matches the name field regardless of case.
    ASSERT_TRUE(SendAnswerFrom("127.0.0.4", "POOL", 80, 2));
    List().Tick();
    EXPECT_EQ(SelectedText(), "POOL (127.0.0.4:80)") << "a new item whose name matches";
}

TEST_F(LocalSystemsList, TypedNameSelectsIgnoringCaseWithoutSelectionHandler) {
    ASSERT_TRUE(SendAnswerFrom("127.0.0.2", "Pool", 80, 2));
    List().Tick();
    ASSERT_EQ(SelectedText(), "");
    // Setting the text selects the matching row but does not run the selection handler. The field
    // keeps "pool" as typed, and Configure IP stays disabled.
    m_window.GetEdit(IDC_SYSTEM_NAME)->setText("pool");
    EXPECT_EQ(SelectedText(), "Pool (127.0.0.2:80)");
    EXPECT_EQ(m_window.GetDlgItemText(IDC_SYSTEM_NAME), "pool");
    EXPECT_FALSE(m_window.GetDlgItem(IDC_CONFIGURE_IP)->isEnabled());
    // "poo" is only a prefix of "Pool", so nothing matches and the selection is cleared.
    m_window.GetEdit(IDC_SYSTEM_NAME)->setText("poo");
    EXPECT_EQ(SelectedText(), "") << "no item matches: the selection is cleared";
}

TEST_F(LocalSystemsList, UserSelectionFillsNameEnablesButtonsAndFollowsSavedLogin) {
    m_window.m_strSavedName = "Pool";
    m_window.m_strSavedPassword = "secret";
    m_window.m_strSystemName = "Other";
    m_window.m_strPassword = "typed";
    // UpdateData(false) copies the member strings into the controls, so the fields start as
    // "Other" and "typed".
    m_window.UpdateData(false);
    ASSERT_TRUE(SendAnswerFrom("127.0.0.2", "Pool", 80, 2));
    ASSERT_TRUE(SendAnswerFrom("127.0.0.3", "Spa", 80, 2));
    List().Tick();
    QListWidget* widget = m_window.GetListBox(IDC_LOCAL_SYSTEMS);

    // Picking a row runs the selection handler. It writes the row's name and takes the saved
    // password because the name equals the saved one.
    widget->setCurrentRow(0);
    EXPECT_EQ(m_window.GetDlgItemText(IDC_SYSTEM_NAME), "Pool");
    EXPECT_EQ(m_window.GetDlgItemText(IDC_PASSWORD), "secret");
    for (const int id : {IDC_START_VIEWER, IDC_START_CONFIGURATOR, IDC_CONFIGURE_IP}) {
        EXPECT_TRUE(m_window.GetDlgItem(id)->isEnabled()) << id;
    }
    // "Spa" is not the saved name, so the password field is emptied rather than left at "secret".
    widget->setCurrentRow(1);
    EXPECT_EQ(m_window.GetDlgItemText(IDC_SYSTEM_NAME), "Spa");
    EXPECT_EQ(m_window.GetDlgItemText(IDC_PASSWORD), "");
}

TEST_F(LocalSystemsList, TypingFollowsSavedPassword) {
    m_window.m_strSavedName = "Pool";
    m_window.m_strSavedPassword = "secret";
    QLineEdit* name = m_window.GetEdit(IDC_SYSTEM_NAME);
    // This typed password is overwritten by the very next name change.
    m_window.GetEdit(IDC_PASSWORD)->setText("typed");
    name->setText("Spa");
    EXPECT_EQ(m_window.GetDlgItemText(IDC_PASSWORD), "") << "another name empties the password";
    name->setText("Pool");
    EXPECT_EQ(m_window.GetDlgItemText(IDC_PASSWORD), "secret");
    name->setText("pool");
    // The saved password returns only when the typed name equals the saved name exactly, case
    // included.
    EXPECT_EQ(m_window.GetDlgItemText(IDC_PASSWORD), "") << "the saved name is matched exactly";
}

TEST_F(LocalSystemsList, PickingSecondOfTwoSameNamedSystemsKeepsIt) {
    ASSERT_TRUE(SendAnswerFrom("127.0.0.2", "Pool", 80, 2));
    ASSERT_TRUE(SendAnswerFrom("127.0.0.3", "Pool", 80, 2));
    List().Tick();
    // Both rows show "Pool (…:80)" text for the same name, so the selected entry must be found by
    // row and not by name.
    m_window.GetListBox(IDC_LOCAL_SYSTEMS)->setCurrentRow(1);
    ASSERT_NE(List().GetSelectedEntry(), nullptr);
    EXPECT_EQ(List().GetSelectedEntry()->address, 0x0300007Fu);
}

TEST_F(LocalSystemsList, NameWrittenByTheProgramKeepsTheGivenPassword) {
    // A name and password given on the command line: nothing saved.
    m_window.m_strSystemName = "Pool";
    m_window.m_strPassword = "given";
    // Writing the name into the control fires the name-change logic. With no saved login, that
    // logic must leave the given password in both the field and the member.
    m_window.UpdateData(false);
    EXPECT_EQ(m_window.GetDlgItemText(IDC_PASSWORD), "given");
    EXPECT_EQ(m_window.m_strPassword, "given");
}

TEST_F(LocalSystemsList, DeletedSocketsHearNothingAndRecreatedOnesDo) {
    const int sockets = List().GetSocketCount();
    EXPECT_GE(sockets, 1);
    // Deleting the sockets brings the count to 0, and an answer sent afterwards is never received,
    // even after a Tick.
    List().DeleteDiscoverySockets();
    EXPECT_EQ(List().GetSocketCount(), 0);
    ASSERT_TRUE(SendAnswerFrom("127.0.0.2", "Pool", 80, 2));
    List().Tick();
    EXPECT_TRUE(Items().empty());
    // Recreating the sockets restores the count found at the start.
    List().CreateDiscoverySockets();
    EXPECT_EQ(List().GetSocketCount(), sockets);
}

TEST_F(LocalSystemsList, FreeEntriesClearsItemData) {
    ASSERT_TRUE(SendAnswerFrom("127.0.0.2", "Pool", 80, 2));
    List().Tick();
    // FreeEntries drops each row's entry data but keeps the row text, so the row remains and
    // GetEntry returns null.
    List().FreeEntries();
    ASSERT_EQ(Items().size(), 1u);
    EXPECT_EQ(List().GetEntry(0), nullptr);
}

// The whole cycle against the simulator on the test LAN: broadcast requests, answers from
// the System's address.
class LocalSystemsOnLan : public ListFixture {
protected:
    void SetUp() override {
        // The LAN check comes before the base SetUp, so a host without the test LAN skips the test
        // before the fixture builds anything.
        REQUIRE_TEST_LAN();
        ListFixture::SetUp();
        SetTickSource(nullptr); // the simulator answers in real time
    }
    // Ticks the list repeatedly through PollUntil and returns whether done became true before
    // PollUntil stopped.
    bool TickUntil(const std::function<bool()>& done) {
        return test::PollUntil([&] {
            List().Tick();
            return done();
        });
    }
};

TEST_F(LocalSystemsOnLan, SystemIsListedByItsAnsweringAddressAndRenamedInPlace) {
    auto sim = test::StartLanSystem({"--udp-system=Pool:80:2:0"});
    ASSERT_TRUE(sim->IsReady()) << sim->ErrorText();
    ASSERT_TRUE(TickUntil([&] { return !Items().empty(); }));
    EXPECT_EQ(Items(), std::vector<std::string>{"Pool (198.18.0.2:80)"});
    const SystemEntry* entry = List().GetEntry(0);
    // Two more answers only refresh the entry.
    const auto answers = [&] {
        int count = 0;
        for (const std::string& line : sim->Log()) {
            // rfind with position 0 is a prefix test, so only log lines that begin with "udp send"
            // are counted.
            count += line.rfind("udp send", 0) == 0 ? 1 : 0;
        }
        return count;
    };
    // Waiting for three sent answers means the entry has been refreshed at least twice, and the
    // pointer check confirms it was never replaced.
    ASSERT_TRUE(TickUntil([&] { return answers() >= 3; }));
    List().Tick();
    EXPECT_EQ(Items().size(), 1u);
    EXPECT_EQ(List().GetEntry(0), entry);

    ASSERT_TRUE(sim->Command("rename Pool2"));
    // After the rename, the test waits until the row text changes. It then requires one row with
    // the new name at the same address, with no second row added.
    ASSERT_TRUE(
        TickUntil([&] { return Items() != std::vector<std::string>{"Pool (198.18.0.2:80)"}; }));
    EXPECT_EQ(Items(), std::vector<std::string>{"Pool2 (198.18.0.2:80)"});
}

TEST_F(LocalSystemsOnLan, SameNameFromTwoAddressesGivesTwoItems) {
    auto sim = test::StartLanSystem(
        {"--udp-system=Pool:80:2:0:198.18.0.2", "--udp-system=Pool:80:2:0:198.18.0.3"});
    ASSERT_TRUE(sim->IsReady()) << sim->ErrorText();
    ASSERT_TRUE(TickUntil([&] { return Items().size() == 2; }));
    EXPECT_EQ(Items(), (std::vector<std::string>{"Pool (198.18.0.2:80)", "Pool (198.18.0.3:80)"}));
}

TEST_F(LocalSystemsOnLan, TypeFiveSystemIsNeverListed) {
    auto sim = test::StartLanSystem({"--udp-system=Hidden:80:5:0", "--udp-system=Pool:80:2:0"});
    ASSERT_TRUE(sim->IsReady()) << sim->ErrorText();
    ASSERT_TRUE(TickUntil([&] { return !Items().empty(); }));
    // Waiting for the simulator to log the Hidden answer ensures it was sent before the five extra
    // ticks check that it never appears.
    ASSERT_TRUE(sim->WaitForLog("name=Hidden"));
    for (int tick = 0; tick < 5; ++tick) {
        List().Tick();
    }
    EXPECT_EQ(Items(), std::vector<std::string>{"Pool (198.18.0.2:80)"});
}

} // namespace
} // namespace vortiq
