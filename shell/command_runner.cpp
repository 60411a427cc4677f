#include "command_runner.h"

#include "block_cache.h"
#include "split_scratch.h"
#include "worker_pool.h"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <new>
#include <utility>

CommandRunner& CommandRunner::instance() {
    static CommandRunner* runner = new CommandRunner;  // lives as long as the application
    return *runner;
}

CommandRunner::CommandRunner() {
    showTimer_ = new QTimer(this);
    showTimer_->setSingleShot(true);
    showTimer_->setInterval(kShowAfterMs);
    connect(showTimer_, &QTimer::timeout, this, [this] { showState(); });
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(100);
    connect(progressTimer_, &QTimer::timeout, this, [this] { showProgress(); });
}

CommandRunner::~CommandRunner() = default;

void CommandRunner::setStatusBar(QStatusBar* bar) {
    if (bar == bar_)
        return;
    bar_ = bar;
    delete busy_;
    if (!bar)
        return;
    busy_ = new QWidget;
    busy_->setObjectName(QStringLiteral("commandProgress"));
    auto* row = new QHBoxLayout(busy_);
    row->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel;
    progress_ = new QProgressBar;
    // Busy until the work tells its share.
    progress_->setRange(0, 0);
    progress_->setObjectName(QStringLiteral("commandPercent"));
    progress_->setMaximumWidth(140);
    progress_->setMaximumHeight(16);
    cancelButton_ = new QPushButton(tr("Cancel"));
    cancelButton_->setObjectName(QStringLiteral("cancelCommand"));
    cancelButton_->setToolTip(tr("Stop the command (Esc); nothing of it is kept"));
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel(); });
    row->addWidget(label_);
    row->addWidget(progress_);
    row->addWidget(cancelButton_);
    bar->addPermanentWidget(busy_);
    busy_->hide();
}

QWidget* CommandRunner::busyBar() const { return busy_; }

double CommandRunner::progress() const { return running_ ? running_->progress.fraction() : -1.0; }

void CommandRunner::submit(Job job) {
    if (job.compute) {
        // A derived image: made off the interface thread, taken on it.
        job.work = [compute = std::move(job.compute), finish = job.finish](const VBfns* source) -> Apply {
            auto result = std::make_shared<VBfns>(compute(*source));
            return [finish, result] {
                if (finish)
                    finish(std::move(*result));
            };
        };
        job.compute = nullptr;
    }
    waiting_.push_back(std::move(job));
    if (!running_)
        startNext();
    else
        showState();
}

bool CommandRunner::runAndWait(Job job) {
    // The job's closures hold the state; once the runner has let the job go
    // (taken, stopped, refused) only this one is left.
    auto taken = std::make_shared<bool>(false);
    job.work = [work = std::move(job.work), taken](const VBfns* source) -> Apply {
        Apply apply = work(source);
        if (!apply)
            return nullptr;
        return [apply = std::move(apply), taken] {
            *taken = true;
            apply();
        };
    };
    submit(std::move(job));
    ++nestedWaits_;
    while (!*taken && taken.use_count() > 1)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    --nestedWaits_;
    return *taken;
}

void CommandRunner::startNext() {
    while (!running_ && !waiting_.empty()) {
        Job job = std::move(waiting_.front());
        waiting_.pop_front();
        std::shared_ptr<const VBfns> source;
        if (job.input) {
            source = job.input();
            if (!source)
                continue;  // its frame went while it waited
        }
        if (!job.work)
            continue;
        stop_ = false;
        running_ = std::make_unique<Running>();
        running_->job = std::move(job);
        running_->id = ++started_;
        running_->source = source.get();
        Running* r = running_.get();
        const std::uint64_t id = r->id;
        r->thread = std::thread([this, r, id, source = std::move(source)]() mutable {
            Apply apply;
            bool outOfMemory = false;
            {
                const workers::CancelScope scope(&stop_);
                const workers::ProgressScope told(&r->progress);
                try {
                    apply = r->job.work(source.get());
                    if (stop_)
                        throw workers::Cancelled();
                } catch (const workers::Cancelled&) {
                    apply = nullptr;  // what it had made goes here, not on the interface thread
                } catch (const std::bad_alloc&) {
                    apply = nullptr;
                    outOfMemory = true;
                }
            }
            if (apply) {
                // The source stays held until the interface thread has
                // compared it with the window's image now: a window whose
                // image was replaced in place once nobody held it would look
                // the same.
                std::unique_lock<std::mutex> lock(r->mutex);
                r->apply = std::move(apply);
                QMetaObject::invokeMethod(this, [this, id] { ready(id); }, Qt::QueuedConnection);
                r->decided.wait(lock, [r] { return r->verdict != Running::Verdict::none; });
                // A source whose window has a new image by now is this
                // thread's alone: it goes here, not on the interface thread.
                source.reset();
                if (r->verdict == Running::Verdict::take)
                    return;
                // Stopped after it was done: the result is freed here.
                Apply dropped = std::move(r->apply);
                lock.unlock();
                dropped = nullptr;
            }
            source.reset();
            QMetaObject::invokeMethod(this, [this, id, outOfMemory] { gone(id, outOfMemory); }, Qt::QueuedConnection);
        });
        qApp->installEventFilter(this);
        // The arrow with a busy mark: the windows answer while the command computes.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        say(doingText(running_->job));
        showTimer_->start();
        progressTimer_->start();
        showState();
    }
}

