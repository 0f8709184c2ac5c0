// APPLY, OK and CANCEL of the main window: the saves on the PC, the pointer
// settings handed to the system, and the write of both slots of the mouse
// with its progress bar.
#include "config/error_texts.h"
#include "config/message_dialogs.h"
#include "config/pointer_settings.h"
#include "config/velkoran_gm_config_main.h"
#include "platform/session.h"
#include "profile/dm.h"
#include "skin/buttons.h"
#include "skin/progress_bar.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <thread>

using velkoran::skin::MessageDialog;

// Ignored while writes run. APPLY stays disabled through ApplySettings and is re-enabled here only
// on failure; on success ApplySettings sets it itself.
void TVelkoranGMConfigMain::BtnApplyMouseUp() {
    if (FApplying)
        return;
    BtnApply->setEnabled(false);
    if (!ApplySettings())
        BtnApply->setEnabled(true);
}

// Returns Saved when every save worked. Otherwise the dialog decides: answer 1 gives FailedGoOn,
// and any other answer gives FailedStop.
TVelkoranGMConfigMain::TSaveOutcome TVelkoranGMConfigMain::SaveOnPC(const QString& GoOnText) {
    // All five saves run even after one failed, so that everything that can
    // be saved is; the first failure is the one shown.
    TProfileError first;
    // lastError is read right after the failed call, before a later save can replace it.
    auto step = [&](bool ok) {
        if (!ok && !first)
            first = FDM.lastError();
    };
    step(FDM.SaveBackToCurrentProfileInfo());
    step(FDM.SaveCurrentProfileInfoToRegistry());
    step(FDM.SaveBackAllProfileInfoToFile());
    step(FDM.SaveBackAllProfileInfoToRegistry());
    step(FDM.SaveProfileGroupSettingInfoToRegistry());
    if (!first)
        return TSaveOutcome::Saved;
    const int answer = ShowMessageDialog(tr("Warning"), TErrorTexts::ProfileError(first), GoOnText,
                                         MessageDialog::Icon::Error);
    return answer == 1 ? TSaveOutcome::FailedGoOn : TSaveOutcome::FailedStop;
}

// Does nothing without FSystemSettings. The callback runs on the worker, so QPointer covers a
// window that is destroyed before it fires.
void TVelkoranGMConfigMain::StartPointerSettings() {
    if (!FSystemSettings)
        return;
    QPointer<TVelkoranGMConfigMain> self(this);
    velkoran::config::StartApplyPointerSettings(FSystemSettings, PointerParams, [self] {
        // On the worker: hand the news to the window's thread.
        if (self)
            QMetaObject::invokeMethod(self.data(), &TVelkoranGMConfigMain::pointerSettingsApplied,
                                      Qt::QueuedConnection);
    });
}

// Steps in order: confirm (answer 2 cancels), save on the PC, hand over pointer settings, build
// the plan, check the device, write. Every early exit emits applyFinished(false). Pointer settings
// are started even when the device write fails later.
bool TVelkoranGMConfigMain::ApplySettings() {
    if (ShowMessageDialog(tr("Apply Settings"),
                          tr("Profiles in 'Mode1' and 'Mode2' will be saved into mouse memory."),
                          tr("The old profile will be overwrite.")) == 2) {
        emit applyFinished(false);
        return false;
    }

    const TSaveOutcome saved = SaveOnPC(tr("Not everything could be saved on this PC. Press OK "
                                           "to write the mouse anyway."));
    if (saved == TSaveOutcome::FailedStop) {
        emit applyFinished(false);
        return false;
    }

    if (PointerParamsChanged) {
        StartPointerSettings();
        PointerParamsChanged = false;
    }

    // Every block is built before anything is sent: a profile the mouse
    // cannot take is refused here, naming what does not fit.
    TDeviceRequestPlan plan;
    try {
        plan = BuildApplyRequests(FDM, PollingRateChanged);
    } catch (const TDeviceValueError& e) {
        // For a problem in slot 0 or 1, the profile assigned to that slot is read so
        // LocateDeviceProblem can refine the problem. If the read fails, the problem is shown
        // unchanged.
        TDeviceValueProblem problem = e.problem();
        if (problem.Slot == 0 || problem.Slot == 1) {
            auto profile = std::make_unique<TMOUSEPROFILEINFO>();
            if (FDM.ReadProfileInfo(
                    *profile, FDM.FProfileSettingGroup.ProfileIndexOfProfileGroup[problem.Slot]))
                velkoran::config::LocateDeviceProblem(problem, *profile);
        }
        // The second line tells whether the PC save had fully succeeded.
        ShowMessageDialog(tr("Apply Settings"), TErrorTexts::DeviceProblem(problem),
                          saved == TSaveOutcome::Saved
                              ? tr("Nothing was written to the mouse. The settings were saved "
                                   "on this PC.")
                              : tr("Nothing was written to the mouse."),
                          MessageDialog::Icon::Error);
        emit applyFinished(false);
        return false;
    }

    // The device check comes after the plan is built, so a profile the mouse cannot take is
    // reported even with no mouse connected.
    if (!uiSTDCommand1->IsDeviceExist()) {
        ShowMessageDialog(tr("Warning"),
                          tr("Please connect your mouse device before apply new settings!"),
                          QString(), MessageDialog::Icon::Warning);
        emit applyFinished(false);
        return false;
    }

    StartProgress();
    FLastApplyResult = RunDeviceWrites(plan);
    if (!FLastApplyResult.ok()) {
        StopProgress();
        ShowMessageDialog(tr("Apply Settings"), TErrorTexts::ApplyFailure(FLastApplyResult),
                          saved == TSaveOutcome::Saved
                              ? tr("The settings were saved on this PC.")
                              : tr("Not all settings could be saved on this PC."),
                          MessageDialog::Icon::Error);
        emit applyFinished(false);
        if (FCloseAfterApply)
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return false;
    }

    // After a polling rate change the mouse re-enumerates: APPLY waits for
    // its arrival.
    BtnApply->setEnabled(!PollingRateChanged);
    PollingRateChanged = false;
    NotifyMonitor();
    // Only a complete PC save clears SettingsChanged, so after a partly failed save CANCEL still
    // asks before closing.
    if (saved == TSaveOutcome::Saved)
        SettingsChanged = false;
    emit applyFinished(true);
    if (FCloseAfterApply)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return true;
}

