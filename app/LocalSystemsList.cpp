/*
 * Keeps the Local Systems list box filled with Systems found on the LAN. One ping socket per local
 * IPv4 address sends discovery requests each interval, and Tick drains their answers, adds or
 * refreshes entries, adds this machine when another process holds the gateway mutex, and ages out
 * one stale entry per call. Each list item owns a heap SystemEntry through its item data, which is
 * freed when the item is deleted or the list is destroyed. Selection and System Name edits keep
 * the dialog's bound name and password fields, held by reference in m_fields, in step with the
 * saved login.
 */
#include "app/LocalSystemsList.h"

#include "local/AddressHelpers.h"
#include "local/PingSocket.h"
#include "platform/Mutex.h"
#include "res/ResourceIds.h"
#include "ui/Dialog.h"

#include <cctype>
#include <memory>

namespace vortiq {
namespace {

// Names are 8-bit texts; only the ASCII letters fold.
bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        if (x != y && std::tolower(x) != std::tolower(y)) {
            return false;
        }
    }
    return true;
}

// "%s (%s:%ld)": name, dotted sender address and port.
std::string ItemText(const DiscoveryAnswer& answer) {
    return answer.name + " (" + FormatAddress(answer.sender) + ":" + std::to_string(answer.port) +
           ")";
}

} // namespace

// The query clock starts at construction, so the first requests go out only once
// kRequestIntervalMs has passed.
CLocalSystemsList::CLocalSystemsList(CDialog& window, Fields fields)
    : m_window(window), m_fields(fields), m_listSystems(window.GetListBox(IDC_LOCAL_SYSTEMS)),
      m_lastQueryTick(GetTickCount32()) {}

CLocalSystemsList::~CLocalSystemsList() {
    DeleteDiscoverySockets();
    FreeEntries();
}

void CLocalSystemsList::CreateDiscoverySockets() {
    const int count = GetLocalAddressCount();
    for (int row = 0; row < count; ++row) {
        uint32_t address = 0;
        // A row whose address cannot be read gets no socket.
        if (!GetLocalAddress(row, nullptr, &address)) {
            continue;
        }
        auto socket = std::make_unique<CPingSocket>(address);
        // Ownership moves to the list only when AddTail succeeds; otherwise the unique_ptr deletes
        // the socket.
        if (m_sockets.AddTail(socket.get())) {
            socket.release();
        }
    }
}

void CLocalSystemsList::DeleteDiscoverySockets() {
    while (!m_sockets.IsEmpty()) {
        // Each removed socket is deleted when the loop body ends.
        std::unique_ptr<CPingSocket> socket(static_cast<CPingSocket*>(m_sockets.RemoveHead()));
    }
}

void CLocalSystemsList::Tick() {
    for (CKXObList::Position at = m_sockets.GetHeadPosition(); at;) {
        auto* socket = static_cast<CPingSocket*>(m_sockets.GetNext(at));
        // A socket is drained while RefreshSystems returns true; no answer, a loopback answer or
        // an unlisted answer stops it.
        while (RefreshSystems(socket)) {
        }
    }
    // A null socket means this machine: it is added when another process holds the gateway mutex.
    RefreshSystems(nullptr);
    SendRequests();
    AgeOneEntry();
}

bool CLocalSystemsList::RefreshSystems(CPingSocket* socket) {
    DiscoveryAnswer answer;
    if (socket) {
        switch (ReceiveDiscoveryAnswer(*socket, &answer)) {
        case DiscoveryReceive::kNothing:
            return false;
        case DiscoveryReceive::kSkipped:
            return true;
        case DiscoveryReceive::kAnswer:
            break;
        }
        // Whatever else is queued waits for the next tick.
        if (answer.sender == kLoopbackAddress || answer.type == kUnlistedSystemType) {
            return false;
        }
    } else {
        if (!IsMutexOwnedByAnother(kGatewayMutexName)) {
            return false;
        }
        answer = LocalMachineAnswer();
    }

    bool known = false;
    // The index is not advanced after a deletion, because the following items shift down. Every
    // entry at the sender's address is either refreshed or deleted.
    for (int index = 0; index < m_listSystems.GetCount();) {
        auto* entry = static_cast<SystemEntry*>(m_listSystems.GetItemDataPtr(index));
        if (entry && entry->address == answer.sender) {
            if (entry->name == answer.name) {
                entry->lastSeen = GetTickCount32();
                known = true;
            } else {
                // The System at this address has been renamed.
                DeleteItem(index);
                continue;
            }
        }
        ++index;
    }
    // A renamed System is re-added under its new name after its old item was deleted.
    if (!known) {
        AddAnswer(answer);
    }
    return true;
}

