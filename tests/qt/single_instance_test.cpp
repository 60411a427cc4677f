// One running workbench: a second start hands its files over the local
// socket, a socket left by a crash is replaced, a live one is not taken over,
// and another user's process gets nothing through.
#include "singleinstance.h"

#include "afxwin.h"
#include "test_env.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QThread>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QTest>

#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString uniqueKey(const char* name) { return QStringLiteral("quvo-test-%1-%2").arg(getpid()).arg(name); }

// Leaves a socket file behind with nobody listening, as a killed workbench does.
bool makeStaleSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    if (fd < 0 || p.size() >= static_cast<qsizetype>(sizeof addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, p.constData(), p.size());
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return bound && QFileInfo::exists(path);
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void noSharedWorkbenchWithoutADesktop() {
        // Offscreen runs (tests, batch use) never meet one another.
        QCOMPARE(SingleInstance::defaultKey(), QString());
    }

    void aSecondStartHandsOverItsFiles() {
        const QString key = uniqueKey("handover");
        SingleInstance running(key);
        QStringList received;
        int calls = 0;
        QVERIFY(running.listen([&](const QStringList& paths) {
            received = paths;
            ++calls;
        }));
        // The second start runs in a thread of its own here: forward() waits
        // for the answer while the running one needs its event loop.
        const QStringList files{"/data/a b.bmp", QString::fromUtf8("/data/\xc3\xa4\nline.img")};
        bool forwarded = false;
        std::unique_ptr<QThread> second(QThread::create([&] { forwarded = SingleInstance(key).forward(files); }));
        second->start();
        QTRY_VERIFY_WITH_TIMEOUT(second->isFinished(), 5000);
        QVERIFY(forwarded);
        QTRY_COMPARE(calls, 1);
        QCOMPARE(received, files);
    }

    void aStaleSocketIsReplacedAndALiveOneKept() {
        const QString key = uniqueKey("stale");
        const QString path = SingleInstance::socketPath(key);
        QVERIFY(makeStaleSocket(path));
        QVERIFY(!SingleInstance(key).forward({"/x.bmp"}, 500));
        SingleInstance restarted(key);
        QVERIFY(restarted.listen([](const QStringList&) {}));
        QVERIFY(restarted.isListening());
        // A second server under the same name would take the first one's files.
        SingleInstance intruder(key);
        QVERIFY(!intruder.listen([](const QStringList&) {}));
        QVERIFY(restarted.isListening());
    }

    void anotherUserGetsNothingThrough() {
        if (geteuid() != 0)
            QSKIP("needs root to act as a second user");
        const QString key = uniqueKey("user");
        SingleInstance running(key);
        int calls = 0;
        QVERIFY(running.listen([&](const QStringList&) { ++calls; }));
        const QByteArray path = QFile::encodeName(SingleInstance::socketPath(key));
        QByteArray block;
        QDataStream out(&block, QIODevice::WriteOnly);
        out << QStringLiteral("quvo-open 1") << QStringList{"/etc/passwd"};
        const pid_t child = fork();
        if (child == 0) {
            // As "nobody": connect and send a whole request the way forward() does.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(3);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::memcpy(addr.sun_path, path.constData(), path.size());
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
                _exit(0);  // refused at the door
            (void)!::write(fd, block.constData(), block.size());
            char answer[8] = {};
            const ssize_t n = ::read(fd, answer, sizeof answer);
            _exit(n > 0 ? 1 : 0);  // any answer means the request was heard
        }
        QVERIFY(child > 0);
        int status = 0;
        QElapsedTimer clock;
        clock.start();
        while (waitpid(child, &status, WNOHANG) == 0 && clock.elapsed() < 5000)
            QTest::qWait(10);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QTest::qWait(50);
        QCOMPARE(calls, 0);
    }

    void theFilesOfACommandLineAreAbsolute() {
        const QString here = QDir::currentPath();
        QCOMPARE(AfxCommandLineFiles({"a.bmp", "--new-window", "/tmp/b.img", "--", "-odd.bmp"}),
                 QStringList({here + "/a.bmp", "/tmp/b.img", here + "/-odd.bmp"}));
    }
};

int main(int argc, char** argv) {
    prepareTestEnvironment();
    QApplication app(argc, argv);
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "single_instance_test.moc"
