// One running workbench per user and display: a second start hands its files
// to the running one over a local socket and ends. The socket lies in the
// user's runtime folder (or the temporary folder) with user-only access, and
// each end checks that the other runs as the same user.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

class SingleInstance : public QObject {
public:
    // What the running workbench does with the files it is handed.
    using OpenFiles = std::function<void(const QStringList& paths)>;

    explicit SingleInstance(QString key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The key of this user's workbench on this display, or an empty key where
    // there is no desktop to share (offscreen, minimal platforms).
    static QString defaultKey();
    // The socket's full path for a key.
    static QString socketPath(const QString& key);

    // Hands the files (absolute paths) to a running workbench; true when one
    // took them.
    bool forward(const QStringList& paths, int timeoutMs = 3000);
    // Starts taking files; a socket left by a workbench that died is removed
    // first. False when no server could be started.
    bool listen(OpenFiles open);
    bool isListening() const;

private:
    void accept();
    void read(QLocalSocket* socket);

    QString m_key;
    OpenFiles m_open;
    std::unique_ptr<QLocalServer> m_server;
};

// True when the local socket's other end runs as this process's user.
bool peerIsSameUser(const QLocalSocket& socket);
