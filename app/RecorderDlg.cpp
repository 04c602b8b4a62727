// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RecorderDlg.h"

#include "app/InfoPanel.h"
#include "pipeline/DACapture.h"
#include "pipeline/Levels.h"
#include "platform/kernel/Disk.h"
#include "platform/kernel/MessageBox.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/Translate.h"
#include "platform/ui/App.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::optional<std::uint64_t> FileSystemFreeBytes(const char* pszDirectory)
{
    ULARGE_INTEGER freeBytes{};
    if (!GetDiskFreeSpaceExA(pszDirectory, &freeBytes, nullptr, nullptr))
        return std::nullopt;
    return freeBytes.QuadPart;
}

std::string FormatSeconds(std::uint64_t nFrames, std::uint32_t nSampleRate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f",
                  nSampleRate != 0 ? static_cast<double>(nFrames) / nSampleRate : 0.0);
    return FormatText(Tr("CRecorderDlg", "%1 s"), {text});
}

// A place in the take as hours, minutes and seconds to a tenth.
std::string FormatPosition(std::uint64_t nFrame, std::uint32_t nSampleRate)
{
    const double seconds = nSampleRate != 0 ? static_cast<double>(nFrame) / nSampleRate : 0.0;
    const auto whole = static_cast<unsigned long long>(seconds);
    char text[48];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%04.1f", whole / 3600, whole / 60 % 60,
                  seconds - static_cast<double>(whole / 60 * 60));
    return text;
}

std::string CountOfDropouts(std::uint32_t nCount)
{
    return TrN("CRecorderDlg", "%n dropout(s)", nullptr, static_cast<int>(nCount));
}

// What the end of a take tells of the audio it lost.
std::string LostAudioText(const std::string& strFileName, const CDropouts::Summary& summary,
                          std::uint32_t nRate)
{
    return FormatText(
        Tr("CRecorderDlg", "The recording into \"%1\" lost audio: %2, %3 in all.\n\nThe longest "
                           "(%4) was at %5 into the take."),
        {strFileName, CountOfDropouts(summary.nCount), FormatSeconds(summary.nTotalFrames, nRate),
         FormatSeconds(summary.longest.nFrames, nRate),
         FormatPosition(summary.longest.nAtFrame, nRate)});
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
    ON_WM_TIMER()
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
    m_encoder.AbandonFinishing();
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
    CDialog::OnInitDialog();
    // The window's icon, large for the task switcher and small for the caption.
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    // The window opens stopped: Stop is the checked one of the Rec/Stop pair.
    m_btnStop.SetCheck(BST_CHECKED);
    SetFileName(m_encoder.GetFileName());
    GetWindowText(m_strCaption);
    m_strCaptionShown = m_strCaption;
    // The pipeline and the options dialog reach the window through g_pRecorderDlg from here on.
    g_pRecorderDlg = this;
    // The meter takes the place and size of the template's frame.
    CRect rc;
    GetDlgItem(IDC_METER_FRAME)->GetWindowRect(&rc);
    ScreenToClient(&rc);
    // A window whose meter cannot be created goes no further: no refresh thread is started.
    if (!m_meter.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, rc, this, IDC_METER))
        return -1;
    m_meter.Reset();
    // The refresh thread wakes for a finished block (m_evUpdate) or for the window's end.
    m_hWait[0] = m_evUpdate;
    m_hWait[1] = m_evQuit;
    // The thread object is kept so that DestroyWindow can wait for the thread's end.
    m_pInfoThread = AfxBeginThread(InfoThreadProc, this, THREAD_PRIORITY_NORMAL, 0, 0, nullptr);
    // The panel shows the zero counters before the first block.
    UpdateInfo();
    // Focus goes to the first tab stop.
    return 1;
}

