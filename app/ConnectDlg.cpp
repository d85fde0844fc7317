/*
 * Shows each status line in a list box at once while events keep flowing. Cancel only sets a flag
 * that CanContinue reports, and WriteLog copies the lines into a text file. The pace is
 * process-wide, so SetStatusPace affects every instance.
 */
#include "app/ConnectDlg.h"

#include "app/KXTime.h"
#include "platform/KXFile.h"
#include "platform/Paths.h"
#include "res/DialogTemplates.h"
#include "ui/EventPump.h"

#include <cstdio>

namespace vortiq {
namespace {

// Shared by every instance; it starts at the class's 100 ms.
uint32_t g_statusPaceMs = CConnectDlg::kStatusPaceMs;

std::string LogPath(const std::string& fileName) {
    // A name containing "/" is taken as a path and used as given; with no program folder the bare
    // name is used.
    if (fileName.find('/') != std::string::npos) {
        return fileName;
    }
    const std::string folder = GetProgramFolder();
    return folder.empty() ? fileName : JoinPath(folder, fileName);
}

bool WriteText(CKXFile& file, const std::string& text) {
    return file.Write(text.data(), static_cast<uint32_t>(text.size()));
}

} // namespace

CConnectDlg::CConnectDlg(QWidget* parent) : CDialog(GetDialogTemplate(IDD_CONNECT), parent) {
    m_listStatus.Attach(GetListBox(IDC_STATUS_LIST));
    MapClicked(IDC_STATUS_CANCEL, [this] { OnCancel(); });
}

void CConnectDlg::SetStatusPace(uint32_t ms) {
    g_statusPaceMs = ms;
}

void CConnectDlg::OnStatus(std::string text) {
    const int index = m_listStatus.AddString(text);
    // A negative index from AddString leaves the selection as it was.
    if (index >= 0) {
        m_listStatus.SetCurSel(index);
    }
    repaint();
    PumpMessagesFor(g_statusPaceMs);
}

void CConnectDlg::ReplaceLastLine(const std::string& text) {
    const int count = m_listStatus.GetCount();
    if (count > 0) {
        m_listStatus.DeleteString(count - 1);
    }
    OnStatus(text);
}

bool CConnectDlg::CanContinue() {
    if (m_bCancelled) {
        return false;
    }
    // Lets pending events run so that a Cancel click is seen at a later check.
    PumpMessage();
    return true;
}

void CConnectDlg::OnCancel() {
    m_bCancelled = 1;
}

std::vector<std::string> CConnectDlg::GetLines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < m_listStatus.GetCount(); ++i) {
        lines.push_back(m_listStatus.GetText(i));
    }
    return lines;
}

bool CConnectDlg::WriteLog(const std::string& fileName, const std::string& label) {
    CKXFile file(LogPath(fileName));
    if (!file.Open(CKXFile::kModeWrite, CKXFile::kShareWrite)) {
        return false;
    }
    const CKXTime now;
    char stamp[64];
    // Month comes before day, each zero-padded to two digits.
    std::snprintf(stamp, sizeof stamp, "%02d/%02d/%4d %02d:%02d ", now.GetMonth(), now.GetDay(),
                  now.GetYear(), now.GetHour(), now.GetMinute());
    bool ok = WriteText(file, std::string(stamp) + "Vortiq (" + label + ")\r\n\r\n");
    for (int i = 0; ok && i < m_listStatus.GetCount(); ++i) {
        std::string line;
        ok = m_listStatus.GetText(i, line) && WriteText(file, line + "\r\n");
    }
    file.Close();
    return ok;
}

} // namespace vortiq
