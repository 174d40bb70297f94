/*
 * Tests that FrameAdapter carries a worker thread's messages and dialog requests to receivers on
 * the UI thread. A call from a worker blocks until the handler has run on the test's thread, then
 * returns that handler's result; a call made on the UI thread runs at once. Progress steps are
 * merged into fewer deliveries that never overtake the message sent after them, and an adapter
 * with nothing bound answers 0 or kAnswerNo. Receiver implements both receiving interfaces, so one
 * object records the thread and text of every handler call in the order they ran.
 */
#include "ui/frameadapter.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <QtTest>

using namespace ravelin;
using namespace ravelin::ui;

namespace {

// Records on which thread each handler ran and what shared text it read.
struct Receiver final : MessageReceiver, job::WorkerDialogs {
    // Points at a string the test owns and keeps changing; HandleMessage dereferences it at call
    // time, so each entry in seen is what the string held while that handler ran.
    std::string* shared = nullptr;
    std::vector<std::string> seen;
    std::vector<QThread*> threads;

    // The sum lets the sender check it got this handler's own result: the send for i = 7 with
    // wParam 1 must return UM_LOG_LINE + 1 + 7.
    std::intptr_t HandleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        threads.push_back(QThread::currentThread());
        seen.push_back(*shared);
        return static_cast<std::intptr_t>(message) + static_cast<std::intptr_t>(wParam) + lParam;
    }
    int ShowMessageDialog(const std::string& text, job::MessageButtons buttons) override
    {
        threads.push_back(QThread::currentThread());
        seen.push_back(text);
        // No for YesNo and OK otherwise, so the caller can tell from the returned value which kind
        // of box answered.
        return buttons == job::MessageButtons::YesNo ? job::kAnswerNo : job::kAnswerOk;
    }
    int ShowMessageOk(const std::string& text) override
    {
        threads.push_back(QThread::currentThread());
        seen.push_back(text);
        return job::kAnswerOk;
    }
    int ShowWarning(const std::string& text) override
    {
        threads.push_back(QThread::currentThread());
        // The prefix tells a warning apart from ShowMessageOk, which records the bare text.
        seen.push_back("warning: " + text);
        return job::kAnswerOk;
    }
    // Writes into the caller's answer; the test then checks that the worker's own answer object
    // holds this path after the call returns. No text is recorded here, only the thread.
    int ShowConnectionDialog(job::ConnectionAnswer& answer) override
    {
        threads.push_back(QThread::currentThread());
        answer.targetPath = "/tmp/target.ib";
        return job::kAnswerOk;
    }
};

}  // namespace