void CRecorderDlg::OnRec()
{
    // Rec and Stop are a radio pair: only a click that leaves Rec checked starts a recording.
    if (m_btnRec.GetCheck() != BST_CHECKED)
        return;
    const std::string strFileName = GetFileName();
    // A second Rec goes on into the same take and asks nothing.
    const bool bNewTake = !m_encoder.m_pCapture;
    // Until the take has started (the user may be asked first) the buttons show the stopped
    // state, to the eye and to a screen reader alike.
    if (bNewTake) {
        m_btnRec.SetCheck(BST_UNCHECKED);
        m_btnStop.SetCheck(BST_CHECKED);
    }
    // A name that came to mean another file while the user was asked is asked about again.
    constexpr int kMaxAsks = 5;
    bool bStarted = !bNewTake && m_encoder.Start(strFileName);
    bool bChanged = false;
    for (int nAsks = 0; bNewTake && !bStarted && nAsks < kMaxAsks; ++nAsks) {
        FileIdentity identity;
        bChanged = false;
        if (!MayRecordInto(strFileName, identity))
            break;
        bStarted = m_encoder.Start(strFileName, &identity);
        bChanged = m_encoder.NameChanged();
        if (!bChanged)
            break;
    }
    // A recording that cannot start has been explained to the user by Start.
    if (!bStarted) {
        if (bChanged)
            Tell(FormatText(Tr("CRecorderDlg", "\"%1\" kept changing while you were asked; "
                                               "nothing was recorded."),
                            {strFileName}),
                 MB_ICONERROR);
        ShowStopped();
        return;
    }
    if (bNewTake) {
        m_nDropoutsShown = 0;
        m_bTakeRunning = true;
        m_bTagStaleShown = false;
        m_btnStop.SetCheck(BST_UNCHECKED);
        m_btnRec.SetCheck(BST_CHECKED);
        ShowCaption();
        m_sleepInhibitor.Hold(Tr("CRecorderDlg", "Recording").c_str());
    }
    {
        const std::lock_guard lock(m_mutexDisk);
        m_strOutputDir = DirectoryOf(m_encoder.GetFileName());
    }
    m_bWatchSource.store(true);
    // The settings and the file name stay as they are while the recording runs.
    m_btnOptions.EnableWindow(FALSE);
    m_edtFileName.EnableWindow(FALSE);
}

