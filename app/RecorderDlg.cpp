#include "app/RecorderDlg.h"

#include "app/InfoPanel.h"
#include "pipeline/DACapture.h"
#include "pipeline/Levels.h"
#include "platform/kernel/Disk.h"
#include "platform/kernel/MessageBox.h"
#include "platform/ui/App.h"

namespace {

std::optional<std::uint64_t> FileSystemFreeBytes(const char* pszDirectory)
{
    ULARGE_INTEGER freeBytes{};
    if (!GetDiskFreeSpaceExA(pszDirectory, &freeBytes, nullptr, nullptr))
        return std::nullopt;
    return freeBytes.QuadPart;
}

// The directory a file name lands in; empty for the current directory.
std::string DirectoryOf(const std::string& strFileName)
{
    const std::size_t slash = strFileName.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : strFileName.substr(0, slash);
}

}   // namespace

BEGIN_MESSAGE_MAP(CRecorderDlg, CDialog)
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_REC, &CRecorderDlg::OnRec)
    ON_BN_CLICKED(IDC_STOP, &CRecorderDlg::OnStop)
    ON_BN_CLICKED(IDC_PAUSE, &CRecorderDlg::OnPause)
    ON_BN_CLICKED(IDC_OPTIONS, &CRecorderDlg::OnOptions)
END_MESSAGE_MAP()

CRecorderDlg::CRecorderDlg(CWnd* pParent)
    : CDialog(IDD_RECORDER, pParent),
      m_hIcon(AfxGetApp()->LoadIcon(IDR_MAINFRAME)),
      m_uiTarget(std::make_shared<UiTarget>()),
      m_freeSpace(std::make_shared<const FreeSpaceSource>(FileSystemFreeBytes))
{
    m_nLevelLeft.store(static_cast<std::int32_t>(LEVEL_SILENCE_DB), std::memory_order_relaxed);
    m_nLevelRight.store(static_cast<std::int32_t>(LEVEL_SILENCE_DB), std::memory_order_relaxed);
}

CRecorderDlg::~CRecorderDlg()
{
    // Normally DestroyWindow has done all of this; a window that never ran its close path must
    // still not leave a refresh thread or a recording behind a half-destroyed object.
    if (m_pInfoThread) {
        m_evQuit.SetEvent();
        WaitForSingleObjectServing(m_pInfoThread->m_hThread);
        m_pInfoThread.reset();
    }
    m_encoder.Stop();
    CloseUiTarget(m_uiTarget);
    if (g_pRecorderDlg == this)
        g_pRecorderDlg = nullptr;
}

void CRecorderDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_FILENAME, m_edtFileName);
    DDX_Control(pDX, IDC_REC, m_btnRec);
    DDX_Control(pDX, IDC_STOP, m_btnStop);
    DDX_Control(pDX, IDC_PAUSE, m_btnPause);
    DDX_Control(pDX, IDC_OPTIONS, m_btnOptions);
}

BOOL CRecorderDlg::OnInitDialog()
{
    // 1.
    CDialog::OnInitDialog();
    // 2.
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    // 3.
    m_btnStop.SetCheck(BST_CHECKED);
    // 4.
    m_edtFileName.SetWindowText(m_encoder.GetFileName().c_str());
    // 5.
    g_pRecorderDlg = this;
    // 6.
    CRect rc;
    GetDlgItem(IDC_METER_FRAME)->GetWindowRect(&rc);
    ScreenToClient(&rc);
    // 7.
    if (!m_meter.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, rc, this, IDC_METER))
        return -1;
    // 8.
    m_meter.Reset();
    // 9.
    m_hWait[0] = m_evUpdate;
    m_hWait[1] = m_evQuit;
    // 10. Kept, unlike the bare start, so that DestroyWindow can wait for the thread's end.
    m_pInfoThread = AfxBeginThread(InfoThreadProc, this, THREAD_PRIORITY_NORMAL, 0, 0, nullptr);
    // 11.
    UpdateInfo();
    // 12.
    return 1;
}

