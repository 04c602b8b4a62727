// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/DlgOptions.h"

#include <array>
#include <cstddef>
#include <cstdio>

#include "app/RecorderDlg.h"
#include "lame_enc/BeConfig.h"
#include "options/OptionTables.h"
#include "platform/kernel/Translate.h"

#include <string>

namespace {

// The texts the lists show for a value: "<n> kbps" and "<n> Hz".
struct ValueText {
    char sz[32];
};
ValueText Kbps(DWORD dwValue)
{
    ValueText text{};
    const std::string shown = FormatText(Tr("CDlgOptions", "%1 kbps"), {std::to_string(dwValue)});
    std::snprintf(text.sz, sizeof text.sz, "%s", shown.c_str());
    return text;
}
ValueText Hz(DWORD dwValue)
{
    ValueText text{};
    const std::string shown = FormatText(Tr("CDlgOptions", "%1 Hz"), {std::to_string(dwValue)});
    std::snprintf(text.sz, sizeof text.sz, "%s", shown.c_str());
    return text;
}

// Selects the first entry, from the start of the list, that begins with the text (ignoring
// case); clears the selection when none does. Returns whether one matched.
bool SelectByText(CComboBox& cb, const ValueText& text)
{
    const int nIndex = cb.FindString(-1, text.sz);
    cb.SetCurSel(nIndex);
    return nIndex != CB_ERR;
}

// Fills the list with the table's values as text and selects value's entry (see SelectByText).
template <std::size_t N>
void ShowValues(CComboBox& cb, const std::array<DWORD, N>& table, ValueText (*text)(DWORD),
                DWORD value)
{
    cb.ResetContent();
    for (const DWORD dwValue : table)
        cb.AddString(text(dwValue).sz);
    SelectByText(cb, text(value));
}

// The index of value in the table, or nFallback.
template <typename T, std::size_t N>
int IndexOf(const std::array<T, N>& table, T value, int nFallback)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i] == value)
            return static_cast<int>(i);
    }
    return nFallback;
}

// The table's value for the list's selection; current when the list has none.
template <typename T, std::size_t N>
T Selected(const CComboBox& cb, const std::array<T, N>& table, T current)
{
    const int nIndex = cb.GetCurSel();
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= N)
        return current;
    return table[static_cast<std::size_t>(nIndex)];
}

// The enable rules, in their order. Every rule's control is disabled while a named preset is
// selected; those that follow the VBR box are enabled only while it is ticked.
struct EnableRule {
    int nID;
    bool bFollowsVBR;
};
constexpr EnableRule kEnableRules[] = {
    {IDC_BITRATE, false},   {IDC_MAX_BITRATE, true}, {IDC_RESAMPLE_RATE, false},
    {IDC_STEREO_MODE, false}, {IDC_VBR, false},      {IDC_VBR_HEADER, true},
    {IDC_VBR_QUALITY, true},
};

constexpr int kVBRQualityMin = 0;
constexpr int kVBRQualityMax = 9;

}   // namespace

IMPLEMENT_DYNAMIC(CDlgOptions, CDialog)

BEGIN_MESSAGE_MAP(CDlgOptions, CDialog)
    ON_BN_CLICKED(IDC_VBR, &CDlgOptions::OnVBR)
    ON_CBN_SELCHANGE(IDC_PRESET, &CDlgOptions::OnSelchangePreset)
END_MESSAGE_MAP()

CDlgOptions::CDlgOptions(CWnd* pParent)
    : CDialog(IDD_OPTIONS, pParent),
      m_pRecorderDlg(nullptr),
      m_bVBR(FALSE),
      m_bVBRHeader(FALSE),
      m_bCRC(FALSE),
      m_bOriginal(FALSE),
      m_bPresetLocked(false)
{
}

CDlgOptions::~CDlgOptions() = default;

void CDlgOptions::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_BITRATE, m_cbBitrate);
    DDX_Control(pDX, IDC_SAMPLE_RATE, m_cbSampleRate);
    DDX_Control(pDX, IDC_MAX_BITRATE, m_cbMaxBitrate);
    DDX_Control(pDX, IDC_RESAMPLE_RATE, m_cbResampleRate);
    DDX_Control(pDX, IDC_STEREO_MODE, m_cbStereoMode);
    DDX_Control(pDX, IDC_PRESET, m_cbPreset);
    DDX_Control(pDX, IDC_VBR_QUALITY, m_sliderVBRQuality);
    DDX_Check(pDX, IDC_VBR, m_bVBR);
    DDX_Check(pDX, IDC_VBR_HEADER, m_bVBRHeader);
    DDX_Check(pDX, IDC_CRC, m_bCRC);
    DDX_Check(pDX, IDC_ORIGINAL, m_bOriginal);
}

