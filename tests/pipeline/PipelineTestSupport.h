// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared by the capture and encoder tests: a recorder status that counts what the pipeline does,
// a message box recorder and an installed test capture source.
#include "pipeline/RecorderStatus.h"
#include "platform/audio/TestCaptureSource.h"
#include "platform/kernel/MessageBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TestStatus : public CRecorderStatus {
public:
    void UpdateInfo() override { m_nUpdates.fetch_add(1); }
    void OnRecordingFault() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_faultThread = std::this_thread::get_id();
        }
        m_nFaults.fetch_add(1);
        m_evFault.SetEvent();
    }
    std::thread::id FaultThread()
    {
        std::lock_guard lock(m_mutex);
        return m_faultThread;
    }

    std::atomic<int> m_nUpdates{0};   // UpdateInfo calls, from any thread
    std::atomic<int> m_nFaults{0};
    CEvent m_evFault;

private:
    std::mutex m_mutex;
    std::thread::id m_faultThread;   // guarded by m_mutex
};

// Collects every message box text; the presenter is process-wide, so one instance at a time.
class MessageRecorder {
public:
    MessageRecorder() { s_instance = this; m_previous = SetMessageBoxPresenter(&Present); }
    ~MessageRecorder() { SetMessageBoxPresenter(m_previous); s_instance = nullptr; }

    std::vector<std::string> Texts()
    {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }

private:
    static int Present(const char* text, UINT type)
    {
        std::lock_guard lock(s_instance->m_mutex);
        s_instance->m_texts.push_back(text);
        EXPECT_EQ(type, MB_ICONERROR);
        return IDOK;
    }

    static inline MessageRecorder* s_instance = nullptr;
    MessageBoxPresenter m_previous = nullptr;
    std::mutex m_mutex;
    std::vector<std::string> m_texts;   // guarded by m_mutex
};

// Installs a fresh test source and the status as the window for the duration of a test.
class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_source = std::make_shared<TestCaptureSource>();
        InstallTestCaptureSource(m_source);
        g_pRecorderDlg = &m_status;
    }
    void TearDown() override
    {
        g_pRecorderDlg = nullptr;
        InstallTestCaptureSource(nullptr);
    }

    // Waits for the update event until done() holds; false after two seconds without progress.
    template <typename Done>
    bool WaitForUpdates(Done done)
    {
        while (!done())
            if (WaitForSingleObject(m_status.m_evUpdate, 2000) != WAIT_OBJECT_0)
                return done();
        return true;
    }

    std::shared_ptr<TestCaptureSource> m_source;
    TestStatus m_status;
    MessageRecorder m_messages;
};