void CRecorderDlg::OnRec()
{
    // 1.
    if (m_btnRec.GetCheck() != BST_CHECKED)
        return;
    // 2.
    std::string strFileName;
    m_edtFileName.GetWindowText(strFileName);
    // 3. A recording that cannot start has been explained to the user by Start.
    if (!m_encoder.Start(strFileName)) {
        ShowStopped();
        return;
    }
    {
        const std::lock_guard lock(m_mutexDisk);
        m_strOutputDir = DirectoryOf(m_encoder.GetFileName());
    }
    // 4.
    m_btnOptions.EnableWindow(FALSE);
    m_edtFileName.EnableWindow(FALSE);
}

void CRecorderDlg::OnStop()
{
    // 1.
    if (m_btnStop.GetCheck() != BST_CHECKED)
        return;
    // 2.
    m_encoder.Stop();
    // 3.
    m_btnPause.SetCheck(BST_UNCHECKED);
    // 4.
    m_edtFileName.EnableWindow(TRUE);
    m_btnOptions.EnableWindow(TRUE);
    // 5.
    m_meter.Reset();
    ShowFault();
}

void CRecorderDlg::OnPause()
{
    // 1.
    CDACapture* pCapture = m_encoder.m_pCapture.get();
    // 2.
    const bool bPaused = pCapture != nullptr && pCapture->TogglePause();
    // 3.
    m_btnPause.SetCheck(bPaused ? BST_CHECKED : BST_UNCHECKED);
}

void CRecorderDlg::OnPaint()
{
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    CRect rect;
    GetClientRect(&rect);
    const int x = (rect.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (rect.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CRecorderDlg::OnQueryDragIcon()
{
    return m_hIcon;
}

BOOL CRecorderDlg::DestroyWindow()
{
    // 1.
    m_evQuit.SetEvent();
    // 2.
    m_encoder.Stop();
    // The refresh thread has at most one more refresh to make once the capture has ended; its
    // text updates are served while the UI thread waits, so neither waits on the other for ever.
    if (m_pInfoThread) {
        WaitForSingleObjectServing(m_pInfoThread->m_hThread);
        m_pInfoThread.reset();
    }
    CloseUiTarget(m_uiTarget);
    if (!m_bClosingForSignal)
        ShowFault();
    // 3.
    return CDialog::DestroyWindow();
}

void CRecorderDlg::OnRecordingFault()
{
    PostToUiThread([this] { FinishFaultedRecording(); }, m_uiTarget);
}

void CRecorderDlg::FinishFaultedRecording()
{
    // A Stop that came first has already finished the recording and told the user.
    if (!m_encoder.m_pCapture)
        return;
    m_encoder.Stop();
    ShowStopped();
    ShowFault();
}

void CRecorderDlg::ShowStopped()
{
    m_btnRec.SetCheck(BST_UNCHECKED);
    m_btnStop.SetCheck(BST_CHECKED);
    m_btnPause.SetCheck(BST_UNCHECKED);
    m_edtFileName.EnableWindow(TRUE);
    m_btnOptions.EnableWindow(TRUE);
    m_meter.Reset();
}

void CRecorderDlg::ShowFault()
{
    const std::string strFault = m_encoder.TakeFault();
    if (!strFault.empty())
        AfxMessageBox(strFault.c_str(), MB_ICONERROR);
}

void CRecorderDlg::CloseForSignal()
{
    m_bClosingForSignal = true;
    OnCancel();
}

void CRecorderDlg::SetFreeSpaceSource(FreeSpaceSource source)
{
    const std::lock_guard lock(m_mutexDisk);
    m_freeSpace = std::make_shared<const FreeSpaceSource>(std::move(source));
}

std::optional<std::uint64_t> CRecorderDlg::FreeBytesForOutput()
{
    std::string strDir;
    std::shared_ptr<const FreeSpaceSource> source;
    {
        const std::lock_guard lock(m_mutexDisk);
        strDir = m_strOutputDir;
        source = m_freeSpace;
    }
    return (*source)(strDir.empty() ? nullptr : strDir.c_str());
}