void CLocalSystemsList::AddAnswer(const DiscoveryAnswer& answer) {
    // Pulls the user's typed name into the field before the auto-select check compares against it.
    m_window.UpdateData(true);
    const int index = m_listSystems.AddString(ItemText(answer));
    if (index < 0) {
        return;
    }
    auto entry = std::make_unique<SystemEntry>();
    entry->name = answer.name;
    entry->address = answer.sender;
    entry->port = answer.port;
    entry->type = answer.type;
    entry->subType = answer.subType;
    entry->reserved = 0;
    entry->lastSeen = GetTickCount32();
    // If the item data cannot be set, the unique_ptr frees the entry.
    if (m_listSystems.SetItemDataPtr(index, entry.get()) == LB_ERR) {
        return;
    }
    entry.release();
    m_window.repaint();

    // The typed name is matched ignoring case; an empty name takes the first answer of an
    // auto-select type. OnSelChange then copies the name and password.
    if (EqualsIgnoringCase(answer.name, m_fields.systemName) ||
        (m_fields.systemName.empty() && IsAutoSelectType(answer.type))) {
        m_listSystems.SetCurSel(index);
        OnSelChange();
    }
}

void CLocalSystemsList::SendRequests() {
    // Requests go out only when strictly more than the interval has passed.
    if (TicksSince(m_lastQueryTick) <= kRequestIntervalMs) {
        return;
    }
    for (CKXObList::Position at = m_sockets.GetHeadPosition(); at;) {
        static_cast<CPingSocket*>(m_sockets.GetNext(at))->SendDiscoveryRequest();
    }
    m_lastQueryTick = GetTickCount32();
}

void CLocalSystemsList::AgeOneEntry() {
    // The first stale entry found is removed and the scan stops, so at most one goes per Tick.
    for (int index = 0; index < m_listSystems.GetCount(); ++index) {
        const SystemEntry* entry = GetEntry(index);
        if (entry && TicksSince(entry->lastSeen) > kEntryLifetimeMs) {
            DeleteItem(index);
            return;
        }
    }
}

void CLocalSystemsList::DeleteItem(int index) {
    std::unique_ptr<SystemEntry> entry(
        static_cast<SystemEntry*>(m_listSystems.GetItemDataPtr(index)));
    m_listSystems.SetItemDataPtr(index, nullptr);
    m_listSystems.DeleteString(index);
}

void CLocalSystemsList::OnSelChange() {
    // The start and IP buttons are enabled even when no entry is selected.
    m_window.EnableDlgItem(IDC_START_VIEWER, true);
    m_window.EnableDlgItem(IDC_START_CONFIGURATOR, true);
    m_window.EnableDlgItem(IDC_CONFIGURE_IP, true);
    const SystemEntry* entry = GetSelectedEntry();
    if (!entry) {
        return;
    }
    m_fields.systemName = entry->name;
    // Only an exact, case-sensitive match with the saved name restores the saved password; any
    // other name clears it.
    if (m_fields.systemName == m_fields.savedName) {
        m_fields.password = m_fields.savedPassword;
    } else {
        m_fields.password.clear();
    }
    ShowFields();
}

void CLocalSystemsList::OnSystemNameChange() {
    // The program's own writes of the field (the window's first transfer, a selection)
    // raise this too; only the user's edits make the control differ from the field. Taking
    // a program write for an edit would empty a password given with the name on the
    // command line, and with two Systems of one name would move the user's pick to the
    // other one.
    if (m_window.GetDlgItemText(IDC_SYSTEM_NAME) == m_fields.systemName) {
        return;
    }
    m_window.UpdateData(true);
    bool matched = false;
    for (int index = 0; index < m_listSystems.GetCount(); ++index) {
        const SystemEntry* entry = GetEntry(index);
        // The first entry whose name matches ignoring case is selected.
        if (entry && EqualsIgnoringCase(entry->name, m_fields.systemName)) {
            m_listSystems.SetCurSel(index);
            matched = true;
            break;
        }
    }
    // ShowFields runs only when the password changed, and writing the name back makes the control
    // equal the field, so the check above ignores the change event it raises.
    if (m_fields.systemName == m_fields.savedName) {
        m_fields.password = m_fields.savedPassword;
        ShowFields();
    } else if (!m_fields.password.empty()) {
        m_fields.password.clear();
        ShowFields();
    }
    // A name that matches no entry clears the selection.
    if (!matched) {
        m_listSystems.SetCurSel(-1);
    }
}

void CLocalSystemsList::ShowFields() {
    m_window.UpdateData(false);
}

const SystemEntry* CLocalSystemsList::GetSelectedEntry() const {
    const int index = m_listSystems.GetCurSel();
    // No selection (-1) gives null.
    return index < 0 ? nullptr : GetEntry(index);
}

const SystemEntry* CLocalSystemsList::GetEntry(int index) const {
    return static_cast<const SystemEntry*>(m_listSystems.GetItemDataPtr(index));
}

void CLocalSystemsList::FreeEntries() {
    // Only the entries are freed; clearing each pointer keeps a later pass from freeing it again.
    for (int index = 0; index < m_listSystems.GetCount(); ++index) {
        std::unique_ptr<SystemEntry> entry(
            static_cast<SystemEntry*>(m_listSystems.GetItemDataPtr(index)));
        m_listSystems.SetItemDataPtr(index, nullptr);
    }
}

} // namespace vortiq
