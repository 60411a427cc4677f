// The edits of one window that Edit > Undo and Redo take back and make
// again: each entry holds the state before and after and how to put a state
// in place, and is named after what it undoes ("Mask Stop").
#pragma once

#include <QString>
#include <QUndoCommand>
#include <QUndoStack>

#include <functional>
#include <memory>
#include <utility>

class EditHistory {
public:
    // After an edit has been made: its name, the state before and after, and
    // the function that puts a state in place (given the before on Undo and
    // the after on Redo). An edit that changed nothing is not kept.
    template <class State>
    void record(const QString& name, State before, State after, std::function<void(const State&)> apply) {
        if constexpr (requires { before == after; })
            if (before == after)
                return;
        stack_.push(new Entry<State>(name, std::move(before), std::move(after), std::move(apply)));
    }

    bool canUndo() const { return stack_.canUndo(); }
    bool canRedo() const { return stack_.canRedo(); }
    QString undoName() const { return stack_.undoText(); }
    QString redoName() const { return stack_.redoText(); }
    void undo() { stack_.undo(); }
    void redo() { stack_.redo(); }
    int count() const { return stack_.count(); }

private:
    template <class State>
    class Entry : public QUndoCommand {
    public:
        Entry(const QString& name, State before, State after, std::function<void(const State&)> apply)
            : QUndoCommand(name), before_(std::move(before)), after_(std::move(after)), apply_(std::move(apply)) {}
        void undo() override { apply_(before_); }
        // The stack redoes an entry as it is pushed; the edit is made already then.
        void redo() override {
            if (pushed_)
                apply_(after_);
            pushed_ = true;
        }

    private:
        State before_, after_;
        std::function<void(const State&)> apply_;
        bool pushed_ = false;
    };

    QUndoStack stack_;
};
