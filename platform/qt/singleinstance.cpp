/*
 * A later start uses forward() to send its file list over a local socket named after the key, and
 * the running instance, after listen(), takes it in accept() and read(). A request is the greeting
 * and the paths in one QDataStream block, and the reply is the line "ok". An empty key turns both
 * sides off.
 */
#include "singleinstance.h"

#include <QDataStream>
#include <QDir>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kGreeting = QStringLiteral("quvo-open 1");

QString sanitized(QString text) {
    for (QChar& c : text)
        if (!c.isLetterOrNumber())
            c = QLatin1Char('_');
    return text;
}

}  // namespace

// The kernel supplies the peer's user id through SO_PEERCRED, so nothing the peer sends matters
// here. A closed socket or a failed query counts as another user.
bool peerIsSameUser(const QLocalSocket& socket) {
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0)
        return false;
    struct ucred cred {};
    socklen_t length = sizeof cred;
    if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    return cred.uid == geteuid();
}

SingleInstance::SingleInstance(QString key, QObject* parent) : QObject(parent), m_key(std::move(key)) {}

// Defined here because the unique_ptr needs the complete QLocalServer, which the header only
// declares.
SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultKey() {
    const QString platform = QGuiApplication::platformName();
    if (platform.isEmpty() || platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return {};
    QString display;
    if (platform.startsWith(QLatin1String("wayland"))) {
        display = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    } else {
        // ":0" and ":0.0" are the same display; the screen number does not count.
        display = qEnvironmentVariable("DISPLAY");
        const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
        // Searching from the last colon leaves dots in a host name alone: ":0.0" becomes ":0",
        // while "a.b:0" stays whole.
        const qsizetype dot = display.indexOf(QLatin1Char('.'), colon);
        if (colon >= 0 && dot > colon)
            display.truncate(dot);
    }
    // User 1000 on xcb with display ":0" gets "quvo-1000-xcb-_0". The user id keeps users apart
    // when the socket falls back to the shared temporary folder.
    return QStringLiteral("quvo-%1-%2-%3").arg(geteuid()).arg(sanitized(platform), sanitized(display));
}

QString SingleInstance::socketPath(const QString& key) {
    // The runtime folder belongs to the user alone (Qt makes it with mode 0700).
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(key + QStringLiteral(".socket"));
}

// The timeout bounds each wait by itself, not the whole exchange.
bool SingleInstance::forward(const QStringList& paths, int timeoutMs) {
    if (m_key.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath(m_key));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // Another user's socket under our name gets nothing of ours.
    if (!peerIsSameUser(socket))
        return false;
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out << kGreeting << paths;
    socket.write(block);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    return socket.readLine().trimmed() == "ok";
}

bool SingleInstance::listen(OpenFiles open) {
    if (m_key.isEmpty())
        return false;
    m_open = std::move(open);
    m_server = std::make_unique<QLocalServer>();
    // Has to be set before listen(), which creates the socket with these access rights.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = socketPath(m_key);
    // A workbench that answers keeps its place. A socket nobody answers was
    // left by one that died, and goes.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(500)) {
        m_server.reset();
        return false;
    }
    // A socket file left behind would make listen() fail, so it goes first, but only after the
    // probe found nobody there.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

bool SingleInstance::isListening() const { return m_server && m_server->isListening(); }

void SingleInstance::accept() {
    // One signal may stand for several waiting connections, hence the loop.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // Connected before read() can run, since read() closes the connection. The deferred
        // deletion keeps the socket valid until read() has returned.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Data that came before readyRead was connected raises no new signal, so it is read here.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void SingleInstance::read(QLocalSocket* socket) {
    QDataStream in(socket);
    in.startTransaction();
    QString greeting;
    QStringList paths;
    in >> greeting >> paths;
    // A failed commit puts the bytes back, and the next readyRead parses the request from its
    // start.
    if (!in.commitTransaction())
        return;  // more to come
    if (greeting != kGreeting) {
        socket->abort();
        return;
    }
    // Answer first: opening may show boxes that wait for the user.
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    if (m_open)
        m_open(paths);
}
