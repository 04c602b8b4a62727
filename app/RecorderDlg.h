// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recorder window: file name box, Rec, Stop, Pause and Options..., the info panel and the
// level meter. It owns the encoder object and the meter, and the refresh thread.
//
// Thread safety: every member runs on the UI thread, except UpdateInfo (refresh thread too) and
// OnRecordingFault (capture thread). The members that several threads touch say so.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/InfoPanel.h"
#include "meter/VolumeMeter.h"
#include "pipeline/LameEncoder.h"
#include "pipeline/RecorderStatus.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Thread.h"
#include "platform/session/SleepInhibitor.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/UiThread.h"

// Control ids of dialog template 102.
constexpr UINT IDD_RECORDER = 102;
constexpr UINT IDR_MAINFRAME = 128;
constexpr int IDC_FILENAME = 1001;
constexpr int IDC_STOP = 1002;
constexpr int IDC_PAUSE = 1003;
constexpr int IDC_OPTIONS = 1004;
constexpr int IDC_REC = 1005;
constexpr int IDC_METER_FRAME = 1018;
constexpr int IDC_TIME_LEFT = 1021;
constexpr int IDC_AVERAGE_BITRATE = 1020;
constexpr int IDC_TIME = 1022;
constexpr int IDC_FILE_SIZE = 1023;
constexpr int IDC_CURRENT_BITRATE = 1025;
constexpr UINT IDC_METER = 0xE900;

// Free bytes available to the user on the file system that holds a directory; empty when unknown.
using FreeSpaceSource = std::function<std::optional<std::uint64_t>(const char* pszDirectory)>;

class CRecorderDlg : public CDialog, public CRecorderStatus {
public:
    explicit CRecorderDlg(CWnd* pParent = nullptr);
    ~CRecorderDlg() override;

    // CRecorderStatus: the level pair and the five statistics live in the base.
    void UpdateInfo() override;
    // Capture thread: hands the stop and the message to the UI thread.
    void OnRecordingFault() override;
    // Finishing thread: hands the end of a take finished in the background to the UI thread.
    void OnTakeFinished() override;
    // How long closing waits for a take still finishing in the background.
    static constexpr DWORD kCloseWaitMs = 10000;

    BOOL DestroyWindow() override;

    // Replaces where "Time left on drive" gets its free bytes (the file system by default).
    // Any thread.
    void SetFreeSpaceSource(FreeSpaceSource source);

    // UI thread: the file name box. A name is bytes: one that is not UTF-8 is shown with
    // replacement characters and, as long as the box still shows it so, used as given.
    void SetFileName(const std::string& strFileName);
    std::string GetFileName() const;

    // UI thread: ends the window as its close box does, for a signal that asks the program to end,
    // whatever modal box is open: the box gives its safe answer and what follows shows no box.
    void CloseForSignal();
    // UI thread, once the display is gone: the take is finished as on Stop and what would be told
    // in a box goes to stderr; the caller then ends the process. Touches no window.
    void FinishForLostDisplay();
    // Refresh thread: a take runs, whose source is watched for stalls.
    bool WatchesSource() const { return m_bWatchSource.load(); }
    // Closed when the window goes: calls posted for the window with it are then dropped.
    const UiTargetRef& GetUiTarget() const { return m_uiTarget; }