void CommandRunner::dropResult(Running& r) {
    const std::lock_guard<std::mutex> lock(r.mutex);
    if (r.apply && r.verdict == Running::Verdict::none) {
        r.verdict = Running::Verdict::drop;
        r.decided.notify_all();
    }
}

void CommandRunner::ready(std::uint64_t id) {
    if (!running_ || running_->id != id)
        return;
    Running& r = *running_;
    // The source's window shows another image now: the result would be of
    // the old one, so the job goes again, first in the queue.
    bool stale = false;
    if (r.job.followsSource && r.job.input && !stop_ && !r.dropped) {
        // The thread still holds what it read, so the address names it alone.
        const std::shared_ptr<const VBfns> now = r.job.input();
        stale = now && now.get() != r.source;
        if (stale)
            waiting_.push_front(r.job);
    }
    Apply apply;
    {
        std::unique_lock<std::mutex> lock(r.mutex);
        if (stop_ || r.dropped || stale) {
            r.verdict = Running::Verdict::drop;
        } else {
            apply = std::move(r.apply);
            r.verdict = Running::Verdict::take;
        }
        r.decided.notify_all();
    }
    if (apply)
        finishRunning(apply, false);
    // Else gone() follows once the thread has freed the result.
}

void CommandRunner::gone(std::uint64_t id, bool outOfMemory) {
    if (!running_ || running_->id != id)
        return;
    finishRunning(nullptr, outOfMemory && !running_->dropped);
}

void CommandRunner::finishRunning(const Apply& apply, bool outOfMemory) {
    if (running_->thread.joinable())
        running_->thread.join();
    std::unique_ptr<Running> finished = std::move(running_);
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
    showTimer_->stop();
    progressTimer_->stop();
    // What the transforms keep for the next one goes back, and after a stop
    // whatever else it had taken: the process is as it was before.
    workers::releaseSplitScratch();
    workers::releaseKeptBlock();
    if (apply)
        apply();
    if (outOfMemory && finished->job.outOfMemory)
        finished->job.outOfMemory();
    finished.reset();
    showState();
    startNext();
}

void CommandRunner::cancel() {
    if (!running_)
        return;
    stop_ = true;
    dropResult(*running_);
}

void CommandRunner::forget(const void* owner) {
    std::erase_if(waiting_, [owner](const Job& j) { return j.owner == owner; });
    if (running_ && running_->job.owner == owner) {
        // It reads a source of its own, so it may end in its own time; it takes nothing.
        running_->dropped = true;
        stop_ = true;
        dropResult(*running_);
    }
    showState();
}

void CommandRunner::shutdown() {
    waiting_.clear();
    if (running_) {
        stop_ = true;
        dropResult(*running_);
        if (running_->thread.joinable())
            running_->thread.join();
        running_.reset();
        qApp->removeEventFilter(this);
        QApplication::restoreOverrideCursor();
    }
    showTimer_->stop();
    progressTimer_->stop();
    showState();
}

void CommandRunner::waitIdle() {
    while (busy())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

void CommandRunner::say(const QString& text) {
    said_ = text;
    if (bar_)
        bar_->showMessage(text);
}

QString CommandRunner::doingText(const Job& job) {
    return job.doing.empty() ? tr("Computing %1...").arg(QString::fromStdString(job.name))
                             : QString::fromStdString(job.doing);
}

void CommandRunner::showProgress() {
    if (!progress_)
        return;
    const double share = progress();
    if (share < 0) {
        if (progress_->maximum() != 0)
            progress_->setRange(0, 0);
        return;
    }
    if (progress_->maximum() != 100)
        progress_->setRange(0, 100);
    progress_->setValue(static_cast<int>(share * 100.0));
}

void CommandRunner::showState() {
    if (!busy_)
        return;
    if (!running_) {
        busy_->hide();
        progress_->setRange(0, 0);
        // What a result said meanwhile ("Exported ...") stays.
        if (bar_ && bar_->currentMessage() == said_)
            bar_->clearMessage();
        return;
    }
    if (!waiting_.empty())
        say(tr("%1 waits for %2 to finish")
                .arg(QString::fromStdString(waiting_.back().name), QString::fromStdString(running_->job.name)));
    QString text = doingText(running_->job);
    if (!waiting_.empty())
        text += tr(" (%n more waiting for their turn)", nullptr, static_cast<int>(waiting_.size()));
    label_->setText(text);
    if (stop_)
        label_->setText(tr("Stopping %1...").arg(QString::fromStdString(running_->job.name)));
    cancelButton_->setEnabled(!stop_);
    showProgress();
    // Quick commands never show the bar; one that waits says so at once.
    if (!showTimer_->isActive() || !waiting_.empty())
        busy_->show();
}

bool CommandRunner::eventFilter(QObject* watched, QEvent* event) {
    // Esc stops the command wherever the focus is in the main window, but not in a dialog of its own.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && running_ &&
        !QApplication::activeModalWidget() && !QApplication::activePopupWidget()) {
        cancel();
        showState();
        return true;
    }
    // The main window does not close under a caller that waits for its job
    // (a file being opened): the close stops the job instead, and the next
    // close closes.
    if (event->type() == QEvent::Close && nestedWaits_ > 0 && running_ && bar_ && watched == bar_->window()) {
        cancel();
        showState();
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
