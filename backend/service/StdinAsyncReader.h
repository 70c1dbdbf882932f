#pragma once

#include <QByteArray>
#include <QObject>

// Watches the standard input on a thread of its own; the line "quit" ends the
// service. The blocking read polls so that the owner can stop the thread.
class StdinAsyncReader : public QObject {
    Q_OBJECT
public:
    explicit StdinAsyncReader(int fd = 0);

signals:
    void quitRead();

public slots:
    void start();

private:
    bool readMore(QByteArray& buffer);
    int m_fd;
};
