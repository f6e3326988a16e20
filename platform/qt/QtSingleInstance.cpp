#include "platform/qt/QtSingleInstance.h"

#include <QDir>
#include <QLocalSocket>

namespace vitrano::platform::qt {
namespace {

constexpr char kComeForward[] = "show\n";

} // namespace

bool QtSingleInstance::claim(const std::string& name) {
    const QString folder = QDir::tempPath();
    const QString qname = QString::fromStdString(name);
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
