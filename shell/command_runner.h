// Long commands computed off the interface thread. A job reads the image of
// a frame of its document on a thread of its own (which splits its work on
// the worker pool as ever) and hands the result back to the interface
// thread, which opens the window for it; meanwhile the interface goes on
// painting, scrolling and opening menus. After 0.3 s a busy bar with Cancel
// shows in the status bar; Cancel or Esc stops the job at the next piece of
// its work, and it leaves no window and no memory behind. Jobs run one at a
// time in the order given: one given while another runs waits its turn, and
// the status bar says so.
#pragma once

#include "vbfns1.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class QWidget;

class CommandRunner : public QObject {
    Q_OBJECT

public:
    struct Job {
        std::string name;            // the command, for the status bar: "Color1"
        const void* owner = nullptr;  // the view it reads the image of and that takes the result
        // Looks up the source image when the job starts (null: there is none).
        std::function<const VBfns*()> input;
        // Computes the result; runs off the interface thread.
        std::function<VBfns(const VBfns&)> compute;
        // Takes the result on the interface thread.
        std::function<void(VBfns&& result)> finish;
        // On the interface thread when memory ran out while computing.
        std::function<void()> outOfMemory;
    };

    static CommandRunner& instance();

    // Starts the job, or queues it behind the one that runs.
    void submit(Job job);
    // Stops the job that runs (its result is dropped); those waiting go on.
    void cancel();
    // True while a job runs or waits.
    bool busy() const { return running_ || !waiting_.empty(); }
    // Drops the jobs of a view that goes; when the running one is its, stops
    // it and waits for its thread, so that the view's image can go.
    void forget(const void* owner);
    // Stops everything and waits (the program ends).
    void shutdown();
    // Lets the event loop run until no job runs or waits (tests, shutdown).
    void waitIdle();
    // The status bar the busy bar goes into (the main frame's).
    void setStatusBar(QStatusBar* bar);
    // How long a job runs before the busy bar shows, in milliseconds.
    static constexpr int kShowAfterMs = 300;

    // The busy bar, for tests: visible while it shows.
    QWidget* busyBar() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CommandRunner();
    ~CommandRunner() override;
    void startNext();
    // Back on the interface thread once the thread is done.
    void done(std::uint64_t job, std::unique_ptr<VBfns> result, bool cancelled, bool outOfMemory);
    void showState();

    struct Running {
        Job job;
        std::uint64_t id = 0;
        std::thread thread;
    };
    std::uint64_t started_ = 0;
    std::deque<Job> waiting_;
    std::unique_ptr<Running> running_;
    std::atomic<bool> stop_{false};
    QPointer<QStatusBar> bar_;
    QPointer<QWidget> busy_;
    QLabel* label_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QTimer* showTimer_ = nullptr;
};