class FrameAdapterTest : public QObject {
    Q_OBJECT
private slots:
    void WorkerSendsRunOnTheUiThreadWhileTheWorkerWaits()
    {
        std::string currentLogLine;
        Receiver receiver;
        receiver.shared = &currentLogLine;
        FrameAdapter adapter;
        // The same object serves as both the message receiver and the dialog receiver.
        adapter.Bind(&receiver, &receiver);

        std::vector<std::intptr_t> results;
        std::atomic<bool> done{false};
        // The worker sends 200 log lines; each Send must block until the handler has copied the
        // shared text, or seen would hold "overwritten" entries.
        std::thread worker([&] {
            for (int i = 0; i < 200; ++i) {
                // The worker overwrites the shared text right after each send:
                // the handler must have read it before the send returned.
                currentLogLine = "line " + std::to_string(i);
                results.push_back(adapter.Send(job::UM_LOG_LINE, 1, i));
                currentLogLine = "overwritten";
            }
            done = true;
        });
        // QTRY_VERIFY_WITH_TIMEOUT processes events while it polls, which is what lets the queued
        // calls from the worker be handled at all; without it the first Send would block forever.
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);
        // Joined only after done, so the worker no longer writes results or the receiver when they
        // are read below.
        worker.join();
        QCOMPARE(receiver.seen.size(), std::size_t{200});
        for (int i = 0; i < 200; ++i) {
            QCOMPARE(receiver.seen[static_cast<std::size_t>(i)], "line " + std::to_string(i));
            QCOMPARE(results[static_cast<std::size_t>(i)], std::intptr_t{job::UM_LOG_LINE + 1 + i});
            // Every handler ran on the test's thread, never on the worker.
            QCOMPARE(receiver.threads[static_cast<std::size_t>(i)], QThread::currentThread());
        }
    }

    void UiThreadSendRunsDirectly()
    {
        std::string currentLogLine = "Ravelin Database(s) Log Report.........................";
        Receiver receiver;
        receiver.shared = &currentLogLine;
        FrameAdapter adapter;
        adapter.Bind(&receiver, &receiver);
        // No event loop runs between the send and the check.
        QCOMPARE(adapter.Send(job::UM_LOG_LINE, 0, 0), std::intptr_t{job::UM_LOG_LINE});
        // The handler has already read the text, which shows the call ran synchronously on this
        // thread.
        QCOMPARE(receiver.seen, std::vector<std::string>{currentLogLine});
    }

    void WorkerDialogsOpenOnTheUiThread()
    {
        std::string unused;
        Receiver receiver;
        receiver.shared = &unused;
        FrameAdapter adapter;
        adapter.Bind(&receiver, &receiver);
        int question = 0;
        int ok = 0;
        int warning = 0;
        int connection = 0;
        job::ConnectionAnswer answer;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            question = adapter.ShowMessageDialog("Do you want to close Application?", job::MessageButtons::YesNo);
            ok = adapter.ShowMessageOk("Process aborted by user.");
            warning = adapter.ShowWarning("Repair process finished, but not everything was copied:\nTable not created: T");
            connection = adapter.ShowConnectionDialog(answer);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);
        worker.join();
        QCOMPARE(question, job::kAnswerNo);
        QCOMPARE(ok, job::kAnswerOk);
        QCOMPARE(warning, job::kAnswerOk);
        QCOMPARE(connection, job::kAnswerOk);
        QCOMPARE(answer.targetPath, std::string("/tmp/target.ib"));
        // The warning reaches the receiver as a warning, not as its OK box.
        QCOMPARE(receiver.seen, (std::vector<std::string>{
                                    "Do you want to close Application?", "Process aborted by user.",
                                    "warning: Repair process finished, but not everything was copied:\nTable not created: T"}));
        // Four threads but three texts, because the connection dialog records only its thread.
        QCOMPARE(receiver.threads.size(), std::size_t{4});
        for (QThread* thread : receiver.threads)
            QCOMPARE(thread, QThread::currentThread());
    }

    void WorkerStepsArriveTogetherAndInOrder()
    {
        // A scan's steps, one per page, with log lines among them: the steps
        // reach the window in fewer calls, each saying how many it carries,
        // and never after the message that followed them.
        struct Counting final : MessageReceiver {
            std::vector<std::string> seen;
            std::intptr_t steps = 0;
            int stepCalls = 0;
            std::intptr_t HandleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override
            {
                // A merged delivery carries its step count in lParam, so steps are summed rather
                // than counted; every other message records how many steps had arrived before it.
                if (message == job::UM_PROGRESS && wParam == job::kProgressStep) {
                    steps += lParam;
                    ++stepCalls;
                } else {
                    seen.push_back(std::to_string(message) + " after " + std::to_string(steps) + " steps");
                }
                return 0;
            }
        } receiver;
        FrameAdapter adapter;
        adapter.Bind(&receiver, nullptr);
        // Enough steps that a delivery per step would be far above the stepCalls bound checked
        // below.
        constexpr int kSteps = 20000;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            adapter.Send(job::UM_PROGRESS, job::kProgressStart, kSteps);
            for (int i = 1; i <= kSteps; ++i) {
                // Each step is sent with lParam 0, yet receiver.steps must reach kSteps, so the
                // adapter supplies the count when it delivers merged steps.
                adapter.Send(job::UM_PROGRESS, job::kProgressStep, 0);
                // The log line at step 10000 must arrive after exactly 10000 steps: no step sent
                // before it may lag, and none sent after it may arrive first.
                if (i == kSteps / 2)
                    adapter.Send(job::UM_LOG_LINE, 0, 0);
            }
            adapter.Send(job::UM_PROGRESS, job::kProgressEnd, 0);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 60000);
        worker.join();
        QCOMPARE(receiver.steps, std::intptr_t{kSteps});
        // Fewer than 2000 calls means at least ten steps per delivery on average; the actual count
        // is printed on failure.
        QVERIFY2(receiver.stepCalls < kSteps / 10, qPrintable(QString::number(receiver.stepCalls)));
        // Start after 0 steps, the log line after exactly half, and the end after all 20000.
        QCOMPARE(receiver.seen, (std::vector<std::string>{
                                    std::to_string(job::UM_PROGRESS) + " after 0 steps",
                                    std::to_string(job::UM_LOG_LINE) + " after " + std::to_string(kSteps / 2) + " steps",
                                    std::to_string(job::UM_PROGRESS) + " after " + std::to_string(kSteps) + " steps"}));
    }

    void UnboundAdapterAnswersNo()
    {
        FrameAdapter adapter;
        // Unbound, Send returns 0 and the dialogs answer kAnswerNo without any event loop running.
        QCOMPARE(adapter.Send(job::UM_LOG_LINE, 0, 0), std::intptr_t{0});
        QCOMPARE(adapter.ShowMessageOk("x"), job::kAnswerNo);
        QCOMPARE(adapter.ShowWarning("x"), job::kAnswerNo);
    }
};

// QTEST_MAIN supplies main, with the application object the tests need; the moc include is
// required because Q_OBJECT is declared in this .cpp.
QTEST_MAIN(FrameAdapterTest)
#include "frameadapter_test.moc"
