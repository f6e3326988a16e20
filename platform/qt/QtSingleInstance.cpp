#include "platform/qt/QtSingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <unistd.h>

namespace vitrano::platform::qt {
namespace {

constexpr char kComeForward[] = "show\n";

// One instance per user and desktop: the lock and the socket live in the user's runtime folder (or
// /tmp), never in TMPDIR, which differs between programs of one session.
QString sessionName(const std::string& name) {
    QString display = qEnvironmentVariable("DISPLAY", qEnvironmentVariable("WAYLAND_DISPLAY"));
    display.replace('/', '_');
    return QString::fromStdString(name) + "-" + QString::number(::getuid()) + "-" + display;
}

QString sessionFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QDir(runtime).exists() ? runtime : QStringLiteral("/tmp");
}

} // namespace

bool QtSingleInstance::claim(const std::string& name) {
    const QString folder = sessionFolder();
    const QString qname = sessionName(name);
    const QString socketPath = folder + "/" + qname;

    lock_ = std::make_unique<QLockFile>(folder + "/" + qname + ".lock");
    lock_->setStaleLockTime(0); // only a dead owner makes it stale
    if (!lock_->tryLock(0)) {
        if (lock_->error() != QLockFile::LockFailedError)
            return true; // no claim possible: go on as the only instance
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(2000)) {
            socket.write(kComeForward);
            socket.waitForBytesWritten(2000);
            socket.disconnectFromServer();
        }
        return false;
    }

    QLocalServer::removeServer(socketPath); // left behind by an instance that crashed
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            QObject::connect(client, &QLocalSocket::readyRead, client, [this, client] {
                if (client->readAll().contains('\n') && onAnotherStart)
                    onAnotherStart();
            });
            QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        }
    });
    server_->listen(socketPath);
    return true;
}

} // namespace vitrano::platform::qt