    CLameEncoder m_encoder;
    CVolumeMeter m_meter;
    // Filled by OnInitDialog on the UI thread before the refresh thread starts; read by that
    // thread only afterwards.
    HANDLE m_hWait[2] = {nullptr, nullptr};
    // Set by DestroyWindow; taken by the refresh thread.
    CEvent m_evQuit;
    HICON m_hIcon;
    CEdit m_edtFileName;
    CButton m_btnRec;
    CButton m_btnStop;
    CButton m_btnPause;
    CButton m_btnOptions;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnRec();
    afx_msg void OnStop();
    afx_msg void OnPause();
    afx_msg void OnOptions();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    DECLARE_MESSAGE_MAP()

private:
    // The stopped state of the buttons and the two controls, the meter at the bottom.
    void ShowStopped();
    // UI thread: finishes a recording that failed by itself and tells the user, once.
    void FinishFaultedRecording();
    void ShowFault();
    // UI thread, once Stop returned: the fault and the dropouts are told, unless the take is
    // still finishing in the background (the caption then says so).
    void TellEndOfTake();
    // The user is told by a message box, or on stderr once a signal closes the window.
    void Tell(const std::string& strText, UINT nType);
    // UI thread: whether Rec may start a take into this name: a regular file that is empty or
    // absent, or one the user agrees to replace. Refuses other kinds of file and a file being
    // recorded with a message, before asking anything.
    // The file the name means then goes to identity, so that Start opens only that one.
    bool MayRecordInto(const std::string& strFileName, FileIdentity& identity);
    // UI thread, on every refresh: the running take's new dropouts go to stderr, one line each,
    // and the caption says how many and how long.
    void ShowDropouts();
    // UI thread, on every refresh: a tag that fell behind the file is told once on stderr; the
    // caption then says so until the take ends.
    void ShowTagStale();
    // UI thread: the caption for the window as it is now: the template's, then whether a take
    // records or is paused, its dropouts, whether it is being finished. ShowCaption sets it when
    // it changed.
    std::string ComposeCaption() const;
    void ShowCaption();
    // UI thread, once a take has ended: the caption no longer tells of it and, when the take lost
    // audio, the user is told once how much and where the longest loss was.
    void TellDropouts();
    // UI thread: the five panel texts from the counters as they are now, and the levels of the
    // blocks not shown yet to the meter: all of them, or when bPaced those due at the showing
    // pace, with the texts that change often limited to their pace.
    void ShowInfo(const std::optional<std::uint64_t>& freeBytes, bool bPaced);
    // UI thread: a showing the refresh thread queued; the showings then go on at the pace of
    // kShowTimer until they have caught up with the blocks.
    void ShowPaced();
    // Any thread; the source runs outside m_mutexDisk, so a slow one blocks no other caller.
    std::optional<std::uint64_t> FreeBytesForOutput();

    // The panel's texts as shown and the handover from the refresh thread; see CInfoPanel.
    CInfoPanel m_panel;
    // Showings while blocks arrive: 25 a second, the meter moving as smoothly as film does.
    static constexpr UINT_PTR kShowTimer = 1;
    static constexpr UINT kShowMilliseconds = 40;
    bool m_bPacing = false;   // kShowTimer runs; UI thread only
    // Refresh thread only: when it last asked for the free space, and the answer.
    std::optional<std::chrono::steady_clock::time_point> m_freeAskedAt;
    std::optional<std::uint64_t> m_freeBytes;
    // A take runs: the refresh thread refreshes once a second while no block comes, so that a
    // source that stopped delivering shows. Written by the UI thread, read by the refresh thread.
    std::atomic<bool> m_bWatchSource{false};
    // Set by the UI thread's refreshes (the window opens, a take ends), taken by the refresh
    // thread: the free space is asked anew at once.
    std::atomic<bool> m_bFreeSpaceWanted{false};
    // The refresh thread; started by OnInitDialog, joined by DestroyWindow. UI thread only.
    CWinThreadRef m_pInfoThread;
    // Closed by DestroyWindow on the UI thread; never reassigned, so any thread may copy it.
    const UiTargetRef m_uiTarget;
    // True while a signal closes the window: no message box may hold the exit. UI thread only.
    bool m_bClosingForSignal = false;
    // The caption of the template, shown while no take runs. UI thread only.
    std::string m_strCaption;
    std::string m_strCaptionShown;   // the caption as last set; UI thread only
    // The name SetFileName was given, and the box's text for it. UI thread only.
    std::string m_strFileName;
    std::string m_strFileNameShown;
    // The take whose dropouts are shown runs (or has not been told yet), and how many of its
    // dropouts have been shown. UI thread only.
    bool m_bTakeRunning = false;
    std::uint32_t m_nDropoutsShown = 0;
    bool m_bTagStaleShown = false;   // UI thread only
    // Held while m_bTakeRunning: the machine neither suspends nor idles under a take. UI thread.
    CSleepInhibitor m_sleepInhibitor;

    // Both guarded by m_mutexDisk. The directory "Time left on drive" measures (empty: the current
    // directory) is written by OnRec on the UI thread; both are read by UpdateInfo on any thread.
    std::mutex m_mutexDisk;
    std::string m_strOutputDir;
    std::shared_ptr<const FreeSpaceSource> m_freeSpace;   // never null
};