BOOL CDlgOptions::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The dialog edits the window's record in place; OnOK writes back into it.
    const auto& lhv1 = m_pRecorderDlg->m_encoder.GetConfig()->format.LHV1;

    // Each list shows its table and selects the record's value; a value not in the table leaves
    // the list without a selection, which OnOK reads as "keep the record's value".
    ShowValues(m_cbBitrate, g_nBitrates, Kbps, lhv1.dwBitrate);
    ShowValues(m_cbMaxBitrate, g_nBitrates, Kbps, lhv1.dwMaxBitrate);
    ShowValues(m_cbSampleRate, g_nSampleRates, Hz, lhv1.dwSampleRate);

    // The table's first rate, 0, lets the encoder choose and is shown as "Auto"; so is a rate the
    // table does not hold.
    m_cbResampleRate.ResetContent();
    m_cbResampleRate.AddString(Tr("CDlgOptions", "Auto").c_str());
    for (std::size_t i = 1; i < g_nResampleRates.size(); ++i)
        m_cbResampleRate.AddString(Hz(g_nResampleRates[i]).sz);
    if (!SelectByText(m_cbResampleRate, Hz(lhv1.dwReSampleRate)))
        m_cbResampleRate.SetCurSel(0);

    // Mode and preset are named; a value not in the table shows the first name.
    m_cbStereoMode.ResetContent();
    for (const char* szName : g_strStereoModes)
        m_cbStereoMode.AddString(Tr("OptionTables", szName).c_str());
    m_cbStereoMode.SetCurSel(IndexOf(g_nStereoModes, lhv1.nMode, 0));

    m_cbPreset.ResetContent();
    for (const char* szName : g_strPresets)
        m_cbPreset.AddString(Tr("OptionTables", szName).c_str());
    m_cbPreset.SetCurSel(IndexOf(g_nPresets, lhv1.nPreset, 0));

    // The check boxes go through data exchange, written to the controls at the end.
    m_bVBR = lhv1.bEnableVBR;
    m_bVBRHeader = lhv1.bWriteVBRHeader;
    m_bCRC = lhv1.bCRC;
    m_bOriginal = lhv1.bOriginal;

    m_sliderVBRQuality.SetRange(kVBRQualityMin, kVBRQualityMax, FALSE);
    m_sliderVBRQuality.SetPos(lhv1.nVBRQuality);

    // A named preset fixes the fields it sets, so they open disabled, as after choosing it.
    m_bPresetLocked = m_cbPreset.GetCurSel() > kLastPlainPreset;
    ApplyEnableRules(false);

    UpdateData(FALSE);
    return TRUE;
}

void CDlgOptions::ApplyEnableRules(bool bVBROnly)
{
    for (const EnableRule& rule : kEnableRules) {
        if (bVBROnly && !rule.bFollowsVBR)
            continue;
        const bool bEnable = !m_bPresetLocked && (!rule.bFollowsVBR || m_bVBR != FALSE);
        if (CWnd* pControl = GetDlgItem(rule.nID))
            pControl->EnableWindow(bEnable ? TRUE : FALSE);
    }
}

void CDlgOptions::OnSelchangePreset()
{
    UpdateData(TRUE);
    m_bPresetLocked = m_cbPreset.GetCurSel() > kLastPlainPreset;
    ApplyEnableRules(false);
}

void CDlgOptions::OnVBR()
{
    UpdateData(TRUE);
    ApplyEnableRules(true);
}

void CDlgOptions::OnOK()
{
    UpdateData(TRUE);

    // A list without a selection (the record held a value outside its table) keeps the
    // record's value.
    auto& lhv1 = m_pRecorderDlg->m_encoder.GetConfig()->format.LHV1;
    lhv1.dwBitrate = Selected(m_cbBitrate, g_nBitrates, lhv1.dwBitrate);
    lhv1.dwMaxBitrate = Selected(m_cbMaxBitrate, g_nBitrates, lhv1.dwMaxBitrate);
    lhv1.dwSampleRate = Selected(m_cbSampleRate, g_nSampleRates, lhv1.dwSampleRate);
    lhv1.dwReSampleRate = Selected(m_cbResampleRate, g_nResampleRates, lhv1.dwReSampleRate);
    lhv1.nMode = Selected(m_cbStereoMode, g_nStereoModes, lhv1.nMode);
    lhv1.nPreset = Selected(m_cbPreset, g_nPresets, lhv1.nPreset);
    lhv1.bEnableVBR = m_bVBR;
    lhv1.bWriteVBRHeader = m_bVBRHeader;
    lhv1.bCRC = m_bCRC;
    lhv1.bOriginal = m_bOriginal;
    lhv1.nVBRQuality = m_sliderVBRQuality.GetPos();

    // The meter shows one bar or two from its next paint on.
    m_pRecorderDlg->m_meter.m_bStereo = lhv1.nMode != BE_MP3_MODE_MONO;

    CDialog::OnOK();
}

void CRecorderDlg::OnOptions()
{
    // The record exists only while stopped; the button is disabled otherwise, but a command that
    // still arrives must not open the dialog over nothing.
    if (m_encoder.GetConfig() == nullptr)
        return;
    CDlgOptions dlg;
    dlg.m_pRecorderDlg = this;
    dlg.DoModal();
}
