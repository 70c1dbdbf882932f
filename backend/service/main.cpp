#include "NestedLoopGuard.h"
#include "paths.h"
#include "ServiceCtl.h"
#include "StdinAsyncReader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QThread>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);

    // Its own folders, before any peer can speak: the folder of this program
    // and the data folder, emptied of what an earlier start left. Logged to
    // the standard error, since no log sink is connected yet.
    QString folderError;
    if (!paths::use_service_folders(&folderError) || !folderError.isEmpty()) {
        qWarning().noquote() << "corvashelm:" << folderError;
    }

    auto* serviceCtl = new ServiceCtl;
    auto* readerThread = new QThread;
    auto* reader = new StdinAsyncReader;
    reader->moveToThread(readerThread);
    QObject::connect(reader, &StdinAsyncReader::quitRead, &app, &QCoreApplication::quit);

    QMetaObject::invokeMethod(reader, "start", Qt::QueuedConnection);
    QMetaObject::invokeMethod(readerThread, "start", Qt::QueuedConnection);
    QMetaObject::invokeMethod(serviceCtl, "start", Qt::QueuedConnection);

    const int result = app.exec();

    // The reader may still block in its read loop: ask it to stop and join
    // the thread before anything it uses goes away.
    readerThread->requestInterruption();
    readerThread->quit();
    readerThread->wait();
    delete reader;
    delete readerThread;
    delete serviceCtl;
    // A controller released in the last turns of the loop (its client went
    // away just before "quit") still stops its OpenVPN.
    NestedLoopGuard::releasePendingNow();
    return result;
}
