// Long commands computed off the interface thread. A job reads the image of
// a frame of its document on a thread of its own (which splits its work on
// the worker pool as ever) and hands the result back to the interface
// thread, which opens the window for it; meanwhile the interface goes on
// painting, scrolling and opening menus. After 0.3 s a bar with Cancel
// shows in the status bar, in per cent where the work tells its share, else
// busy; Cancel or Esc stops the job at the next piece of its work, and it
// leaves no window and no memory behind. Jobs run one at a time in the
// order given: one given while another runs waits its turn, and the status
// bar says so.
//
// The image a job reads is shared with its window's slot, not borrowed: a
// window whose image is replaced while the job reads it (a stack's next
// frame, a following window made again) gets a new container, and the job
// reads the old one to its end. A job that follows its source is then
// computed again from the new image rather than finishing with a stale one.
#pragma once

#include "vbfns1.h"
#include "worker_pool.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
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
    // What a job's work hands back: called on the interface thread to take
    // its result (open its window, fill its table). A stopped job's is
    // dropped off the interface thread, with the result it holds.
    using Apply = std::function<void()>;

    struct Job {
        std::string name;            // the command, for the status bar: "Color1"
        std::string doing;           // what the status bar says while it runs; "Computing NAME..." when empty
        const void* owner = nullptr;  // the view it reads the image of and that takes the result
        // Looks up the source image when the job starts; a job without one
        // reads none, and one whose lookup finds nothing does not run.
        std::function<std::shared_ptr<const VBfns>()> input;
        // Either the work, off the interface thread, with the source (null
        // without input)...
        std::function<Apply(const VBfns* source)> work;
        // ...or a derived image: computed off the interface thread, taken on it.
        std::function<VBfns(const VBfns&)> compute;
        std::function<void(VBfns&& result)> finish;
        // On the interface thread when memory ran out while computing.
        std::function<void()> outOfMemory;
        // Computed again when the source image was replaced while it ran.
        bool followsSource = false;
    };

    static CommandRunner& instance();

    // Starts the job, or queues it behind the one that runs.
    void submit(Job job);
    // Runs the job and lets the event loop run until it is done (the
    // interface answers meanwhile); true when its result was taken, false
    // when it was stopped, ran out of memory or did not run.
    bool runAndWait(Job job);
    // Stops the job that runs (its result is dropped); those waiting go on.
    void cancel();
    // True while a job runs or waits.
    bool busy() const { return running_ || !waiting_.empty(); }
    // Drops the jobs of a view that goes; the running one, if its, is
    // stopped and takes nothing (what it reads is its own).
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
    // The running job's share done (0..1), negative when unknown or idle.
    double progress() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CommandRunner();
    ~CommandRunner() override;
    void startNext();
    // On the interface thread: the work has a result to take.
    void ready(std::uint64_t job);
    // On the interface thread: the thread is done, with nothing taken.
    void gone(std::uint64_t job, bool outOfMemory);
    // Ends the running job: its thread joined, its result applied if any.
    void finishRunning(const Apply& apply, bool outOfMemory);
    void showState();
    void showProgress();
    static QString doingText(const Job& job);
    // Shows the runner's own line in the status bar.
    void say(const QString& text);
    QString said_;

    struct Running {
        Job job;
        std::uint64_t id = 0;
        std::thread thread;
        // The source as it was when the job started, to tell whether its
        // window's image was replaced; its thread holds it until then.
        const VBfns* source = nullptr;
        workers::Progress progress;
        std::mutex mutex;
        std::condition_variable decided;
        Apply apply;  // the result, while the interface thread decides
        enum class Verdict { none, take, drop } verdict = Verdict::none;
        bool dropped = false;  // its owner went: nothing is applied
    };
    // Tells a thread waiting with its result to drop it.
    void dropResult(Running& r);
    std::uint64_t started_ = 0;
    int nestedWaits_ = 0;  // callers of runAndWait waiting now
    std::deque<Job> waiting_;
    std::unique_ptr<Running> running_;
    std::atomic<bool> stop_{false};
    QPointer<QStatusBar> bar_;
    QPointer<QWidget> busy_;
    QLabel* label_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QTimer* showTimer_ = nullptr;
    QTimer* progressTimer_ = nullptr;
};
