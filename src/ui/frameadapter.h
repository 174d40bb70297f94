#pragma once

// The bridge between the recovery worker and the windows. The worker calls
// Send and the dialog functions from its own thread; each call is carried to
// the user-interface thread as a blocking queued invocation, so the worker
// waits until the handler (or the modal dialog) has finished there and the
// handler reads the shared job state while the worker is blocked. A call made
// on the user-interface thread itself (the start-up header line, Clear Log)
// runs the handler directly.
//
// Handlers never wait for the worker; the user-interface thread must keep
// running its event loop while a job runs (a modal dialog's loop counts).
//
// Progress steps are the exception: a scan sends one per page, hundreds of
// thousands for a large file, and a blocking call for each would cost the
// worker more than the pages. The worker's steps are gathered and carried
// over together at most every kStepInterval (UM_PROGRESS, kProgressStep,
// lParam = the number of steps); any other message carries the steps
// gathered before it first, so the handlers see everything in order.

#include <chrono>
#include <cstdint>
#include <type_traits>

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include "job/frame.h"

namespace ravelin::ui {

// Runs the handler of one worker message on the user-interface thread.
class MessageReceiver {
public:
    virtual ~MessageReceiver() = default;
    virtual std::intptr_t HandleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

class FrameAdapter final : public QObject, public job::Frame, public job::WorkerDialogs {
    Q_OBJECT
public:
    // Lives on (and must be created on) the user-interface thread.
    explicit FrameAdapter(QObject* parent = nullptr) : QObject(parent) {}

    // The receiver of messages and the dialogs shown on the user-interface
    // thread; both must outlive every job.
    void Bind(MessageReceiver* receiver, job::WorkerDialogs* dialogs)
    {
        this->receiver = receiver;
        this->dialogs = dialogs;
    }

    static constexpr std::chrono::milliseconds kStepInterval{40};

    std::intptr_t Send(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        if (QThread::currentThread() != thread()) {
            if (message == job::UM_PROGRESS && wParam == job::kProgressStep) {
                ++gatheredSteps;
                const auto now = std::chrono::steady_clock::now();
                if (now - stepsSentAt < kStepInterval)
                    return 0;
                stepsSentAt = now;
                return SendGatheredSteps();
            }
        }
        return OnUiThread([&] { return receiver ? receiver->HandleMessage(message, wParam, lParam) : 0; });
    }

    int ShowMessageDialog(const std::string& text, job::MessageButtons buttons) override
    {
        return OnUiThread([&] { return dialogs ? dialogs->ShowMessageDialog(text, buttons) : job::kAnswerNo; });
    }

    int ShowMessage(const std::string& text, job::MessageButtons buttons, job::MessageKind kind) override
    {
        return OnUiThread([&] { return dialogs ? dialogs->ShowMessage(text, buttons, kind) : job::kAnswerNo; });
    }

    int ShowMessageOk(const std::string& text) override
    {
        return OnUiThread([&] { return dialogs ? dialogs->ShowMessageOk(text) : job::kAnswerNo; });
    }

    int ShowWarning(const std::string& text) override
    {
        return OnUiThread([&] { return dialogs ? dialogs->ShowWarning(text) : job::kAnswerNo; });
    }

    int ShowConnectionDialog(job::ConnectionAnswer& answer) override
    {
        return OnUiThread([&] { return dialogs ? dialogs->ShowConnectionDialog(answer) : job::kAnswerNo; });
    }

private:
    // Carries the worker's gathered steps over (from the worker only).
    std::intptr_t SendGatheredSteps()
    {
        if (gatheredSteps == 0)
            return 0;
        const auto steps = static_cast<std::intptr_t>(gatheredSteps);
        gatheredSteps = 0;
        std::intptr_t result = 0;
        QMetaObject::invokeMethod(
            this,
            [&] { result = receiver ? receiver->HandleMessage(job::UM_PROGRESS, job::kProgressStep, steps) : 0; },
            Qt::BlockingQueuedConnection);
        return result;
    }

    template <typename Call>
    auto OnUiThread(Call call) -> std::invoke_result_t<Call>
    {
        if (QThread::currentThread() == thread())
            return call();
        SendGatheredSteps();
        std::invoke_result_t<Call> result{};
        QMetaObject::invokeMethod(
            this, [&] { result = call(); }, Qt::BlockingQueuedConnection);
        return result;
    }

    MessageReceiver* receiver = nullptr;
    job::WorkerDialogs* dialogs = nullptr;
    // The worker's steps not yet carried over, and when steps last were.
    std::uint64_t gatheredSteps = 0;
    std::chrono::steady_clock::time_point stepsSentAt{};
};

}  // namespace ravelin::ui
