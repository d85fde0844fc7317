#pragma once

#include "core/StatusSink.h"
#include "ui/Dialog.h"
#include "ui/ListBox.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vortiq {

// The status window of a launch attempt or an IP configuration: one line per step, and a
// Cancel button that asks the waiting code to give up. The connection code reaches it as
// its status sink. The window never closes itself; the code that created it does.
class CConnectDlg : public CDialog, public CStatusSink {
public:
    static constexpr const char* kLogFileName = "Vortiq_Log.txt";
    static constexpr uint32_t kStatusPaceMs = 100;

    // Built hidden from its template; the creator calls Create(main window) and shows it.
    explicit CConnectDlg(QWidget* parent = nullptr);

    // Appends the line, selects it so the list scrolls to it, repaints at once and then
    // waits the status pace while the windows keep handling their events.
    void OnStatus(std::string text) override;
    // False once Cancel was pressed; otherwise handles the pending events and says true.
    bool CanContinue() override;
    // Replaces the last line (when there is one) by text, with OnStatus's wait.
    void ReplaceLastLine(const std::string& text);

    // Writes the log: a header with the local date and time and the label, an empty line
    // and every status line in order. A bare file name goes in the program's folder.
    // False when the file could not be created or a write failed; whatever was written
    // before the failure stays.
    bool WriteLog(const std::string& fileName, const std::string& label);

    bool IsCancelled() const { return m_bCancelled != 0; }
    std::vector<std::string> GetLines() const;

    // Tests that drive many lines shorten the pace; 0 still handles pending events once.
    static void SetStatusPace(uint32_t ms);

protected:
    // Cancel only raises the flag: the window stays until its creator closes it.
    void OnCancel() override;
    // Enter must not end the window either.
    void OnOK() override {}

private:
    int32_t m_bCancelled = 0;
    CListBox m_listStatus;
};

} // namespace vortiq
