// The main() of a fuzz target where libFuzzer is not at hand: runs
// LLVMFuzzerTestOneInput once on every file given, and on every file of every
// folder given. Arguments starting with "-" (libFuzzer's options) are ignored,
// so that CTest runs both kinds of build the same way.
#include "FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

namespace {

bool runFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    const QByteArray input = file.readAll();
    std::fprintf(stderr, "running %s (%d bytes)\n", qPrintable(path), int(input.size()));
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()),
                           static_cast<size_t>(input.size()));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    int runs = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(QLatin1Char('-'))) {
            continue;
        }
        if (QFileInfo(argument).isDir()) {
            const QDir folder(argument);
            for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
                ok = runFile(folder.filePath(name)) && ok;
                ++runs;
            }
        } else {
            ok = runFile(argument) && ok;
            ++runs;
        }
    }
    std::fprintf(stderr, "%d inputs run\n", runs);
    return ok && runs > 0 ? 0 : 1;
}
