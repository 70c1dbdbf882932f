#include "RoutingTableWatchThread.h"

#include "ToolPaths.h"

#include <QDebug>
#include <QProcess>
#include <QRegularExpression>

RoutingTableWatchThread::RoutingTableWatchThread(QObject* parent)
    : QObject(parent)
    , process_(new QProcess(this)) {
    // Only standard output is read; errors would pile up unread.
    process_->setStandardErrorFile(QProcess::nullDevice());
    connect(process_, &QProcess::readyReadStandardOutput, this,
            &RoutingTableWatchThread::processNotification);
}

RoutingTableWatchThread::~RoutingTableWatchThread() = default;

void RoutingTableWatchThread::start() {
    run();
}

void RoutingTableWatchThread::run() {
    process_->start(platform::toolPath(platform::Tool::Route), {QStringLiteral("monitor")},
                    QIODevice::ReadOnly);
    qDebug() << "Route monitor : started" << process_->processId();
}

void RoutingTableWatchThread::terminate() {
    process_->terminate();
    qDebug() << "Route monitor : terminated ";
}

bool RoutingTableWatchThread::isDefaultRouteChange(const QString& chunk) {
    static const QRegularExpression change(QStringLiteral("(RTM_DELETE|RTM_ADD).*default.*default"),
                                           QRegularExpression::DotMatchesEverythingOption);
    return change.match(chunk).hasMatch();
}

void RoutingTableWatchThread::processNotification() {
    const QString text = QString::fromUtf8(process_->readAllStandardOutput());
    if (!isDefaultRouteChange(text)) {
        return;
    }
    qDebug() << "Route monitor: NOTIFICATION FOUND";
    qDebug() << text;
    emit routeChanged();
}