bool CRecorderDlg::MayRecordInto(const std::string& strFileName, FileIdentity& identity)
{
    identity = FileIdentity{};
    struct stat st{};
    if (::stat(strFileName.c_str(), &st) != 0)
        return true;   // a new file, or one Start will explain
    if (const char* pszKind = NonRegularFileKind(st.st_mode)) {
        AfxMessageBox(NonRegularFileRefusal(strFileName, pszKind).c_str(), MB_ICONERROR);
        return false;
    }
    // Replacing it is not the user's to choose; Start would refuse it after the question.
    if (IsBeingRecorded(strFileName)) {
        AfxMessageBox(BeingRecordedRefusal(strFileName).c_str(), MB_ICONERROR);
        return false;
    }
    identity = FileIdentity{true, st.st_dev, st.st_ino};
    if (st.st_size == 0)
        return true;
    // A link is named with the file it leads to, which is the one replaced.
    std::string strQuestion =
        FormatText(Tr("CRecorderDlg", "\"%1\" already exists.\n\nReplace it?"), {strFileName});
    struct stat lst{};
    if (::lstat(strFileName.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* pszTarget = ::realpath(strFileName.c_str(), nullptr)) {
            strQuestion = FormatText(Tr("CRecorderDlg", "\"%1\" is a link to \"%2\", which "
                                                        "already exists.\n\nReplace it?"),
                                     {strFileName, pszTarget});
            std::free(pszTarget);
        }
    }
    return AfxMessageBox(strQuestion.c_str(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void CRecorderDlg::SetFileName(const std::string& strFileName)
{
    m_edtFileName.SetWindowText(strFileName.c_str());
    m_edtFileName.GetWindowText(m_strFileNameShown);
    m_strFileName = strFileName;
}

std::string CRecorderDlg::GetFileName() const
{
    std::string strShown;
    m_edtFileName.GetWindowText(strShown);
    return strShown == m_strFileNameShown ? m_strFileName : strShown;
}

void CRecorderDlg::OnStop()
{
    // As with Rec, only a click that leaves Stop checked counts.
    if (m_btnStop.GetCheck() != BST_CHECKED)
        return;
    m_bWatchSource.store(false);
    m_encoder.Stop();
    // A stopped recording is not paused; settings and file name may change until the next one.
    m_btnPause.SetCheck(BST_UNCHECKED);
    m_edtFileName.EnableWindow(TRUE);
    m_btnOptions.EnableWindow(TRUE);
    // The meter falls to its stopped state; a fault the recording met is told now, or once a
    // take left finishing in the background is done.
    m_meter.Reset();
    TellEndOfTake();
}

void CRecorderDlg::TellEndOfTake()
{
    ShowDropouts();
    if (m_encoder.IsFinishing())
        return;
    ShowFault();
    TellDropouts();
}

void CRecorderDlg::OnTakeFinished()
{
    PostToUiThread(
        [this] {
            if (m_encoder.CollectFinished())
                TellEndOfTake();
        },
        m_uiTarget);
}

void CRecorderDlg::OnPause()
{
    // Only a running capture can pause; without one the button pops back up.
    CDACapture* pCapture = m_encoder.m_pCapture.get();
    const bool bPaused = pCapture != nullptr && pCapture->TogglePause();
    m_btnPause.SetCheck(bPaused ? BST_CHECKED : BST_UNCHECKED);
    ShowCaption();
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
    // The refresh thread ends at its next wait; a recording still running is finished first,
    // and a take finishing in the background is given a while longer.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseWaitMs);
    const auto msLeft = [&deadline] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
    };
    m_evQuit.SetEvent();
    m_bWatchSource.store(false);
    m_encoder.Stop();
    if (!m_encoder.WaitFinished(msLeft())) {
        std::fprintf(stderr, "%s: %s\n", AfxGetAppName(), m_encoder.Unwritten().c_str());
        std::fflush(stderr);
    }
    // The refresh thread has at most one more refresh to make once the capture has ended; its
    // text updates are served while the UI thread waits, so neither waits on the other for ever.
    // One held in a file system that does not answer is waited for within the same bound.
    if (m_pInfoThread && WaitForSingleObjectServing(m_pInfoThread->m_hThread, msLeft()) ==
                             WAIT_OBJECT_0)
        m_pInfoThread.reset();
    CloseUiTarget(m_uiTarget);
    KillTimer(kShowTimer);
    m_bPacing = false;
    m_bShowingPaced.store(false);
    ShowFault();
    TellDropouts();
    if (m_pInfoThread) {
        // It still uses this window: the process ends here rather than destroy it under it.
        std::string strDir;
        {
            const std::lock_guard lock(m_mutexDisk);
            strDir = m_strOutputDir.empty() ? "." : m_strOutputDir;
        }
        std::fprintf(stderr, "%s: the file system of \"%s\" does not answer; the program ends "
                     "without waiting for it.\n", AfxGetAppName(), strDir.c_str());
        ExitProcess(0);
    }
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
    m_bWatchSource.store(false);
    m_encoder.Stop();
    ShowStopped();
    TellEndOfTake();
}

void CRecorderDlg::ShowStopped()
{
    m_btnRec.SetCheck(BST_UNCHECKED);
    m_btnStop.SetCheck(BST_CHECKED);
    m_btnPause.SetCheck(BST_UNCHECKED);
    m_edtFileName.EnableWindow(TRUE);
    m_btnOptions.EnableWindow(TRUE);
    m_meter.Reset();
    ShowCaption();
}

void CRecorderDlg::ShowFault()
{
    const std::string strFault = m_encoder.TakeFault();
    if (!strFault.empty())
        Tell(strFault, MB_ICONERROR);
}

void CRecorderDlg::ShowDropouts()
{
    if (!m_bTakeRunning)
        return;
    const CDropouts::Summary summary = m_dropouts.GetSummary();
    const std::uint32_t nRate = m_dropouts.SampleRate();
    if (summary.nCount != m_nDropoutsShown) {
        // Records past the kept ones are only counted: they get a line without a place.
        Dropout records[16];
        while (m_nDropoutsShown < summary.nCount) {
            const std::size_t n =
                m_dropouts.CopyRecords(m_nDropoutsShown, records, std::size(records));
            for (std::size_t i = 0; i < n; ++i)
                std::fprintf(stderr, "%s: dropout at %s into the take: %s lost\n",
                             AfxGetAppName(), FormatPosition(records[i].nAtFrame, nRate).c_str(),
                             FormatSeconds(records[i].nFrames, nRate).c_str());
            if (n == 0) {
                std::fprintf(stderr, "%s: %u more dropouts, not kept one by one\n",
                             AfxGetAppName(), summary.nCount - m_nDropoutsShown);
                m_nDropoutsShown = summary.nCount;
                break;
            }
            m_nDropoutsShown += static_cast<std::uint32_t>(n);
        }
        std::fflush(stderr);
    }
    ShowCaption();
}

std::string CRecorderDlg::ComposeCaption() const
{
    std::string strCaption = m_strCaption;
    if (m_encoder.m_pCapture)
        strCaption += m_btnPause.GetCheck() == BST_CHECKED ? Tr("CRecorderDlg", " \u2014 paused")
                                                           : Tr("CRecorderDlg", " \u2014 recording");
    if (m_bTakeRunning) {
        // A run the writer's full queue is losing right now counts as soon as it begins.
        const CDropouts::Summary summary = m_dropouts.GetSummary();
        const Dropout open = m_encoder.OpenLoss();
        const std::uint32_t nCount = summary.nCount + (open.nFrames != 0 ? 1 : 0);
        if (nCount != 0)
            strCaption += FormatText(
                Tr("CRecorderDlg", " \u2014 %1, %2 lost"),
                {CountOfDropouts(nCount),
                 FormatSeconds(summary.nTotalFrames + open.nFrames, m_dropouts.SampleRate())});
        // A source that stopped delivering shows while it lasts; the refresh thread looks once
        // a second while no block comes.
        const std::uint32_t nRate = m_dropouts.SampleRate();
        const std::uint64_t nStalled =
            m_encoder.m_pCapture ? m_encoder.m_pCapture->StalledFrames() : 0;
        if (nStalled != 0 && nRate != 0)
            strCaption += FormatText(Tr("CRecorderDlg", " \u2014 no audio from the source for %1 s"),
                                     {std::to_string(nStalled / nRate)});
        if (m_bTagStaleShown)
            strCaption += Tr("CRecorderDlg", " \u2014 tag behind the file");
    }
    if (m_encoder.IsFinishing())
        strCaption += Tr("CRecorderDlg", " \u2014 finishing the take");
    return strCaption;
}

void CRecorderDlg::ShowCaption()
{
    if (m_bTakeRunning)
        ShowTagStale();
    const std::string strCaption = ComposeCaption();
    if (strCaption != m_strCaptionShown) {
        SetWindowText(strCaption.c_str());
        m_strCaptionShown = strCaption;
    }
}

void CRecorderDlg::ShowTagStale()
{
    const int nErrno = m_nTagStaleErrno.load(std::memory_order_relaxed);
    if (m_bTagStaleShown || nErrno == 0)
        return;
    m_bTagStaleShown = true;
    std::fprintf(stderr,
                 "%s: the tag of \"%s\" could not be brought up to date (%s): it counts less "
                 "than the file holds; the recording goes on\n",
                 AfxGetAppName(), m_encoder.GetFileName().c_str(), std::strerror(nErrno));
    std::fflush(stderr);
}

void CRecorderDlg::TellDropouts()
{
    if (!m_bTakeRunning || m_encoder.m_pCapture || m_encoder.IsFinishing())
        return;
    ShowDropouts();
    m_bTakeRunning = false;
    ShowCaption();
    m_sleepInhibitor.Release();
    const CDropouts::Summary summary = m_dropouts.GetSummary();
    if (summary.nCount == 0)
        return;
    Tell(LostAudioText(m_encoder.GetFileName(), summary, m_dropouts.SampleRate()),
         MB_ICONWARNING);
}

void CRecorderDlg::Tell(const std::string& strText, UINT nType)
{
    if (!m_bClosingForSignal) {
        AfxMessageBox(strText.c_str(), nType);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", AfxGetAppName(), strText.c_str());
    std::fflush(stderr);
}

void CRecorderDlg::CloseForSignal()
{
    m_bClosingForSignal = true;
    // Whatever box is open gives its safe answer; the code after it then finds the window closing.
    EndModalLoops();
    OnCancel();
}

void CRecorderDlg::FinishForLostDisplay()
{
    m_bClosingForSignal = true;
    m_evQuit.SetEvent();
    const bool bRecording = m_encoder.m_pCapture != nullptr;
    m_encoder.Stop();
    if (!m_encoder.WaitFinished(kCloseWaitMs)) {
        std::fprintf(stderr, "%s: %s\n", AfxGetAppName(), m_encoder.Unwritten().c_str());
    } else if (bRecording) {
        std::fprintf(stderr, "%s: the recording into \"%s\" was finished.\n", AfxGetAppName(),
                     m_encoder.GetFileName().c_str());
    }
    std::fflush(stderr);
    ShowFault();
    if (!m_bTakeRunning)
        return;
    const CDropouts::Summary summary = m_dropouts.GetSummary();
    if (summary.nCount != 0)
        Tell(LostAudioText(m_encoder.GetFileName(), summary, m_dropouts.SampleRate()),
             MB_ICONWARNING);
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
