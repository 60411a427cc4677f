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

CommandRunner& CommandRunner::instance() {
    static CommandRunner* runner = new CommandRunner;  // lives as long as the application
    return *runner;
}

CommandRunner::CommandRunner() {
    showTimer_ = new QTimer(this);
    showTimer_->setSingleShot(true);
    showTimer_->setInterval(kShowAfterMs);
    connect(showTimer_, &QTimer::timeout, this, [this] { showState(); });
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
    // Busy: the commands do not know their share of the work done.
    progress_->setRange(0, 0);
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

void CommandRunner::submit(Job job) {
    waiting_.push_back(std::move(job));
    if (!running_)
        startNext();
    else
        showState();
}

void CommandRunner::startNext() {
    while (!running_ && !waiting_.empty()) {
        Job job = std::move(waiting_.front());
        waiting_.pop_front();
        const VBfns* source = job.input ? job.input() : nullptr;
        if (!source)
            continue;  // its frame went while it waited
        stop_ = false;
        running_ = std::make_unique<Running>();
        running_->job = std::move(job);
        running_->id = ++started_;
        const std::uint64_t id = running_->id;
        const std::function<VBfns(const VBfns&)>* compute = &running_->job.compute;
        running_->thread = std::thread([this, compute, source, id] {
            const workers::CancelScope scope(&stop_);
            std::unique_ptr<VBfns> result;
            bool cancelled = false;
            bool outOfMemory = false;
            try {
                result = std::make_unique<VBfns>((*compute)(*source));
                if (stop_)
                    throw workers::Cancelled();
            } catch (const workers::Cancelled&) {
                result.reset();
                cancelled = true;
            } catch (const std::bad_alloc&) {
                result.reset();
                outOfMemory = true;
            }
            QMetaObject::invokeMethod(
                this,
                [this, id, r = result.release(), cancelled, outOfMemory] {
                    done(id, std::unique_ptr<VBfns>(r), cancelled, outOfMemory);
                },
                Qt::QueuedConnection);
        });
        qApp->installEventFilter(this);
        // The arrow with a busy mark: the windows answer while the command computes.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        if (bar_)
            bar_->showMessage(tr("Computing %1...").arg(QString::fromStdString(running_->job.name)));
        showTimer_->start();
        showState();
    }
}

void CommandRunner::done(std::uint64_t id, std::unique_ptr<VBfns> result, bool cancelled, bool outOfMemory) {
    if (!running_ || running_->id != id)
        return;
    if (running_->thread.joinable())
        running_->thread.join();
    std::unique_ptr<Running> finished = std::move(running_);
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
    showTimer_->stop();
    // What the transforms keep for the next one goes back, and after a stop
    // whatever else it had taken: the process is as it was before.
    workers::releaseSplitScratch();
    workers::releaseKeptBlock();
    if (result && !cancelled && finished->job.finish)
        finished->job.finish(std::move(*result));
    result.reset();
    if (outOfMemory && finished->job.outOfMemory)
        finished->job.outOfMemory();
    finished.reset();
    showState();
    startNext();
}

void CommandRunner::cancel() {
    if (running_)
        stop_ = true;
}

void CommandRunner::forget(const void* owner) {
    std::erase_if(waiting_, [owner](const Job& j) { return j.owner == owner; });
    if (running_ && running_->job.owner == owner) {
        // Its image goes when this returns: the thread must be done with it.
        stop_ = true;
        if (running_->thread.joinable())
            running_->thread.join();
        running_->job.finish = nullptr;
        running_->job.outOfMemory = nullptr;
    }
    showState();
}

void CommandRunner::shutdown() {
    waiting_.clear();
    if (running_) {
        stop_ = true;
        if (running_->thread.joinable())
            running_->thread.join();
        running_.reset();
        qApp->removeEventFilter(this);
        QApplication::restoreOverrideCursor();
    }
    showTimer_->stop();
    showState();
}

void CommandRunner::waitIdle() {
    while (busy())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

void CommandRunner::showState() {
    if (!busy_)
        return;
    if (!running_) {
        busy_->hide();
        if (bar_)
            bar_->clearMessage();
        return;
    }
    if (!waiting_.empty() && bar_)
        bar_->showMessage(tr("%1 waits for %2 to finish")
                              .arg(QString::fromStdString(waiting_.back().name),
                                   QString::fromStdString(running_->job.name)));
    QString text = tr("Computing %1...").arg(QString::fromStdString(running_->job.name));
    if (!waiting_.empty())
        text += tr(" (%n more waiting for their turn)", nullptr, static_cast<int>(waiting_.size()));
    label_->setText(text);
    if (stop_)
        label_->setText(tr("Stopping %1...").arg(QString::fromStdString(running_->job.name)));
    cancelButton_->setEnabled(!stop_);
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
    return QObject::eventFilter(watched, event);
}