// Sets FApplying for the duration of the write, which makes APPLY and OK clicks return early.
TApplyDeviceResult TVelkoranGMConfigMain::RunDeviceWrites(const TDeviceRequestPlan& Plan) {
    // The requests and their pauses run on a worker while this thread keeps
    // serving the window: the progress bar moves, the window repaints, and
    // a slow or hung request never freezes it. Nothing else uses the channel
    // meanwhile: APPLY is disabled and closing waits for the end.
    FApplying = true;
    auto result = std::make_shared<TApplyDeviceResult>();
    QEventLoop loop;
    // The queued connection is made before the worker starts, so its signal cannot be missed. The
    // emit on the worker posts quit to this thread's loop.
    const auto done = connect(this, &TVelkoranGMConfigMain::deviceWritesDone, &loop,
                              &QEventLoop::quit, Qt::QueuedConnection);
    TuiSTDCommand* channel = uiSTDCommand1;
    // Plan is captured by reference, which holds because the worker is joined before this method
    // returns.
    std::thread worker([this, channel, &Plan, result] {
        *result = RunApplyRequests(*channel, Plan, [](unsigned milliseconds) {
            if (milliseconds > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        });
        emit deviceWritesDone();
    });
    loop.exec();
    worker.join();
    disconnect(done);
    FApplying = false;
    return *result;
}

// The timer runs on the window thread, so it keeps ticking while RunDeviceWrites waits in its
// loop. After a polling rate change the ticks are 200 ms apart instead of 100 ms.
void TVelkoranGMConfigMain::StartProgress() {
    TimerProcess->stop();
    TimerProcess->setInterval(PollingRateChanged ? 200 : 100);
    ProgressBarTime->setValue(0);
    TimerProcess->start();
    ProgressBarTime->show();
}

void TVelkoranGMConfigMain::StopProgress() {
    TimerProcess->stop();
    ProgressBarTime->hide();
    ProgressBarTime->setValue(0);
}

// Adds 10 per tick up to 90, then steps to 91 and switches to 1-second ticks; the next tick passes
// 100 and hides the bar. At 100 ms this takes about 2 s, at 200 ms about 3 s. The bar hides on its
// own whether or not the writes have finished.
void TVelkoranGMConfigMain::TimerProcessTimer() {
    const int v = ProgressBarTime->value();
    if (v == 90) {
        TimerProcess->stop();
        TimerProcess->setInterval(1000);
        TimerProcess->start();
        ProgressBarTime->setValue(v + 1);
        return;
    }
    ProgressBarTime->setValue(v + 10);
    if (ProgressBarTime->value() >= 100) {
        TimerProcess->stop();
        ProgressBarTime->hide();
        ProgressBarTime->setValue(0);
    }
}

// Looks up a window by the class name TVelkoranGMMonitorMain and sends it kMessageSettingsApplied,
// carrying this window's handle or 0. With no session or no such window, nothing is sent.
void TVelkoranGMConfigMain::NotifyMonitor() {
    if (!FSession)
        return;
    const velkoran::platform::WindowHandle monitor =
        FSession->findWindow(u"TVelkoranGMMonitorMain", u"");
    if (monitor == velkoran::platform::kNoWindow)
        return;
    const uint64_t own = FSessionWindow ? FSessionWindow->handle() : 0;
    FSession->sendMessage(monitor, velkoran::platform::kMessageSettingsApplied, own, 0);
}

// Saves on the PC with its own go-on text and never writes the mouse. FailedStop keeps the window
// open.
void TVelkoranGMConfigMain::BtnOKMouseUp() {
    if (FApplying)
        return;
    if (SaveOnPC(tr("Not everything could be saved on this PC. Press OK to close anyway.")) ==
        TSaveOutcome::FailedStop)
        return;
    if (PointerParamsChanged) {
        StartPointerSettings();
        PointerParamsChanged = false;
    }
    close();
}

// With no changes the window closes at once. Otherwise answer 1 closes without any save call here,
// and any other answer keeps the window open.
void TVelkoranGMConfigMain::BtnCancelMouseUp() {
    if (!SettingsChanged) {
        close();
        return;
    }
    if (ShowLeaveNoSavingDialog(tr("Warning"),
                                tr("The settings was changed, save the current setting anyway?"),
                                QString()) == 1)
        close();
}
