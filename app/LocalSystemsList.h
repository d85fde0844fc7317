#pragma once

#include "core/KXObList.h"
#include "local/LocalDiscovery.h"
#include "platform/Tick.h"
#include "ui/ListBox.h"

#include <string>

namespace vortiq {

class CDialog;
class CPingSocket;

// The Local Systems list of the main window: the discovery sockets (one per local IPv4
// address), the list box 1010 whose items each carry a SystemEntry, and the way the list,
// the System Name and the Password follow each other. The window owns one, runs Tick on
// its timer and forwards the list's selection changes and the System Name's edits.
class CLocalSystemsList {
public:
    static constexpr uint32_t kRequestIntervalMs = 500;
    static constexpr uint32_t kEntryLifetimeMs = 2000;

    // The window's fields bound to the System Name and Password edits, and the login
    // last saved. They must outlive this object.
    struct Fields {
        std::string& systemName;
        std::string& password;
        const std::string& savedName;
        const std::string& savedPassword;
    };

    // window holds the list box 1010 and the edits bound to the fields; its data exchange
    // moves the fields to and from the controls.
    CLocalSystemsList(CDialog& window, Fields fields);
    ~CLocalSystemsList();
    CLocalSystemsList(const CLocalSystemsList&) = delete;
    CLocalSystemsList& operator=(const CLocalSystemsList&) = delete;

    // One socket per row of the address table, loopback included; a socket that could
    // not be made stays in the set and yields nothing.
    void CreateDiscoverySockets();
    void DeleteDiscoverySockets();
    int GetSocketCount() const { return m_sockets.GetCount(); }

    // A timer tick: the answers waiting on every socket, the Local Machine entry, the
    // requests (at most every kRequestIntervalMs) and the removal of one stale entry.
    void Tick();

    // Takes at most one answer from socket (the Local Machine test when null) into the
    // list; true when the caller should look at the same socket again.
    bool RefreshSystems(CPingSocket* socket);

    // The list's selection changed (the user's choice, or an automatic selection).
    void OnSelChange();
    // The System Name edit changed.
    void OnSystemNameChange();

    // The entry of the selected item; null when nothing is selected.
    const SystemEntry* GetSelectedEntry() const;
    const SystemEntry* GetEntry(int index) const;
    CListBox& List() { return m_listSystems; }

    // Frees every item's entry and clears the items' data (the window is going away).
    void FreeEntries();

private:
    void DeleteItem(int index);
    void AddAnswer(const DiscoveryAnswer& answer);
    void SendRequests();
    void AgeOneEntry();
    void ShowFields();

    CDialog& m_window;
    Fields m_fields;
    CListBox m_listSystems;
    CKXObList m_sockets; // CPingSocket*, owned
    vortiq::Tick m_lastQueryTick = 0;
};

} // namespace vortiq
