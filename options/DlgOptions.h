// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The options dialog: the encoder settings of the next recording and the meter's layout.
//
// It edits the recorder window's encoder record in place: loaded when the dialog opens, written
// back at once by OK, untouched by Cancel, Esc and the close box. Precondition: no recording
// runs while it is open (the record is reachable only while the encoder is stopped).
// Thread safety: UI thread only.
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

class CRecorderDlg;

// Dialog template 129 and its controls.
constexpr UINT IDD_OPTIONS = 129;
constexpr int IDC_BITRATE = 1007;
constexpr int IDC_SAMPLE_RATE = 1008;
constexpr int IDC_MAX_BITRATE = 1009;
constexpr int IDC_RESAMPLE_RATE = 1010;
constexpr int IDC_STEREO_MODE = 1011;
constexpr int IDC_PRESET = 1012;
constexpr int IDC_VBR = 1013;
constexpr int IDC_CRC = 1014;
constexpr int IDC_VBR_HEADER = 1015;
constexpr int IDC_ORIGINAL = 1016;
constexpr int IDC_VBR_QUALITY = 1017;

class CDlgOptions : public CDialog {
    DECLARE_DYNAMIC(CDlgOptions)

public:
    explicit CDlgOptions(CWnd* pParent = nullptr);
    ~CDlgOptions() override;

    // The window whose encoder record and meter the dialog edits; set by the opener before
    // DoModal.
    CRecorderDlg* m_pRecorderDlg;

    CComboBox m_cbBitrate;
    CComboBox m_cbSampleRate;
    CComboBox m_cbMaxBitrate;
    CComboBox m_cbResampleRate;
    CComboBox m_cbStereoMode;
    CComboBox m_cbPreset;
    CSliderCtrl m_sliderVBRQuality;   // positions 0 (high quality) to 9 (low quality)
    BOOL m_bVBR;
    BOOL m_bVBRHeader;
    BOOL m_bCRC;
    BOOL m_bOriginal;
    // True while one of the named presets is selected: they fix mode, bitrate and VBR themselves.
    bool m_bPresetLocked;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    afx_msg void OnVBR();
    afx_msg void OnSelchangePreset();
    DECLARE_MESSAGE_MAP()

private:
    // Enables each rule's control by m_bPresetLocked and m_bVBR; with bVBROnly just the three
    // that follow the VBR box.
    void ApplyEnableRules(bool bVBROnly);
};
